/*
 * Writes an election's atlas as a PDF: a cover with the state map and totals, contents pages, then
 * one page per district or municipality with a zoomed map, a locator, a results table, a bar chart
 * and, when the element has results in at least two elections, a history chart. The constructor
 * checks the level and map type and lists the elements sorted by key. Write paints every page
 * through QPdfWriter into a temporary file, then reopens that file with qpdf to add the outline
 * and the contents links, and writes the result through a safe file writer. The zoom and locator
 * maps share the election's layers, so Map sets a slot up again whenever the other slot last held
 * them. FChecksum adds up keys, view boxes, votes and shares as pages are drawn.
 */
#include "presentation/Atlas.h"

#include "datamodule/VelaDataModule.h"
#include "datamodule/VelaProduct.h"
#include "presentation/Chart.h"
#include "presentation/HistoryChart.h"
#include "presentation/ThematicMap.h"
#include "results/ResultadosServer.h"
#include "storage/DataValues.h"
#include "storage/Exception.h"
#include "storage/SafeFile.h"
#include "storage/ScopeGuard.h"

#include <QDir>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryFile>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Every page measure below is in these pixels. Write converts them to PDF points at 72/96 = 0.75.
constexpr double kDpi = 96;    // the painter's units: pixels at 96 per inch
constexpr double kMargin = 40; // of every page
constexpr double kLine = 16;   // a line of the contents and the results
const QString kFontFamily = QStringLiteral("Liberation Sans");
const QString kSymbolFamily = QStringLiteral("DejaVu Sans");
const QString kWinnerMark = QString(QChar(0x2605)); // a star

QFont Font(double pixels, bool bold = false) {
    QFont f(kFontFamily);
    // Fractional sizes round half away from zero, so 10.5 becomes 11, and no size drops below one
    // pixel.
    f.setPixelSize(std::max(1, int(std::lround(pixels))));
    f.setBold(bold);
    return f;
}

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Colours are stored with red in the low byte, so 0x0000FF gives pure red and 0xFF0000 pure blue.
QColor FromBgr(uint32_t bgr) {
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

// A NaN share prints "-". A share of 0.4567 prints "45.67 %".
QString Percent(double share) {
    return std::isnan(share) ? QStringLiteral("-") : QString::asprintf("%.2f %%", share * 100);
}

TOvdaColumnasItem* PartyByAcronym(TOvdaResultadosServer& server, const std::string& acronym) {
    // Only active columns are searched, case-insensitively; the first match wins, and nullptr
    // means no party.
    for (int i = 0; i < server.ActiveColumnsCount(); ++i)
        if (dsutil::SameText(server.ActiveColumns(i)->Acronimo(), acronym))
            return server.ActiveColumns(i);
    return nullptr;
}

// The map type named as the map command names it.
void ApplyMapType(TThematicMap& map, TOvdaResultadosServer& server, const std::string& type) {
    // An acronym that matches no party stops the map setup with an error instead of drawing a map
    // with no party.
    const auto party = [&](const std::string& acronym) {
        TOvdaColumnasItem* col = PartyByAcronym(server, acronym);
        if (!col) throw Exception("No party " + acronym + " in this election");
        return col;
    };
    // Place maps are numbered 1 to 3 for first, second and third place.
    if (type == "primero" || type == "segundo" || type == "tercero")
        map.SetPlaceMap(type == "primero" ? 1 : type == "segundo" ? 2 : 3);
    else if (type == "participacion")
        map.SetParticipacionMap();
    else if (type == "margen")
        map.SetMargenMap();
    else if (type.rfind("fuerza:", 0) == 0)
        map.SetPresenciaMap(party(type.substr(7)));
    else if (type.rfind("cambio:", 0) == 0)
        map.SetCambioMap(party(type.substr(7)));
    else
        throw Exception("Unknown map type " + type);
}

// The map's box of the element key of a level: its shape's box, with a margin.
bool ElementBox(TThematicMap& map, TSourceLevel level, int key, TShapeBoundingBox& box) {
    // Every level other than the district one uses the municipal layer.
    TCDSESRIShape* layer =
        map.Shape(level == slDistrital ? TThematicMap::kDistrito : TThematicMap::kMunicipio);
    if (!layer) return false;
    const std::string field = TOvdaResultadosServer::GetFieldNameBySourceLevel(level);
    // This walks the layer's records one by one. It leaves the layer's cursor on the match, or at
    // the end when there is none.
    for (layer->First(); !layer->Eof(); layer->Next())
        if (layer->FieldByName(field).AsInteger() == key) {
            box = layer->RecordViewport();
            // The box grows by 4% on each side: a width of 100 becomes 108.
            const double dx = (box.FBoundXmax - box.FBoundXmin) * 0.04,
                         dy = (box.FBoundYmax - box.FBoundYmin) * 0.04;
            box = {box.FBoundXmin - dx, box.FBoundYmin - dy, box.FBoundXmax + dx,
                   box.FBoundYmax + dy};
            // A box with no width or height is refused, and Map then keeps the whole-picture view
            // it set before.
            return box.FBoundXmax > box.FBoundXmin && box.FBoundYmax > box.FBoundYmin;
        }
    return false;
}

// Draws a layer image into rect of the page, clipped to it.
void PaintImage(QPainter& painter, TLayerImage& image, const QRectF& rect) {
    // Clip and translation are undone before the frame is drawn, so the frame sits on the page
    // rectangle itself and is not clipped.
    painter.save();
    painter.translate(rect.topLeft());
    painter.setClipRect(QRectF(QPointF(0, 0), rect.size()));
    image.PaintOn(painter);
    painter.restore();
    painter.save();
    painter.setPen(QPen(QColor(0x80, 0x80, 0x80), 0.75));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect);
    painter.restore();
}

// The output of qpdf's writer into the safe writer's stream.
class TStreamPipeline : public Pipeline {
public:
    explicit TStreamPipeline(TStream& stream) : Pipeline("atlas", nullptr), FStream(stream) {}
    void write(unsigned char const* data, size_t len) override {
        // The length is converted to a signed 64-bit count for the stream.
        FStream.WriteBuffer(data, static_cast<int64_t>(len));
    }
    // Nothing to flush here; the file writer given by the caller owns the commit.
    void finish() override {}

private:
    TStream& FStream;
};

struct TOutlineEntry {
    std::string Title;
    int Page = 0;
};

struct TPdfLink {
    int Page = 0;   // the page that holds the link (from 1)
    QRectF Rect;    // in PDF points, bottom-left origin
    int Target = 0; // the page it leads to
};

// Adds the outline (bookmarks, shown when the file opens) and the link
// annotations to the PDF in `in`, and writes the result to `out`.
void AddOutlineAndLinks(const QString& in, TStream& out, const std::vector<TOutlineEntry>& outline,
                        const std::vector<TPdfLink>& links) {
    QPDF pdf;
    pdf.processFile(in.toLocal8Bit().constData());
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    // Page numbers start at 1 and are clamped: 0 leads to the first page, and a number past the
    // end leads to the last page. Each destination fits the whole page in view.
    const auto dest = [&pages](int page) {
        const size_t i = static_cast<size_t>(std::clamp(page, 1, int(pages.size())) - 1);
        return QPDFObjectHandle::newArray(
            {pages[i].getObjectHandle(), QPDFObjectHandle::newName("/Fit")});
    };
    QPDFObjectHandle root = pdf.getRoot();
    // The outline dictionary is indirect so that every item can point back at it as /Parent.
    QPDFObjectHandle outlines = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    outlines.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));
    std::vector<QPDFObjectHandle> items;
    for (const TOutlineEntry& e : outline) {
        QPDFObjectHandle item = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(e.Title));
        item.replaceKey("/Parent", outlines);
        item.replaceKey("/Dest", dest(e.Page));
        // Items form a flat doubly linked list of siblings, each joined to the one before it.
        if (!items.empty()) {
            items.back().replaceKey("/Next", item);
            item.replaceKey("/Prev", items.back());
        }
        items.push_back(item);
    }
    // With no entries the document root is left as it was, with no outline and no page mode.
    if (!items.empty()) {
        outlines.replaceKey("/First", items.front());
        outlines.replaceKey("/Last", items.back());
        // Every item is at the top level, so the count is simply the number of items.
        outlines.replaceKey("/Count", QPDFObjectHandle::newInteger(long(items.size())));
        root.replaceKey("/Outlines", outlines);
        root.replaceKey("/PageMode", QPDFObjectHandle::newName("/UseOutlines"));
    }
    for (const TPdfLink& l : links) {
        // A link on a page the file does not have is dropped; only its target is clamped.
        if (l.Page < 1 || l.Page > int(pages.size())) continue;
        QPDFObjectHandle annot = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        annot.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
        annot.replaceKey("/Subtype", QPDFObjectHandle::newName("/Link"));
        annot.replaceKey("/Rect",
                         QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(
                             l.Rect.left(), l.Rect.top(), l.Rect.right(), l.Rect.bottom())));
        // A zero-width border keeps the link area invisible on the contents page.
        annot.replaceKey("/Border", QPDFObjectHandle::newArray({QPDFObjectHandle::newInteger(0),
                                                                QPDFObjectHandle::newInteger(0),
                                                                QPDFObjectHandle::newInteger(0)}));
        annot.replaceKey("/Dest", dest(l.Target));
        QPDFObjectHandle page = pages[size_t(l.Page - 1)].getObjectHandle();
        // Links are added to the page's existing /Annots array when it has one; otherwise a new
        // array is created.
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (!annots.isArray()) {
            annots = QPDFObjectHandle::newArray();
            page.replaceKey("/Annots", annots);
        }
        annots.appendItem(annot);
    }
    QPDFWriter writer(pdf);
    TStreamPipeline pipe(out);
    writer.setOutputPipeline(&pipe);
    // The whole rewritten document goes through the pipeline into out.
    writer.write();
}

} // namespace

bool AtlasPaperByName(const std::string& name, QPageSize::PageSizeId& paper) {
    // Paper names are case-insensitive. On an unknown name, paper is left unchanged and the result
    // is false.
    const std::string n = dsutil::FoldCase(name);
    if (n == "a4")
        paper = QPageSize::A4;
    else if (n == "a3")
        paper = QPageSize::A3;
    else if (n == "letter")
        paper = QPageSize::Letter;
    else if (n == "tabloid")
        paper = QPageSize::Tabloid;
    else
        return false;
    return true;
}

// The locator (the whole state, the element marked) and the zoomed map,
// each on a layer image of its own, kept for every page.
// The locator (the whole state, the element marked) and the zoomed map (the
// cover too), each on a layer image of its own. An election's layers are
// shared by every map of it (the data module's clones), so only one map
// holds them at a time: a map takes them back before it draws.
struct TAtlas::TMaps {
    struct TSlot {
        TLayerImage Image;
        std::unique_ptr<TThematicMap> Map;
    };
    // Slot 0 serves the zoom and the cover and slot 1 the locator, so the cover and the zoom maps
    // reuse one map and one image.
    TSlot Slots[2];
    // Points at the slot that last set up the layers. When it is null, the first map requested
    // sets its layers up.
    TSlot* Holder = nullptr;
};

// An empty plan means the election's own district plan.
TAtlas::TAtlas(TVelaDataMod& dm, TOvdaResultadosServer& server, int key, const std::string& plan,
               const TAtlasOptions& options)
    : FDM(dm), FServer(server), FKey(key), FPlan(plan.empty() ? dm.DistrictPlan(key) : plan),
      FOptions(options), FMaps(std::make_unique<TMaps>()) {
    if (FOptions.Level != slDistrital && FOptions.Level != slMunicipal)
        throw Exception("An atlas is of districts or municipalities");
    if (!FServer.FieldBySourceLevel(FOptions.Level))
        throw Exception("The election has no " +
                        std::string(FOptions.Level == slDistrital ? "district" : "municipal") +
                        " results");
    // A party named in the map type is checked here, before any page is drawn, with the same
    // message ApplyMapType would give.
    for (const char* prefix : {"fuerza:", "cambio:"})
        if (FOptions.MapType.rfind(prefix, 0) == 0 &&
            !PartyByAcronym(FServer, FOptions.MapType.substr(7)))
            throw Exception("No party " + FOptions.MapType.substr(7) + " in this election");
    FTitle = FDM.GetHeader(FKey, SResultsWindowMask);
    FFuente = FDM.GetComentarios(FKey);

    TElementRows rows;
    rows.Build(FServer);
    // RowOf is indexed from slDistrital, so district rows are slot 0 and municipal rows slot 1.
    const auto slot = static_cast<size_t>(int(FOptions.Level) - int(slDistrital));
    std::vector<std::pair<int, int>> keys(rows.RowOf[slot].begin(), rows.RowOf[slot].end());
    // Pairs of (key, row) sort by key, so the pages follow the element keys.
    std::sort(keys.begin(), keys.end());
    TField* field = FServer.FieldBySourceLevel(FOptions.Level);
    for (const auto& [k, row] : keys) {
        // This moves the server's current record, so the field shows that element's name.
        FServer.SetRecNo(row);
        FElements.push_back({k, field->DisplayText()});
    }
    if (FElements.empty()) throw Exception("The election has no element at that level");
}

TAtlas::~TAtlas() = default;

QSizeF TAtlas::PageSize() const {
    // Inches times 96: A4, about 8.27 by 11.69 inches, is about 794 by 1123 pixels.
    return QPageSize(FOptions.Paper).size(QPageSize::Inch) * kDpi;
}

int TAtlas::ContentsPages() const {
    const QSizeF page = PageSize();
    // This must match the row count in DrawContents. On A4, (1123 − 80 − 110) / 16 gives 58 rows,
    // so 116 entries fit per page and 250 elements take 3 contents pages.
    const int rows = std::max(1, int((page.height() - 2 * kMargin - 110) / kLine));
    const int perPage = 2 * rows;
    return std::max(1, (int(FElements.size()) + perPage - 1) / perPage);
}

bool TAtlas::ReadHistories(const std::function<bool()>& goOn) {
    // Histories are read once. A cancelled read leaves FHistoriesRead false, so a later call reads
    // them again.
    if (FHistoriesRead) return true;
    THistoryRequest request;
    request.Level = FOptions.Level;
    const std::optional<TCatalogueEntry> self = FDM.FindElection(FKey);
    request.Kind = self ? self->Kind() : teIndefinido;
    // A district plan is passed only for the district level.
    request.DistrictPlan = FOptions.Level == slDistrital ? FPlan : std::string();
    std::vector<int> keys;
    for (const TAtlasElement& e : FElements)
        keys.push_back(e.Key);
    FHistories = BuildHistories(FDM, request, keys,
                                [&goOn](int, int, const std::string&) { return !goOn || goOn(); });
    // Cancellation shows on the first history, and the partial result is thrown away.
    if (!FHistories.empty() && FHistories.front().Cancelled) {
        FHistories.clear();
        return false;
    }
    FHistoriesRead = true;
    return true;
}

// Reads one element of this atlas's election from the open server.
THistoryElection TAtlas::ReadElement(TSourceLevel level, int key) {
    THistoryRequest request;
    request.Level = level;
    request.ElementKey = key;
    THistoryElection e;
    e.Key = FKey;
    ReadHistoryElement(FDM, FServer, request, e);
    return e;
}

TThematicMap& TAtlas::Map(TMapView view, const QSizeF& size, size_t i) {
    TMaps::TSlot& m = FMaps->Slots[view == mvLocator ? 1 : 0];
    // The layers are set up again only when the other slot last held them. The setup order is
    // layers, initial state, map type and then fixed scale.
    if (FMaps->Holder != &m) {
        m.Image.SetImageSize(size.toSize());
        if (!m.Map) m.Map = std::make_unique<TThematicMap>(FDM, FServer, m.Image, nullptr);
        m.Map->SetupMapLayers(FKey, nullptr, SResultsWindowMask);
        m.Map->SetInitialLayerState();
        ApplyMapType(*m.Map, FServer, FOptions.MapType);
        m.Map->SetEscalaFija(FOptions.EscalaFija);
        FMaps->Holder = &m;
    }
    TThematicMap& map = *m.Map;
    // The size is applied on every call because the cover and the zoom share slot 0 but need
    // different sizes.
    m.Image.SetImageSize(size.toSize());
    const bool district = FOptions.Level == slDistrital;
    if (view == mvZoom) {
        // A district shows its municipalities; a municipality its sections
        // where the election has them.
        map.SetLevelVisible(slDistrital, district);
        map.SetLevelVisible(slMunicipal, map.HasLevel(slMunicipal));
        map.SetLevelVisible(slSeccional, !district && map.HasLevel(slSeccional));
        map.Labels.DtoLabels = false;
        map.Labels.MunLabels = map.Labels.SecLabels = true;
    } else {
        map.SetLevelVisible(slDistrital, district);
        map.SetLevelVisible(slMunicipal, !district);
        map.SetLevelVisible(slSeccional, false);
        map.Labels.DtoLabels = view == mvCover && district;
        map.Labels.MunLabels = view == mvCover && !district;
        map.Labels.SecLabels = false;
    }
    if (map.Legend()) map.Legend()->SetVisible(view == mvCover);
    // Fitting everything first means that a zoom whose element has no usable box still shows the
    // whole map.
    map.FitAll();
    TShapeBoundingBox box{};
    if (view == mvZoom && ElementBox(map, FOptions.Level, FElements[i].Key, box)) {
        map.ShowBox(box);
    } else if (view == mvLocator) {
        // The whole picture: without a legend there is no title block to leave room for.
        if (TCDSESRIShape* s = map.Shape(TThematicMap::kEstado)) map.ShowBox(s->BoundingViewport());
    }
    // The cover passes 0 instead of an element key.
    map.SetHighlight(FOptions.Level, view == mvCover ? 0 : FElements[i].Key);
    return map;
}

void TAtlas::DrawLocator(QPainter& painter, const QRectF& rect, size_t i) {
    TThematicMap& map = Map(mvLocator, rect.size(), i);
    PaintImage(painter, map.Image(), rect);
    // The locator adds its element's key to the checksum.
    FChecksum += FElements[i].Key;
}

void TAtlas::DrawElementMap(QPainter& painter, const QRectF& rect, size_t i) {
    TThematicMap& map = Map(mvZoom, rect.size(), i);
    PaintImage(painter, map.Image(), rect);
    const TShapeBoundingBox v = map.ViewBox();
    // The zoom adds the rounded sum of its view box's corners to the checksum.
    FChecksum += std::round(v.FBoundXmin + v.FBoundYmin + v.FBoundXmax + v.FBoundYmax);
}

// Each contender gets a series of its own with a single point, so every bar carries its party's
// colour. Columns that are not contenders are left out.
void TAtlas::BuildResultsChart(TChart& chart, size_t i) {
    const THistoryElection e = ReadElement(FOptions.Level, FElements[i].Key);
    chart.ClearSeries();
    TChartOptions& o = chart.Options();
    o.Title.Text = Q(FElements[i].Name);
    o.Title.Font = Font(15, true);
    o.SubTitle.Text = QStringLiteral("Votos por candidatura");
    o.SubTitle.Font = Font(12);
    o.Foot.Text.clear();
    o.LegendVisible = false;
    o.BottomLabelsVisible = true;
    o.LeftAxisTitle = QStringLiteral("Votos");
    o.View3D = false;
    o.Background = Qt::white;
    o.MarksFont = Font(10);
    for (const THistoryValue& v : e.Values) {
        if (!v.Contendiente) continue;
        TChartSeries s;
        s.Title = Q(v.Acronimo);
        s.Points.push_back({Q(v.Acronimo), v.Votes, FromBgr(v.Color)});
        s.Color = FromBgr(v.Color);
        chart.AddSeries(std::move(s));
        FChecksum += v.Votes;
    }
    chart.OnGetMarkText = HistoryMarkText;
}

bool TAtlas::BuildHistoryChart(TChart& chart, size_t i) {
    // There is no history chart when the histories were not read (for example after a cancel) or
    // do not reach element i.
    if (!ReadHistories() || i >= FHistories.size()) return false;
    const THistory& h = FHistories[i];
    const auto present =
        std::count_if(h.Elections.begin(), h.Elections.end(),
                      [](const THistoryElection& e) { return e.Status == hsPresente; });
    // A single election with results has nothing to compare against, so the chart is skipped.
    if (present < 2) return false;
    BuildElementHistoryChart(chart, h);
    chart.Options().View3D = false;
    chart.Options().Background = Qt::white;
    for (const THistoryElection& e : h.Elections)
        for (const THistoryValue& v : e.Values)
            if (!std::isnan(v.Share)) FChecksum += v.Share;
    return true;
}

void TAtlas::DrawChart(QPainter& painter, const QRectF& rect, const TChart& chart) {
    painter.save();
    painter.fillRect(rect, chart.Options().Background);
    chart.Draw(painter, rect);
    painter.restore();
}

void TAtlas::DrawHeaderFooter(QPainter& painter, int page, const QString& right) {
    const QSizeF size = PageSize();
    // The title takes the left 60% of the header and the right-hand text the right 60%, so long
    // texts can overlap in the middle fifth.
    const double w = size.width() - 2 * kMargin;
    painter.setPen(Qt::black);
    painter.setFont(Font(12, true));
    painter.drawText(QRectF(kMargin, kMargin - 22, w * 0.6, 18), Qt::AlignLeft | Qt::AlignVCenter,
                     Q(FTitle));
    painter.drawText(QRectF(kMargin + w * 0.4, kMargin - 22, w * 0.6, 18),
                     Qt::AlignRight | Qt::AlignVCenter, right);
    painter.setPen(QPen(QColor(0x60, 0x60, 0x60), 0.75));
    painter.drawLine(QPointF(kMargin, kMargin), QPointF(kMargin + w, kMargin));
    const double foot = size.height() - kMargin + 6;
    painter.drawLine(QPointF(kMargin, foot), QPointF(kMargin + w, foot));
    painter.setPen(Qt::black);
    painter.setFont(Font(10));
    painter.drawText(QRectF(kMargin, foot + 3, w * 0.75, 16), Qt::AlignLeft | Qt::AlignVCenter,
                     Q(FFuente));
    painter.drawText(QRectF(kMargin + w * 0.5, foot + 3, w * 0.5, 16),
                     Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("Página %1 de %2").arg(page).arg(PageCount()));
}

// Returns the y just below the last line drawn.
double TAtlas::DrawResults(QPainter& painter, const QRectF& rect, const THistoryElection& e) {
    double y = rect.top();
    const double w = rect.width();
    const double votesRight = rect.left() + w * 0.8;
    painter.setPen(Qt::black);
    painter.setFont(Font(12, true));
    painter.drawText(QRectF(rect.left(), y, w, kLine + 2), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Resultados"));
    y += kLine + 4;
    if (e.Status != hsPresente) {
        painter.setFont(Font(11));
        painter.drawText(QRectF(rect.left(), y, w, kLine), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("Sin resultados"));
        return y + kLine;
    }
    painter.setFont(Font(10, true));
    painter.drawText(QRectF(rect.left() + 28, y, w * 0.4, kLine), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Candidatura"));
    painter.drawText(QRectF(rect.left(), y, votesRight - rect.left(), kLine),
                     Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Votos"));
    painter.drawText(QRectF(votesRight, y, rect.right() - votesRight, kLine),
                     Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("%"));
    y += kLine;
    painter.setPen(QPen(QColor(0x80, 0x80, 0x80), 0.5));
    painter.drawLine(QPointF(rect.left(), y), QPointF(rect.right(), y));
    y += 2;
    const THistoryValue* winner = e.Winner();
    std::vector<const THistoryValue*> rows;
    for (const THistoryValue& v : e.Values)
        rows.push_back(&v);
    // Contenders by votes, the winner first; the other columns of the total after them.
    std::stable_sort(rows.begin(), rows.end(), [](const THistoryValue* a, const THistoryValue* b) {
        // Contenders come before the other columns. Only contenders are ordered by votes, and the
        // stable sort keeps the rest, and any ties, in their original order.
        if (a->Contendiente != b->Contendiente) return a->Contendiente;
        return a->Contendiente && a->Votes > b->Votes;
    });
    for (const THistoryValue* v : rows) {
        // Three lines are kept free below the rows; rows that would cut into them are dropped.
        // With the bottom at 400, a row at y = 350 stops the list, because 366 is greater than
        // 352.
        if (y + kLine > rect.bottom() - 3 * kLine) break;
        const bool won = v == winner;
        painter.setPen(Qt::NoPen);
        painter.setBrush(v->Contendiente ? FromBgr(v->Color) : QColor(0xC0, 0xC0, 0xC0));
        painter.drawRect(QRectF(rect.left() + 2, y + 3, 10, kLine - 6));
        painter.setBrush(Qt::NoBrush);
        painter.setPen(v->Contendiente ? Qt::black : QColor(0x50, 0x50, 0x50));
        painter.setFont(Font(10.5, won));
        // The winner's star stands before its name, in a font that has it.
        if (won) {
            QFont star(kSymbolFamily);
            star.setPixelSize(11);
            painter.setFont(star);
            painter.drawText(QRectF(rect.left() + 14, y, 14, kLine), Qt::AlignCenter, kWinnerMark);
            painter.setFont(Font(10.5, true));
        }
        const QFontMetricsF fm(painter.font(), painter.device());
        // Without an acronym the field name is shown. The name is shortened with an ellipsis so
        // that it stays clear of the votes column.
        const QString name = fm.elidedText(Q(v->Acronimo.empty() ? v->FieldName : v->Acronimo),
                                           Qt::ElideRight, votesRight - rect.left() - 86);
        painter.drawText(QRectF(rect.left() + 28, y, votesRight - rect.left() - 28, kLine),
                         Qt::AlignLeft | Qt::AlignVCenter, name);
        painter.drawText(QRectF(rect.left(), y, votesRight - rect.left(), kLine),
                         Qt::AlignRight | Qt::AlignVCenter, FormatThousands(v->Votes));
        painter.drawText(QRectF(votesRight, y, rect.right() - votesRight, kLine),
                         Qt::AlignRight | Qt::AlignVCenter, Percent(v->Share));
        y += kLine;
    }
    painter.setPen(QPen(QColor(0x80, 0x80, 0x80), 0.5));
    painter.drawLine(QPointF(rect.left(), y + 1), QPointF(rect.right(), y + 1));
    y += 4;
    painter.setPen(Qt::black);
    painter.setFont(Font(10.5, true));
    const auto line = [&](const QString& label, const QString& value, const QString& pct) {
        painter.drawText(QRectF(rect.left() + 28, y, w * 0.5, kLine),
                         Qt::AlignLeft | Qt::AlignVCenter, label);
        painter.drawText(QRectF(rect.left(), y, votesRight - rect.left(), kLine),
                         Qt::AlignRight | Qt::AlignVCenter, value);
        painter.drawText(QRectF(votesRight, y, rect.right() - votesRight, kLine),
                         Qt::AlignRight | Qt::AlignVCenter, pct);
        y += kLine;
    };
    // The winner's key line appears only when the element has a winner.
    if (winner) {
        painter.setFont(Font(9.5));
        painter.drawText(QRectF(rect.left() + 28, y, w - 28, kLine),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         kWinnerMark + QStringLiteral(" ganador"));
        y += kLine;
        painter.setFont(Font(10.5, true));
    }
    line(QStringLiteral("Votos totales"), FormatThousands(e.VotosTotales), QString());
    // Without a nominal list there is no participation rate, only a note saying why.
    if (e.ListaNominal) {
        line(QStringLiteral("Lista nominal"), FormatThousands(*e.ListaNominal), QString());
        line(QStringLiteral("Participación"), QString(),
             e.Participacion ? Percent(*e.Participacion) : QStringLiteral("-"));
    } else {
        line(QStringLiteral("Participación"), QStringLiteral("sin lista nominal"), QString());
    }
    return y;
}

void TAtlas::DrawCover(QPainter& painter) {
    const QSizeF size = PageSize();
    const double w = size.width() - 2 * kMargin;
    double y = kMargin + 10;
    painter.setPen(Qt::black);
    painter.setFont(Font(24, true));
    painter.drawText(QRectF(kMargin, y, w, 60), Qt::AlignCenter | Qt::TextWordWrap, Q(FTitle));
    y += 64;
    painter.setFont(Font(15));
    QString what = FOptions.Level == slDistrital ? QStringLiteral("Atlas electoral por distrito")
                                                 : QStringLiteral("Atlas electoral por municipio");
    // The plan is named only when it is not the election's own plan.
    if (FOptions.Level == slDistrital && FPlan != FDM.DistrictPlan(FKey))
        what += QStringLiteral(", plano ") + Q(FPlan);
    painter.drawText(QRectF(kMargin, y, w, 24), Qt::AlignCenter, what);
    y += 34;

    // The state map with its legend.
    const double mapH = size.height() * 0.52;
    const QRectF mapRect(kMargin, y, w, mapH);
    PaintImage(painter, Map(mvCover, mapRect.size(), 0).Image(), mapRect);
    y += mapH + 16;
    // State totals are read at the state level with key 0.
    const THistoryElection state = ReadElement(slEstatal, 0);
    painter.setFont(Font(13, true));
    painter.drawText(QRectF(kMargin, y, w, 20), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Totales del estado"));
    y += 22;
    DrawResults(painter, QRectF(kMargin, y, w * 0.6, size.height() - kMargin - 30 - y), state);
    DrawHeaderFooter(painter, 1, QStringLiteral("Quenara"));
}

void TAtlas::DrawContents(QPainter& painter, int contentsPage, std::vector<TLink>& links) {
    const QSizeF size = PageSize();
    const double w = size.width() - 2 * kMargin;
    // The same row count as in ContentsPages, so both agree on how many entries fit on a page.
    const int rows = std::max(1, int((size.height() - 2 * kMargin - 110) / kLine));
    const double top = kMargin + 70;
    painter.setPen(Qt::black);
    painter.setFont(Font(20, true));
    painter.drawText(QRectF(kMargin, kMargin + 16, w, 36), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Contenido"));
    const size_t first = size_t(contentsPage) * size_t(2 * rows);
    const double colW = (w - 24) / 2;
    painter.setFont(Font(11));
    for (size_t i = first; i < std::min(FElements.size(), first + size_t(2 * rows)); ++i) {
        const int at = int(i - first);
        // Entries fill the left column first, then the right: with 58 rows, entry 60 of a page
        // goes in the right column, third row.
        const double x = kMargin + (at / rows) * (colW + 24);
        const double y = top + (at % rows) * kLine;
        const QRectF line(x, y, colW, kLine);
        const QString page = QString::number(ElementPage(i));
        const QFontMetricsF fm(painter.font(), painter.device());
        const double pageW = fm.horizontalAdvance(page) + 6;
        const QString name = fm.elidedText(Q(FElements[i].Name), Qt::ElideRight, colW - pageW - 30);
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, name);
        painter.drawText(line, Qt::AlignRight | Qt::AlignVCenter, page);
        // Dots lead from the name to its page.
        const double from = x + fm.horizontalAdvance(name) + 6, to = x + colW - pageW;
        painter.save();
        painter.setPen(QPen(QColor(0x90, 0x90, 0x90), 1, Qt::DotLine));
        if (to > from) painter.drawLine(QPointF(from, y + kLine - 4), QPointF(to, y + kLine - 4));
        painter.restore();
        // The whole line is the link area. It sits on page 2 plus the contents page and leads to
        // the element's page.
        links.push_back({line, 2 + contentsPage, ElementPage(i)});
    }
    DrawHeaderFooter(painter, 2 + contentsPage, QStringLiteral("Contenido"));
}

TAtlas::TPageParts TAtlas::PageParts(bool withHistory) const {
    const QSizeF size = PageSize();
    const double w = size.width() - 2 * kMargin;
    const double top = kMargin + 12;
    // On A4 the width inside the margins is 714, so the map is 414 wide. The side column is 714 −
    // 414 − 14 = 286 wide, and the locator round(286 × 0.85) = 243 tall.
    const double mapW = std::round(w * 0.58), mapH = std::round(size.height() * 0.42);
    const double side = w - mapW - 14;
    const double locH = std::round(side * 0.85);
    TPageParts p;
    p.Map = QRectF(kMargin, top, mapW, mapH);
    p.Locator = QRectF(kMargin + mapW + 14, top, side, locH);
    // The results fill the side column from below the locator down to the map's bottom edge.
    p.Results = QRectF(kMargin + mapW + 14, top + locH + 10, side, mapH - locH - 10);
    // Under the map, a line says what its colours mean; the charts below.
    const double y = top + mapH + 22, bottom = size.height() - kMargin - 4;
    // With a history chart the space below the map is split into two halves with a 10-pixel gap;
    // without one, the bars take all of it.
    const double chartH = std::round(withHistory ? (bottom - y - 10) / 2 : bottom - y);
    p.Bars = QRectF(kMargin, y, w, chartH);
    p.History =
        withHistory ? QRectF(kMargin, y + chartH + 10, w, bottom - y - chartH - 10) : QRectF();
    return p;
}

void TAtlas::DrawElementPage(QPainter& painter, size_t i) {
    TChart history;
    // The history chart is built first because whether it exists decides the page layout.
    const bool hasHistory = BuildHistoryChart(history, i);
    const TPageParts parts = PageParts(hasHistory);
    DrawElementMap(painter, parts.Map, i);
    DrawLocator(painter, parts.Locator, i);
    DrawResults(painter, parts.Results, ReadElement(FOptions.Level, FElements[i].Key));
    // The legend text comes from slot 0, which DrawElementMap has just set up for this element.
    if (TThematicMap* zoom = FMaps->Slots[0].Map.get(); zoom && zoom->Legend()) {
        painter.setPen(QColor(0x30, 0x30, 0x30));
        painter.setFont(Font(10));
        painter.drawText(QRectF(parts.Map.left(), parts.Map.bottom() + 2, parts.Map.width(), 14),
                         Qt::AlignLeft | Qt::AlignVCenter, Q(zoom->Legend()->Subtitle()));
    }
    TChart bars;
    BuildResultsChart(bars, i);
    DrawChart(painter, parts.Bars, bars);
    if (hasHistory) DrawChart(painter, parts.History, history);
    DrawHeaderFooter(painter, ElementPage(i), Q(FElements[i].Name));
}

bool TAtlas::Write(const std::string& fileName, const TAtlasProgress& progress) {
    const int total = PageCount();
    // Declining progress before the first page returns false and writes no file.
    if (progress && !progress(0, total)) return false;
    // Progress while the histories are read reports 0 pages done.
    if (!ReadHistories([&] { return !progress || progress(0, total); })) return false;

    // Drawing failures inside a map are reported, not thrown: a book must not
    // silently miss a layer.
    std::string failure;
    // Only the first map error is kept. The previous hook comes back when Write leaves by any
    // path, including an exception.
    TMessageHook previous = std::exchange(MapErrorHook(), [&failure](const std::string& m) {
        if (failure.empty()) failure = m;
    });
    const auto restore = ScopeExit([&previous] { MapErrorHook() = std::move(previous); });

    // The temporary file is removed when temp goes out of scope, once qpdf has read it.
    QTemporaryFile temp(QDir::tempPath() + QStringLiteral("/velamar-atlas-XXXXXX.pdf"));
    if (!temp.open()) throw Exception("Could not create a temporary file for the atlas");
    std::vector<TLink> links;
    {
        QPdfWriter pdf(&temp);
        pdf.setResolution(int(kDpi));
        pdf.setPageSize(QPageSize(FOptions.Paper));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        pdf.setTitle(Q(FTitle));
        pdf.setCreator(QString::fromUtf8(kProductAcronym));
        QPainter painter;
        if (!painter.begin(&pdf)) throw Exception("Could not write the atlas");
        const auto page = [&](int done) {
            // A map error raised while drawing a page stops the atlas here, once that page is
            // done.
            if (!failure.empty()) throw Exception(failure);
            return !progress || progress(done, total);
        };
        DrawCover(painter);
        if (!page(1)) return false;
        for (int c = 0; c < ContentsPages(); ++c) {
            pdf.newPage();
            DrawContents(painter, c, links);
            if (!page(2 + c)) return false;
        }
        for (size_t i = 0; i < FElements.size(); ++i) {
            pdf.newPage();
            DrawElementPage(painter, i);
            if (!page(ElementPage(i))) return false;
        }
        painter.end();
    }
    // The file is flushed so that qpdf, which opens it by name, reads every byte.
    temp.flush();

    // The outline lists the cover, the first contents page and each element's page.
    std::vector<TOutlineEntry> outline{{"Portada", 1}, {"Contenido", 2}};
    for (size_t i = 0; i < FElements.size(); ++i)
        outline.push_back({FElements[i].Name, ElementPage(i)});
    // The painter's pixels in PDF points, from the bottom of the page.
    const double pt = 72.0 / kDpi, height = PageSize().height() * pt;
    std::vector<TPdfLink> pdfLinks;
    for (const TLink& l : links)
        pdfLinks.push_back({l.ContentsPage,
                            QRectF(QPointF(l.Area.left() * pt, height - l.Area.bottom() * pt),
                                   QPointF(l.Area.right() * pt, height - l.Area.top() * pt)),
                            l.Target});
    // The target file is committed only after qpdf has written the whole document.
    TSafeFileWriter file(fileName);
    try {
        AddOutlineAndLinks(temp.fileName(), file.Stream(), outline, pdfLinks);
    } catch (const Exception&) {
        throw;
    } catch (const std::exception& e) {
        throw Exception(std::string("Could not write the atlas: ") + e.what());
    }
    file.Commit();
    return true;
}
