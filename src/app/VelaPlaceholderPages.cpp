/*
 * Shows a results table as a short summary. InitializeMe fetches the named client dataset from the
 * data module and writes the caption, record and field counts and grouping fields into a label. It
 * also keeps the key that SelectAsActiveResults later hands to the data module.
 */
#include "app/VelaPlaceholderPages.h"

#include "datamodule/VelaDataModule.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

// Gives the parent a layout holding a single wrapping label, top-left; both belong to the parent.
QLabel* AddText(QWidget* parent) {
    auto* layout = new QVBoxLayout(parent);
    auto* text = new QLabel(parent);
    text->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    text->setWordWrap(true);
    text->setMargin(16);
    layout->addWidget(text);
    return text;
}

} // namespace

TPlaceholderResultsForm::TPlaceholderResultsForm(TVelaDataMod& dataModule, QWidget* parent)
    : QWidget(parent), FData(dataModule), FText(AddText(this)) {}

void TPlaceholderResultsForm::InitializeMe(const std::string& TableName,
                                           const std::string& aIndexFields, int IdxKey,
                                           const QString& Capt) {
    // If the fetch throws, the key, title and text stay as they were.
    TSuperClientDataSet* ds = FData.GetClientDataSet(TableName);
    FKey = IdxKey;
    setWindowTitle(Capt);
    // Every outside string is HTML-escaped before going into the rich text, so a name containing
    // "<" or "&" shows as written.
    FText->setText(QStringLiteral("<h2>%1</h2><p>%2: %3 registros, %4 campos; agrupado por %5.</p>")
                       .arg(Capt.toHtmlEscaped(), QString::fromStdString(TableName).toHtmlEscaped())
                       .arg(ds->RecordCount())
                       .arg(ds->FieldCount())
                       .arg(QString::fromStdString(aIndexFields).toHtmlEscaped()));
}

void TPlaceholderResultsForm::SelectAsActiveResults() {
    FData.SetActiveResultsKey(FKey);
}
