/*
 * Loads Qt's own Spanish (Mexico) catalogues for qtbase and qtwebengine from Qt's translations
 * folder and keeps every translator that installs, parented to owner.
 */
#include "app/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool InstallQtTranslations(QObject* owner) {
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QLocale spanish(QLocale::Spanish, QLocale::Mexico);
    bool any = false;
    for (const char* catalogue : {"qtbase", "qtwebengine"}) {
        // A translator that fails to load or install is deleted at once, so owner keeps only
        // installed ones.
        auto* translator = new QTranslator(owner);
        // "qtbase_es_MX" falls back to "qtbase_es".
        if (translator->load(spanish, QString::fromLatin1(catalogue), QStringLiteral("_"), dir) &&
            QCoreApplication::installTranslator(translator))
            any = true;
        else
            delete translator;
    }
    return any;
}
