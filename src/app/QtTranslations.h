// Qt's own texts in Spanish: the file, print and page set-up dialogs, the
// message boxes' buttons and the document viewer's menu come from Qt, whose
// translations Debian ships apart (qt6-translations-l10n).
#pragma once

class QObject;

// Installs Qt's Spanish catalogues for as long as owner lives; false when
// none was found (the dialogs then stay in English).
bool InstallQtTranslations(QObject* owner);
