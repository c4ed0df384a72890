/*
 * Prints and exports whatever the results window's current tab shows: the table through the
 * results document, the map through the IVelaMapa it is handed, and the chart as a picture of the
 * bar chart. Print, AskFileName and Export all switch on the form's ResultTabIndex, so the tab
 * must be settled before a name is asked and kept until the export. Each TResultsDialogs hook,
 * when set, answers in place of the real dialog.
 */
#include "app/ResultsOutput.h"

#include "app/IVelaMapa.h"
#include "app/ResultsDialogs.h"
#include "datamodule/VelaDataModule.h"
#include "datamodule/VelaProduct.h"
#include "presentation/BarChart.h"
#include "presentation/HistoryChart.h"
#include "presentation/PageLayout.h"
#include "presentation/PictureExport.h"
#include "presentation/ResultadosDocument.h"
#include "presentation/VelaPrintPrev.h"
#include "storage/ScopeGuard.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QStringList>

namespace {

// "Text|pattern|Text|pattern" as a file dialog's filter list.
QString DialogFilter(const QString& pairs) {
    const QStringList parts = pairs.split(u'|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << (parts[i].contains(u'(') ? parts[i] : parts[i] + " (" + parts[i + 1] + ")");
    return out.join(QStringLiteral(";;"));
}

} // namespace

TResultsOutput::TResultsOutput(TInfoTableForm& form, TVelaDataMod& data,
                               TResultadosDocument& document, TBarChart& chart,
                               const TResultsDialogs& dialogs)
    : FForm(form), FData(data), FDocument(document), FChart(chart), FDialogs(dialogs) {}

QImage TResultsOutput::ChartPicture() const {
    QSize size = FChart.size();
    // A chart too small to read, for example 100×30 on a hidden tab, is drawn at 1024×640 instead.
    // Print and Export both use this rule.
    if (size.width() < 200 || size.height() < 150) size = QSize(1024, 640);
    return FChart.ToImage(size);
}

void TResultsOutput::Print(IVelaMapa* map) {
    TPrintPreviewForm preview(&FForm);
    if (FDialogs.OnPreparePreview) FDialogs.OnPreparePreview(preview);
    const QString title = QString::fromUtf8(kProductAcronym);
    switch (FForm.ResultTabIndex()) {
    case tbNumerico:
        preview.PrintPreview(
            [this](TPages& pages, const QString& header) {
                TPrintInfo& info = FDocument.PrintInfo();
                info.SetPrintHeader(header);
                info.SetPrintPreview(&pages.Layout());
                // The document points at this page layout only while printing; clearing it on
                // every exit, a throw included, keeps later prints from reaching a destroyed
                // layout.
                const auto forget = ScopeExit([&info] { info.SetPrintPreview(nullptr); });
                FDocument.Print();
            },
            title + u'\r' + FForm.windowTitle());
        break;
    case tbCartografia:
        // The map drawn again for the page's resolution.
        preview.PrintPreview(
            [map](QSize wanted) { return map ? map->PrintPicture(wanted) : QImage(); },
            title + QStringLiteral(" - ") + FForm.windowTitle());
        break;
    case tbGrafico:
        preview.PrintPreview(ChartPicture(), QString());
        break;
    }
}

QString TResultsOutput::AskFileName() {
    const bool table = FForm.ResultTabIndex() == tbNumerico;
    const QString suffix = table ? QStringLiteral("xml") : QStringLiteral("png");
    const QString filter =
        table ? QStringLiteral("Archivos Excel (*.xml)|*.xml|Archivos CSV (*.csv)|*.csv|Todos los "
                               "archivos|*.*")
              : QStringLiteral("Gráfico PNG (*.png)|*.png|Gráfico JPG (*.jpg)|*.jpg|Gráfico "
                               "Bitmap (*.bmp)|*.bmp|Gráfico SVG (*.svg)|*.svg|Documento PDF "
                               "(*.pdf)|*.pdf|Todos los archivos|*.*");
    // A hook's answer is returned as it is, with no suffix added; an empty answer means cancelled.
    if (FDialogs.OnAskSaveFileName) return FDialogs.OnAskSaveFileName(suffix, filter);
    QFileDialog dialog(&FForm, QStringLiteral("Guardar como"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(DialogFilter(filter));
    dialog.setSizeGripEnabled(true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    QString name = dialog.selectedFiles().constFirst();
    // A name typed without a suffix gets the chosen type's (".csv", ".jpg"),
    // or the default one under "Todos los archivos".
    if (QFileInfo(name).suffix().isEmpty()) {
        static const QRegularExpression pattern(QStringLiteral("\\*\\.(\\w+)"));
        const QRegularExpressionMatch m = pattern.match(dialog.selectedNameFilter());
        name += u'.' + (m.hasMatch() ? m.captured(1) : suffix);
    }
    return name;
}

void TResultsOutput::Export(const QString& fileName, IVelaMapa* map, int indexKey) {
    const std::string file = fileName.toStdString();
    // In another plan's districts, the table's files say how it was summed.
    const std::string note = FData.LayerPlanNote(indexKey);
    switch (FForm.ResultTabIndex()) {
    case tbNumerico:
        // Only a ".csv" name, in any letter case, writes CSV; every other name gets the Excel XML
        // output.
        if (fileName.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive)) {
            ExportResultadosToCSV(FDocument.Model(), file, note);
            break;
        }
        // The plan note follows the description after ". " only when there is one.
        FDocument.ExportToXLS(file, FData.GetHeader(-1, SResultsWindowMask),
                              FData.GetDescripcion(indexKey) + (note.empty() ? "" : ". " + note),
                              QGuiApplication::applicationDisplayName().toStdString());
        break;
    case tbCartografia:
        // Without a map, the map tab writes no file and reports nothing.
        if (map) map->SavePicture(file);
        break;
    case tbGrafico:
        // The chart's size comes from ChartPicture, so a chart too small to read is saved at the
        // larger size too.
        SaveChartPicture(FChart.Chart(), ChartPicture().size(), file);
        break;
    }
}
