/*
 * Works out what kind of file a path holds and fills a TFileReport with what could be read from
 * it. InspectFile reads up to the first 256 bytes, SniffKind names the kind from them, and the
 * matching reader fills in the report. A container has its header read and its whole payload
 * streamed, so that its checksum can be recomputed. A container whose signature is a dataset or a
 * shape layer is then loaded again by path through that class. Any library Exception turns into ok
 * false with its message as the error, keeping whatever parts of the report were already filled.
 */
#include "cli/Inspect.h"

#include "carto/ESRIShape.h"
#include "carto/ShpFile.h"
#include "storage/DataValues.h"
#include "storage/Datapacket.h"
#include "storage/SuperClientDataSet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

bool LooksLikeContainer(const std::string& head) {
    // A head shorter than the header cannot hold one, so short files are never taken for
    // containers.
    if (head.size() < sizeof(THeaderRecord)) return false;
    THeaderRecord h;
    std::memcpy(&h, head.data(), sizeof h);
    // Reserved bytes are always zero and the two type bytes small: enough to
    // tell a container of any signature from other files.
    return std::all_of(std::begin(h.Reserved), std::end(h.Reserved),
                       [](uint8_t b) { return b == 0; }) &&
           h.EncoType <= 1 && h.CompType <= 2;
}

// Reads a container of any signature: the user-data block is taken raw and
// given back as is, so that its checksum can still be verified.
void ReadContainer(TStream& file, TFileReport& report) {
    TContainerReport c;
    THeaderRecord header;
    // The header is read first and the stream rewound, so that the filter built below starts at
    // the container's first byte.
    TSmartFilter::CheckSignature(file, TSmartFilterSignature{}, header);
    file.SetPosition(0);
    c.signature.assign(header.Signature.begin(), header.Signature.end());
    c.flags = header.Flags;
    c.checksum = header.Checksum;
    c.strmSize = header.StrmSize;
    c.size = file.Size();
    c.encoType = header.EncoType;
    c.compType = header.CompType;
    c.userSize = header.UserSize;
    report.container = c;

    std::string userBlock;
    TUserDataRWEvent readBlock = [&userBlock](TSmartFilter& sender, TStream& s) {
        userBlock.resize(sender.SavedUserDataSize());
        s.ReadBuffer(userBlock.data(), static_cast<int64_t>(userBlock.size()));
    };
    TUserDataRWEvent writeBlock = [&userBlock](TSmartFilter&, TStream& s) {
        s.WriteBuffer(userBlock.data(), static_cast<int64_t>(userBlock.size()));
    };
    // The filter is opened with the header's own signature, so a container of any signature can be
    // read.
    TSmartFilter filter(file, fmRead, header.Signature, "", zcNone, readBlock, writeBlock);
    std::unique_ptr<char[]> buffer(new char[64 * 1024]);
    // The loop body is empty on purpose: only reading the payload to its end makes CurrentCRC
    // cover all of it.
    while (filter.Read(buffer.get(), 64 * 1024) > 0) {
    }
    // This is only reached once the loop has finished. If a read throws, computedChecksum stays
    // empty, which tells a payload that could not be read apart from one whose checksum differs.
    report.container->computedChecksum = filter.CurrentCRC();
    filter.Close();
}

// One field report per definition, in definition order. The row count is the store's live count,
// or 0 when the packet has no store.
void DescribePacket(const TDataPacket& packet, TFileReport& report) {
    std::vector<TFieldReport> fields;
    for (const TFieldDef& def : packet.Defs)
        fields.push_back({def.Name, XmlFieldTypeText(def), def.Size});
    report.fields = std::move(fields);
    report.rows = packet.Store ? packet.Store->LiveCount() : 0;
}

// A dataset container: its user data and the datapacket inside.
void ReadDataSetContainer(const std::string& path, TFileReport& report) {
    // The file is opened again by path through the dataset class, apart from the stream that
    // ReadContainer used.
    TSuperClientDataSet ds;
    ds.LoadFromFile(path);
    report.userData =
        TUserDataReport{ds.CreationDate(), DateTimeToIso(ds.CreationDate()), ds.Description()};
    if (ds.HasData()) DescribePacket(ReadDataPacket(ds.Data(dfBinary)), report);
}

// A shape layer file: the dataset's user data and packet, then the layer header.
void ReadLayerContainer(const std::string& path, TFileReport& report) {
    TCDSESRIShape layer;
    layer.LoadFromFile(path);
    report.userData = TUserDataReport{layer.CreationDate(), DateTimeToIso(layer.CreationDate()),
                                      layer.Description()};
    if (layer.HasData()) DescribePacket(ReadDataPacket(layer.Data(dfBinary)), report);
    TLayerReport l;
    l.version = TCDSESRIShapeHeader::CurrentVersion; // any other fails to load
    l.shapeType = layer.ShapeType();
    const TShapeBoundingBox vp = layer.Viewport().AsBoundingBox();
    // A layer without data reports the default box rather than asking for a bounding box it does
    // not have.
    const TShapeBoundingBox all = layer.HasData() ? layer.BoundingViewport() : TShapeBoundingBox{};
    // Both boxes are laid out in xmin, ymin, xmax, ymax order, the order of the report's arrays.
    const double boxes[2][4] = {{vp.FBoundXmin, vp.FBoundYmin, vp.FBoundXmax, vp.FBoundYmax},
                                {all.FBoundXmin, all.FBoundYmin, all.FBoundXmax, all.FBoundYmax}};
    std::copy(std::begin(boxes[0]), std::end(boxes[0]), l.viewport);
    std::copy(std::begin(boxes[1]), std::end(boxes[1]), l.boundingViewport);
    l.fillColor = layer.FillColor();
    l.frameColor = layer.FrameColor();
    l.thickness = layer.Thickness();
    l.geoZone = layer.GeoZone();
    l.geoDatum = layer.GeoDatum();
    l.legendName = layer.LegendName();
    report.layer = l;
}

} // namespace

std::string DateTimeToIso(double dateTime) {
    const double dayPart = std::floor(dateTime);
    // The fraction of the day becomes whole milliseconds. For example, 2.75 gives dayPart 2 and
    // 0.75 × 86400000 = 64800000 ms, which prints as 18:00:00.
    int64_t msecs = std::llround((dateTime - dayPart) * 86400000.0);
    int year = 0, month = 0, day = 0;
    dsutil::DecodeDate(static_cast<int32_t>(dayPart) + 693594, year, month, day);
    // A fraction just under 1 can round up to a full day. The clamp keeps the time at 23:59:59
    // rather than printing hour 24.
    if (msecs >= 86400000) msecs = 86399999;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day,
                  static_cast<int>(msecs / 3600000), static_cast<int>(msecs / 60000 % 60),
                  static_cast<int>(msecs / 1000 % 60));
    return buf;
}

std::string SniffKind(const std::string& head) {
    static const char kBinaryMagic[4] = {'\x96', '\x19', '\xE0', '\xBD'};
    static const char kShapefileCode[4] = {'\x00', '\x00', '\x27', '\x0A'}; // 9994, big-endian
    // Both magic tests at offset 0 run before the offset-4 test, so a file that starts with the
    // magic is "binary", not "embedded-layer".
    if (head.size() >= 4 && std::memcmp(head.data(), kShapefileCode, 4) == 0) return "shapefile";
    if (head.size() >= 4 && std::memcmp(head.data(), kBinaryMagic, 4) == 0) return "binary";
    // The form the program embeds its layers in: a 32-bit length, then a binary datapacket.
    if (head.size() >= 8 && std::memcmp(head.data() + 4, kBinaryMagic, 4) == 0)
        return "embedded-layer";
    // An optional UTF-8 byte-order mark and leading whitespace are skipped, so XML is known by its
    // first '<'. A head shorter than 3 bytes simply does not match the mark.
    size_t i = head.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (i < head.size() && std::strchr(" \t\r\n", head[i]))
        ++i;
    if (i < head.size() && head[i] == '<') return DataPacketKind(head);
    // The container test is the weakest, so it runs last, once every other kind has been ruled
    // out.
    if (LooksLikeContainer(head)) return "container";
    return "unknown";
}

TFileReport InspectFile(const std::string& path) {
    TFileReport report;
    report.file = path;
    try {
        TFileStream file(path, TFileStream::fmOpenRead);
        std::string head(256, '\0');
        // The head is cut to the bytes actually read, so a file shorter than 256 bytes gives a
        // short head rather than trailing zeros.
        head.resize(static_cast<size_t>(file.Read(head.data(), 256)));
        file.SetPosition(0);
        report.kind = SniffKind(head);
        if (report.kind == "container") {
            ReadContainer(file, report);
            // A container of another signature still ends with ok true, with only its container
            // facts filled in.
            if (report.container->signature == "SCDS") ReadDataSetContainer(path, report);
            if (report.container->signature == ShapeLayerSignature)
                ReadLayerContainer(path, report);
            report.ok = true;
        } else if (report.kind == "shapefile") {
            // Every record is read as the import reads it.
            const TShpImport shapes = ReadShpFileBlobs(file, false);
            report.shapefile =
                TShapefileReport{shapes.ShapefileCode, ShapefileTypeName(shapes.ShapefileCode),
                                 shapes.ShapeType, static_cast<int64_t>(shapes.Blobs.size())};
            report.ok = true;
        } else if (report.kind == "unknown") {
            report.error = "Not a file this system knows";
        } else if (report.kind == "embedded-layer") {
            TCDSESRIShape layer;
            layer.ReadEmbeddedData(file);
            // The datapacket must end exactly at the end of the file. Trailing bytes make the read
            // fail, with their count in the message.
            if (file.Position() != file.Size())
                throw EReadError(std::to_string(file.Size() - file.Position()) +
                                 " bytes after the datapacket");
            DescribePacket(ReadDataPacket(layer.Data(dfBinary)), report);
            report.ok = true;
        } else {
            // Covers "binary" and every kind that DataPacketKind returns: the whole file is read
            // as one datapacket.
            DescribePacket(ReadDataPacket(file.ReadToEnd()), report);
            report.ok = true;
        }
    } catch (const Exception& e) {
        // Only the library's failures say the file is damaged; anything else
        // is a fault of the tool and goes up as one.
        report.ok = false;
        report.error = e.what();
    }
    return report;
}
