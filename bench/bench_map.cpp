// The thematic map at national scale: the national results file (the one
// `quenara --national DIR` writes, NACIONAL2012.cds, about 170,000 polling
// stations; set VELAMAR_NATIONAL_DIR to that folder) opened as the sample's
// 2012 presidential election, with the national section layer (70,000
// polygons) standing in for the municipal layer, so that every polygon is
// coloured by its municipality's first place. VELAMAR_DATA_DIR names the
// sample data folder (by default this program's folder).
// - repainting the first-place map at 1920 x 1080 (state and municipal
//   layers, legend; labels off) against drawing the same layers with their
//   plain colours through the same drawing layer: the difference is the
//   map's paint-info handlers, look-ups and legend;
// - the first paint of a new map, which looks every shape's row up (no
//   baseline: reported for people);
// - exploring the map: 20 wheel zooms toward the middle of the country and
//   20 pans, each frame of the map timed (processor time of this thread) in
//   pairs with plain QPainter drawing
//   of the same paths in the same view (fill, the outline as wide as the
//   map draws it, the pixels a shape too small to draw covers), reporting the median and the worst
//   frame. Both sides draw the sections in view and count them per frame;
//   the map counts those in view and those drawn, the plain side those it
//   drew (twice): the checksums agree only when every section in view is
//   drawn, in every frame.
// Both sides of the ratio draw the same polygons of the same two layers at
// the same scale into pictures of the same size; the map also reads each
// municipality's first place for its colour and draws the legend. Their
// pictures differ by design (colours), so the counter "coloured" shows that
// the map did read a row for its polygons.
#include "BenchRatio.h"
#include "datamodule/VelaDataModule.h"
#include "presentation/ImageControl.h"
#include "presentation/ThematicMap.h"
#include "render/ShapeLayer.h"
#include "results/ResultadosServer.h"

#include "carto/ShapeBlob.h"
#include "carto/ShapeTransform.h"

#include <QApplication>
#include <QPainterPath>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <time.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kPresidente2012 = 53;

std::string Env(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v ? v : fallback;
}

struct TNationalMap {
    fs::path folder;
    std::unique_ptr<TVelaDataMod> dm;
    TOvdaResultadosServer server;
    std::unique_ptr<TImage32> image;
    std::unique_ptr<TThematicMap> map;
    bool ok = false;

    TNationalMap() {
        const fs::path national = Env("VELAMAR_NATIONAL_DIR", "national");
        const fs::path sample =
            Env("VELAMAR_DATA_DIR", fs::read_symlink("/proc/self/exe").parent_path().string());
        try {
            // A data folder whose 2012 presidential file is the national one.
            folder = fs::temp_directory_path() / ("velamar_bench_map_" + std::to_string(getpid()));
            fs::create_directories(folder / "db");
            fs::create_symlink(sample / "config.xml", folder / "config.xml");
            fs::create_symlink(fs::absolute(national / "NACIONAL2012.cds"),
                               folder / "db" / "PRES2012.cds");
            auto resources = TVelaDataMod::FolderReader((sample / "resources").string());
            const std::string sections = (national / "secciones.lay").string();
            dm = std::make_unique<TVelaDataMod>(
                folder.string(),
                [resources, sections](const std::string& name) -> std::optional<std::string> {
                    if (name != "municipios.lay") return resources(name);
                    TMemoryStream m;
                    m.LoadFromFile(sections);
                    return m.Bytes();
                });
            const int key = kPresidente2012;
            dm->LocateTableIndexRecord(key);
            dm->SetActiveResultsKey(key);
            server.SetColumnasList(&dm->colListGlobalDefs);
            server.SetSourceDataSet(dm->GetClientDataSet(dm->GetNombreTabla(key)));
            server.Open();
            server.SetResultadosGroup(dm->GetGrupo(key));
            image = std::make_unique<TImage32>();
            image->resize(kWidth, kHeight);
            map = std::make_unique<TThematicMap>(*dm, server, *image, nullptr);
            map->SetupMapLayers(key, nullptr, "Nación, &elecc; &anio;");
            map->SetInitialLayerState();
            map->SetLevelVisible(slMunicipal, true);
            map->Labels = {false, false, false, false, false, false};
            map->FitAll();
            map->SetPlaceMap(1);
            ok = map->HasLevel(slMunicipal) &&
                 map->Shape(TThematicMap::kMunicipio)->RecordCount() > 10000;
            if (!ok) std::fprintf(stderr, "the national section layer did not load\n");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "national map not set up (%s): run quenara --national DIR\n",
                         e.what());
        }
    }
    ~TNationalMap() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

TNationalMap& National() {
    static TNationalMap n;
    return n;
}

void BM_RepaintThematicMap(benchmark::State& state) {
    TNationalMap& n = National();
    if (!n.ok) return state.SkipWithError("no national map");
    TBitmap32 bitmap(kWidth, kHeight);
    n.image->PaintTo(bitmap); // every shape's row looked up once
    for (auto _ : state) {
        n.image->PaintTo(bitmap);
        benchmark::DoNotOptimize(bitmap.Pixel(kWidth / 2, kHeight / 2));
    }
    // Shapes too small to see are passed over from their headers alone.
    TCDSESRIShape& mun = *n.map->Shape(TThematicMap::kMunicipio);
    int coloured = 0;
    for (int r = 1; r <= mun.RecordCount(); ++r)
        coloured += static_cast<TShapeInfoRecord*>(mun.GetShapeData(r))->FSrcRecNo != 0;
    state.counters["polygons"] = mun.RecordCount();
    state.counters["coloured"] = coloured;
}

// The same layers, viewport and scale, each with one plain fill and frame.
void BM_PlainLayers(benchmark::State& state) {
    TNationalMap& n = National();
    if (!n.ok) return state.SkipWithError("no national map");
    TCDSESRIShape* sources[] = {&n.dm->esrishpMunicipios, &n.dm->esrishpEstatal};
    TCDSESRIShape* clones[] = {n.map->Shape(TThematicMap::kMunicipio),
                               n.map->Shape(TThematicMap::kEstado)};
    std::vector<std::unique_ptr<TCDSESRIShapeLayer>> drawers;
    for (int i = 0; i < 2; ++i) {
        sources[i]->SetViewport(clones[i]->Viewport().AsBoundingBox());
        sources[i]->SetScale(clones[i]->Scale());
        sources[i]->SetThickness(1);
        drawers.push_back(std::make_unique<TCDSESRIShapeLayer>());
        drawers.back()->SetShapeDatafile(sources[i]);
    }
    n.dm->esrishpMunicipios.SetFillColor(0xFEA0C860);
    TBitmap32 bitmap(kWidth, kHeight);
    for (auto _ : state) {
        bitmap.Clear(0xFFFFFFFF);
        for (int i = 0; i < 2; ++i)
            drawers[size_t(i)]->DrawTo(bitmap, sources[i]->Viewport().AsBoundingBox(),
                                       sources[i]->Scale());
        bitmap.EndCanvas();
        benchmark::DoNotOptimize(bitmap.Pixel(kWidth / 2, kHeight / 2));
    }
}

// A new map over the same election: the first paint looks every row up.
void BM_FirstPaint(benchmark::State& state) {
    TNationalMap& n = National();
    if (!n.ok) return state.SkipWithError("no national map");
    TBitmap32 bitmap(kWidth, kHeight);
    for (auto _ : state) {
        state.PauseTiming();
        n.map.reset();
        n.image = std::make_unique<TImage32>();
        n.image->resize(kWidth, kHeight);
        n.map = std::make_unique<TThematicMap>(*n.dm, n.server, *n.image, nullptr);
        n.map->SetupMapLayers(kPresidente2012, nullptr, "Nación, &elecc; &anio;");
        n.map->SetLevelVisible(slMunicipal, true);
        n.map->Labels = {false, false, false, false, false, false};
        n.map->FitAll();
        n.map->SetPlaceMap(1);
        state.ResumeTiming();
        n.image->PaintTo(bitmap);
        benchmark::DoNotOptimize(bitmap.Pixel(kWidth / 2, kHeight / 2));
    }
}

// The sections as plain paths in map units (y up, as the data), read once.
struct TPlainLayer {
    std::vector<QPainterPath> Paths;
    std::vector<TShapeBoundingBox> Boxes;
    std::vector<double> Areas;
    std::vector<QColor> Colors;
    QPainterPath State;

    static QPainterPath PathOf(const TShapeRecord& body) {
        QPainterPath path;
        for (int32_t part = 0; part < body.PartCount(); ++part) {
            const TShapeRecord::TPartRange r = body.PartRange(part);
            for (int32_t i = r.First; i < r.First + r.Count; ++i) {
                const TShapePoint p = body.Point(i);
                if (i == r.First)
                    path.moveTo(p.Fx, p.Fy);
                else
                    path.lineTo(p.Fx, p.Fy);
            }
            path.closeSubpath();
        }
        return path;
    }
    static void Read(TCDSESRIShape& layer,
                     const std::function<void(const TShapeRecordHeader&, const TShapeRecord&)>& f) {
        TShapeBodyReader bodies;
        TField& shapes = layer.ShapeField();
        for (layer.First(); !layer.Eof(); layer.Next()) {
            if (shapes.IsNull()) continue;
            const std::string_view bytes = shapes.BytesView();
            TReadOnlyMemoryStream blob(bytes.data(), static_cast<int64_t>(bytes.size()));
            const TShapeRecordHeader head = ReadShapeRecordHeader(blob);
            const auto body = bodies.Read(bytes.substr(static_cast<size_t>(blob.Position())),
                                          head.Flags.Contains(rfCompressed));
            if (body) f(head, *body);
        }
    }
    TPlainLayer(TCDSESRIShape& sections, TCDSESRIShape& state) {
        Read(sections, [this](const TShapeRecordHeader& head, const TShapeRecord& body) {
            Paths.push_back(PathOf(body));
            Boxes.push_back(head.ShapeBoundBox);
            Areas.push_back(head.ShapeArea);
            Colors.push_back(QColor::fromHsv(int(Paths.size() * 37 % 360), 120, 230));
        });
        Read(state, [this](const TShapeRecordHeader&, const TShapeRecord& body) {
            State.addPath(PathOf(body));
        });
    }
    // The view (xmin, ymax, scale) on bitmap, the sections' outlines
    // thickness pixels wide as the map draws them; returns the sections drawn.
    int Draw(TBitmap32& bitmap, double xmin, double ymax, double scale, double thickness) const {
        bitmap.Clear(0xFFFFFFFF);
        QPainter& p = bitmap.Canvas();
        const TShapeBoundingBox view =
            EffectiveViewport({xmin, 0, 0, ymax}, scale, bitmap.Width(), bitmap.Height());
        const QTransform toPixels(scale, 0, 0, -scale, -xmin * scale, ymax * scale);
        QPen edge(QColor(0x80, 0x00, 0xFF, 0x40), thickness > 0.6 ? thickness : 1.0);
        edge.setCosmetic(true);
        if (thickness > 0.6) {
            edge.setJoinStyle(Qt::RoundJoin);
            edge.setCapStyle(Qt::RoundCap);
        }
        p.setRenderHint(QPainter::Antialiasing, true);
        int drawn = 0;
        for (size_t i = 0; i < Paths.size(); ++i) {
            if (!BoxesIntersect(Boxes[i], view)) continue;
            ++drawn;
            if (Areas[i] * scale * scale < kMinPolygonPixels) {
                const TPixelRect r = CoveredPixels(Boxes[i], view, scale);
                p.resetTransform();
                p.fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), Colors[i]);
                continue;
            }
            p.setTransform(toPixels);
            p.fillPath(Paths[i], Colors[i]);
            p.strokePath(Paths[i], edge);
        }
        QPen outline(QColor(0, 0, 0, 0x7F), 3.0);
        outline.setCosmetic(true);
        p.setTransform(toPixels);
        p.strokePath(State, outline);
        p.resetTransform();
        bitmap.EndCanvas();
        return drawn;
    }
};

// This thread's processor time in nanoseconds: a frame timed on a shared
// machine is not charged for the time other programs held the processor.
double ThreadNanoseconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_ZoomPanFrames(benchmark::State& state) {
    TNationalMap& n = National();
    if (!n.ok) return state.SkipWithError("no national map");
    TThematicMap& map = *n.map;
    const TPlainLayer plain(*map.Shape(TThematicMap::kMunicipio),
                            *map.Shape(TThematicMap::kEstado));
    TBitmap32 ours(kWidth, kHeight), theirs(kWidth, kHeight);
    auto& drawer = *dynamic_cast<TCDSESRIShapeLayer*>(map.Shape(TThematicMap::kMunicipio)->Layer());
    std::vector<double> ourFrames, plainFrames;
    TChecksum ourSum, plainSum;
    double start = 0;
    for (auto _ : state) {
        map.FitAll();
        n.image->PaintTo(ours); // the whole country, as shown before the first wheel turn
        const QPointF middle(kWidth * 0.52, kHeight * 0.48);
        for (int step = 0; step < 40; ++step) {
            if (step < 20)
                map.ZoomAt(middle.x(), middle.y(), 1.25);
            else
                map.PanBy(step % 2 ? 160 : -90, step % 3 ? 70 : -110);
            start = ThreadNanoseconds();
            n.image->PaintTo(ours);
            ourFrames.push_back(ThreadNanoseconds() - start);
            // Every section in view is drawn, none left as a white hole.
            ourSum.Add(uint64_t(drawer.LastPass().InView));
            ourSum.Add(uint64_t(drawer.LastPass().Drawn));
            const TShapeBoundingBox v = map.ViewBox();
            start = ThreadNanoseconds();
            // The municipal slot's outline, as the map sizes it for the view.
            const int drawn = plain.Draw(theirs, v.FBoundXmin, v.FBoundYmax, map.MapScale(),
                                         2 * int(map.ViewLevel()) - 1);
            plainFrames.push_back(ThreadNanoseconds() - start);
            plainSum.Add(uint64_t(drawn));
            plainSum.Add(uint64_t(drawn));
        }
    }
    ReportChecksum("BM_ZoomPanFrames (map)", "zoom and pan", ourSum.Value());
    ReportChecksum("BM_ZoomPanFrames (plain QPainter)", "zoom and pan", plainSum.Value());
    std::vector<double> ratios;
    for (size_t i = 0; i < ourFrames.size(); ++i)
        ratios.push_back(ourFrames[i] / std::max(plainFrames[i], 1.0));
    state.counters["ratio"] = Median(ourFrames) / std::max(Median(plainFrames), 1.0);
    state.counters["worst_ratio"] =
        *std::max_element(ourFrames.begin(), ourFrames.end()) /
        std::max(*std::max_element(plainFrames.begin(), plainFrames.end()), 1.0);
    state.counters["median_frame_ms"] = Median(ourFrames) / 1e6;
    state.counters["worst_frame_ms"] = *std::max_element(ourFrames.begin(), ourFrames.end()) / 1e6;
    state.counters["plain_median_ms"] = Median(plainFrames) / 1e6;
    state.counters["plain_worst_ms"] =
        *std::max_element(plainFrames.begin(), plainFrames.end()) / 1e6;
    state.counters["worst_pair_ratio"] = *std::max_element(ratios.begin(), ratios.end());
}

} // namespace

// Processor time: the machines that run these are shared, and the two cases
// are compared with each other.
BENCHMARK(BM_RepaintThematicMap)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2)
    ->MeasureProcessCPUTime();
BENCHMARK(BM_PlainLayers)->Unit(benchmark::kMillisecond)->MinTime(2)->MeasureProcessCPUTime();
BENCHMARK(BM_FirstPaint)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_ZoomPanFrames)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    return RunWithRatios(
        argc, argv,
        {{"BM_RepaintThematicMap", "BM_PlainLayers", 1.5}, {"BM_ZoomPanFrames", "", 1.2}});
}
