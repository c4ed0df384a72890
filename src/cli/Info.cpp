/*
 * Reports on one file: InspectFile gathers what the file is into a report with optional sections
 * for the container, user data, fields, rows, layer and shapefile. WriteJson or WriteText writes
 * each section only when it is present. Both end with whether the file read back; a file that did
 * not gives exit status 1.
 */
#include "carto/ShpFile.h"
#include "cli/Commands.h"
#include "cli/Inspect.h"
#include "cli/Json.h"

#include <cstdio>
#include <ostream>
#include <sstream>

namespace {

// Always eight upper-case hex digits, e.g. 255 gives "0x000000FF".
std::string Hex32(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

// Bytes outside 0x20..0x7E are written as \xHH, e.g. byte 0x1A as "\x1A", so a signature always
// prints on one line.
std::string Printable(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

void WriteJson(const TFileReport& r, std::ostream& out) {
    TJsonWriter j;
    j.BeginObject();
    j.Value("file", r.file).Value("kind", r.kind).Value("ok", r.ok);
    // The error key appears only when the file did not read back.
    if (!r.ok) j.Value("error", r.error);
    if (r.container) {
        const TContainerReport& c = *r.container;
        j.BeginObject("container");
        j.Value("signature", c.signature).Value("flags", int64_t{c.flags});
        j.Value("checksum", int64_t{c.checksum});
        // computedChecksum is null rather than missing when it was not computed, so the container
        // object keeps the same keys.
        if (c.computedChecksum)
            j.Value("computedChecksum", int64_t{*c.computedChecksum});
        else
            j.Null("computedChecksum");
        j.Value("strmSize", c.strmSize).Value("size", c.size);
        j.Value("encoType", int64_t{c.encoType}).Value("compType", int64_t{c.compType});
        j.Value("userSize", int64_t{c.userSize});
        j.EndObject();
    }
    if (r.userData) {
        j.BeginObject("userData");
        j.Value("creationDate", r.userData->creationDate);
        j.Value("creationDateText", r.userData->creationDateText);
        j.Value("description", r.userData->description);
        j.EndObject();
    }
    if (r.fields) {
        j.BeginArray("fields");
        for (const TFieldReport& f : *r.fields) {
            j.BeginObject();
            j.Value("name", f.name).Value("type", f.type).Value("size", int64_t{f.size});
            j.EndObject();
        }
        j.EndArray();
    }
    if (r.rows) j.Value("rows", *r.rows);
    if (r.layer) {
        const TLayerReport& l = *r.layer;
        // Writes a four-number box as a JSON array in its stored order.
        auto box = [&j](const char* key, const double(&b)[4]) {
            j.BeginArray(key);
            for (double v : b)
                j.Element(v);
            j.EndArray();
        };
        j.BeginObject("layer");
        j.Value("version", int64_t{l.version}).Value("shapeType", int64_t{l.shapeType});
        box("viewport", l.viewport);
        j.Value("fillColor", int64_t{l.fillColor}).Value("frameColor", int64_t{l.frameColor});
        j.Value("thickness", l.thickness);
        j.Value("geoZone", int64_t{l.geoZone}).Value("geoDatum", int64_t{l.geoDatum});
        j.Value("legendName", l.legendName);
        box("boundingViewport", l.boundingViewport);
        j.EndObject();
    }
    if (r.shapefile) {
        const TShapefileReport& s = *r.shapefile;
        j.BeginObject("shapefile");
        j.Value("code", int64_t{s.code}).Value("typeName", s.typeName);
        j.Value("shapeType", int64_t{s.shapeType}).Value("records", s.records);
        j.EndObject();
    }
    j.EndObject();
    out << j.Text() << "\n";
}

void WriteText(const TFileReport& r, std::ostream& out) {
    out << "file: " << r.file << "\n";
    out << "kind: " << r.kind << "\n";
    if (r.container) {
        const TContainerReport& c = *r.container;
        out << "signature: \"" << Printable(c.signature) << "\"\n";
        out << "flags: " << c.flags << "\n";
        // The stored checksum is always shown; the computed one is shown only when the inspection
        // produced it.
        out << "checksum: " << Hex32(c.checksum) << " stored, "
            << (c.computedChecksum ? Hex32(*c.computedChecksum) : std::string("not computed"))
            << " computed\n";
        out << "size: " << c.strmSize << " bytes stored, " << c.size << " bytes real\n";
        out << "encoType: " << c.encoType << ", compType: " << c.compType
            << ", userSize: " << c.userSize << "\n";
    }
    if (r.userData) {
        out << "created: " << r.userData->creationDateText << "\n";
        out << "description: " << r.userData->description << "\n";
    }
    if (r.fields) {
        out << "fields:";
        for (const TFieldReport& f : *r.fields) {
            out << " " << f.name << " (" << f.type;
            // A size of zero is left out, so a field prints as "(type)" instead of "(type 0)".
            if (f.size) out << " " << f.size;
            out << ")";
        }
        out << "\n";
    }
    if (r.rows) out << "rows: " << *r.rows << "\n";
    if (r.layer) {
        const TLayerReport& l = *r.layer;
        // A precision of 17 prints each double so it reads back to the same value, in the form
        // "x1, y1 - x2, y2".
        auto box = [](const double(&b)[4]) {
            std::ostringstream text;
            text.precision(17);
            text << b[0] << ", " << b[1] << " - " << b[2] << ", " << b[3];
            return text.str();
        };
        out << "layer: version " << l.version << ", shape type " << l.shapeType << ", legend \""
            << l.legendName << "\"\n";
        out << "viewport: " << box(l.viewport) << "\n";
        out << "fill: " << Hex32(l.fillColor) << ", frame: " << Hex32(l.frameColor)
            << ", thickness: " << l.thickness << "\n";
        out << "geoZone: " << l.geoZone << ", geoDatum: " << l.geoDatum << "\n";
        out << "boundingViewport: " << box(l.boundingViewport) << "\n";
    }
    if (r.shapefile) {
        const TShapefileReport& s = *r.shapefile;
        out << "shape type: " << s.typeName << " (" << s.code << "), read as shape type "
            << s.shapeType << (HasZOrM(s.code) ? ", Z and M values dropped" : "") << "\n";
        out << "records: " << s.records << "\n";
    }
    // The last line is either the success text or "error: " with the report's message.
    out << (r.ok ? std::string("reads back cleanly") : "error: " + r.error) << "\n";
}

} // namespace

namespace {

int CmdInfo(const TCommandLine& args, std::ostream& out, std::ostream&) {
    // More than one file gets its own message; Positional(1) below then gives the usage line when
    // no file is given.
    if (args.Positional().size() > 1) args.Fail("one file at a time");
    const TFileReport report = InspectFile(args.Positional(1)[0]);
    if (args.Flag("--json"))
        WriteJson(report, out);
    else
        WriteText(report, out);
    // A report that is not ok is written in full and then exits with status 1.
    return report.ok ? kExitOk : kExitDamaged;
}

} // namespace

// --json is the only option; the one positional argument is the file.
const TCommand kInfoCommand{{"info", "[--json] FILE", {{"--json"}}},
                            "what a file is and whether it reads back cleanly",
                            CmdInfo};
