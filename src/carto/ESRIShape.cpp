#include "carto/ESRIShape.h"

#include "carto/ShapeBlob.h"
#include "carto/ShapeGeoCoords.h"
#include "carto/ShpFile.h"
#include "storage/DataValues.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

namespace {

// The name with its extension (after the last dot of the last path element)
// replaced; a name without one gets the extension added.
std::string ChangeFileExt(const std::string& fileName, const std::string& ext) {
    const size_t slash = fileName.find_last_of('/');
    const size_t dot = fileName.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return fileName + ext;
    return fileName.substr(0, dot) + ext;
}

// Keeps the change log off for a bulk load and restores it on every exit.
class TLogChangesGuard {
public:
    explicit TLogChangesGuard(TClientDataSet& ds) : FDataSet(ds), FSaved(ds.LogChanges()) {
        FDataSet.SetLogChanges(false);
    }
    ~TLogChangesGuard() { FDataSet.SetLogChanges(FSaved); }
    TLogChangesGuard(const TLogChangesGuard&) = delete;
    TLogChangesGuard& operator=(const TLogChangesGuard&) = delete;

private:
    TClientDataSet& FDataSet;
    bool FSaved;
};

// The viewport of the record a "Shapes" field stands on (any cursor).
TShapeBoundingBox FieldViewport(TField& shapes) {
    if (shapes.IsNull()) return {};
    TMemoryStream blob(shapes.AsBytes());
    return BlobViewport(blob);
}

void WriteBlob(TField& shapes, const TShapeRecordHeader& header, const TShapeRecord* body) {
    const std::unique_ptr<TStream> stream = shapes.CreateBlobStream(TBlobStreamMode::bmWrite);
    WriteShapeBlob(*stream, header, body);
}

} // namespace

// ---------------------------------------------------------------------------
// TPersBoundingBox

void TPersBoundingBox::SetAsBoundingBox(const TShapeBoundingBox& box) {
    if (box == AsBoundingBox()) return;
    FBoundXmin = box.FBoundXmin;
    FBoundYmin = box.FBoundYmin;
    FBoundXmax = box.FBoundXmax;
    FBoundYmax = box.FBoundYmax;
    if (FESRIShape) FESRIShape->Update();
}

void TPersBoundingBox::AssignTo(TPersBoundingBox& target) const {
    target.FBoundXmin = FBoundXmin;
    target.FBoundYmin = FBoundYmin;
    target.FBoundXmax = FBoundXmax;
    target.FBoundYmax = FBoundYmax;
}

// ---------------------------------------------------------------------------
// TCDSESRIShape: properties

TCDSESRIShape::TCDSESRIShape() = default;

TCDSESRIShape::~TCDSESRIShape() {
    DetachLayer();
}

void TCDSESRIShape::DetachLayer() {
    // While a drawing layer is attached its image is alive: the image's
    // collection frees its layers first, and a freed layer detaches itself.
    TCDSESRIShapeLayerLink* layer = std::exchange(FLayer, nullptr);
    if (!layer) return;
    layer->ShapeDestroyed();
    if (FImage) FImage->RemoveShapeLayer(*layer);
}

void TCDSESRIShape::SetDataSize(uint32_t v) {
    if (Active()) throw Exception("DataSize can not be modified when active");
    FDataSize = v;
}

void TCDSESRIShape::SetFillColor(TColor32 v) {
    if (v == FFillColor) return;
    FFillColor = v;
    Update();
}

void TCDSESRIShape::SetFrameColor(TColor32 v) {
    if (v == FFrameColor) return;
    FFrameColor = v;
    Update();
}

void TCDSESRIShape::SetFont(const TShapeFont& v) {
    FFont = v;
    Update();
}

void TCDSESRIShape::SetScale(double v) {
    if (v == FScale) return;
    FScale = v;
    Update();
}

void TCDSESRIShape::SetSymbol(char v) {
    if (v == FSymbol) return;
    FSymbol = v;
    Update();
}

void TCDSESRIShape::SetThickness(double v) {
    FThickness = v;
    Update();
}

void TCDSESRIShape::SetViewport(const TPersBoundingBox& v) {
    v.AssignTo(FViewport);
    Update();
}

void TCDSESRIShape::SetViewport(const TShapeBoundingBox& v) {
    TPersBoundingBox box(nullptr);
    box.SetAsBoundingBox(v);
    SetViewport(box);
}

void TCDSESRIShape::Update() {
    if (FLayer) FLayer->UpdateLayer();
}

void TCDSESRIShape::SetImage(TCDSESRIShapeImage* image) {
    if (image && image == FImage && FLayer) return;
    DetachLayer();
    FImage = image;
    if (image) FLayer = image->AddShapeLayer(*this);
    Update();
}

// ---------------------------------------------------------------------------
// Paint info

namespace {

// A colour attribute: decimal (a negative value is the same 32 bits), or
// hexadecimal after "$" or "0x"; nothing when unreadable or out of 32 bits.
std::optional<TColor32> ParseColorAttribute(const std::string& text) {
    size_t i = 0;
    bool negative = false;
    int base = 10;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= text.size()) return std::nullopt;
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * uint64_t(base) + uint64_t(digit);
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    // Decimal colours are signed 32-bit values; hexadecimal ones fill all 32 bits.
    if (base == 10 && value > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return std::nullopt;
    const uint32_t bits = static_cast<uint32_t>(value);
    return negative ? static_cast<TColor32>(0u - bits) : static_cast<TColor32>(bits);
}

std::optional<double> ParseFloatAttribute(const std::string& text) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

} // namespace

TPaintInfoRecord TCDSESRIShape::NewPaintInfo(const TShapeBoundingBox& viewport,
                                             double scale) const {
    TPaintInfoRecord info;
    info.Viewport = viewport;
    info.Scale = scale;
    info.FillColor = FFillColor;
    info.FrameColor = FFrameColor;
    info.Thickness = FThickness;
    info.SymbolChar = FSymbol;
    info.SymbolFont = FFont;
    info.DispFont = FFont;
    return info;
}

void TCDSESRIShape::DoGetPaintInfo(TPaintInfoRecord& PntInfo, TCDSESRIShape* Source, void* Data) {
    TCDSESRIShape& source = Source ? *Source : *this;
    PntInfo.FillColor = source.FillColor();
    PntInfo.HatchColor = 0;
    PntInfo.FrameColor = source.FrameColor();
    PntInfo.Thickness = source.Thickness();
    PntInfo.DispOpts = {};
    PntInfo.DispLabel.clear();
    PntInfo.LineStyle = lsSolid;
    PntInfo.SymbolFont = source.Font();
    PntInfo.DispFont = source.Font();
    PntInfo.AlphaLabel = 255;
    if (ShapeAttrField()) {
        if (auto c = ParseColorAttribute(GetRecordAttribute("fillcolor"))) PntInfo.FillColor = *c;
        if (auto c = ParseColorAttribute(GetRecordAttribute("framecolor"))) PntInfo.FrameColor = *c;
        if (auto t = ParseFloatAttribute(GetRecordAttribute("thickness"))) PntInfo.Thickness = *t;
        const std::string face = GetRecordAttribute("fontface");
        if (!face.empty()) {
            PntInfo.SymbolFont.Family = face;
            PntInfo.DispFont.Family = face;
        }
    }
    if (!Data) Data = source.GetShapeData(-1);
    if (OnGetPaintInfo) OnGetPaintInfo(*this, PntInfo, Data);
}

std::unique_ptr<TCDSESRIShape> TCDSESRIShape::CreatePassCursor() {
    auto cursor = std::make_unique<TCDSESRIShape>();
    cursor->FPassCursor = true;
    cursor->FShapeType = FShapeType;
    cursor->FFillColor = FFillColor;
    cursor->FFrameColor = FFrameColor;
    cursor->FThickness = FThickness;
    cursor->FFont = FFont;
    cursor->FSymbol = FSymbol;
    cursor->FScale = FScale;
    FViewport.AssignTo(cursor->FViewport);
    cursor->FGeoZone = FGeoZone;
    cursor->FGeoDatum = FGeoDatum;
    cursor->FLegendName = FLegendName;
    cursor->OnGetPaintInfo = OnGetPaintInfo;
    cursor->CloneCursor(*this, false);
    return cursor;
}

// ---------------------------------------------------------------------------
// Dataset and blocks

void TCDSESRIShape::SetActive(bool value) {
    if (!value) {
        // Every path that replaces the fields closes first: drop the caches here.
        FShapeField = nullptr;
        FShpAttrField = nullptr;
        FShpAttrLooked = false;
    }
    const bool wasActive = Active();
    TSuperClientDataSet::SetActive(value);
    // Opening an open layer must not wipe the blocks the map keeps its state in.
    if (FPassCursor) return;
    if (value && !wasActive)
        AllocateBlocks();
    else if (!value)
        FDataBuffer.Free();
}

void TCDSESRIShape::DataChanged() {
    // A packet replaced the rows and left the dataset open: a new area for
    // them, and the box of the old rows no longer holds.
    TSuperClientDataSet::DataChanged();
    FBoundingVP = {};
    if (Active() && !FPassCursor) AllocateBlocks();
}

void TCDSESRIShape::AllocateBlocks() {
    // A refused allocation leaves the layer active without an area.
    FDataBuffer.Allocate(RecordCount(), GetBlockDataSize());
}

void TCDSESRIShape::Clear() {
    FShapeField = nullptr;
    FShpAttrField = nullptr;
    FShpAttrLooked = false;
    Close();
    ClearFields();
}

void* TCDSESRIShape::GetShapeData(int recordNumber) {
    if (!Active()) return nullptr;
    return FDataBuffer.Block(recordNumber < 0 ? RecNo() : recordNumber);
}

void TCDSESRIShape::ClearData() {
    FDataBuffer.Clear();
}

TField& TCDSESRIShape::ShapeField() {
    if (FShapeField && Active()) return *FShapeField;
    TField& field = FieldByName("Shapes");
    if (field.DataType() != TFieldType::ftBlob)
        throw EDatabaseError("Field 'Shapes' is not a blob field");
    if (Active()) FShapeField = &field;
    return field;
}

TField* TCDSESRIShape::ShapeAttrField() {
    if (FShpAttrLooked && Active()) return FShpAttrField;
    TField* field = FindField("ShapesAttr");
    if (field && field->DataType() != TFieldType::ftMemo &&
        field->DataType() != TFieldType::ftWideMemo)
        throw EDatabaseError("Field 'ShapesAttr' is not a memo field");
    if (Active()) {
        FShpAttrField = field;
        FShpAttrLooked = true;
    }
    return field;
}

// ---------------------------------------------------------------------------
// Readers of the current record

TShapeBodyReader& TCDSESRIShape::BodyReader() {
    if (!FBodyReader) FBodyReader = std::make_unique<TShapeBodyReader>();
    return *FBodyReader;
}

bool TCDSESRIShape::ReadCurrentBlob(std::string& bytes) {
    TField& shapes = ShapeField();
    if (shapes.IsNull()) return false;
    bytes = shapes.AsBytes();
    return true;
}

TShapeType TCDSESRIShape::RecordShapeType() {
    std::string bytes;
    if (!ReadCurrentBlob(bytes)) return shNull;
    TMemoryStream blob(std::move(bytes));
    return BlobShapeType(blob, FShapeType);
}

TShapeBoundingBox TCDSESRIShape::RecordViewport() {
    return FieldViewport(ShapeField());
}

std::string TCDSESRIShape::RecordGeoCoords() {
    std::string bytes;
    if (!ReadCurrentBlob(bytes)) return {};
    TMemoryStream stream(std::move(bytes));
    const TShapeBlob blob = ReadShapeBlob(stream);
    if (!blob.Body) return {};
    return ShapeGeoCoordsText(*blob.Body, FGeoZone, FGeoDatum);
}

std::string TCDSESRIShape::GetRecordAttribute(const std::string& attr) {
    TField* field = ShapeAttrField();
    if (!field) return {};
    return ShapeAttributeValue(field->AsString(), attr);
}

void TCDSESRIShape::SetRecordAttribute(const std::string&, const std::string&) {
    // Attributes are written by the tools that prepare layers, never here.
}

void TCDSESRIShape::DetectShapeType() {
    if (FShapeType != shNull || !Active()) return;
    // A second cursor on the same rows, so that this one keeps its place.
    TClientDataSet cursor;
    cursor.CloneCursor(*this, false);
    TField& shapes = cursor.FieldByName(ShapeField().FieldName());
    for (cursor.First(); !cursor.Eof(); cursor.Next()) {
        if (shapes.IsNull()) continue;
        const std::string_view bytes = shapes.BytesView();
        TReadOnlyMemoryStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
        // A damaged record tells nothing; drawing reports it, not this.
        std::optional<TShapeBlob> blob;
        try {
            blob = ReadShapeBlob(stream);
        } catch (const Exception&) {
            continue;
        }
        if (!blob->Body) continue;
        FShapeType = ShapeTypeFromShapefileCode(blob->Body->ShapeType()).value_or(shNull);
        return;
    }
}

TShapeBoundingBox TCDSESRIShape::BoundingViewport() {
    if (!FBoundingVP.IsEmpty()) return FBoundingVP;
    FBoundingVP = {};
    if (!Active() || RecordCount() == 0) return FBoundingVP;
    // A second cursor on the same rows, so that this one keeps its place.
    TClientDataSet cursor;
    cursor.CloneCursor(*this, false);
    TField& shapes = cursor.FieldByName(ShapeField().FieldName());
    TShapeBoundingBox box;
    for (cursor.First(); !cursor.Eof(); cursor.Next())
        box = UnionBoundingBox(box, FieldViewport(shapes));
    FBoundingVP = box;
    return FBoundingVP;
}

// ---------------------------------------------------------------------------
// Preparation of layers

void TCDSESRIShape::LoadShapeFromESRIDBaseFile(const std::string& fileName, bool compress) {
    // The dataset's read-only mark: a read-only layer refuses imports as it refuses edits.
    if (ReadOnly()) throw EShapeException("Can't load a read-only shape file");
    if (!IndexFieldNames().empty()) SetIndexFieldNames("");
    if (!IndexName().empty()) SetIndexName("");
    ImportFromBDE(ChangeFileExt(fileName, ".dbf"));
    InsertField("Shapes", "ftBlob", 0, Fields(FieldCount() - 1).FieldName());
    TLogChangesGuard logOff(*this);
    // The whole main file is read before any row changes: a damaged file, or
    // one whose shapes do not pair with the table's rows, stops the import
    // before a single shape is stored.
    TShpImport import = ReadShpFileBlobs(ChangeFileExt(fileName, ".shp"), compress, RecordCount());
    FShapeType = import.ShapeType;
    SetViewport(import.Viewport);
    TField& shapes = ShapeField();
    First();
    for (std::optional<std::string>& blob : import.Blobs) {
        // A null shapefile record has no body: its "Shapes" stays null.
        if (blob) {
            Edit();
            shapes.SetAsBytes(std::move(*blob));
            Post();
        }
        Next();
    }
    FBoundingVP = {};
    First();
}

void TCDSESRIShape::SyncAndForceRecordType(bool changeCompression, bool compress) {
    std::string bytes;
    if (!ReadCurrentBlob(bytes)) return;
    TMemoryStream stream(std::move(bytes));
    TShapeBlob blob = ReadShapeBlob(stream);
    ForceRecordType(blob.Header, blob.Body.get(), blob.BodyCode, changeCompression, compress);
    WriteBlob(ShapeField(), blob.Header, blob.Body.get());
}

void TCDSESRIShape::CopyShapeTo(TCDSESRIShape& target) {
    std::string bytes;
    if (!ReadCurrentBlob(bytes)) return;
    TMemoryStream stream(std::move(bytes));
    TShapeBlob blob = ReadShapeBlob(stream);
    AdjustHeaderForLayer(blob.Header, FShapeType, target.ShapeType());
    WriteBlob(target.ShapeField(), blob.Header, blob.Body.get());
}

// ---------------------------------------------------------------------------
// Storage

void TCDSESRIShape::LoadFromStream(TStream& stream) {
    TSuperClientDataSet::LoadFromStream(stream);
    Update();
}

void TCDSESRIShape::ReadUserData(TStream& stream) {
    TSuperClientDataSet::ReadUserData(stream);
    TCDSESRIShapeHeader header;
    // Another version: nothing is taken over, and the container reports the
    // user data left unread.
    if (!header.ReadFromStream(stream)) return;
    FShapeType = header.ShapeType;
    TPersBoundingBox box(nullptr);
    box.SetAsBoundingBox(header.Viewport);
    box.AssignTo(FViewport);
    FFillColor = header.FillColor;
    FFrameColor = header.FrameColor;
    FThickness = header.Thickness;
    FGeoZone = header.GeoZone;
    FGeoDatum = header.GeoDatum;
    FLegendName = dsutil::Cp1252ToUtf8(header.LegendName);
}

void TCDSESRIShape::WriteUserData(TStream& stream) {
    TSuperClientDataSet::WriteUserData(stream);
    TCDSESRIShapeHeader header;
    header.ShapeType = FShapeType;
    header.Viewport = FViewport.AsBoundingBox();
    header.FillColor = FFillColor;
    header.FrameColor = FFrameColor;
    header.Thickness = FThickness;
    header.GeoZone = FGeoZone;
    header.GeoDatum = FGeoDatum;
    header.LegendName = dsutil::Utf8ToCp1252(FLegendName);
    header.WriteToStream(stream);
}

TSmartFilterSignature TCDSESRIShape::GetSignature() {
    return TSmartFilter::MakeSignature(ShapeLayerSignature);
}

void TCDSESRIShape::LoadFromAnyForm(TStream& stream) {
    // The embedded form's length is followed by a binary datapacket's magic
    // number; a container or a datapacket starts otherwise.
    const unsigned char magic[4] = {0x96, 0x19, 0xE0, 0xBD};
    unsigned char head[8] = {};
    const int64_t start = stream.Position();
    const bool embedded =
        stream.Read(head, sizeof head) == sizeof head && std::memcmp(head + 4, magic, 4) == 0;
    stream.SetPosition(start);
    if (embedded)
        ReadEmbeddedData(stream);
    else
        LoadFromStream(stream);
}

void TCDSESRIShape::ReadEmbeddedData(TStream& stream) {
    const int32_t length = stream.ReadInteger();
    if (length < 0)
        throw EReadError("Invalid embedded datapacket length " + std::to_string(length));
    // Read what arrives rather than reserving what the length claims.
    std::string packet;
    char buffer[65536];
    while (static_cast<int64_t>(packet.size()) < length) {
        const int64_t want =
            std::min<int64_t>(sizeof buffer, length - static_cast<int64_t>(packet.size()));
        const int64_t got = stream.Read(buffer, want);
        if (got <= 0) throw EReadError("Error reading from stream");
        packet.append(buffer, static_cast<size_t>(got));
    }
    Close();
    if (packet.empty()) {
        SetData({});
        return;
    }
    SetData(packet);
    Update();
}

void TCDSESRIShape::WriteEmbeddedData(TStream& stream) {
    const std::string packet = Data(dfBinary);
    if (packet.size() > 0x7FFFFFFF) throw EWriteError("Datapacket too large to embed");
    stream.WriteInteger(static_cast<int32_t>(packet.size()));
    stream.WriteBuffer(packet.data(), static_cast<int64_t>(packet.size()));
}
