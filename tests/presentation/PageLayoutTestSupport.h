// Shared helpers of the page layout tests: one QGuiApplication for the process (the
// layout must work without widgets) and a paint device that records where texts, lines
// and shapes land when a page is replayed.
#pragma once

#include "presentation/PageLayout.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#ifdef VELAMAR_WIDGET_TESTS
#include <QApplication>
#endif
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <array>
#include <climits>
#include <vector>

// The layout tests run in a program of their own with a QGuiApplication only, so
// that a widget created by mistake aborts the run; widget tests that use the
// recording device define VELAMAR_WIDGET_TESTS and get a QApplication.
#ifdef VELAMAR_WIDGET_TESTS
inline QApplication& TestApp() {
    static int argc = 1;
    static char name[] = "presentation_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}
#else
inline QGuiApplication& TestApp() {
    static int argc = 1;
    static char name[] = "page_layout_tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    return *app;
}
#endif

struct TRecordedText {
    QString Text;
    QPointF Baseline; // device coordinates
    QFont Font;
    QRectF Clip; // empty when no clip was set
    double Width() const { return QFontMetricsF(Font).horizontalAdvance(Text); }
    double Top() const { return Baseline.y() - QFontMetricsF(Font).ascent(); }
};

struct TRecording {
    std::vector<TRecordedText> Texts;
    // Bounding boxes of lines, rectangles, paths and polygons in drawing order: wide
    // pens reach the engine as polygons, so all strokes are kept alike.
    std::vector<QRectF> Shapes;
    std::vector<QRectF> Images;
    std::vector<QSize> ImageSizes; // the pictures' own sizes in pixels, parallel to Images
};

class TRecordingEngine : public QPaintEngine {
public:
    TRecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    void updateState(const QPaintEngineState& s) override {
        if (s.state() & DirtyTransform) FTransform = s.transform();
        if (s.state() & (DirtyClipRegion | DirtyClipPath | DirtyClipEnabled)) {
            FClip = s.isClipEnabled() && s.clipOperation() != Qt::NoClip
                        ? FTransform.mapRect(s.clipRegion().boundingRect().toRectF())
                        : QRectF();
            if (s.isClipEnabled() && FClip.isEmpty() && !s.clipPath().isEmpty())
                FClip = FTransform.mapRect(s.clipPath().boundingRect());
        }
    }
    void drawTextItem(const QPointF& p, const QTextItem& ti) override {
        Out.Texts.push_back({ti.text(), FTransform.map(p), ti.font(), FClip});
    }
    void drawLines(const QLineF* lines, int n) override {
        for (int i = 0; i < n; ++i)
            Out.Shapes.push_back(
                QRectF(FTransform.map(lines[i].p1()), FTransform.map(lines[i].p2())).normalized());
    }
    void drawRects(const QRectF* rects, int n) override {
        for (int i = 0; i < n; ++i)
            Out.Shapes.push_back(FTransform.mapRect(rects[i]));
    }
    void drawPath(const QPainterPath& path) override {
        Out.Shapes.push_back(FTransform.mapRect(path.boundingRect()));
    }
    void drawPolygon(const QPointF* points, int n, PolygonDrawMode) override {
        QPolygonF poly;
        for (int i = 0; i < n; ++i)
            poly << FTransform.map(points[i]);
        Out.Shapes.push_back(poly.boundingRect());
    }
    void drawPixmap(const QRectF& r, const QPixmap& pixmap, const QRectF&) override {
        Out.Images.push_back(FTransform.mapRect(r));
        Out.ImageSizes.push_back(pixmap.size());
    }
    void drawImage(const QRectF& r, const QImage& image, const QRectF&,
                   Qt::ImageConversionFlags) override {
        Out.Images.push_back(FTransform.mapRect(r));
        Out.ImageSizes.push_back(image.size());
    }

    TRecording Out;

private:
    QTransform FTransform;
    QRectF FClip;
};

// A page-sized device at 96 dpi that keeps what was drawn on it.
class TRecordingDevice : public QPaintDevice {
public:
    TRecordingEngine Engine;
    QPaintEngine* paintEngine() const override { return const_cast<TRecordingEngine*>(&Engine); }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth:
        case PdmHeight:
            return 20000;
        case PdmWidthMM:
        case PdmHeightMM:
            return 20000 * 254 / 960;
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return 0;
        }
    }
};

// Replays one page (0-based) and returns what it drew.
inline TRecording RecordPage(const TPageLayout& pages, int index) {
    TRecordingDevice device;
    {
        QPainter painter(&device);
        pages.DrawPageTo(index, painter);
    }
    return device.Engine.Out;
}

inline std::vector<TRecordedText> TextsOf(const TPageLayout& pages, int index) {
    return RecordPage(pages, index).Texts;
}

// The first recorded text equal to `text`, or nullptr.
inline const TRecordedText* FindText(const std::vector<TRecordedText>& texts, const QString& text) {
    for (const TRecordedText& t : texts)
        if (t.Text == text) return &t;
    return nullptr;
}
// The result points into the list: keep the list alive.
const TRecordedText* FindText(std::vector<TRecordedText>&& texts, const QString& text) = delete;

// FindText for several texts at once, in the order asked, to bind by name:
// `const auto [a, b] = FindTexts(texts, {"a", "b"});`.
template <size_t N>
std::array<const TRecordedText*, N> FindTexts(const std::vector<TRecordedText>& texts,
                                              const char* const (&wanted)[N]) {
    std::array<const TRecordedText*, N> found{};
    for (size_t i = 0; i < N; ++i)
        found[i] = FindText(texts, QString::fromUtf8(wanted[i]));
    return found;
}
template <size_t N>
std::array<const TRecordedText*, N> FindTexts(std::vector<TRecordedText>&& texts,
                                              const char* const (&wanted)[N]) = delete;
