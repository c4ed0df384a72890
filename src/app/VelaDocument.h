// The document window: one page of the main window showing a document of
// the program's resources in a document browser.
#pragma once

#include <QFrame>

class TDecBrowser;

class TVelaDocumentForm : public QFrame {
    Q_OBJECT
public:
    explicit TVelaDocumentForm(QWidget* parent = nullptr);
    // Shows the "HTM" resource of that name.
    void LoadDocument(const QString& resourceName);
    TDecBrowser* dbrowDocumento;
};
