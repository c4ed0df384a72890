/*
 * Writes charts and other drawings as SVG or PDF by running a drawing callback on a vector paint
 * device, and falls back to a pixel image for other extensions. The whole encoded document is
 * first gathered in a memory buffer. It is handed to TSafeFileWriter only when it is non-empty, so
 * an encoding failure throws before the target file is touched. SaveChartPicture chooses between
 * the two paths by extension. For vectors, it fills the chart's background and then asks the chart
 * to draw itself into the full rectangle.
 */
#include "presentation/PictureExport.h"

#include "presentation/Chart.h"
#include "presentation/HistoryChart.h"
#include "storage/Exception.h"
#include "storage/SafeFile.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPageSize>
#include <QPdfWriter>
#include <QSvgGenerator>

namespace {

// Pixels per inch for both generators, so a picture of a given size in pixels keeps the same size
// in inches.
constexpr int kScreenDpi = 96;

// Lower-cased so that "Chart.SVG" and "chart.svg" choose the same writer; a name without a dot
// gives an empty suffix.
QString Suffix(const std::string& fileName) {
    return QFileInfo(QString::fromStdString(fileName)).suffix().toLower();
}

} // namespace

bool IsVectorPictureName(const std::string& fileName) {
    const QString suffix = Suffix(fileName);
    return suffix == QLatin1String("svg") || suffix == QLatin1String("pdf");
}

void SaveVectorPicture(const std::string& fileName, QSize size, const std::string& title,
                       const std::function<void(QPainter&)>& draw) {
    // An empty size (a side of zero or less) would give an empty page or view box, so it is
    // refused before any output.
    if (size.isEmpty()) throw Exception("Could not encode the picture");
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const QString name = QString::fromStdString(title);
    // Any suffix other than svg is written as PDF here; SaveChartPicture checks
    // IsVectorPictureName before it calls this.
    if (Suffix(fileName) == QLatin1String("svg")) {
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setResolution(kScreenDpi);
        svg.setTitle(name);
        QPainter painter;
        if (!painter.begin(&svg)) throw Exception("Could not encode the picture");
        draw(painter);
        painter.end();
    } else {
        // One page of the picture's size, a pixel being 1/96 inch.
        QPdfWriter pdf(&buffer);
        pdf.setResolution(kScreenDpi);
        // Page sizes are in points of 1/72 inch: a 960×480 picture becomes a 720×360 pt page.
        pdf.setPageSize(QPageSize(QSizeF(size) * 72.0 / kScreenDpi, QPageSize::Point));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        pdf.setTitle(name);
        QPainter painter;
        if (!painter.begin(&pdf)) throw Exception("Could not encode the picture");
        draw(painter);
        painter.end();
    }
    buffer.close();
    // No bytes means a generator produced nothing, so this throws and the target file is never
    // opened for writing.
    if (bytes.isEmpty()) throw Exception("Could not encode the picture");
    // The file only appears whole at Commit; if anything throws before it, nothing is committed.
    TSafeFileWriter file(fileName);
    file.Stream().WriteBuffer(bytes.constData(), bytes.size());
    file.Commit();
}

void SaveChartPicture(const TChart& chart, QSize size, const std::string& fileName) {
    if (!IsVectorPictureName(fileName)) {
        SavePictureByExtension(chart.ToImage(size), fileName);
        return;
    }
    SaveVectorPicture(fileName, size, chart.Options().Title.Text.toStdString(),
                      [&](QPainter& painter) {
                          // The lambda captures chart and size by reference; it runs inside
                          // SaveVectorPicture, while both are still alive.
                          const QRectF all(QPointF(0, 0), QSizeF(size));
                          painter.fillRect(all, chart.Options().Background);
                          chart.Draw(painter, all);
                      });
}
