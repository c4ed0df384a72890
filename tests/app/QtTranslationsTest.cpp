// Qt's own dialogs speak Spanish once the program's start-up has installed
// Qt's translations.
#include "app/QtTranslations.h"
#include "AppTestSupport.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

QStringList Texts(const QWidget& w) {
    QStringList texts;
    for (const QPushButton* b : w.findChildren<QPushButton*>())
        texts << b->text().remove(u'&');
    for (const QLabel* l : w.findChildren<QLabel*>())
        texts << l->text().remove(u'&');
    return texts;
}

} // namespace

TEST(QtTranslations, FileDialogsAndMessageBoxesAreInSpanish) {
    TestApplication();
    QObject owner; // the translations go with it, leaving other tests in English
    ASSERT_TRUE(InstallQtTranslations(&owner)) << "qt6-translations-l10n is not installed";
    QFileDialog save(nullptr, QStringLiteral("Guardar como"));
    save.setOption(QFileDialog::DontUseNativeDialog);
    save.setAcceptMode(QFileDialog::AcceptSave);
    const QStringList texts = Texts(save);
    // Qt's catalogue words "Look in:" as "Ver en:".
    for (const char* want : {"Guardar", "Cancelar", "Ver en:", "Nombre de fichero:"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(want)))
            << want << " in " << texts.join(u'|').toStdString();
    QMessageBox box(QMessageBox::Question, QStringLiteral("KORVA"), QStringLiteral("¿Seguro?"),
                    QMessageBox::Yes | QMessageBox::No);
    const QStringList buttons = Texts(box);
    EXPECT_TRUE(buttons.contains(QStringLiteral("Sí"))) << buttons.join(u'|').toStdString();
}
