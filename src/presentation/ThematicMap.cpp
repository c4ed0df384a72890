/*
 * Draws an election's results as a thematic map: district, municipal and section shape layers
 * filled from the results server, a layer of municipal seats drawn as symbols, and a legend layer
 * with a colour ramp. TElementRows indexes the server's rows by each level's key and finds
 * municipalities split among districts. SetupMapLayers wires each layer's paint callbacks. Before
 * a filled layer is drawn, MapBeforePaint sets each level's opacity, the scale's bounds and the
 * legend. Per shape record, the paint-info handlers look up the source row (cached in the record),
 * move the server's cursor there and call FMapValueProc for the current map type. Many methods
 * move that shared cursor and put it back. Zoom and pan keep FMapScale, FFitScale and FZoomBox
 * together. The previous election for the change map is loaded lazily.
 */
#include "presentation/ThematicMap.h"

#include "datamodule/VelaDataModule.h"
#include "datamodule/VelaHistory.h"
#include "presentation/EscalaFija.h"
#include "render/Polygon32.h"
#include "results/ResultadosServer.h"
#include "storage/ScopeGuard.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {

// Maps a source level to its slot in FShapes. Any other level gives -1, which LevelShape turns
// into nullptr.
int LevelIndex(TSourceLevel l) {
    switch (l) {
    case slDistrital:
        return TThematicMap::kDistrito;
    case slMunicipal:
        return TThematicMap::kMunicipio;
    case slSeccional:
        return TThematicMap::kSeccion;
    case slEstatal:
        return TThematicMap::kEstado;
    default:
        return -1;
    }
}

// The slot of a level among district, municipal and section, or -1.
int LevelSlot(TSourceLevel l) {
    // Relies on district, municipal and section being consecutive enumerators: district gives 0,
    // municipal 1, section 2. These slots index RowOf and FAlphaValues.
    return l >= slDistrital && l <= slSeccional ? int(l) - int(slDistrital) : -1;
}

// The first "Distrito" of text taken out, in any letter case.
std::string StripDistrito(const std::string& text) {
    // Removes 8 characters, the length of "Distrito". For example "Distrito 05" becomes " 05",
    // keeping its leading space.
    QString s = QString::fromStdString(text);
    const int at = s.indexOf(QStringLiteral("Distrito"), 0, Qt::CaseInsensitive);
    if (at >= 0) s.remove(at, 8);
    return s.toStdString();
}

// The record of layer whose integer field equals key; moves the cursor there.
bool LocateKey(TCDSESRIShape& layer, const std::string& field, int64_t key) {
    // A linear scan from the first record. When no record matches, the cursor is left at Eof.
    for (layer.First(); !layer.Eof(); layer.Next())
        if (layer.FieldByName(field).AsInteger() == key) return true;
    return false;
}

// The share of a municipality split among districts: its parts' values over
// the parts' bases (each base is a part's value over its share). Moves the
// server's cursor.
double PartsShare(TOvdaResultadosServer& server, TOvdaColumnasItem& col, TSourceLevel level,
                  const std::vector<int>& parts) {
    // Example: part A with value 100 and share 0.25 has base 400; part B with 50 and 0.5 has base
    // 100. The result is 150/500 = 0.3. Parts with a NaN value or a share of zero or less are
    // skipped; with none left the result is NaN. The cursor stays on the last part read, so
    // callers reset it.
    double num = 0, base = 0;
    bool any = false;
    for (int row : parts) {
        server.SetRecNo(row);
        const double a = server.GetColumnAbsoluteValue(col, level);
        const double r = server.GetColumnRelativeValue(col, level);
        if (std::isnan(a) || std::isnan(r) || r <= 0) continue;
        num += a;
        base += a / r;
        any = true;
    }
    return any && base > 0 ? num / base : std::nan("");
}

// A margin or change in points, for labels and the legend: one decimal.
QString Points(double value, bool sign) {
    // Values are fractions: 0.123 gives "12.3", and with sign "+12.3".
    return QString::asprintf(sign ? "%+.1f" : "%.1f", value * 100);
}

// A ramp mark: whole points without their decimal, so that five fit.
QString MarkPoints(double value, bool sign) {
    // "10.0" becomes "10" and "-5.0" becomes "-5". "12.5" keeps its decimal.
    QString text = Points(value, sign);
    if (text.endsWith(QLatin1String(".0"))) text.chop(2);
    return text;
}

// Absolute bounds of the margin (0..50 points) and change (±25 points) scales.
constexpr double kMarginBound = 0.5;
// Both bounds are fractions, like every share the server returns.
constexpr double kChangeBound = 0.25;
// The legend's typeface, as the plain legend draws it.
const std::string kLegendFont = "DejaVu Sans";
// Width of the legend's horizontal ramp.
constexpr int kRampWidth = 210;
// The zoom reaches at least this many times the whole state's scale.
constexpr double kMinZoomRange = 8;
// Beyond this scale the seats' symbols grow no more (24 pixels).
constexpr double kMaxSeatScale = 0.012;

} // namespace

// The election the change map compares with: its own results server (a
// second cursor on the cached file) and element rows.
struct TThematicMap::TPrevious {
    // The previous election's catalogue key, reported by PreviousKey.
    int Key = 0;
    std::string Year;
    // When false, district-level changes are NaN (see PreviousShare), because the district keys
    // belong to different plans.
    bool SamePlan = false;
    // A results server distinct from FServer, so reading the previous election never moves the
    // current election's cursor.
    TOvdaResultadosServer Server;
    TElementRows Rows;
    // The column matched for the chosen party (nullptr: absent then).
    const TOvdaColumnasItem* For = nullptr;
    // The matched column cached for For. It is searched again only when the chosen party changes.
    TOvdaColumnasItem* Column = nullptr;
};

// Empties the three key indexes and the split municipalities. Pointers handed out by Parts no
// longer point into live data after this.
void TElementRows::Clear() {
    for (auto& rows : RowOf)
        rows.clear();
    Partes.clear();
}

// Walks every row once. For each level it keeps the first row that carries each key (try_emplace
// ignores later rows with the same key).
void TElementRows::Build(TOvdaResultadosServer& server) {
    Clear();
    if (!server.Active()) return;
    const std::array<TField*, 3> keys{server.FieldBySourceLevel(slDistrital),
                                      server.FieldBySourceLevel(slMunicipal),
                                      server.FieldBySourceLevel(slSeccional)};
    TField* dto = keys[0];
    TField* mun = keys[1];
    // The cursor's row is remembered and restored at the end, because callers may be positioned on
    // a record.
    const int keep = server.RecNo();
    std::map<int, std::vector<int>> parts;
    int64_t lastDto = -1, lastMun = -1;
    for (server.First(); !server.Eof(); server.Next()) {
        const int row = server.RecNo();
        for (size_t i = 0; i < keys.size(); ++i)
            if (keys[i]) RowOf[i].try_emplace(static_cast<int>(keys[i]->AsInteger()), row);
        // Detecting split municipalities needs both the district and the municipal field; without
        // either, Partes stays empty.
        if (!dto || !mun) continue;
        const int64_t d = dto->AsInteger(), m = mun->AsInteger();
        // A run of consecutive rows with the same district and municipality counts once, through
        // its first row. A municipality gets one entry per district run.
        if (d == lastDto && m == lastMun) continue;
        lastDto = d;
        lastMun = m;
        parts[static_cast<int>(m)].push_back(row);
    }
    // Only municipalities with more than one recorded part are kept as split. For example,
    // municipality 12 with rows in districts 3 and 4 gets two entries.
    for (auto& [k, rows] : parts)
        if (rows.size() > 1) Partes.emplace(k, std::move(rows));
    // Record numbers start at 1, so a zero or negative keep means no row to return to.
    if (keep > 0) server.SetRecNo(keep);
}

// Returns 0 when the level has no slot or the key is absent. LocateSourceRow turns this 0 into -1
// so the lookup is not repeated.
int TElementRows::Row(TSourceLevel level, int key) const {
    const int slot = LevelSlot(level);
    if (slot < 0) return 0;
    const auto& rows = RowOf[static_cast<size_t>(slot)];
    const auto it = rows.find(key);
    return it == rows.end() ? 0 : it->second;
}

// Points into Partes; the pointer stays valid only until the next Clear or Build.
const std::vector<int>* TElementRows::Parts(int municipio) const {
    const auto it = Partes.find(municipio);
    return it == Partes.end() ? nullptr : &it->second;
}

// Holds references to the data module, server and image control, which must outlive the map. The
// table model may be null; Localizar and the filter then do nothing.
TThematicMap::TThematicMap(TVelaDataMod& dm, TOvdaResultadosServer& server, TLayerImage& image,
                           TOvdaResultadosModel* table)
    : FDM(dm), FServer(server), FImage(image), FTree(table) {}

// The callbacks capture this pointer. Clearing them, and detaching the image, keeps the data
// module's layers from calling into a destroyed map.
TThematicMap::~TThematicMap() {
    // The data module keeps the layers; they stop calling back here.
    for (TCDSESRIShape* s : FShapes) {
        if (!s) continue;
        s->OnGetPaintInfo = nullptr;
        s->OnBeforePaint = nullptr;
        s->OnAfterPaint = nullptr;
        s->SetImage(nullptr);
    }
}

// A shape the data module lacks leaves its slot null, as SetupMapLayers cleared it. Every later
// method checks for that null.
void TThematicMap::AddMapLayer(int index, const std::string& name, bool visible, TSourceLevel level,
                               void (TThematicMap::*handler)(TCDSESRIShape&, TPaintInfoRecord&,
                                                             void*)) {
    // The record size asked for lets each shape record carry a TShapeInfoRecord, which the
    // handlers cast the data pointer to.
    TCDSESRIShape* shape = FDM.GetShape(FIndexKey, name, sizeof(TShapeInfoRecord));
    if (!shape) return;
    const size_t i = static_cast<size_t>(index);
    FShapes[i] = shape;
    FFailed[i] = false;
    // A failure in the map's own handlers would otherwise come back with
    // every repaint: it is reported once, and the layer draws nothing more.
    if (handler)
        shape->OnGetPaintInfo = [this, handler, i](TCDSESRIShape& s, TPaintInfoRecord& info,
                                                   void* d) {
            // Once failed, every record of the layer is hidden without calling the handler again.
            if (FFailed[i]) {
                info.IsVisible = false;
                return;
            }
            try {
                (this->*handler)(s, info, d);
            } catch (const std::exception& e) {
                info.IsVisible = false;
                ReportLayerFailure(static_cast<int>(i), e.what());
            }
        };
    else
        shape->OnGetPaintInfo = nullptr;
    // Only the three result levels get the before-paint step (opacity, bounds, legend) and the
    // busy indicator. The state and seat layers are drawn without them.
    const bool filled = level == slDistrital || level == slMunicipal || level == slSeccional;
    if (filled)
        shape->OnBeforePaint = [this, i](TCDSESRIShape& s) {
            // The busy indicator turns on even for a failed layer, so that the after-paint
            // handler's switch-off stays paired with it.
            if (OnBusy) OnBusy(true); // the after-paint handler restores it
            if (FFailed[i]) return;
            try {
                MapBeforePaint(s);
            } catch (const std::exception& e) {
                ReportLayerFailure(static_cast<int>(i), e.what());
            }
        };
    else
        shape->OnBeforePaint = nullptr;
    // Installed for every layer. The busy switch-off only applies to the filled ones, matching the
    // before-paint handler.
    shape->OnAfterPaint = [this, i, filled](TCDSESRIShape& s) {
        if (filled && OnBusy) OnBusy(false);
        // Damaged records close the layer in the middle of a pass, after the
        // image control reported them; the layers above it missed that pass.
        if (!s.Active() && !FFailed[i]) {
            // Marking the layer failed before asking for another pass keeps the repaint from
            // looping: the next pass hides it instead of drawing it again.
            FFailed[i] = true;
            FImage.RequestRepaintLater();
        }
    };
    // Visibility is set once a drawing layer exists (on attaching).
    FInitVisible[i] = visible;
}

// The failed flag is set first, so from then on the layer's handlers hide its records. The name is
// empty when the slot has no shape.
void TThematicMap::ReportLayerFailure(int index, const std::string& what) {
    FFailed[static_cast<size_t>(index)] = true;
    const std::string name = FShapes[static_cast<size_t>(index)]
                                 ? FShapes[static_cast<size_t>(index)]->LegendName()
                                 : std::string();
    ReportMapError("No se puede dibujar la capa " + name + ": " + what);
}

// Each call resets selection, bounds (absolute, 0 to 1) and the previous election, so nothing from
// the last plan or election stays behind. SetupMapLayers must run before the other methods, since
// they all work through FShapes and FLegendLayer.
void TThematicMap::SetupMapLayers(int key, const QImage* logo, const std::string& headerMask) {
    // Set up again (the election shown in another district plan): the old
    // layers and legend go first, so that none stays behind the new ones.
    for (TCDSESRIShape*& shape : FShapes) {
        if (shape) shape->SetImage(nullptr);
        shape = nullptr;
    }
    if (FLegendLayer) FImage.Layers().Delete(*FLegendLayer);
    FLegendLayer = nullptr;
    FIndexKey = key;
    FHeaderMask = headerMask;
    FSelBoxesOf = nullptr;
    FSelLevel = slUndef;
    FSelRecNo = -1;
    FMinRelKind = FMaxRelKind = rbAbsolute;
    FMinRelValue = {0, 0};
    FMaxRelValue = {1.0, 1.0};
    // The legend starts in a fixed 80 by 230 box at the top left. UpdateLegendPosition later sizes
    // it for the map type.
    FLegendLayer = &FImage.Layers().Add<TMapLegend>(QRect(10, 10, 80, 230), logo);
    FLegendLayer->SetSteps(3);
    FLegendLayer->Palette = FPalette;
    // Forgetting the previous election makes Previous look it up again for the new key.
    FPrev.reset();
    FPrevLoaded = false;

    using H = void (TThematicMap::*)(TCDSESRIShape&, TPaintInfoRecord&, void*);
    // The state outline has no paint handler and is drawn as the layer stores it.
    AddMapLayer(kEstado, "ESTADO", true, slEstatal, nullptr);
    // A level gets a layer only when the server reports it at 1 or above for this election.
    if (FServer.SourceLevelToInteger(slDistrital) >= 1)
        AddMapLayer(kDistrito, TOvdaResultadosServer::GetFieldNameBySourceLevel(slDistrital), true,
                    slDistrital, H(&TThematicMap::DistritoPaintInfo));
    if (FServer.SourceLevelToInteger(slMunicipal) >= 1)
        AddMapLayer(kMunicipio, TOvdaResultadosServer::GetFieldNameBySourceLevel(slMunicipal), true,
                    slMunicipal, H(&TThematicMap::MunicipioPaintInfo));
    // Sections only where the election has section results; shown on demand.
    if (FServer.SourceLevelToInteger(slSeccional) >= 1)
        AddMapLayer(kSeccion, TOvdaResultadosServer::GetFieldNameBySourceLevel(slSeccional), false,
                    slSeccional, H(&TThematicMap::SeccionPaintInfo));
    // The seats layer is always asked for. Its level is undefined, so it gets no before-paint
    // step.
    AddMapLayer(kCabecera, "CABECERA_MUNICIPAL", true, slUndef,
                H(&TThematicMap::CabeceraPaintInfo));
    // From bottom to top: section, municipal, district, state, seats, legend.
    for (size_t i = 0; i < FShapes.size(); ++i) {
        TCDSESRIShape* s = FShapes[i];
        if (!s) continue;
        s->SetImage(&FImage);
        s->SetVisible(FInitVisible[i]);
        s->SetLayerIndex(0);
    }
    // The seats go just above the state layer, or at index 3 when there is no state layer.
    if (FShapes[kCabecera])
        FShapes[kCabecera]->SetLayerIndex(FShapes[kEstado] ? FShapes[kEstado]->LayerIndex() + 1
                                                           : 3);
    // The layers of a plan the election was shown in before are free now.
    FDM.ReleaseOtherPlanShapes(key);
    // The row index is rebuilt for the server as it is now, since the election may have changed.
    IndexSourceRows();
}

// Lets a caller know beforehand whether a plan would get a district or municipal fill. Sections do
// not count.
bool TThematicMap::WouldHaveFilledLayers(int key) const {
    // The levels SetupMapLayers adds a filled layer for.
    for (TSourceLevel l : {slDistrital, slMunicipal})
        if (FServer.SourceLevelToInteger(l) >= 1 &&
            FDM.HasShape(key, TOvdaResultadosServer::GetFieldNameBySourceLevel(l)))
            return true;
    return false;
}

// With the server inactive, FRowsIndexed stays false and LocateSourceRow retries the indexing on
// its first lookup.
void TThematicMap::IndexSourceRows() {
    FRowsIndexed = FServer.Active();
    if (FRowsIndexed)
        FRows.Build(FServer);
    else
        FRows.Clear();
}

bool TThematicMap::HasLevel(TSourceLevel l) const {
    return LevelShape(l) != nullptr;
}

// Null for levels without a slot and for slots AddMapLayer left empty.
TCDSESRIShape* TThematicMap::LevelShape(TSourceLevel l) const {
    const int i = LevelIndex(l);
    return i < 0 ? nullptr : FShapes[static_cast<size_t>(i)];
}

bool TThematicMap::LevelVisible(TSourceLevel l) const {
    TCDSESRIShape* s = LevelShape(l);
    return s && s->Visible();
}

void TThematicMap::SetLevelVisible(TSourceLevel l, bool visible) {
    if (TCDSESRIShape* s = LevelShape(l)) s->SetVisible(visible);
}

// Districts are shown when they exist. Municipalities are shown only when no district layer is
// visible, which after the first line means only when there is no district layer.
void TThematicMap::SetInitialLayerState() {
    SetLevelVisible(slDistrital, HasLevel(slDistrital));
    SetLevelVisible(slMunicipal, HasLevel(slMunicipal) && !LevelVisible(slDistrital));
}

// The legend's position comes first: UpdateLegendPosition sets the legend type that OwnsType, and
// so the legend's width, depends on.
void TThematicMap::SetMapType(TMapInfoType type, TCalcMapValue proc) {
    FMapType = type;
    FMapValueProc = proc;
    UpdateLegendPosition();
    UpdateLegend();
    Repaint();
}

void TThematicMap::SetPlaceMap(int place) {
    // Clamped to 1 to 3 because the place indexes FLugares with FMapPlace - 1 and the legend's
    // three subtitles.
    FMapPlace = std::clamp(place, 1, 3);
    SetMapType(miLugar, &TThematicMap::CalcPlaceValue);
}

void TThematicMap::SetParticipacionMap() {
    SetMapType(miParticipacion, &TThematicMap::CalcParticipacionValue);
}

void TThematicMap::SetPresenciaMap(TOvdaColumnasItem* col) {
    FPresencia = col;
    SetMapType(miPresencia, &TThematicMap::CalcPresenciaValue);
}

void TThematicMap::SetMargenMap() {
    SetMapType(miMargen, &TThematicMap::CalcMargenValue);
}

void TThematicMap::SetCambioMap(TOvdaColumnasItem* col) {
    FPresencia = col;
    SetMapType(miCambio, &TThematicMap::CalcCambioValue);
}

// Changing the palette can change OwnsType for participation and share, so the legend is placed
// again.
void TThematicMap::SetPalette(TMapPalette palette) {
    FPalette = palette;
    if (FLegendLayer) FLegendLayer->Palette = palette;
    UpdateLegendPosition();
    Repaint();
}

// The order of precedence is the fixed scale, then the relative bounds last computed, then the map
// type's absolute bound. The absolute lower bounds are 0 for margin, -0.25 for change and 0
// otherwise.
double TThematicMap::LowerBound() const {
    if (UsesEscalaFija()) return FFixedBounds[0];
    if (FMinRelKind == rbRelative) return FMinRelValue[rbRelative];
    return FMapType == miMargen ? 0.0 : FMapType == miCambio ? -kChangeBound : 0.0;
}

// The absolute upper bounds are 0.5 for margin, 0.25 for change and 1.0 (100%) for participation
// and share.
double TThematicMap::UpperBound() const {
    if (UsesEscalaFija()) return FFixedBounds[1];
    if (FMaxRelKind == rbRelative) return FMaxRelValue[rbRelative];
    return FMapType == miMargen ? kMarginBound : FMapType == miCambio ? kChangeBound : 1.0;
}

// The place map colours by party alone and has no scale.
bool TThematicMap::MapUsesBounds() const {
    return FMapType != miLugar;
}

// The change map uses the fixed scale only when a party is chosen; other map types never use it.
bool TThematicMap::UsesEscalaFija() const {
    return FEscalaFija && (FMapType == miParticipacion || FMapType == miMargen ||
                           (FMapType == miCambio && FPresencia));
}

void TThematicMap::SetEscalaFija(bool on) {
    FEscalaFija = on;
    UpdateLegend();
    Repaint();
}

// Bounds are cached per level, map type and (for change only) party acronym. EscalaFijaBounds is
// then queried once per combination rather than on each repaint.
void TThematicMap::ApplyEscalaFija(TSourceLevel level) {
    const std::string acronym = FMapType == miCambio && FPresencia ? FPresencia->Acronimo() : "";
    const std::string id =
        std::to_string(int(level)) + "/" + std::to_string(int(FMapType)) + "/" + acronym;
    auto at = FFixedCache.find(id);
    if (at == FFixedCache.end()) {
        const TEscalaFijaBounds b = EscalaFijaBounds(FDM, FIndexKey, FMapType, level, acronym);
        at = FFixedCache.emplace(id, std::array<double, 2>{b.Lo, b.Hi}).first;
    }
    FFixedBounds = at->second;
}

// Only the given level's key is highlighted; the other levels' highlights are cleared.
void TThematicMap::SetHighlight(TSourceLevel level, int key) {
    FHighDto = level == slDistrital ? key : 0;
    FHighMun = level == slMunicipal ? key : 0;
    FHighSec = level == slSeccional ? key : 0;
    Repaint();
}

// FPrevLoaded is set before the attempt, so a missing or unreadable previous election is not
// looked up again until SetupMapLayers. The result is then nullptr.
TThematicMap::TPrevious* TThematicMap::Previous() {
    if (FPrevLoaded) return FPrev.get();
    FPrevLoaded = true;
    const std::optional<TCatalogueEntry> row = FDM.FindElection(FDM.PreviousElectionKey(FIndexKey));
    if (!row) return nullptr;
    auto prev = std::make_unique<TPrevious>();
    prev->Key = row->Key;
    prev->SamePlan = FDM.SameDistrictPlan(FIndexKey, row->Key);
    try {
        prev->Year = std::to_string(row->Anio);
        prev->Server.SetColumnasList(&FDM.colListGlobalDefs);
        prev->Server.SetSourceDataSet(FDM.GetClientDataSet(row->NombreTabla));
        prev->Server.Open();
        prev->Server.SetResultadosGroup(row->Grupo);
        prev->Rows.Build(prev->Server);
        // FPrev is set only after every step succeeded, so a partly opened server is discarded on
        // failure.
        FPrev = std::move(prev);
    } catch (const std::exception& e) {
        // The change map then hatches every element; the map goes on.
        ReportMapError("No se puede leer la elección anterior: " + std::string(e.what()));
    }
    return FPrev.get();
}

int TThematicMap::PreviousKey() {
    const TPrevious* p = Previous();
    return p ? p->Key : 0;
}

bool TThematicMap::PreviousSamePlan() {
    const TPrevious* p = Previous();
    return p && p->SamePlan;
}

// Only the kind is set here; the bounds themselves are computed by CalcRelativeBounds before the
// next pass.
void TThematicMap::SetRelativeBounds(bool relative) {
    FMinRelKind = FMaxRelKind = relative ? rbRelative : rbAbsolute;
    Repaint();
}

// FSrcRecNo caches the lookup per shape record: 0 means not looked up yet, -1 looked up and
// absent, and a positive value the server row. The key is stored for PreviousShare, and the parts
// pointer only for municipalities.
bool TThematicMap::LocateSourceRow(TShapeInfoRecord& rec, TSourceLevel level, int key) {
    if (rec.FSrcRecNo == 0) {
        if (!FRowsIndexed) IndexSourceRows();
        const int row = FRows.Row(level, key);
        rec.FSrcRecNo = row > 0 ? row : -1;
        rec.FKey = key;
        if (level == slMunicipal) rec.FPartes = FRows.Parts(key);
    }
    return rec.FSrcRecNo > 0;
}

// For a split municipality, the parts' values are summed and NaN parts skipped. The cursor goes
// back to the record's row so that later reads on the current row stay correct.
double TThematicMap::AbsValue(TOvdaColumnasItem& col, TSourceLevel level,
                              const TShapeInfoRecord& d) {
    if (!d.FPartes) return FServer.GetColumnAbsoluteValue(col, level);
    double sum = 0;
    for (int row : *d.FPartes) {
        FServer.SetRecNo(row);
        const double v = FServer.GetColumnAbsoluteValue(col, level);
        if (!std::isnan(v)) sum += v;
    }
    FServer.SetRecNo(d.FSrcRecNo);
    return sum;
}

// The split case weighs each part's share by its base (see PartsShare) instead of averaging the
// shares.
double TThematicMap::RelValue(TOvdaColumnasItem& col, TSourceLevel level,
                              const TShapeInfoRecord& d) {
    if (!d.FPartes) return FServer.GetColumnRelativeValue(col, level);
    const double share = PartsShare(FServer, col, level, *d.FPartes);
    FServer.SetRecNo(d.FSrcRecNo);
    return share;
}

// NaN when no party is chosen, there is no previous election, or a district is compared across
// different plans.
double TThematicMap::PreviousShare(TSourceLevel level, const TShapeInfoRecord& d) {
    TPrevious* p = FPresencia ? Previous() : nullptr;
    if (!p || (level == slDistrital && !p->SamePlan)) return std::nan("");
    // The column is matched once per chosen party. It is searched first by field name, and only
    // when that fails by acronym.
    if (p->For != FPresencia) {
        // The same party then: the same field, else the same acronym.
        p->For = FPresencia;
        p->Column = nullptr;
        TOvdaResultadosServer& s = p->Server;
        for (int i = 0; i < s.ActiveColumnsCount() && !p->Column; ++i)
            if (s.ActiveColumns(i)->FieldName() == FPresencia->FieldName())
                p->Column = s.ActiveColumns(i);
        for (int i = 0; i < s.ActiveColumnsCount() && !p->Column; ++i)
            if (s.ActiveColumns(i)->Acronimo() == FPresencia->Acronimo())
                p->Column = s.ActiveColumns(i);
    }
    // The previous election is looked up by the same key the shape record holds. An absent key or
    // party gives NaN, which the change map hatches.
    const int row = p->Rows.Row(level, d.FKey);
    if (!p->Column || row <= 0) return std::nan("");
    if (level == slMunicipal)
        if (const std::vector<int>* parts = p->Rows.Parts(d.FKey))
            return PartsShare(p->Server, *p->Column, level, *parts);
    p->Server.SetRecNo(row);
    return p->Server.GetColumnRelativeValue(*p->Column, level);
}

// Filled levels have 0 or 254. Any other level is opaque at 254.
uint8_t TThematicMap::AlphaValue(TSourceLevel l) const {
    const int slot = LevelSlot(l);
    return slot < 0 ? 254 : FAlphaValues[static_cast<size_t>(slot)];
}

// A level is transparent when any finer level is visible, so only the finest visible level carries
// colour. Example: with districts and sections visible, district and municipal get 0 and section
// gets 254.
void TThematicMap::UpdateAlphaValues() {
    for (TSourceLevel l : {slDistrital, slMunicipal, slSeccional}) {
        bool finer = false;
        for (int f = int(l) + 1; f <= int(slSeccional); ++f)
            finer = finer || LevelVisible(static_cast<TSourceLevel>(f));
        FAlphaValues[static_cast<size_t>(LevelSlot(l))] = finer ? 0 : 254;
    }
}

// Places are cached once the first place is set. When no column ranks, the ranking runs again on
// the next call.
void TThematicMap::RankElement(TSourceLevel Level, TShapeInfoRecord& Data) {
    if (Data.FLugares[0]) return;
    std::vector<TOvdaColumnasItem*> cols = FServer.GetValidCurrentColumns(Level);
    // A split municipality ranks over every column valid in any of its parts. The cursor returns
    // to the record's row afterwards.
    if (Data.FPartes) {
        for (int row : *Data.FPartes) {
            FServer.SetRecNo(row);
            for (TOvdaColumnasItem* c : FServer.GetValidCurrentColumns(Level))
                if (std::find(cols.begin(), cols.end(), c) == cols.end()) cols.push_back(c);
        }
        FServer.SetRecNo(Data.FSrcRecNo);
    }
    std::vector<std::pair<TOvdaColumnasItem*, double>> values;
    values.reserve(cols.size());
    for (TOvdaColumnasItem* c : cols)
        values.emplace_back(c, AbsValue(*c, Level, Data));
    Data.FLugares = RankPlaces(values);
}

// Value is left as the caller set it, because the place map has no scale.
void TThematicMap::CalcPlaceValue(double&, TColor32& Color, TSourceLevel Level,
                                  TShapeInfoRecord& Data) {
    RankElement(Level, Data);
    const TOvdaColumnasItem* col = Data.FLugares[static_cast<size_t>(FMapPlace - 1)];
    const uint8_t alpha = AlphaValue(Level);
    Color = PlaceColor(col != nullptr, col ? col->Color() : 0, alpha);
    // Parties join the legend only from the coloured (finest) layer; the transparent layers'
    // passes add none.
    if (alpha > 240 && col && FLegendLayer) FLegendLayer->AddPartido(col);
}

// Without a "VotosTotales" column the element gets kMapNoColumn, and Value keeps the caller's NaN.
void TThematicMap::CalcParticipacionValue(double& Value, TColor32& Color, TSourceLevel Level,
                                          TShapeInfoRecord& Data) {
    TOvdaColumnasItem* c = FServer.ColumnByName("VotosTotales");
    if (!c) {
        Color = kMapNoColumn;
        return;
    }
    Value = RelValue(*c, Level, Data);
    Color =
        FPalette == mpDaltonismo
            ? SequentialFill(Value, LowerBound(), UpperBound(), AlphaValue(Level), true)
            : ParticipacionColor(Value, LowerBound(), UpperBound(), AlphaValue(Level), c->Color());
}

void TThematicMap::CalcPresenciaValue(double& Value, TColor32& Color, TSourceLevel Level,
                                      TShapeInfoRecord& Data) {
    if (!FPresencia) {
        Color = kMapNoColumn;
        return;
    }
    Value = RelValue(*FPresencia, Level, Data);
    Color = FPalette == mpDaltonismo
                ? SequentialFill(Value, LowerBound(), UpperBound(), AlphaValue(Level), false)
                : PresenciaColor(Value, LowerBound(), UpperBound(), AlphaValue(Level),
                                 FPresencia->Color());
}

// Without a winner the result is the default TMarginValue. Without a runner-up, its votes and
// share count as 0.
TMarginValue TThematicMap::MarginValue(TSourceLevel level, TShapeInfoRecord& d) {
    RankElement(level, d);
    TOvdaColumnasItem* first = d.FLugares[0];
    TOvdaColumnasItem* second = d.FLugares[1];
    if (!first) return {};
    const double v1 = AbsValue(*first, level, d), s1 = RelValue(*first, level, d);
    const double v2 = second ? AbsValue(*second, level, d) : 0.0;
    const double s2 = second ? RelValue(*second, level, d) : 0.0;
    return MarginOf(v1, v2, s1, s2);
}

// A tie marks the legend's Ties swatch instead of listing the winner. Both happen only from the
// coloured layer.
void TThematicMap::CalcMargenValue(double& Value, TColor32& Color, TSourceLevel Level,
                                   TShapeInfoRecord& Data) {
    const TMarginValue m = MarginValue(Level, Data);
    const TOvdaColumnasItem* winner = Data.FLugares[0];
    const uint8_t alpha = AlphaValue(Level);
    Value = m.Margin;
    Color = MarginColor(m, UpperBound(), winner ? winner->Color() : 0, alpha);
    if (alpha <= 240 || !winner || !FLegendLayer) return;
    if (m.Tie)
        FLegendLayer->Ties = true;
    else
        FLegendLayer->AddPartido(winner);
}

// The current share comes from FServer and the previous one from the second server. ShareChange
// combines them, and a NaN on either side reaches Hatch.
double TThematicMap::ChangeValue(TSourceLevel level, TShapeInfoRecord& d) {
    if (!FPresencia) return std::nan("");
    const double now = RelValue(*FPresencia, level, d);
    return ShareChange(now, PreviousShare(level, d));
}

void TThematicMap::CalcCambioValue(double& Value, TColor32& Color, TSourceLevel Level,
                                   TShapeInfoRecord& Data) {
    if (!FPresencia) {
        Color = kMapNoColumn;
        return;
    }
    Value = ChangeValue(Level, Data);
    // The scale is symmetric about zero: no change is white.
    const double bound = std::max(std::abs(LowerBound()), std::abs(UpperBound()));
    Color = ChangeColor(Value, bound, FPalette, AlphaValue(Level));
}

// Runs every record of the level through the current value procedure and keeps the highest and
// lowest non-NaN values. Records whose table node is not fully checked are left out. Moves both
// the layer's and the server's cursor.
void TThematicMap::CalcRelativeBounds(TSourceLevel L) {
    TCDSESRIShape* layer = LevelShape(L);
    if (!layer) return;
    // Starting at hi 0 and lo 1 means that with no valued element the bounds stay 0 to 1.
    double hi = 0, lo = 1.0;
    const std::string keyField = TOvdaResultadosServer::GetFieldNameBySourceLevel(L);
    for (layer->First(); !layer->Eof(); layer->Next()) {
        auto* d = static_cast<TShapeInfoRecord*>(layer->GetShapeData());
        if (!d) continue;
        if (d->FNode && d->FNode->CheckState() != Qt::Checked) continue;
        if (!LocateSourceRow(*d, L, static_cast<int>(layer->FieldByName(keyField).AsInteger())))
            continue;
        FServer.SetRecNo(d->FSrcRecNo);
        double v = 0;
        TColor32 c = 0;
        (this->*FMapValueProc)(v, c, L, *d);
        if (std::isnan(v)) continue;
        hi = std::max(hi, v);
        lo = std::min(lo, v);
    }
    // The margin scale always starts at zero, so only its top follows the data.
    if (FMapType == miMargen) {
        lo = 0;
    } else if (FMapType == miCambio) {
        // lo starts at 1: without elements the scale is ±1 point.
        const double b = std::max({std::abs(lo == 1.0 ? 0.0 : lo), std::abs(hi), 0.01});
        lo = -b;
        hi = b;
    }
    FMaxRelValue[rbRelative] = hi;
    FMinRelValue[rbRelative] = lo;
}

// The opacity is computed first, because the later checks ask AlphaValue whether this layer is the
// coloured one. The bounds are computed before they reach the legend.
void TThematicMap::MapBeforePaint(TCDSESRIShape& layer) {
    UpdateAlphaValues();
    const TSourceLevel L = TOvdaResultadosServer::StringToLevel(layer.LegendName());
    // The bounds are only computed for the layer that carries colour, since the transparent
    // levels' colours are never seen.
    if (UsesEscalaFija() && LevelSlot(L) >= 0 && AlphaValue(L) != 0) ApplyEscalaFija(L);
    if (MapUsesBounds() && !UsesEscalaFija() &&
        (FMinRelKind == rbRelative || FMaxRelKind == rbRelative) && LevelSlot(L) >= 0 &&
        AlphaValue(L) != 0)
        CalcRelativeBounds(L);
    // The list of winners, ties and hatched elements is gathered anew by the
    // finest layer's pass.
    if ((FMapType == miLugar || FMapType == miMargen || FMapType == miCambio) &&
        AlphaValue(L) > 240)
        UpdateLegend();
    if (FLegendLayer) {
        FLegendLayer->SetLegendType(FMapType);
        FLegendLayer->SetMinValue(LowerBound());
        FLegendLayer->SetMaxValue(UpperBound());
    }
    // Labels keep clear of the legend over the map: its boxes as last drawn,
    // or before the first drawing its place and the title block's band.
    if (auto* drawer = dynamic_cast<TCDSESRIShapeLayer*>(layer.Layer())) {
        std::vector<QRect> keepOut;
        if (FLegendLayer && FLegendLayer->Visible()) {
            keepOut = FLegendLayer->Boxes();
            if (keepOut.empty()) {
                const TPixelRect p = FLegendLayer->Position();
                const QSize size = FImage.ImageSize();
                const int band = TitleBand();
                // The legend's place widened by 5 pixels on each side, and the title band across
                // the bottom right half of the picture.
                keepOut.push_back(QRect(QPoint(p.Left - 5, p.Top), QPoint(p.Right + 5, p.Bottom)));
                if (band > 0)
                    keepOut.push_back(QRect(size.width() / 2, size.height() - band,
                                            size.width() - size.width() / 2, band));
            }
        }
        drawer->SetLabelKeepOut(std::move(keepOut));
    }
}

// Only a fully unchecked node hides its shape; partly checked nodes stay visible.
bool TThematicMap::FilteredOut(const TShapeInfoRecord& d) const {
    return FFiltering && d.FNode && d.FNode->CheckState() == Qt::Unchecked;
}

// A level other than district or municipal uses the section switch.
std::string TThematicMap::PctText(TSourceLevel level, double value) const {
    if (FMapType == miLugar) return {};
    const bool on = level == slDistrital   ? Labels.DtoPct
                    : level == slMunicipal ? Labels.MunPct
                                           : Labels.SecPct;
    if (!on || std::isnan(value)) return {};
    if (FMapType == miMargen || FMapType == miCambio)
        return " (" + Points(value, FMapType == miCambio).toStdString() + " pts)";
    char buf[32];
    // The value is a fraction: 0.537 gives " (53.7%)".
    std::snprintf(buf, sizeof buf, " (%2.1f%%)", value * 100);
    return buf;
}

// Hatches only on the change map with a party, only for NaN values, and only on the coloured
// layer. The legend then shows its "no previous value" swatch.
void TThematicMap::Hatch(TPaintInfoRecord& info, TSourceLevel level, double value) {
    if (FMapType != miCambio || !FPresencia || !std::isnan(value) || AlphaValue(level) == 0) return;
    info.HatchColor = kMapHatchColor;
    if (FLegendLayer) FLegendLayer->NoPrevious = true;
}

void TThematicMap::DistritoPaintInfo(TCDSESRIShape& source, TPaintInfoRecord& info, void* data) {
    // The data pointer is the TShapeInfoRecord that AddMapLayer sized each record for.
    auto& d = *static_cast<TShapeInfoRecord*>(data);
    if (FilteredOut(d)) {
        info.IsVisible = false;
        return;
    }
    const int key = static_cast<int>(source.FieldByName("DISTRITO").AsInteger());
    // Districts without a results row are hidden, unlike sections, which are drawn grey.
    if (!LocateSourceRow(d, slDistrital, key)) {
        info.IsVisible = false;
        return;
    }
    // The value procedures read the current row, so the cursor must be on this district first.
    FServer.SetRecNo(d.FSrcRecNo);
    double value = std::nan("");
    (this->*FMapValueProc)(value, info.FillColor, slDistrital, d);
    Hatch(info, slDistrital, value);
    if (key == FHighDto) {
        info.FrameColor = 0xFFFF0000u;
        info.LineStyle = lsDot;
    }
    if (Labels.DtoLabels) {
        // Names grow as the view closes in, up to a size that still leaves the
        // map readable under them.
        static const int sizes[] = {12, 12, 24, 36, 40}, alphas[] = {240, 240, 240, 128, 96};
        // The view level as an integer indexes the size tables. Clamping to 1 to 4 leaves entry 0
        // unused.
        const int l = std::clamp(int(ViewLevel()), 1, 4);
        info.DispFont.Height = -sizes[l];
        info.AlphaLabel = static_cast<uint8_t>(alphas[l]);
        std::string label;
        // The label comes from the server's current row with the word "Distrito" taken out,
        // followed by the value when that level's percentage switch is on.
        if (TField* f = FServer.FindField("Distrito")) label = StripDistrito(f->DisplayText());
        info.DispLabel = label + PctText(slDistrital, value);
    }
    info.DispOpts = {dpInside, dpUseCentroid, dpBestFit};
    // Borders thicken by two pixels per view level.
    info.Thickness = 2 * int(ViewLevel()) + 1;
    info.DispFont.Color = MapLabelColor(info.FillColor);
}

void TThematicMap::MunicipioPaintInfo(TCDSESRIShape& source, TPaintInfoRecord& info, void* data) {
    auto& d = *static_cast<TShapeInfoRecord*>(data);
    if (FilteredOut(d)) {
        info.IsVisible = false;
        return;
    }
    // Municipalities are drawn without transparency, as sections are.
    info.UseTrans = false;
    info.DispOpts = {dpUseCentroid, dpBestFit};
    const int key = static_cast<int>(source.FieldByName("MUNICIPIO").AsInteger());
    if (!LocateSourceRow(d, slMunicipal, key)) {
        info.IsVisible = false;
        return;
    }
    FServer.SetRecNo(d.FSrcRecNo);
    double value = std::nan("");
    (this->*FMapValueProc)(value, info.FillColor, slMunicipal, d);
    Hatch(info, slMunicipal, value);
    if (Labels.MunLabels) {
        static const int sizes[] = {6, 6, 12, 20, 28}, alphas[] = {192, 192, 192, 240, 128};
        const int l = std::clamp(int(ViewLevel()), 1, 4);
        info.DispFont.Height = -sizes[l];
        info.AlphaLabel = static_cast<uint8_t>(alphas[l]);
        // The name is the layer's second field, or empty when the layer has only one.
        const std::string name = source.FieldCount() > 1 ? source.Fields(1).DisplayText() : "";
        info.DispLabel = name + PctText(slMunicipal, value);
    }
    if (key == FHighMun) {
        info.FrameColor = 0xFFFF0000u;
        info.LineStyle = lsDot;
    }
    // Two pixels thinner than the district border at the same view level.
    info.Thickness = 2 * int(ViewLevel()) - 1;
    info.DispFont.Color = MapLabelColor(info.FillColor);
}

void TThematicMap::SeccionPaintInfo(TCDSESRIShape& source, TPaintInfoRecord& info, void* data) {
    auto& d = *static_cast<TShapeInfoRecord*>(data);
    if (FilteredOut(d)) {
        info.IsVisible = false;
        return;
    }
    info.UseTrans = false;
    info.DispOpts = {dpUseCentroid, dpBestFit};
    const int key = static_cast<int>(source.FieldByName("SECCION").AsInteger());
    double value = std::nan("");
    // Sections without a row are still labelled and highlighted, unlike districts and
    // municipalities.
    if (LocateSourceRow(d, slSeccional, key)) {
        FServer.SetRecNo(d.FSrcRecNo);
        (this->*FMapValueProc)(value, info.FillColor, slSeccional, d);
        Hatch(info, slSeccional, value);
    } else {
        // Sections are many and results may miss some: grey, not a hole.
        info.FillColor = SetAlpha(kMapAbsentColor, AlphaValue(slSeccional));
    }
    // Numbers once the view is close enough for them to be read.
    if (Labels.SecLabels && ViewLevel() >= slMunicipal) {
        static const int sizes[] = {0, 0, 0, 10, 13}, alphas[] = {0, 0, 0, 224, 240};
        // Clamped to 3 and 4, so only the last two entries of each table are ever read.
        const int l = std::clamp(int(ViewLevel()), 3, 4);
        info.DispFont.Height = -sizes[l];
        info.AlphaLabel = static_cast<uint8_t>(alphas[l]);
        info.DispLabel = std::to_string(key) + PctText(slSeccional, value);
    }
    if (key == FHighSec) {
        info.FrameColor = 0xFFFF0000u;
        info.LineStyle = lsDot;
    }
    info.DispFont.Color = MapLabelColor(info.FillColor);
}

// Seats marked DISTRITAL are shown with the district layer; every seat is shown with the municipal
// layer. Head seats get their own symbol only while districts are visible.
void TThematicMap::CabeceraPaintInfo(TCDSESRIShape& source, TPaintInfoRecord& info, void*) {
    TField* f = source.FindField("DISTRITAL");
    const bool head = f && f->AsInteger() != 0;
    const bool dto = LevelVisible(slDistrital);
    info.IsVisible = (head && dto) || LevelVisible(slMunicipal);
    if (!info.IsVisible) return;
    // The seats grow with the map, but not without end when zoomed in close.
    info.SymbolFont.Height =
        -static_cast<int>(std::trunc(std::min(FMapScale, kMaxSeatScale) * 2000));
    info.AlphaLabel = ViewLevel() == slEstatal ? 176 : 128;
    info.SymbolChar = head && dto ? kSymbolCabeceraDistrital : kSymbolCabecera;
}

// Clears the ties and the no-previous marks, sets the title, source and note, then the map type's
// subtitle. Reset comes last, after every setting.
void TThematicMap::UpdateLegend() {
    if (!FLegendLayer) return;
    FLegendLayer->SetLegendType(FMapType);
    FLegendLayer->Palette = FPalette;
    FLegendLayer->Ties = false;
    FLegendLayer->NoPrevious = false;
    FLegendLayer->SetTitle(FDM.GetHeader(FIndexKey, FHeaderMask));
    FLegendLayer->SetFuente(FDM.GetComentarios(-1));
    FLegendLayer->SetNota(FDM.LayerPlanNote(FIndexKey));
    switch (FMapType) {
    case miLugar: {
        static const char* const sub[] = {"Primer lugar", "Segundo lugar", "Tercer lugar"};
        FLegendLayer->SetSubtitle(sub[FMapPlace - 1]);
        break;
    }
    case miParticipacion:
        if (TOvdaColumnasItem* c = FServer.ColumnByName("VotosTotales"))
            FLegendLayer->SetColor(MapOpaqueColor(c->Color()));
        FLegendLayer->SetSubtitle("Participación electoral");
        break;
    case miPresencia:
        if (FPresencia) {
            FLegendLayer->SetColor(MapOpaqueColor(FPresencia->Color()));
            // The acronym, as on the party's tab: several names are field
            // identifiers ("C_PAN_NA", "SUMA_CC_PRI_NA").
            FLegendLayer->SetSubtitle("Fuerza Electoral, " + FPresencia->Acronimo());
        } else {
            FLegendLayer->SetSubtitle("Fuerza Electoral");
        }
        break;
    case miMargen:
        FLegendLayer->SetSubtitle("Margen de victoria (puntos)");
        break;
    case miCambio: {
        std::string sub = "Cambio";
        if (FPresencia) sub += ", " + FPresencia->Acronimo();
        // Building this subtitle may load the previous election.
        if (const TPrevious* prev = Previous()) sub += " desde " + prev->Year;
        FLegendLayer->SetSubtitle(sub);
        break;
    }
    }
    // The same colours as every election of the kind: the legend says which.
    if (UsesEscalaFija()) {
        const std::optional<TCatalogueEntry> e = FDM.FindElection(FIndexKey);
        FLegendLayer->SetSubtitle(FLegendLayer->Subtitle() + ", escala fija (" +
                                  (e ? KindName(e->Kind()) : std::string("su tipo")) + ")");
    }
    FLegendLayer->Reset();
}

// The legend reaches a third of the picture's height. It spans 10 to 80 pixels for participation
// and 10 to 180 otherwise, and 10 to 220 for the ramp legends.
void TThematicMap::UpdateLegendPosition() {
    if (!FLegendLayer) return;
    TPixelRect r = FLegendLayer->Position();
    r.Bottom = FImage.ImageSize().height() / 3;
    r.Left = 10;
    r.Right = FMapType == miParticipacion ? 80 : 180;
    // Set before OwnsType is asked, since the answer depends on the type.
    FLegendLayer->SetLegendType(FMapType);
    if (FLegendLayer->OwnsType()) r.Right = 10 + kRampWidth;
    FLegendLayer->SetPosition(r);
}

// A one-pixel bitmap is only used to measure text in the legend's bold title font.
int TThematicMap::TitleBand() const {
    // The legend's title block: four lines of its bold title font and a margin.
    TBitmap32 probe(1, 1);
    probe.SetFont(MakeFont(kLegendFont, 9, fsBold));
    const int band = 4 * probe.TextHeight("H") + 12;
    // Example: a text height of 15 gives a 72-pixel band, kept only when the picture is at least
    // 288 pixels tall; shorter pictures get no band.
    return band * 4 <= FImage.ImageSize().height() ? band : 0;
}

// Example: an 800 by 600 picture, a 72-pixel band and a box 400 by 200 map units wide. The room is
// 528 and the scale min(2, 2.64) = 2, so the box's width fills the picture and its height is
// centred in the room above the band. Degenerate boxes or pictures leave the view unchanged.
void TThematicMap::FitViewport(const TShapeBoundingBox& box, int bottomBand) {
    const double w = FImage.ImageSize().width(), h = FImage.ImageSize().height();
    const double bw = box.FBoundXmax - box.FBoundXmin, bh = box.FBoundYmax - box.FBoundYmin;
    if (w <= 0 || h <= 0 || bw <= 0 || bh <= 0) return;
    // The box goes into the picture above the band, centred there.
    const double room = h - bottomBand;
    FMapScale = std::min(w / bw, room / bh);
    const double cx = (box.FBoundXmin + box.FBoundXmax) / 2,
                 cy = (box.FBoundYmin + box.FBoundYmax) / 2;
    const double top = cy + room / FMapScale / 2;
    ApplyView(cx - w / FMapScale / 2, top, FMapScale);
}

// The viewport is built from its top-left corner and the picture's size at this scale. For
// example, 800 by 600 pixels at scale 2 spans 400 by 300 units down from ymax. Every layer gets
// the same scale and viewport.
void TThematicMap::ApplyView(double xmin, double ymax, double scale) {
    FMapScale = scale;
    const double w = FImage.ImageSize().width(), h = FImage.ImageSize().height();
    const TShapeBoundingBox vp{xmin, ymax - h / scale, xmin + w / scale, ymax};
    for (TCDSESRIShape* s : FShapes) {
        if (!s) continue;
        s->SetScale(scale);
        s->SetViewport(vp);
    }
}

// Each present layer overwrites the box, so the last present level in the list (the finest)
// decides it. Without layers the box is all zero.
TShapeBoundingBox TThematicMap::StateBox() const {
    TShapeBoundingBox box{};
    for (TSourceLevel l : {slEstatal, slDistrital, slMunicipal, slSeccional})
        if (TCDSESRIShape* s = LevelShape(l)) box = s->BoundingViewport();
    return box;
}

// Each present layer fits the view in turn, so the finest present layer leaves the final scale.
// That scale becomes the zoom's lower limit.
void TThematicMap::FitAll() {
    for (TSourceLevel l : {slEstatal, slDistrital, slMunicipal, slSeccional})
        if (TCDSESRIShape* s = LevelShape(l)) FitViewport(s->BoundingViewport(), TitleBand());
    FFitScale = FMapScale;
    // MaxScale recomputes the limit lazily on its next call.
    FMaxScale = 0; // the picture's size may have changed
    FMapLevel = slEstatal;
    FZoomed = false;
    UpdateLegendPosition();
}

// Not zoomed, the view simply fits the state again. Zoomed, FitAll first renews the whole state's
// scale for the new picture size, and then the kept box is fitted again.
void TThematicMap::Refit() {
    if (!FZoomed) {
        FitAll();
        return;
    }
    // The whole state's scale follows the picture's size; the view keeps its part of the map.
    const TShapeBoundingBox keep = FZoomBox;
    const TSourceLevel level = FMapLevel;
    FitAll();
    // Fitted without a title band, like every zoomed view.
    FitViewport(keep);
    FZoomBox = keep;
    FMapLevel = level;
    FZoomed = true;
    UpdateLegendPosition();
}

bool TThematicMap::ZoomOutEnabled() const {
    return FZoomed || FMapLevel != slEstatal || FHighDto || FHighMun || FHighSec;
}

// Two steps: a zoomed or located view first goes back to the whole state, then a second call
// clears the highlights.
void TThematicMap::ZoomOut() {
    if (!FZoomed && FMapLevel == slEstatal) {
        FHighDto = FHighMun = FHighSec = 0;
    } else {
        FitAll();
    }
    Repaint();
}

// Taken from the first present layer, since ApplyView gives all layers the same viewport. Only the
// top-left corner is read; the rest follows from the picture's size and the scale. Empty when no
// layer exists or the scale is 0.
TShapeBoundingBox TThematicMap::ViewBox() const {
    const double w = FImage.ImageSize().width(), h = FImage.ImageSize().height();
    for (TCDSESRIShape* s : FShapes)
        if (s && FMapScale > 0) {
            const TShapeBoundingBox vp = s->Viewport().AsBoundingBox();
            return {vp.FBoundXmin, vp.FBoundYmax - h / FMapScale, vp.FBoundXmin + w / FMapScale,
                    vp.FBoundYmax};
        }
    return {};
}

// Screen y grows downward and map y upward. For example, at scale 2 the pixel (100, 50) is 50
// units right of and 25 units below the view's top-left corner.
TShapePoint TThematicMap::ScreenToMap(double x, double y) const {
    const TShapeBoundingBox vp = ViewBox();
    return {vp.FBoundXmin + x / FMapScale, vp.FBoundYmax - y / FMapScale};
}

// Cached until FitAll resets it. It is at least 8 times the whole state's scale.
double TThematicMap::MaxScale() {
    if (FMaxScale > 0) return FMaxScale;
    // Zoomed in to the end, a small section (one of the smallest tenth, the
    // capital's) fills half the picture's shorter side.
    TCDSESRIShape* finest = nullptr;
    for (TSourceLevel l : {slDistrital, slMunicipal, slSeccional})
        if (TCDSESRIShape* s = LevelShape(l)) finest = s;
    std::vector<double> sizes;
    if (finest && finest->Active()) {
        const int keep = finest->RecNo();
        for (finest->First(); !finest->Eof(); finest->Next()) {
            const TShapeBoundingBox b = finest->RecordViewport();
            const double d = std::max(b.FBoundXmax - b.FBoundXmin, b.FBoundYmax - b.FBoundYmin);
            if (d > 0 && std::isfinite(d)) sizes.push_back(d);
        }
        // The layer's cursor is put back, because other methods read the current record.
        if (keep > 0) finest->SetRecNo(keep);
    }
    const double side = std::min(FImage.ImageSize().width(), FImage.ImageSize().height());
    double scale = FFitScale * kMinZoomRange;
    if (!sizes.empty() && side > 0) {
        // The tenth-smallest-percentile size. Example: a 600-pixel side and a size of 0.5 units
        // give a scale of 600 / 2 / 0.5 = 600, unless 8 times the fit scale is larger.
        std::nth_element(sizes.begin(), sizes.begin() + sizes.size() / 10, sizes.end());
        scale = std::max(scale, side / 2 / sizes[sizes.size() / 10]);
    }
    FMaxScale = scale;
    return FMaxScale;
}

void TThematicMap::ZoomAt(double x, double y, double factor) {
    // Nonpositive, NaN and infinite factors are ignored, as is any zoom before the first fit.
    if (FMapScale <= 0 || FFitScale <= 0 || !(factor > 0) || !std::isfinite(factor)) return;
    const double scale = std::clamp(FMapScale * factor, FFitScale, MaxScale());
    // The small tolerance catches scales rounded just above the fit scale, so that zooming fully
    // out returns to the unzoomed state view.
    if (scale <= FFitScale * 1.0001) {
        // As far out as the map goes: the whole state, as "Encajar" shows it.
        const bool changed = FZoomed || FMapLevel != slEstatal;
        FitAll();
        if (changed) Repaint();
        return;
    }
    if (scale == FMapScale) return;
    // The map point under the pointer stays under it.
    const TShapePoint at = ScreenToMap(x, y);
    // The new left edge is the map point minus the pointer's distance in map units. The top edge
    // is the point plus that distance, so the point stays under the pointer.
    ApplyView(at.Fx - x / scale, at.Fy + y / scale, scale);
    ViewChanged();
}

// Only a zoomed view pans. A positive dx moves the picture right, so the view's left edge moves
// left in map units.
void TThematicMap::PanBy(double dx, double dy) {
    if (!FZoomed || FMapScale <= 0 || (dx == 0 && dy == 0)) return;
    const TShapeBoundingBox vp = ViewBox();
    ApplyView(vp.FBoundXmin - dx / FMapScale, vp.FBoundYmax + dy / FMapScale, FMapScale);
    // KeepView may pull the view back over the state. The repaint then shifts by the distance
    // actually moved, worked out from the boxes before and after.
    KeepView();
    // The picture moves as far as the view did (less at the state's edge).
    const TShapeBoundingBox moved = ViewBox();
    FImage.RequestMovedRepaint(
        static_cast<int>(std::lround((vp.FBoundXmin - moved.FBoundXmin) * FMapScale)),
        static_cast<int>(std::lround((moved.FBoundYmax - vp.FBoundYmax) * FMapScale)));
}

// Empty or inverted boxes are ignored. A map never fitted is fitted first, so FFitScale exists for
// the zoom limits.
void TThematicMap::ShowBox(const TShapeBoundingBox& box) {
    if (!(box.FBoundXmax > box.FBoundXmin) || !(box.FBoundYmax > box.FBoundYmin)) return;
    if (FFitScale <= 0) FitAll();
    FitViewport(box);
    ViewChanged();
}

void TThematicMap::ViewChanged() {
    KeepView();
    Repaint();
}

// Also records the view as zoomed and keeps its box for Refit. Every caller therefore leaves the
// map in the zoomed state.
void TThematicMap::KeepView() {
    // The view's centre stays over the state: a drag never loses the map.
    const TShapeBoundingBox state = StateBox();
    TShapeBoundingBox vp = ViewBox();
    // Without a state box, the view is only recorded and not clamped.
    if (state.FBoundXmax > state.FBoundXmin) {
        const double cx = (vp.FBoundXmin + vp.FBoundXmax) / 2,
                     cy = (vp.FBoundYmin + vp.FBoundYmax) / 2;
        const double nx = std::clamp(cx, state.FBoundXmin, state.FBoundXmax),
                     ny = std::clamp(cy, state.FBoundYmin, state.FBoundYmax);
        if (nx != cx || ny != cy) {
            ApplyView(vp.FBoundXmin + nx - cx, vp.FBoundYmax + ny - cy, FMapScale);
            vp = ViewBox();
        }
    }
    FZoomed = true;
    FZoomBox = vp;
}

// 1 before the first fit, so label sizes fall back to the state view.
double TThematicMap::ZoomFactor() const {
    return FFitScale > 0 ? FMapScale / FFitScale : 1.0;
}

TSourceLevel TThematicMap::ViewLevel() const {
    // How close the view is, in the levels that size labels and lines: the
    // level "Localizar" went to, or the one the zoom reached.
    const double z = ZoomFactor();
    // Example: a view at 4 times the state's scale counts as district level, and at 20 times as
    // section level.
    const TSourceLevel zoomed = z < 2.5  ? slEstatal
                                : z < 6  ? slDistrital
                                : z < 16 ? slMunicipal
                                         : slSeccional;
    // The enumerators rise from state to section, so the maximum is the closer of the two levels.
    return std::max(FMapLevel, zoomed);
}

// The highlights are cleared first, so a failed location leaves none. JumpToSourceRecord moves the
// server's cursor to the node's record, and the key is read from there.
bool TThematicMap::Localizar(TResultadosNode* node) {
    FHighDto = FHighMun = FHighSec = 0;
    if (!FTree || !node) return false;
    const TSourceLevel L = FTree->GetNodeSourceLevel(node);
    if (L != slDistrital && L != slMunicipal && L != slSeccional) return false;
    FTree->JumpToSourceRecord(node);
    FMapLevel = L;
    SetLevelVisible(L, true);
    TField* f = FServer.FieldBySourceLevel(L);
    if (!f) return false;
    const int key = static_cast<int>(f->AsInteger());
    TCDSESRIShape* layer = nullptr;
    int64_t find = key;
    if (L == slDistrital) {
        FHighDto = key;
        layer = FShapes[kDistrito];
    } else if (L == slMunicipal) {
        FHighMun = key;
        layer = FShapes[kMunicipio];
    } else if (FShapes[kSeccion]) {
        FHighSec = key;
        layer = FShapes[kSeccion];
    } else {
        // No section layer: the section's municipality stands for it.
        FHighSec = key;
        SetLevelVisible(slMunicipal, true);
        layer = FShapes[kMunicipio];
        TField* m = FServer.FieldBySourceLevel(slMunicipal);
        if (!m) return false;
        find = m->AsInteger();
    }
    if (!layer) return false;
    const std::string field = TOvdaResultadosServer::GetFieldNameBySourceLevel(
        L == slSeccional && FShapes[kSeccion] ? slSeccional
        : L == slDistrital                    ? slDistrital
                                              : slMunicipal);
    // The shape is found by the level's key field on the chosen layer; a missing shape returns
    // false with the level already visible and FMapLevel already changed.
    if (!LocateKey(*layer, field, find)) return false;
    FZoomBox = layer->RecordViewport();
    FitViewport(FZoomBox);
    FZoomed = true;
    Repaint();
    return true;
}

// Turning the filter on builds the whole table, links every node to its shape and checks the root,
// so that nothing is hidden at first. Turning it off keeps the links and only hides the check
// boxes.
void TThematicMap::SetFiltering(bool on) {
    FFiltering = on;
    if (FTree) {
        if (on) {
            if (OnBusy) OnBusy(true);
            FTree->LoadFullTree();
            LinkAllNodes(FTree->StateRootNode());
            if (TResultadosNode* root = FTree->StateRootNode())
                FTree->SetCheckState(root, Qt::Checked);
            if (OnBusy) OnBusy(false);
        }
        FTree->SetCheckSupport(on);
    }
    Repaint();
}

// Children are linked before their parent. LinkNodeToShape's flag keeps nodes that its own
// recursion already reached from being done twice.
void TThematicMap::LinkAllNodes(TResultadosNode* node) {
    if (!node) return;
    for (int i = 0; i < node->Count(); ++i)
        LinkAllNodes(&node->Child(i));
    LinkNodeToShape(node);
}

void TThematicMap::LinkNodeToShape(TResultadosNode* node) {
    // The flag is set before the level check, so nodes without a map level are also skipped on
    // later calls.
    if (!FTree || !node || (node->Flags & nfMapLinked)) return;
    node->Flags |= nfMapLinked;
    const TSourceLevel L = FTree->GetNodeSourceLevel(node);
    if (L != slDistrital && L != slMunicipal && L != slSeccional) return;
    FTree->JumpToSourceRecord(node);
    TCDSESRIShape* layer = LevelShape(L);
    if (!layer) return;
    const std::string field = TOvdaResultadosServer::GetFieldNameBySourceLevel(L);
    TField* f = FServer.FindField(field);
    if (!f || !LocateKey(*layer, field, f->AsInteger())) return;
    auto* d = static_cast<TShapeInfoRecord*>(layer->GetShapeData());
    // The first node linked to a shape keeps it; later nodes for the same shape are ignored.
    if (!d || d->FNode) return;
    d->FNode = node;
    // District and municipal nodes link their children at once, reaching the levels below.
    if (L == slDistrital || L == slMunicipal)
        for (int i = 0; i < node->Count(); ++i)
            LinkNodeToShape(&node->Child(i));
}

// Only the finest visible, active layer is tested. A miss there returns -1 without trying coarser
// layers.
int TThematicMap::HitTest(int x, int y, TSourceLevel& level) {
    FHit = -1;
    level = slUndef;
    for (TSourceLevel l : {slSeccional, slMunicipal, slDistrital}) {
        if (!LevelVisible(l) || !LevelShape(l)->Active()) continue;
        level = l;
        FHit = LevelShape(l)->LocateByHitTest({x, y});
        return FHit;
    }
    return -1;
}

// Record numbers below 1 and missing layers give nullptr, as do shapes never linked by the filter.
TResultadosNode* TThematicMap::LinkedNode(TSourceLevel level, int recNo) const {
    TCDSESRIShape* layer = LevelShape(level);
    if (!layer || recNo < 1) return nullptr;
    auto* d = static_cast<TShapeInfoRecord*>(layer->GetShapeData(recNo));
    return d ? d->FNode : nullptr;
}

// Steps through the finest visible, active layer. The record boxes are cached per layer and built
// again only when that layer changes.
bool TThematicMap::StepSelection(TShapeStep step) {
    TSourceLevel level = slUndef;
    for (TSourceLevel l : {slSeccional, slMunicipal, slDistrital})
        if (level == slUndef && LevelVisible(l) && LevelShape(l)->Active()) level = l;
    if (level == slUndef) return false;
    TCDSESRIShape& layer = *LevelShape(level);
    if (FSelBoxesOf != &layer) {
        FSelBoxes.clear();
        for (int r = 1; r <= layer.RecordCount(); ++r) {
            layer.SetRecNo(r);
            FSelBoxes.push_back(layer.RecordViewport());
        }
        FSelBoxesOf = &layer;
    }
    // Shapes hidden by the table's filter cannot be chosen.
    std::vector<TShapeBoundingBox> boxes = FSelBoxes;
    for (size_t i = 0; i < boxes.size(); ++i) {
        const auto* d = static_cast<TShapeInfoRecord*>(layer.GetShapeData(int(i) + 1));
        // A filtered-out shape's box is replaced by an empty one in a copy, so the cache keeps the
        // real boxes.
        if (d && FilteredOut(*d)) boxes[i] = {};
    }
    // A selection on another level starts again from -1; record numbers are 1-based and box
    // indexes 0-based.
    const int from = FSelLevel == level ? FSelRecNo - 1 : -1;
    const int to = ::StepSelection(boxes, from, step);
    if (to < 0) return false;
    FSelLevel = level;
    FSelRecNo = to + 1;
    layer.SetRecNo(FSelRecNo);
    // The key is the layer's first field, as ShapeInfo reads it.
    const int key = layer.FieldCount() > 0 ? static_cast<int>(layer.Fields(0).AsInteger()) : 0;
    FHighDto = level == slDistrital ? key : 0;
    FHighMun = level == slMunicipal ? key : 0;
    FHighSec = level == slSeccional ? key : 0;
    // A zoomed view follows the selection: a shape out of sight is centred.
    const TShapeBoundingBox box = FSelBoxes[size_t(to)], view = ViewBox();
    if (FZoomed && FMapScale > 0 &&
        (box.FBoundXmin < view.FBoundXmin || box.FBoundXmax > view.FBoundXmax ||
         box.FBoundYmin < view.FBoundYmin || box.FBoundYmax > view.FBoundYmax)) {
        const double cx = (box.FBoundXmin + box.FBoundXmax) / 2,
                     cy = (box.FBoundYmin + box.FBoundYmax) / 2;
        // The shift is the view's centre minus the box's centre, in pixels. PanBy converts it back
        // by the scale, so the view's centre lands on the box's centre.
        PanBy(((view.FBoundXmin + view.FBoundXmax) / 2 - cx) * FMapScale,
              (cy - (view.FBoundYmin + view.FBoundYmax) / 2) * FMapScale);
        // The layer's cursor is set again on the selection after the pan, before the repaint.
        layer.SetRecNo(FSelRecNo);
    }
    Repaint();
    return true;
}

// ShapeInfo overwrites FInfoKey and FInfoLevel. They are saved and restored so that the
// selection's panel does not change the hovered element's state.
TShapeInfo TThematicMap::SelectionInfo() {
    TCDSESRIShape* layer = FSelRecNo > 0 ? LevelShape(FSelLevel) : nullptr;
    if (!layer) return {};
    layer->SetRecNo(FSelRecNo);
    const int infoKey = FInfoKey;
    const TSourceLevel infoLevel = FInfoLevel;
    TShapeInfo info = ShapeInfo(FSelLevel);
    FInfoKey = infoKey;
    FInfoLevel = infoLevel;
    return info;
}

void TThematicMap::ClearSelection() {
    if (FSelRecNo < 0) return;
    FSelRecNo = -1;
    FSelLevel = slUndef;
    FHighDto = FHighMun = FHighSec = 0;
    Repaint();
}

// Reads the layer's current record, so the caller must place the cursor first (HitTest's locate,
// or SelectionInfo). Only sections report an element without results; the other levels return an
// empty result.
TShapeInfo TThematicMap::ShapeInfo(TSourceLevel level) {
    TShapeInfo out;
    TCDSESRIShape* layer = LevelShape(level);
    if (!layer || layer->FieldCount() == 0) return out;
    auto* d = static_cast<TShapeInfoRecord*>(layer->GetShapeData());
    if (!d) return out;
    const int key = static_cast<int>(layer->Fields(0).AsInteger());
    if (!LocateSourceRow(*d, level, key)) {
        // Drawn grey on the map: the panel says why.
        if (level != slSeccional) return out;
        FInfoKey = key;
        FInfoLevel = level;
        out.Title = "Sección " + std::to_string(key);
        out.Text = "Sin resultados de esta sección en la elección";
        out.Found = true;
        return out;
    }
    FServer.SetRecNo(d->FSrcRecNo);
    double v = 0;
    TColor32 c = 0;
    const int place = FMapPlace;
    // CalcPlaceValue ranks the element; the loop stops as soon as a first place exists, and
    // FMapPlace is restored afterwards.
    for (int p = 1; p <= 3 && !d->FLugares[0]; ++p) {
        FMapPlace = p;
        CalcPlaceValue(v, c, level, *d);
    }
    FMapPlace = place;
    // Each ranked place becomes a bar with its votes; empty places are skipped.
    for (TOvdaColumnasItem* col : d->FLugares)
        if (col) out.Bars.push_back({col->Acronimo(), AbsValue(*col, level, *d), col->Color()});
    TField* keyField = FServer.FieldBySourceLevel(level);
    FInfoKey = keyField ? static_cast<int>(keyField->AsInteger()) : 0;
    FInfoLevel = level;
    out.Title = keyField ? keyField->DisplayText() : std::string();
    if (FServer.ColumnByName("VotosTotales")) {
        double turnout = std::nan("");
        // The participation value's colour is discarded; only the turnout fraction is used.
        CalcParticipacionValue(turnout, c, level, *d);
        char buf[64];
        std::snprintf(buf, sizeof buf, "Participación Electoral : %2.1f%%\r\n", turnout * 100);
        out.Text = buf;
    } else {
        out.Text = "Participación Electoral : n/d\r\n";
    }
    if (FMapType == miMargen) {
        const TMarginValue m = MarginValue(level, *d);
        if (m.Tie)
            out.Text += "Margen de victoria : empate\r\n";
        else if (m.HasWinner)
            out.Text += "Margen de victoria : " + Points(m.Margin, false).toStdString() + " pts (" +
                        d->FLugares[0]->Acronimo() + ")\r\n";
    } else if (FMapType == miCambio && FPresencia) {
        const double change = ChangeValue(level, *d);
        // The cursor is set back on the element's row before more of it is read.
        FServer.SetRecNo(d->FSrcRecNo);
        out.Text += "Cambio " + FPresencia->Acronimo();
        if (const TPrevious* prev = Previous()) out.Text += " desde " + prev->Year;
        out.Text += std::isnan(change) ? std::string(" : sin valor anterior\r\n")
                                       : " : " + Points(change, true).toStdString() + " pts\r\n";
    }
    // Split municipalities are reported as sums of their parts, as AbsValue and RelValue compute
    // them.
    if (d->FPartes)
        out.Text += "Municipio repartido en " + std::to_string(d->FPartes->size()) +
                    " distritos: cifras de su total";
    out.Found = true;
    return out;
}

// Only requests a repaint; the drawing happens in the image control's next pass.
void TThematicMap::Repaint() {
    FImage.RequestRepaint();
}

namespace {

// The ramp legend's box fill, with the frame and text colours below it.
constexpr TColor32 kLegendBox = 0xA0FFFFFF;
constexpr TColor32 kLegendFrame = 0x7F000000;
constexpr TColor32 kLegendText = 0xFF000000;
// The margin ramp: one neutral colour (0x00BBGGRR) growing in opacity, as
// every winner's does.
constexpr uint32_t kMarginRampBgr = 0x404040;
constexpr int kRampHeight = 14;

} // namespace

// The legends this class draws as a horizontal ramp: margin and change always, and participation
// and share only with the colour-blind palette. The rest go to the plain legend.
bool TMapLegend::OwnsType() const {
    return LegendType() == miMargen || LegendType() == miCambio ||
           (Palette == mpDaltonismo &&
            (LegendType() == miParticipacion || LegendType() == miPresencia));
}

// Margin and change marks are in points, with a sign on change marks; participation and share
// marks are whole per cents. For example, 0.45 gives "45%".
std::vector<QString> TMapLegend::MarkTexts() const {
    std::vector<QString> out;
    if (!OwnsType()) return out;
    const bool change = LegendType() == miCambio;
    // Margins and changes in points; shares in per cent.
    const bool points = change || LegendType() == miMargen;
    for (double v : RampMarks(MinValue(), MaxValue(), Steps())) {
        if (points)
            out.push_back(
                MarkPoints(std::abs(v) < 1e-12 ? 0.0 : v, change && std::abs(v) >= 1e-12));
        else
            out.push_back(QString::asprintf("%.0f%%", v * 100));
    }
    return out;
}

void TMapLegend::Paint(TBitmap32& buffer) {
    // The title block's lines are right-aligned: one wider than the picture
    // would lose its start ("Fuente:") past the left edge. Such a line is
    // shortened at its end instead, for this painting.
    const std::string title = Title(), subtitle = Subtitle(), fuente = Fuente(), nota = Nota();
    // The room is the buffer's width less 20 scaled pixels.
    const int room = buffer.Width() - buffer.Px(20);
    const auto fit = [&](const std::string& text, const QFont& font) {
        buffer.SetFont(font);
        QString line = QString::fromStdString(text);
        // A line that fits, or a buffer with no room at all, keeps its text.
        if (room <= 0 || buffer.TextWidth(line) <= room) return text;
        // Characters are dropped from the end until the line plus an ellipsis fits; an overlong
        // line can end up as the ellipsis alone.
        while (!line.isEmpty() && buffer.TextWidth(line + QChar(0x2026)) > room)
            line.chop(1);
        return (line + QChar(0x2026)).toStdString();
    };
    SetTitle(fit(title, LegendFont(buffer, 9, fsBold)));
    SetSubtitle(fit(subtitle, LegendFont(buffer, 8, fsBold | fsItalic)));
    SetFuente(fit(fuente, LegendFont(buffer, 7)));
    SetNota(fit(nota, LegendFont(buffer, 7, fsItalic)));
    // The full texts come back after painting, so the next painting, perhaps at another width,
    // shortens them from the originals again.
    const auto restore = ScopeExit([&] {
        SetTitle(title);
        SetSubtitle(subtitle);
        SetFuente(fuente);
        SetNota(nota);
    });
    if (!OwnsType()) {
        TLegendLayer::Paint(buffer);
        return;
    }
    const TMapInfoType type = LegendType();
    // The plain legend draws the title block, and on the margin map the list
    // of winning parties as the place map does.
    SetLegendType(type == miMargen ? miLugar : miMargen);
    TLegendLayer::Paint(buffer);
    SetLegendType(type);
    // The margin ramp goes 6 scaled pixels below the party list, and the others at the legend's
    // top.
    const int top = type == miMargen ? ListBottom() + buffer.Px(6) : ScaledPosition(buffer).Top;
    if (type == miMargen) {
        // The party list widened the box to its entries; the ramp keeps its width.
        TPixelRect r = Position();
        // The box is widened to the ramp's width but never narrowed below the party list's width.
        r.Right = std::max(r.Right, r.Left + kRampWidth);
        SetPosition(r);
    }
    PaintHorizontalRamp(buffer, top);
}

// The box's height is the ramp, one line of marks, margins, and one extra line per swatch: the tie
// swatch on the margin map, and the loss and gain swatches, plus the no-previous one, on the
// change map. Returns the box's bottom.
int TMapLegend::PaintHorizontalRamp(TBitmap32& buffer, int top) {
    const TPixelRect p = ScaledPosition(buffer);
    // The ramp is at least 60 scaled pixels wide.
    const int left = p.Left, right = std::max(p.Left + buffer.Px(60), p.Right);
    buffer.SetFont(LegendFont(buffer, 8, fsItalic));
    buffer.SetFontColor(kLegendText);
    const int th = buffer.TextHeight("H");
    const TMapInfoType type = LegendType();
    const std::vector<QString> marks = MarkTexts();
    int extra = 0;
    const int gap = buffer.Px(4), rampHeight = buffer.Px(kRampHeight), swatchWidth = buffer.Px(15);
    if (type == miMargen && Ties) extra += th + gap;
    if (type == miCambio) extra += 2 * (th + gap) + (NoPrevious ? th + gap : 0);
    const int bottom = top + rampHeight + th + buffer.Px(12) + extra;
    buffer.FillRectTS(left - buffer.Px(5), top, right + buffer.Px(5), bottom, kLegendBox);
    NoteBox(buffer, left - buffer.Px(5), top, right + buffer.Px(5), bottom);
    Frame(buffer, left - buffer.Px(5), top, right + buffer.Px(5), bottom, kLegendFrame);

    const int y0 = top + gap, w = right - left;
    for (int x = 0; x < w; ++x) {
        // t runs from 0 at the left pixel to 1 at the right. For example, with w = 210 the pixel
        // at x = 209 gets 1. The change ramp maps t to -1..1 and the margin ramp to 0..MaxValue.
        const double t = w > 1 ? double(x) / (w - 1) : 1.0;
        TColor32 c;
        if (type == miMargen)
            c = MarginColor({true, false, t * MaxValue()}, MaxValue(), kMarginRampBgr, 254);
        else if (type == miCambio)
            c = DivergingColor(2 * t - 1, Palette);
        else
            c = SequentialColor(t);
        // Over white, as on paper: the map must not show through the margin's
        // translucent shades.
        buffer.FillRect(left + x, y0, left + x + 1, y0 + rampHeight, 0xFFFFFFFF);
        buffer.FillRectTS(left + x, y0, left + x + 1, y0 + rampHeight, c);
    }
    Frame(buffer, left, y0, right, y0 + rampHeight, kLegendFrame);
    const size_t n = marks.size();
    for (size_t i = 0; i < n; ++i) {
        // Marks are spread evenly across the ramp's width; a single mark sits at its left edge.
        const int x = left + static_cast<int>(n > 1 ? (w - 1) * double(i) / double(n - 1) : 0);
        buffer.HorzLineTS(x, y0 + rampHeight, x + 1, kLegendFrame);
        const int tw = buffer.TextWidth(marks[i]);
        // The mark's text is centred on its tick, but clamped to stay within the box's margin.
        OutputText(buffer, std::clamp(x - tw / 2, left - gap, right + gap - tw),
                   y0 + rampHeight + buffer.Px(2), marks[i]);
    }
    int y = y0 + rampHeight + th + buffer.Px(6);
    const auto swatch = [&](TColor32 fill, bool hatch, const char* text) {
        buffer.FillRect(left, y, left + swatchWidth, y + th, fill);
        if (hatch) {
            TPolygon32 box;
            for (const auto& [px, py] :
                 {std::pair{left, y}, std::pair{left + swatchWidth, y},
                  std::pair{left + swatchWidth, y + th}, std::pair{left, y + th}})
                box.Add({px * 65536, py * 65536});
            box.SetClosed(true);
            box.DrawHatch(buffer, kMapHatchColor);
        }
        Frame(buffer, left, y, left + swatchWidth, y + th, kLegendFrame);
        OutputText(buffer, left + buffer.Px(20), y, QString::fromUtf8(text));
        // Each swatch moves y down one line, so the swatches stack below the marks.
        y += th + gap;
    };
    if (type == miMargen && Ties) swatch(kMapTieColor, false, "Empate");
    if (type == miCambio) {
        swatch(DivergingColor(-1, Palette), false, "Pérdida (puntos)");
        swatch(DivergingColor(1, Palette), false, "Ganancia (puntos)");
        if (NoPrevious) swatch(0xFFF0F0F0u, true, "Sin valor anterior comparable");
    }
    return bottom;
}
