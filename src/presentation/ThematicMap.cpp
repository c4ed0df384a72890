#include "presentation/ThematicMap.h"

#include "datamodule/VelaDataModule.h"
#include "results/ResultadosServer.h"
#include "storage/DataValues.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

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

// The alpha slot of a level (district, municipal, section), or -1.
int AlphaSlot(TSourceLevel l) {
    return l >= slDistrital && l <= slSeccional ? int(l) - int(slDistrital) : -1;
}

// The first "Distrito" of text taken out, in any letter case.
std::string StripDistrito(const std::string& text) {
    QString s = QString::fromStdString(text);
    const int at = s.indexOf(QStringLiteral("Distrito"), 0, Qt::CaseInsensitive);
    if (at >= 0) s.remove(at, 8);
    return s.toStdString();
}

// The record of layer whose integer field equals key; moves the cursor there.
bool LocateKey(TCDSESRIShape& layer, const std::string& field, int64_t key) {
    for (layer.First(); !layer.Eof(); layer.Next())
        if (layer.FieldByName(field).AsInteger() == key) return true;
    return false;
}

} // namespace

TThematicMap::TThematicMap(TVelaDataMod& dm, TOvdaResultadosServer& server, TImage32& image,
                           TOvdaResultadosVirtualDrawTree* tree)
    : FDM(dm), FServer(server), FImage(image), FTree(tree) {}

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

void TThematicMap::AddMapLayer(int index, const std::string& name, bool visible, TSourceLevel level,
                               void (TThematicMap::*handler)(TCDSESRIShape&, TPaintInfoRecord&,
                                                             void*)) {
    TCDSESRIShape* shape = FDM.GetShape(FIndexKey, name, sizeof(TShapeInfoRecord));
    if (!shape) return;
    FShapes[static_cast<size_t>(index)] = shape;
    if (handler)
        shape->OnGetPaintInfo = [this, handler](TCDSESRIShape& s, TPaintInfoRecord& i, void* d) {
            (this->*handler)(s, i, d);
        };
    else
        shape->OnGetPaintInfo = nullptr;
    if (level == slDistrital || level == slMunicipal || level == slSeccional) {
        shape->OnBeforePaint = [this](TCDSESRIShape& s) { MapBeforePaint(s); };
        shape->OnAfterPaint = [this](TCDSESRIShape&) {
            if (OnBusy) OnBusy(false);
        };
    }
    // Visibility is set once a drawing layer exists (on attaching).
    FInitVisible[static_cast<size_t>(index)] = visible;
}

void TThematicMap::SetupMapLayers(int key, const QImage* logo, const std::string& headerMask) {
    FIndexKey = key;
    FHeaderMask = headerMask;
    FMinRelKind = FMaxRelKind = rbAbsolute;
    FMinRelValue = {0, 0};
    FMaxRelValue = {1.0, 1.0};
    FLegendLayer = &FImage.Layers().Add<TLegendLayer>(QRect(10, 10, 80, 230), logo);
    FLegendLayer->SetSteps(3);

    using H = void (TThematicMap::*)(TCDSESRIShape&, TPaintInfoRecord&, void*);
    AddMapLayer(kEstado, "ESTADO", true, slEstatal, nullptr);
    if (FServer.SourceLevelToInteger(slDistrital) >= 1)
        AddMapLayer(kDistrito, TOvdaResultadosServer::GetFieldNameBySourceLevel(slDistrital), true,
                    slDistrital, H(&TThematicMap::DistritoPaintInfo));
    if (FServer.SourceLevelToInteger(slMunicipal) >= 1)
        AddMapLayer(kMunicipio, TOvdaResultadosServer::GetFieldNameBySourceLevel(slMunicipal), true,
                    slMunicipal, H(&TThematicMap::MunicipioPaintInfo));
    AddMapLayer(kCabecera, "CABECERA_MUNICIPAL", true, slUndef,
                H(&TThematicMap::CabeceraPaintInfo));
    // From bottom to top: municipal, district, state, seats, legend.
    for (size_t i = 0; i < FShapes.size(); ++i) {
        TCDSESRIShape* s = FShapes[i];
        if (!s) continue;
        s->SetImage(&FImage);
        s->SetVisible(FInitVisible[i]);
        s->SetLayerIndex(0);
    }
    if (FShapes[kCabecera]) FShapes[kCabecera]->SetLayerIndex(3);
    FindSplitMunicipalities();
}

void TThematicMap::FindSplitMunicipalities() {
    FPartes.clear();
    TField* dto = FServer.FieldBySourceLevel(slDistrital);
    TField* mun = FServer.FieldBySourceLevel(slMunicipal);
    if (!dto || !mun || !FServer.Active()) return;
    const int keep = FServer.RecNo();
    std::map<int, std::vector<int>> parts;
    int64_t lastDto = -1, lastMun = -1;
    for (FServer.First(); !FServer.Eof(); FServer.Next()) {
        const int64_t d = dto->AsInteger(), m = mun->AsInteger();
        if (d == lastDto && m == lastMun) continue;
        lastDto = d;
        lastMun = m;
        parts[static_cast<int>(m)].push_back(FServer.RecNo());
    }
    for (auto& [k, rows] : parts)
        if (rows.size() > 1) FPartes.emplace(k, std::move(rows));
    if (keep > 0) FServer.SetRecNo(keep);
}

bool TThematicMap::HasLevel(TSourceLevel l) const {
    return LevelShape(l) != nullptr;
}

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

void TThematicMap::SetInitialLayerState() {
    SetLevelVisible(slDistrital, HasLevel(slDistrital));
    SetLevelVisible(slMunicipal, HasLevel(slMunicipal) && !LevelVisible(slDistrital));
}

void TThematicMap::SetPlaceMap(int place) {
    FMapType = miLugar;
    FMapPlace = std::clamp(place, 1, 3);
    FMapValueProc = &TThematicMap::CalcPlaceValue;
    UpdateLegendPosition();
    UpdateLegend();
    Repaint();
}

void TThematicMap::SetParticipacionMap() {
    FMapType = miParticipacion;
    FMapValueProc = &TThematicMap::CalcParticipacionValue;
    UpdateLegendPosition();
    UpdateLegend();
    Repaint();
}

void TThematicMap::SetPresenciaMap(TOvdaColumnasItem* col) {
    FMapType = miPresencia;
    FPresencia = col;
    FMapValueProc = &TThematicMap::CalcPresenciaValue;
    UpdateLegendPosition();
    UpdateLegend();
    Repaint();
}

void TThematicMap::SetRelativeBounds(bool relative) {
    FMinRelKind = FMaxRelKind = relative ? rbRelative : rbAbsolute;
    Repaint();
}

bool TThematicMap::LocateSourceRow(TShapeInfoRecord& rec, TSourceLevel level, int key) {
    if (rec.FSrcRecNo == 0) {
        rec.FSrcRecNo = -1;
        if (TField* f = FServer.FieldBySourceLevel(level)) {
            const std::string name = f->FieldName();
            if (FServer.Locate(name, TValue(key))) rec.FSrcRecNo = FServer.RecNo();
        }
        if (level == slMunicipal) {
            auto it = FPartes.find(key);
            rec.FPartes = it == FPartes.end() ? nullptr : &it->second;
        }
    }
    return rec.FSrcRecNo > 0;
}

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

double TThematicMap::RelValue(TOvdaColumnasItem& col, TSourceLevel level,
                              const TShapeInfoRecord& d) {
    if (!d.FPartes) return FServer.GetColumnRelativeValue(col, level);
    // The share of the whole: the parts' values over the parts' bases (each
    // base is a part's value over its share).
    double num = 0, base = 0;
    bool any = false;
    for (int row : *d.FPartes) {
        FServer.SetRecNo(row);
        const double a = FServer.GetColumnAbsoluteValue(col, level);
        const double r = FServer.GetColumnRelativeValue(col, level);
        if (std::isnan(a) || std::isnan(r) || r <= 0) continue;
        num += a;
        base += a / r;
        any = true;
    }
    FServer.SetRecNo(d.FSrcRecNo);
    return any && base > 0 ? num / base : std::nan("");
}

uint8_t TThematicMap::AlphaValue(TSourceLevel l) const {
    const int slot = AlphaSlot(l);
    return slot < 0 ? 254 : FAlphaValues[static_cast<size_t>(slot)];
}

void TThematicMap::UpdateAlphaValues() {
    for (TSourceLevel l : {slDistrital, slMunicipal, slSeccional}) {
        bool finer = false;
        for (int f = int(l) + 1; f <= int(slSeccional); ++f)
            finer = finer || LevelVisible(static_cast<TSourceLevel>(f));
        FAlphaValues[static_cast<size_t>(AlphaSlot(l))] = finer ? 0 : 254;
    }
}

void TThematicMap::CalcPlaceValue(double&, TColor32& Color, TSourceLevel Level,
                                  TShapeInfoRecord& Data) {
    const size_t p = static_cast<size_t>(FMapPlace - 1);
    if (!Data.FLugares[p]) {
        std::vector<TOvdaColumnasItem*> cols = FServer.GetValidCurrentColumns(Level);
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
    const TOvdaColumnasItem* col = Data.FLugares[p];
    const uint8_t alpha = AlphaValue(Level);
    Color = PlaceColor(col != nullptr, col ? col->Color() : 0, alpha);
    if (alpha > 240 && col && FLegendLayer) FLegendLayer->AddPartido(col);
}

void TThematicMap::CalcParticipacionValue(double& Value, TColor32& Color, TSourceLevel Level,
                                          TShapeInfoRecord& Data) {
    TOvdaColumnasItem* c = FServer.ColumnByName("VotosTotales");
    if (!c) {
        Color = kMapNoColumn;
        return;
    }
    Value = RelValue(*c, Level, Data);
    Color = ParticipacionColor(Value, LowerBound(), UpperBound(), AlphaValue(Level), c->Color());
}

void TThematicMap::CalcPresenciaValue(double& Value, TColor32& Color, TSourceLevel Level,
                                      TShapeInfoRecord& Data) {
    if (!FPresencia) {
        Color = kMapNoColumn;
        return;
    }
    Value = RelValue(*FPresencia, Level, Data);
    Color =
        PresenciaColor(Value, LowerBound(), UpperBound(), AlphaValue(Level), FPresencia->Color());
}

void TThematicMap::CalcRelativeBounds(TSourceLevel L) {
    TCDSESRIShape* layer = LevelShape(L);
    if (!layer) return;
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
    FMaxRelValue[rbRelative] = hi;
    FMinRelValue[rbRelative] = lo;
}

void TThematicMap::MapBeforePaint(TCDSESRIShape& layer) {
    if (OnBusy) OnBusy(true);
    UpdateAlphaValues();
    const TSourceLevel L = TOvdaResultadosServer::StringToLevel(layer.LegendName());
    if (FMapType == miParticipacion || FMapType == miPresencia) {
        if ((FMinRelKind == rbRelative || FMaxRelKind == rbRelative) && AlphaSlot(L) >= 0 &&
            AlphaValue(L) != 0)
            CalcRelativeBounds(L);
    } else if (AlphaValue(L) > 240) {
        UpdateLegend();
    }
    if (FLegendLayer) {
        FLegendLayer->SetLegendType(FMapType);
        FLegendLayer->SetMinValue(LowerBound());
        FLegendLayer->SetMaxValue(UpperBound());
    }
}

bool TThematicMap::FilteredOut(const TShapeInfoRecord& d) const {
    return FFiltering && d.FNode && d.FNode->CheckState() == Qt::Unchecked;
}

std::string TThematicMap::PctText(TSourceLevel level, double value) const {
    if (FMapType == miLugar) return {};
    const bool on = level == slDistrital   ? Labels.DtoPct
                    : level == slMunicipal ? Labels.MunPct
                                           : Labels.SecPct;
    if (!on || std::isnan(value)) return {};
    char buf[32];
    std::snprintf(buf, sizeof buf, " (%2.1f%%)", value * 100);
    return buf;
}

void TThematicMap::DistritoPaintInfo(TCDSESRIShape& source, TPaintInfoRecord& info, void* data) {
    auto& d = *static_cast<TShapeInfoRecord*>(data);
    if (FilteredOut(d)) {
        info.IsVisible = false;
        return;
    }
    const int key = static_cast<int>(source.FieldByName("DISTRITO").AsInteger());
    if (!LocateSourceRow(d, slDistrital, key)) {
        info.IsVisible = false;
        return;
    }
    FServer.SetRecNo(d.FSrcRecNo);
    double value = std::nan("");
    (this->*FMapValueProc)(value, info.FillColor, slDistrital, d);
    if (key == FHighDto) {
        info.FrameColor = 0xFFFF0000u;
        info.LineStyle = lsDot;
    }
    if (Labels.DtoLabels) {
        static const int sizes[] = {12, 12, 24, 48, 64}, alphas[] = {240, 240, 240, 128, 96};
        const int l = std::clamp(int(FMapLevel), 1, 4);
        info.DispFont.Height = -sizes[l];
        info.AlphaLabel = static_cast<uint8_t>(alphas[l]);
        std::string label;
        if (TField* f = FServer.FindField("Distrito")) label = StripDistrito(f->DisplayText());
        info.DispLabel = label + PctText(slDistrital, value);
    }
    info.DispOpts = {dpInside, dpUseCentroid, dpBestFit};
    info.Thickness = 2 * int(FMapLevel) + 1;
    info.DispFont.Color = MapLabelColor(info.FillColor);
}

void TThematicMap::MunicipioPaintInfo(TCDSESRIShape& source, TPaintInfoRecord& info, void* data) {
    auto& d = *static_cast<TShapeInfoRecord*>(data);
    if (FilteredOut(d)) {
        info.IsVisible = false;
        return;
    }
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
    if (Labels.MunLabels) {
        static const int sizes[] = {6, 6, 12, 24, 48}, alphas[] = {192, 192, 192, 240, 128};
        const int l = std::clamp(int(FMapLevel), 1, 4);
        info.DispFont.Height = -sizes[l];
        info.AlphaLabel = static_cast<uint8_t>(alphas[l]);
        const std::string name = source.FieldCount() > 1 ? source.Fields(1).DisplayText() : "";
        info.DispLabel = name + PctText(slMunicipal, value);
    }
    if (key == FHighMun) {
        info.FrameColor = 0xFFFF0000u;
        info.LineStyle = lsDot;
    }
    info.Thickness = 2 * int(FMapLevel) - 1;
    info.DispFont.Color = MapLabelColor(info.FillColor);
}

void TThematicMap::CabeceraPaintInfo(TCDSESRIShape& source, TPaintInfoRecord& info, void*) {
    TField* f = source.FindField("DISTRITAL");
    const bool head = f && f->AsInteger() != 0;
    const bool dto = LevelVisible(slDistrital);
    info.IsVisible = (head && dto) || LevelVisible(slMunicipal);
    if (!info.IsVisible) return;
    info.SymbolFont.Height = -static_cast<int>(std::trunc(FMapScale * 2000));
    info.AlphaLabel = FMapLevel == slEstatal ? 176 : 128;
    info.SymbolChar = head && dto ? char(164) : char(376 & 0xFF);
}

void TThematicMap::UpdateLegend() {
    if (!FLegendLayer) return;
    FLegendLayer->SetLegendType(FMapType);
    FLegendLayer->SetTitle(FDM.GetHeader(FIndexKey, FHeaderMask));
    FLegendLayer->SetFuente(FDM.GetComentarios(-1));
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
            FLegendLayer->SetSubtitle("Fuerza Electoral, " + FPresencia->Nombre());
        } else {
            FLegendLayer->SetSubtitle("Fuerza Electoral");
        }
        break;
    }
    FLegendLayer->Reset();
}

void TThematicMap::UpdateLegendPosition() {
    if (!FLegendLayer) return;
    TPixelRect r = FLegendLayer->Position();
    r.Bottom = FImage.height() / 3;
    r.Left = 10;
    r.Right = FMapType == miParticipacion ? 80 : 180;
    FLegendLayer->SetPosition(r);
}

void TThematicMap::FitViewport(const TShapeBoundingBox& box) {
    const double w = FImage.width(), h = FImage.height();
    const double bw = box.FBoundXmax - box.FBoundXmin, bh = box.FBoundYmax - box.FBoundYmin;
    if (w <= 0 || h <= 0 || bw <= 0 || bh <= 0) return;
    FMapScale = std::min(w / bw, h / bh);
    const double cx = (box.FBoundXmin + box.FBoundXmax) / 2,
                 cy = (box.FBoundYmin + box.FBoundYmax) / 2;
    const double hw = w / FMapScale / 2, hh = h / FMapScale / 2;
    const TShapeBoundingBox vp{cx - hw, cy - hh, cx + hw, cy + hh};
    for (TCDSESRIShape* s : FShapes) {
        if (!s) continue;
        s->SetScale(FMapScale);
        s->SetViewport(vp);
    }
}

void TThematicMap::FitAll() {
    for (TSourceLevel l : {slEstatal, slDistrital, slMunicipal, slSeccional})
        if (TCDSESRIShape* s = LevelShape(l)) FitViewport(s->BoundingViewport());
    FMapLevel = slEstatal;
    UpdateLegendPosition();
}

bool TThematicMap::ZoomOutEnabled() const {
    return FMapLevel != slEstatal || FHighDto || FHighMun || FHighSec;
}

void TThematicMap::ZoomOut() {
    if (FMapLevel == slEstatal) {
        FHighDto = FHighMun = FHighSec = 0;
    } else {
        FMapLevel = slEstatal;
        if (FShapes[kEstado]) FitViewport(FShapes[kEstado]->BoundingViewport());
    }
    Repaint();
}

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
        L == slDistrital ? slDistrital : slMunicipal);
    if (!LocateKey(*layer, field, find)) return false;
    FitViewport(layer->RecordViewport());
    Repaint();
    return true;
}

void TThematicMap::SetFiltering(bool on) {
    FFiltering = on;
    if (FTree) {
        if (on) {
            if (OnBusy) OnBusy(true);
            FTree->LoadFullTree();
            LinkAllNodes(FTree->StateRootNode());
            if (TResultadosNode* root = FTree->StateRootNode())
                FTree->Model().SetCheckState(root, Qt::Checked);
            if (OnBusy) OnBusy(false);
        }
        FTree->SetCheckSupport(on);
    }
    Repaint();
}

void TThematicMap::LinkAllNodes(TResultadosNode* node) {
    if (!node) return;
    for (int i = 0; i < node->Count(); ++i)
        LinkAllNodes(&node->Child(i));
    LinkNodeToShape(node);
}

void TThematicMap::LinkNodeToShape(TResultadosNode* node) {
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
    if (!d || d->FNode) return;
    d->FNode = node;
    if (L == slDistrital || L == slMunicipal)
        for (int i = 0; i < node->Count(); ++i)
            LinkNodeToShape(&node->Child(i));
}

int TThematicMap::HitTest(int x, int y, TSourceLevel& level) {
    FHit = -1;
    level = slUndef;
    for (TSourceLevel l : {slSeccional, slMunicipal, slDistrital}) {
        if (!LevelVisible(l)) continue;
        level = l;
        FHit = LevelShape(l)->LocateByHitTest({x, y});
        return FHit;
    }
    return -1;
}

TResultadosNode* TThematicMap::LinkedNode(TSourceLevel level, int recNo) const {
    TCDSESRIShape* layer = LevelShape(level);
    if (!layer || recNo < 1) return nullptr;
    auto* d = static_cast<TShapeInfoRecord*>(layer->GetShapeData(recNo));
    return d ? d->FNode : nullptr;
}

TShapeInfo TThematicMap::ShapeInfo(TSourceLevel level) {
    TShapeInfo out;
    TCDSESRIShape* layer = LevelShape(level);
    if (!layer || layer->FieldCount() == 0) return out;
    auto* d = static_cast<TShapeInfoRecord*>(layer->GetShapeData());
    if (!d) return out;
    if (!LocateSourceRow(*d, level, static_cast<int>(layer->Fields(0).AsInteger()))) return out;
    FServer.SetRecNo(d->FSrcRecNo);
    double v = 0;
    TColor32 c = 0;
    const int place = FMapPlace;
    for (int p = 1; p <= 3 && !d->FLugares[0]; ++p) {
        FMapPlace = p;
        CalcPlaceValue(v, c, level, *d);
    }
    FMapPlace = place;
    for (TOvdaColumnasItem* col : d->FLugares)
        if (col) out.Bars.push_back({col->Acronimo(), AbsValue(*col, level, *d), col->Color()});
    TField* keyField = FServer.FieldBySourceLevel(level);
    FInfoKey = keyField ? static_cast<int>(keyField->AsInteger()) : 0;
    FInfoLevel = level;
    out.Title = keyField ? keyField->DisplayText() : std::string();
    if (FServer.ColumnByName("VotosTotales")) {
        double turnout = std::nan("");
        CalcParticipacionValue(turnout, c, level, *d);
        char buf[64];
        std::snprintf(buf, sizeof buf, "Participación Electoral : %2.1f%%\r\n", turnout * 100);
        out.Text = buf;
    } else {
        out.Text = "Participación Electoral : n/d\r\n";
    }
    if (d->FPartes)
        out.Text += "Municipio repartido en " + std::to_string(d->FPartes->size()) +
                    " distritos: cifras de su total";
    out.Found = true;
    return out;
}

void TThematicMap::Repaint() {
    FImage.update();
}
