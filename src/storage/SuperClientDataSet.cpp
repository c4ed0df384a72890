/*
 * Persists a client dataset either as a bare datapacket or inside a signed TSmartFilter container
 * whose user-data block carries the creation date and description, and exports rows as spreadsheet
 * XML or CSV. Loading checks the stream against the signature from GetSignature and reads a
 * length-prefixed packet through the container, or else takes the whole stream as the packet.
 * Saving does the reverse, and SaveToFile picks the writer by the file's extension. Schema edits
 * round-trip the XML datapacket: they read XMLText, rewrite it as text or through TCDSXMLParser,
 * and reload it with LoadXMLText. FindField resolves slash-separated paths through nested dataset
 * fields, and the edits use it for their checks.
 */
#include "storage/SuperClientDataSet.h"

#include "storage/BusyCursor.h"
#include "storage/DataValues.h"
#include "storage/SafeFile.h"
#include "storage/ScopeGuard.h"
#include "storage/XMLUtils.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <vector>

using namespace dsutil;

namespace {

const char* const kCRLF = "\r\n";

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Returns the lower-cased extension with its dot, or empty when there is no dot or the last dot
// belongs to a directory: "Out/Report.XLS" gives ".xls", and "v1.2/data" gives an empty text.
std::string ExtensionOf(const std::string& fileName) {
    const size_t slash = fileName.find_last_of('/');
    const size_t dot = fileName.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return Lower(fileName.substr(dot));
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    // An empty pattern would match at every position without advancing, so the text comes back
    // unchanged.
    if (from.empty()) return text;
    std::string out;
    size_t pos = 0;
    // Matches are replaced left to right without overlap, and replacements are not scanned again:
    // ReplaceAll("aaa", "aa", "b") gives "ba".
    for (size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size())
        out.append(text, pos, hit - pos).append(to);
    out.append(text, pos, std::string::npos);
    return out;
}

std::string MissingField(const std::string& name) {
    return "El campo \"" + name + "\" no existe en la tabla";
}

// ExportToExcel compares column types by address, so a number column must hold this very pointer;
// another "Number" literal would not match.
const char* const kNumberCell = "Number";

// Types written as Number cells in the workbook; every other type, dates included, becomes a
// String cell.
bool IsNumberCell(TFieldType t) {
    switch (t) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
    case TFieldType::ftWord:
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
        return true;
    default:
        return false;
    }
}

// Appends in place: g++ 12 at -O3 reports false -Wrestrict/-Warray-bounds on
// chains of temporaries built with operator+ around short literals.
void AppendCsvQuoted(std::string& out, const std::string& text) {
    out.push_back('"');
    for (char c : text) {
        // Each quote is doubled inside the surrounding quotes: ab"c becomes "ab""c".
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

} // namespace

// When a hook is set, NowDateTime returns its value instead of reading the system clock.
std::function<double()>& ClockHook() {
    static std::function<double()> hook;
    return hook;
}

double NowDateTime() {
    if (ClockHook()) return ClockHook()();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    int32_t days = 0;
    EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, days);
    // Seconds since local midnight as a fraction of a day: 18:00:00 gives 64800 / 86400 = 0.75.
    const double fraction = (local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec) / 86400.0;
    return static_cast<double>(days - 693594) + fraction;
}

// ---------------------------------------------------------------------------
// User data and the container

void TSuperClientDataSet::ReadUserData(TStream& stream) {
    // Reads in the order WriteUserData writes, date then description; the description is stored as
    // windows-1252 and converted to UTF-8 here.
    FCreationDate = stream.ReadDateTime();
    FDescription = Cp1252ToUtf8(stream.ReadString());
}

void TSuperClientDataSet::WriteUserData(TStream& stream) {
    stream.WriteDateTime(FCreationDate);
    stream.WriteString(Utf8ToCp1252(FDescription));
}

TSmartFilterSignature TSuperClientDataSet::GetSignature() {
    // LoadFromStream tests the stream against the same signature that SaveToStream writes with, so
    // OnGetUserSignature must give the same result at load and at save.
    TSmartFilterSignature signature = TSmartFilter::MakeSignature("SCDS");
    if (OnGetUserSignature) OnGetUserSignature(*this, signature);
    return signature;
}

TUserDataRWEvent TSuperClientDataSet::ContainerReader() {
    // The dataset's own part is read first and the event reads after it, which matches the order
    // in ContainerWriter.
    return [this](TSmartFilter&, TStream& stream) {
        ReadUserData(stream);
        if (OnReadUserData) OnReadUserData(*this, stream);
    };
}

TUserDataRWEvent TSuperClientDataSet::ContainerWriter() {
    return [this](TSmartFilter&, TStream& stream) {
        WriteUserData(stream);
        if (OnWriteUserData) OnWriteUserData(*this, stream);
    };
}

void TSuperClientDataSet::LoadFromStream(TStream& stream) {
    // Closing comes first, so a stream with a zero length or an empty plain packet leaves the
    // dataset closed.
    Close();
    const TSmartFilterSignature signature = GetSignature();
    std::string packet;
    if (TSmartFilter::CheckSignature(stream, signature)) {
        TSmartFilter container(stream, fmRead, signature, FPassword, FCompressionLevel,
                               ContainerReader(), ContainerWriter());
        // The length prefix that SaveToStream writes; a value below 1 still drains the container,
        // then loads nothing.
        const int32_t length = container.ReadInteger();
        // Read what arrives rather than reserving what the length claims.
        while (static_cast<int64_t>(packet.size()) < length) {
            char buffer[65536];
            const int64_t want =
                std::min<int64_t>(sizeof buffer, length - static_cast<int64_t>(packet.size()));
            const int64_t got = container.Read(buffer, want);
            // A short or failed read stops the loop; the size check after Close turns that into
            // EReadError.
            if (got <= 0) break;
            packet.append(buffer, static_cast<size_t>(got));
        }
        // The payload must be read to its end for the checksum to match. The
        // writer puts nothing after the datapacket: more bytes mean a length
        // that no longer covers the packet, so the file is refused once the
        // checksum has been checked.
        char rest[4096];
        int64_t extra = 0;
        for (int64_t got; (got = container.Read(rest, sizeof rest)) > 0;)
            extra += got;
        container.Close();
        if (static_cast<int64_t>(packet.size()) < length)
            throw EReadError("Error reading from stream");
        if (extra > 0)
            throw EReadError("The container holds " + std::to_string(extra) +
                             " bytes after its datapacket");
        if (length < 1) return;
    } else {
        // Without the signature, the rest of the stream is taken as a plain datapacket and handed
        // to SetData.
        packet = stream.ReadToEnd();
        if (packet.empty()) return;
    }
    SetData(packet);
}

void TSuperClientDataSet::SaveToStream(TStream& stream, TDataPacketFormat format) {
    // Pending edits are posted so that they are part of the packet, and the creation date is
    // stamped on every save, whether it goes to a container or not.
    if (State() == TDataSetState::dsEdit || State() == TDataSetState::dsInsert) Post();
    FCreationDate = NowDateTime();
    const int value = static_cast<int>(format);
    if (value >= sfContainerBinary && value <= sfContainerXMLUTF8) {
        // Container formats map to their plain form by subtracting 3: sfContainerXML (4) stores an
        // sfXML (1) packet inside the container.
        const std::string packet = Data(static_cast<TDataPacketFormat>(value - 3));
        TSmartFilter container(stream, fmWrite, GetSignature(), FPassword, FCompressionLevel,
                               ContainerReader(), ContainerWriter());
        // The 32-bit length goes first so that LoadFromStream knows where the packet ends inside
        // the container.
        container.WriteInteger(static_cast<int32_t>(packet.size()));
        container.WriteBuffer(packet.data(), static_cast<int64_t>(packet.size()));
        container.Close();
        return;
    }
    // Only 0..2 remain valid here; any other value is refused before anything is written.
    if (value < sfBinary || value > sfXMLUTF8)
        throw EDatabaseError("Invalid save format " + std::to_string(value));
    const std::string packet = Data(format);
    stream.WriteBuffer(packet.data(), static_cast<int64_t>(packet.size()));
}

void TSuperClientDataSet::LoadFromFile(const std::string& fileName) {
    const std::string saved = FileName();
    // An empty argument reloads the current FileName.
    const std::string name = fileName.empty() ? saved : fileName;
    Close();
    TFileStream file(name, TFileStream::fmOpenRead);
    // Opening must not read the file again by itself while it loads.
    SetFileName("");
    // The original name comes back both on a normal return and on an exception from
    // LoadFromStream.
    const auto restoreName = ScopeExit([&] { SetFileName(saved); });
    LoadFromStream(file);
}

void TSuperClientDataSet::SaveToFile(const std::string& fileName, TDataPacketFormat format) {
    // A closed dataset without data writes nothing and opens no file.
    if (!Active() && !HasData()) return;
    const std::string name = fileName.empty() ? FileName() : fileName;
    TSafeFileWriter file(name);
    // The extension is compared in lower case, so ".XLS" also selects the workbook.
    const std::string ext = ExtensionOf(name);
    if (ext == ".xls") {
        // The workbook and CSV writers ignore format; the workbook starts at the current record,
        // the CSV at the first.
        ExportToExcel(file.Stream());
    } else if (ext == ".csv") {
        ExportToCSV(file.Stream());
    } else if (ext == ".xml") {
        // A plain XML datapacket: the container formats give their inner form.
        const int value = static_cast<int>(format);
        // Only the UTF-8 variants keep UTF-8: sfBinary or sfContainerBinary with a .xml name still
        // yield dfXML.
        const TDataPacketFormat plain =
            (value == sfXMLUTF8 || value == sfContainerXMLUTF8) ? dfXMLUTF8 : dfXML;
        SaveToStream(file.Stream(), plain);
    } else {
        SaveToStream(file.Stream(), format);
    }
    // Any exception above skips this commit.
    file.Commit();
}

// ---------------------------------------------------------------------------
// Fields by path and schema edits

TField* TSuperClientDataSet::FindField(const std::string& path) const {
    if (TField* field = TClientDataSet::FindField(path)) return field;
    if (path.find('/') == std::string::npos) return nullptr;
    const TClientDataSet* ds = this;
    size_t start = 0;
    // Walks one segment per dataset: "Orders/Lines/Qty" looks up Orders here, requires an
    // ftDataSet field, goes into its nested dataset, and repeats; the last segment may have any
    // type.
    for (;;) {
        const size_t slash = path.find('/', start);
        const std::string part =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        TField* field = ds->TClientDataSet::FindField(part);
        if (slash == std::string::npos) return field;
        // A missing or non-dataset field before the last segment ends the walk with nullptr.
        if (!field || field->DataType() != TFieldType::ftDataSet) return nullptr;
        ds = field->NestedDataSet();
        if (!ds) return nullptr;
        start = slash + 1;
    }
}

std::string TSuperClientDataSet::XMLText() {
    return Data(dfXML);
}

void TSuperClientDataSet::LoadXMLText(const std::string& text) {
    SetData(text);
}

void TSuperClientDataSet::RenameField(const std::string& oldName, const std::string& newName) {
    // Renaming to the same name does nothing, not even the existence check.
    if (oldName == newName) return;
    const TField* field = FindField(oldName);
    if (!field) throw EDatabaseError(MissingField(oldName));
    // The edit renames by the top-level attribute name; a nested path would match nothing.
    if (oldName.find('/') != std::string::npos || newName.find('/') != std::string::npos)
        throw EDatabaseError("No se puede renombrar un campo anidado: \"" + oldName + "\"");
    if (newName.empty()) throw EDatabaseError("El nuevo nombre del campo está vacío");
    // Finding the same field is allowed, which lets a rename change only the letter case.
    if (const TField* other = FindField(newName); other && other != field)
        throw EDatabaseError("El campo \"" + newName + "\" ya existe en la tabla");
    // The name as stored: the look-up ignores case, the text replacement does not.
    const std::string storedName = field->FieldName();
    TMemoryStream backup;
    // A full container snapshot to reload from; this save also posts pending edits and stamps the
    // creation date.
    SaveToStream(backup, static_cast<TDataPacketFormat>(sfContainerBinary));
    TBusyCursor busy;
    const auto restoreOnError = ScopeFail([&] {
        // The save left the position at the snapshot's end, so it is rewound before reloading.
        backup.SetPosition(0);
        LoadFromStream(backup);
    });
    // Both names are converted to windows-1252 to match the XML text.
    const std::string oldText = Utf8ToCp1252(storedName), newText = Utf8ToCp1252(newName);
    std::string xml = XMLText();
    // Renames the field definition in the metadata.
    xml = ReplaceAll(xml, "<FIELD attrname=\"" + oldText + "\"",
                     "<FIELD attrname=\"" + newText + "\"");
    // Renames row attributes, which carry the field name followed by ="; the leading space keeps "
    // Id=" from matching inside " CustId=".
    xml = ReplaceAll(xml, " " + oldText + "=\"", " " + newText + "=\"");
    LoadXMLText(xml);
    // Checks that the reloaded datapacket really holds the new name, and raises otherwise.
    if (!FindField(newName)) throw EDatabaseError(MissingField(newName));
}

void TSuperClientDataSet::DeleteField(const std::string& fieldName) {
    if (!FindField(fieldName)) throw EDatabaseError(MissingField(fieldName));
    // The last top-level field is removed by emptying, closing and clearing the field definitions
    // instead of editing the XML.
    if (FieldCount() == 1 && fieldName.find('/') == std::string::npos) {
        if (Active()) EmptyDataSet();
        Close();
        ClearFields();
        return;
    }
    TBusyCursor busy;
    TCDSXMLParser parser(XMLText());
    // The parser receives the name as the caller gave it, converted to windows-1252, not the
    // stored spelling that RenameField uses.
    parser.DeleteFieldTag(Utf8ToCp1252(fieldName));
    LoadXMLText(parser.XML());
}

void TSuperClientDataSet::InsertField(const std::string& fieldName, const std::string& typeName,
                                      int size, const std::string& afterField) {
    if (FindField(fieldName))
        throw EDatabaseError("El campo \"" + fieldName + "\" ya existe en la tabla");
    // An unknown type name has no template and is refused before the datapacket is touched.
    if (TCDSXMLParser::FieldTemplate(typeName).empty())
        throw EDatabaseError("No se puede insertar un campo de tipo \"" + typeName + "\"");
    TBusyCursor busy;
    TCDSXMLParser parser(XMLText());
    parser.InsertFieldTag(Utf8ToCp1252(fieldName), typeName, size, Utf8ToCp1252(afterField));
    LoadXMLText(parser.XML());
}

// ---------------------------------------------------------------------------
// Spreadsheet and CSV

TSuperCDSExcelProperties::TSuperCDSExcelProperties(TSuperClientDataSet& dataSet)
    : FSuperCDS(dataSet) {
    // The title is taken once, at construction, so later description changes do not reach it.
    SheetTitle = dataSet.Description();
}

std::string TSuperCDSExcelProperties::GetHeaderLine(int index) {
    if (index != 0) return {};
    // Only index 0 yields a line, so ExportToExcel's header loop stops at index 1; the title cell
    // merges FieldCount() - 1 extra columns, so 5 fields give MergeAcross="4".
    return "<Cell ss:MergeAcross=\"" + std::to_string(FSuperCDS.FieldCount() - 1) +
           "\" ss:StyleID=\"sTitle\"><Data ss:Type=\"String\">" + ExcelXmlEscape(SheetTitle) +
           "</Data></Cell>";
}

std::string TSuperCDSExcelProperties::GetFieldAsString(TField& field) {
    return field.DisplayText();
}

std::string TSuperCDSExcelProperties::GetFieldHeader(TField& field) {
    return field.DisplayLabel();
}

void TSuperClientDataSet::ExportToExcel(TStream& stream) {
    TSuperCDSExcelProperties properties(*this);
    ExportToExcel(stream, properties);
}

void TSuperClientDataSet::ExportToExcel(TStream& stream, TExcelProperties& properties) {
    // Properties of any other class fall back to the field's DisplayLabel and DisplayText.
    auto* own = dynamic_cast<TSuperCDSExcelProperties*>(&properties);
    auto header = [&](TField& f) { return own ? own->GetFieldHeader(f) : f.DisplayLabel(); };
    auto cell = [&](TField& f) { return own ? own->GetFieldAsString(f) : f.DisplayText(); };

    properties.OutputExcelXMLHeader(stream);
    std::string s = " <Worksheet ss:Name=\"" + ExcelXmlEscape(properties.GetNombreHoja(1), true) +
                    "\">" + kCRLF;
    s += std::string("  <Table>") + kCRLF;
    // Header lines are requested by index until one comes back empty.
    for (int i = 0;; ++i) {
        const std::string line = properties.GetHeaderLine(i);
        if (line.empty()) break;
        s += "<Row>" + line + "</Row>" + kCRLF;
    }
    s += std::string("   <Row>") + kCRLF;
    std::vector<const char*> types;
    for (int i = 0; i < FieldCount(); ++i) {
        TField& f = Fields(i);
        s += "    <Cell ss:StyleID=\"sHead\"><Data ss:Type=\"String\">" +
             ExcelXmlEscape(header(f)) + "</Data></Cell>" + kCRLF;
        // Each column's cell type is fixed once from the field type and reused for every row.
        types.push_back(IsNumberCell(f.DataType()) ? kNumberCell : "String");
    }
    s += std::string("   </Row>") + kCRLF;
    WriteText(stream, s);
    {
        TControlsGuard guard(*this);
        // From the current record on: the caller chooses where the sheet starts.
        for (; Active() && !Eof(); Next()) {
            s = std::string("   <Row>") + kCRLF;
            for (int i = 0; i < FieldCount(); ++i) {
                TField& f = Fields(i);
                const std::string text = cell(f);
                // An empty number is an empty cell: a Number datum without digits reads as NaN.
                if (text.empty() && types[static_cast<size_t>(i)] == kNumberCell) {
                    s.append("    <Cell ss:StyleID=\"sBody\"/>").append(kCRLF);
                    continue;
                }
                s.append("    <Cell ss:StyleID=\"sBody\"><Data ss:Type=\"")
                    .append(types[static_cast<size_t>(i)])
                    .append("\">")
                    .append(ExcelXmlEscape(text))
                    .append("</Data></Cell>")
                    .append(kCRLF);
            }
            s += std::string("   </Row>") + kCRLF;
            WriteText(stream, s);
        }
    }
    s = std::string("  </Table>") + kCRLF +
        "  <WorksheetOptions xmlns=\"urn:schemas-microsoft-com:office:excel\"/>" + kCRLF +
        " </Worksheet>" + kCRLF + "</Workbook>" + kCRLF;
    WriteText(stream, s);
}

void TSuperClientDataSet::ExportToCSV(TStream& stream) {
    std::string s;
    for (int i = 0; i < FieldCount(); ++i) {
        if (i) s.push_back(',');
        // Every column is headed by its quoted field name, and this header is written even for a
        // closed dataset.
        AppendCsvQuoted(s, Fields(i).FieldName());
    }
    s.append(kCRLF);
    WriteText(stream, s);
    TControlsGuard guard(*this);
    // A closed dataset yields a file with only the header.
    if (!Active()) return;
    for (First(); !Eof(); Next()) {
        s.clear();
        for (int i = 0; i < FieldCount(); ++i) {
            if (i) s.push_back(',');
            // AsString is used here, whereas the workbook uses display texts.
            AppendCsvQuoted(s, Fields(i).AsString());
        }
        s.append(kCRLF);
        WriteText(stream, s);
    }
}
