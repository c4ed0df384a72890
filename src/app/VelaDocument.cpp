/*
 * Wraps a document browser in a sunken three-pixel panel and loads named pages into it from the
 * program's own resources.
 */
#include "VelaDocument.h"

#include "UDecBrowser.h"
#include "UWebBrowserWrapper.h"

#include <QCoreApplication>
#include <QVBoxLayout>

TVelaDocumentForm::TVelaDocumentForm(QWidget* parent) : QFrame(parent) {
    // A lowered soft bevel three pixels wide around the browser.
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(3);
    dbrowDocumento = new TDecBrowser(this);
    dbrowDocumento->setObjectName(QStringLiteral("dbrowDocumento"));
    auto* layout = new QVBoxLayout(this);
    // The margins match the three-pixel line width, so the browser sits inside the bevel.
    layout->setContentsMargins(3, 3, 3, 3);
    layout->addWidget(dbrowDocumento);
}

void TVelaDocumentForm::LoadDocument(const QString& resourceName) {
    // The wrapper lives only for this call and works on the window's one browser.
    TWebBrowserWrapper wrapper(*dbrowDocumento);
    wrapper.NavigateToResource(QCoreApplication::applicationFilePath(), resourceName,
                               QStringLiteral("HTM"));
}
