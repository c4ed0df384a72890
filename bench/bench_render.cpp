// Painting the sample state's whole section layer (2,700 polygons, labels
// off, a fill and a thin edge) into a 1920 x 1080 picture through the shape
// drawing layer, against plain QPainter filling and stroking the same
// polygons already converted to QPainterPath. The subject runs the
// paint-info preparation of every record on each pass and draws the paths it
// kept from its first pass; the baseline only rasterises. The first paint
// after a change of viewport (a zoom or a pan) also reads, decodes and
// converts every record: measured apart, against the same baseline. Both
// draw the same polygons: the ones the drawing layer's size threshold lets
// through. A third case times a repaint and a plain pass side by side in
// every iteration, the steadiest figure on a shared machine.
// VELAMAR_RENDER_LAYER names another layer file to paint instead, such as the
// national section layer that `quenara --national DIR` writes.
// The polygons both sides draw are the same by construction: the baseline's
// are read from the layer with the drawing layer's own size threshold.
#include "BenchRatio.h"
#include "carto/ShapeBlob.h"
#include "carto/ShapeTransform.h"
#include "datamodule/VelaDataModule.h"
#include "render/ShapeLayer.h"

#include <QApplication>
#include <QPainterPath>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr TColor32 kFill = 0xFFE0D8C0;
constexpr TColor32 kFrame = 0x80004080;

struct TScene {
    TCDSESRIShape layer;
    TShapeBoundingBox viewport;
    double scale = 0;
    std::vector<QPainterPath> paths; // the polygons the layer draws, in pixels
};

std::string LayerFile() {
    if (const char* chosen = std::getenv("VELAMAR_RENDER_LAYER")) return chosen;
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string() +
           "/resources/secciones.lay";
}

TScene& Scene() {
    static TScene scene;
    if (scene.layer.Active()) return scene;
    TFileStream stream(LayerFile(), TFileStream::fmOpenRead);
    scene.layer.ReadEmbeddedData(stream);
    ConfigureBuiltInLayer(scene.layer, "secciones");
    scene.layer.SetFillColor(kFill);
    scene.layer.SetFrameColor(kFrame);
    const TShapeBoundingBox box = scene.layer.BoundingViewport();
    scene.scale = std::min(kWidth / (box.FBoundXmax - box.FBoundXmin),
                           kHeight / (box.FBoundYmax - box.FBoundYmin));
    scene.viewport = {box.FBoundXmin, box.FBoundYmax - kHeight / scene.scale,
                      box.FBoundXmin + kWidth / scene.scale, box.FBoundYmax};

    // The same polygons for the baseline, converted once.
    TField& shapes = scene.layer.ShapeField();
    for (scene.layer.First(); !scene.layer.Eof(); scene.layer.Next()) {
        if (shapes.IsNull()) continue;
        TMemoryStream stream(shapes.AsBytes());
        const TShapeBlob blob = ReadShapeBlob(stream);
        if (!blob.Body || !blob.Body->IsPolyLineOrPolygon()) continue;
        if (blob.Header.Flags.Contains(rfArea) &&
            blob.Header.ShapeArea * scene.scale * scene.scale < 4.0)
            continue;
        QPainterPath path;
        path.setFillRule(Qt::OddEvenFill);
        for (int32_t part = 0; part < blob.Body->PartCount(); ++part) {
            const auto range = blob.Body->PartRange(part);
            for (int32_t i = range.First; i < range.First + range.Count; ++i) {
                const TShapePoint p = blob.Body->Point(i);
                const QPointF px((p.Fx - scene.viewport.FBoundXmin) * scene.scale,
                                 (scene.viewport.FBoundYmax - p.Fy) * scene.scale);
                i == range.First ? path.moveTo(px) : path.lineTo(px);
            }
            path.closeSubpath();
        }
        scene.paths.push_back(path);
    }
    if (scene.paths.size() < 1000)
        throw std::runtime_error("the section layer is missing or too small");
    return scene;
}

// One pass of the drawing layer over a cleared picture.
void PaintWithLayer(TCDSESRIShapeLayer& drawer, TBitmap32& bitmap,
                    const TShapeBoundingBox& viewport, double scale) {
    bitmap.Clear(0xFFFFFFFF);
    drawer.DrawTo(bitmap, viewport, scale);
    bitmap.EndCanvas();
    benchmark::DoNotOptimize(bitmap.Pixel(kWidth / 2, kHeight / 2));
}

// A drawing layer on the scene that has made its first pass, which keeps the
// paths: timed, that pass would count once per run.
void KeepPaths(TCDSESRIShapeLayer& drawer, TScene& scene, TBitmap32& bitmap) {
    drawer.SetShapeDatafile(&scene.layer);
    PaintWithLayer(drawer, bitmap, scene.viewport, scene.scale);
}

void BM_DrawSectionLayer(benchmark::State& state) {
    TScene& scene = Scene();
    TBitmap32 bitmap(kWidth, kHeight);
    TCDSESRIShapeLayer drawer;
    KeepPaths(drawer, scene, bitmap);
    for (auto _ : state)
        PaintWithLayer(drawer, bitmap, scene.viewport, scene.scale);
    state.counters["polygons"] = static_cast<double>(scene.paths.size());
}

// Every pass on another viewport: half a pixel to one side and back, so that
// no kept path serves.
void BM_DrawSectionLayerAfterZoom(benchmark::State& state) {
    TScene& scene = Scene();
    TBitmap32 bitmap(kWidth, kHeight);
    TCDSESRIShapeLayer drawer;
    drawer.SetShapeDatafile(&scene.layer);
    TShapeBoundingBox shifted = scene.viewport;
    const double half = 0.5 / scene.scale;
    bool odd = false;
    for (auto _ : state) {
        odd = !odd;
        shifted.FBoundXmin = scene.viewport.FBoundXmin + (odd ? half : 0);
        shifted.FBoundXmax = scene.viewport.FBoundXmax + (odd ? half : 0);
        PaintWithLayer(drawer, bitmap, shifted, scene.scale);
    }
}

void PaintPlainPaths(const TScene& scene, TBitmap32& bitmap) {
    static const QColor fill = QColor::fromRgba(kFill);
    static const QPen pen(QColor::fromRgba(kFrame), 1.0);
    bitmap.Clear(0xFFFFFFFF);
    QPainter& p = bitmap.Canvas();
    p.setRenderHint(QPainter::Antialiasing, true);
    for (const QPainterPath& path : scene.paths) {
        p.fillPath(path, fill);
        p.strokePath(path, pen);
    }
    bitmap.EndCanvas();
    benchmark::DoNotOptimize(bitmap.Pixel(kWidth / 2, kHeight / 2));
}

void BM_PlainQPainterPaths(benchmark::State& state) {
    TScene& scene = Scene();
    TBitmap32 bitmap(kWidth, kHeight);
    for (auto _ : state)
        PaintPlainPaths(scene, bitmap);
}

// A repaint and a plain pass back to back in every iteration, each timed on
// its own: the two of a pair meet the same load, so the median of the pairs'
// ratios ("ratio" below the table) moves far less than the ratio of two
// separately measured cases when the machine's neighbours come and go.
void BM_RepaintAgainstPlainInPairs(benchmark::State& state) {
    TScene& scene = Scene();
    TBitmap32 bitmap(kWidth, kHeight);
    TCDSESRIShapeLayer drawer;
    KeepPaths(drawer, scene, bitmap);
    std::vector<double> ratios;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const bool plainFirst = ratios.size() % 2 == 1; // neither always warms the other
        const auto t0 = Clock::now();
        if (plainFirst) PaintPlainPaths(scene, bitmap);
        const auto t1 = Clock::now();
        PaintWithLayer(drawer, bitmap, scene.viewport, scene.scale);
        const auto t2 = Clock::now();
        if (!plainFirst) PaintPlainPaths(scene, bitmap);
        const auto t3 = Clock::now();
        const double plain = std::chrono::duration<double>((t1 - t0) + (t3 - t2)).count();
        ratios.push_back(std::chrono::duration<double>(t2 - t1).count() / plain);
    }
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    state.counters["ratio"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
}

} // namespace

BENCHMARK(BM_DrawSectionLayer)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_DrawSectionLayerAfterZoom)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_PlainQPainterPaths)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_RepaintAgainstPlainInPairs)->Unit(benchmark::kMillisecond)->MinTime(1.0);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    return RunWithRatios(argc, argv,
                         {{"BM_DrawSectionLayer", "BM_PlainQPainterPaths", 1.1},
                          {"BM_RepaintAgainstPlainInPairs", "", 1.1},
                          {"BM_DrawSectionLayerAfterZoom", "BM_PlainQPainterPaths", 0}},
                         7);
}
