/*
 * Writes the generated geography as shapefile layers (.shp, .shx and .dbf) through shapelib. Each
 * layer gets its own TShpWriter, whose constructor opens the shape and table files and whose
 * destructor closes them, so every layer is written inside its own block and is finished when that
 * block ends. Fields are declared first, then each record is added as a shape, and its attributes
 * are filled in by the record number that comes back. Text is converted to Windows-1252 on the way
 * in, to match the code page declared for the table.
 */
#include "Shapefiles.h"

#include <shapefil.h>

#include <stdexcept>

namespace {

// One writer per layer, owning both handles for its whole life; the files are complete only once
// it is destroyed.
class TShpWriter {
public:
    TShpWriter(const std::string& base, int type) {
        FShp = SHPCreate((base + ".shp").c_str(), type);
        FDbf = DBFCreateEx((base + ".dbf").c_str(), "LDID/87"); // windows-1252
        if (!FShp || !FDbf) throw std::runtime_error("cannot write " + base);
    }
    ~TShpWriter() {
        SHPClose(FShp);
        DBFClose(FDbf);
    }
    // Answers the field's index, which Int, Double and Text then take.
    int Field(const char* name, DBFFieldType type, int width, int decimals) {
        return DBFAddField(FDbf, name, type, width, decimals);
    }
    // Takes the dBASE type letter as it is; here it declares the 'F' numeric code fields, which
    // are then filled with Double.
    int NativeField(const char* name, char type, int width, int decimals) {
        return DBFAddNativeFieldType(FDbf, name, type, width, decimals);
    }
    // Adds a record; answers its number.
    int Polygon(const TMultiPolygon& shape) {
        // Flattens every ring of every polygon into one part list, with starts holding each ring's
        // first vertex index: a polygon with a 5-point outer ring and a 4-point hole, followed by
        // a 6-point polygon, gives starts {0,5,9} and 15 coordinates.
        std::vector<int> starts;
        std::vector<double> xs, ys;
        for (const TPolygon& poly : shape)
            for (const TRing& ring : poly) {
                starts.push_back(static_cast<int>(xs.size()));
                for (const TPt& p : ring)
                    xs.push_back(p.x), ys.push_back(p.y);
            }
        SHPObject* obj = SHPCreateObject(SHPT_POLYGON, -1, static_cast<int>(starts.size()),
                                         starts.data(), nullptr, static_cast<int>(xs.size()),
                                         xs.data(), ys.data(), nullptr, nullptr);
        // Rewinding lets the rings arrive in either orientation.
        SHPRewindObject(FShp, obj); // outer rings clockwise, holes counter-clockwise
        // Passing -1 appends the shape; the number it answers is also the table row that the
        // attributes go to.
        const int id = SHPWriteObject(FShp, -1, obj);
        SHPDestroyObject(obj);
        return id;
    }
    int Point(TPt p) {
        SHPObject* obj = SHPCreateSimpleObject(SHPT_POINT, 1, &p.x, &p.y, nullptr);
        const int id = SHPWriteObject(FShp, -1, obj);
        SHPDestroyObject(obj);
        return id;
    }
    void Int(int rec, int field, int value) { DBFWriteIntegerAttribute(FDbf, rec, field, value); }
    void Double(int rec, int field, double value) {
        DBFWriteDoubleAttribute(FDbf, rec, field, value);
    }
    void Text(int rec, int field, const std::string& value) {
        DBFWriteStringAttribute(FDbf, rec, field, ToWindows1252(value).c_str());
    }

private:
    SHPHandle FShp;
    DBFHandle FDbf;
};

} // namespace

// Decodes ASCII and two-byte UTF-8 sequences; a code point below 0x100 becomes the byte of the
// same value. For example, "é" (C3 A9) gives ((0x03)<<6)|0x29 = 0xE9.
std::string ToWindows1252(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
            const unsigned cp =
                ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            out += cp < 0x100 ? static_cast<char>(cp) : '?';
            i += 2;
        } else {
            out += '?'; // nothing beyond Latin-1 is used in the sample data
            // A lead byte of the form 1110xxxx skips a three-byte sequence, and any other skips
            // four.
            i += (c & 0xF0) == 0xE0 ? 3 : 4;
        }
    }
    return out;
}

// Records follow geo.Sections order, so record i is section i, and its district is read from the
// named plan at that same index.
void WriteSectionsShapefile(const TQuenaraGeo& geo, const std::string& dir,
                            const std::string& planName) {
    {
        const TPlan& plan = geo.Plan(planName);
        TShpWriter w(dir + "/secciones", SHPT_POLYGON);
        const int seccion = w.NativeField("SECCION", 'F', 10, 0);
        const int municipio = w.NativeField("MUNICIPIO", 'F', 10, 0);
        const int distrito = w.Field("DISTRITO", FTInteger, 4, 0);
        for (size_t i = 0; i < geo.Sections.size(); ++i) {
            const TSectionGeo& s = geo.Sections[i];
            const int rec = w.Polygon(s.Shape.Polygons());
            w.Double(rec, seccion, s.Number);
            w.Double(rec, municipio, s.Municipio);
            w.Int(rec, distrito, plan.SectionDistrict[i]);
        }
    }
}

// Writes five layers in turn; each block closes its files before the next one opens.
void WriteShapefiles(const TQuenaraGeo& geo, const std::string& dir) {
    {
        TShpWriter w(dir + "/estado", SHPT_POLYGON);
        const int entidad = w.Field("ENTIDAD", FTInteger, 4, 0);
        const int nombre = w.Field("NOMBRE", FTString, 20, 0);
        const int rec = w.Polygon(geo.Outline.Polygons());
        w.Int(rec, entidad, 1);
        w.Text(rec, nombre, "Quenara");
    }
    {
        // District shapes are indexed 1..Count, so record d-1 holds district d.
        const TPlan& plan = geo.Plan("LOC2001");
        TShpWriter w(dir + "/distritos", SHPT_POLYGON);
        const int distrito = w.Field("DISTRITO", FTInteger, 4, 0);
        for (int d = 1; d <= plan.Count; ++d) {
            const int rec = w.Polygon(plan.Shapes[static_cast<size_t>(d)].Polygons());
            w.Int(rec, distrito, d);
        }
    }
    {
        TShpWriter w(dir + "/municipios", SHPT_POLYGON);
        const int municipio = w.NativeField("MUNICIPIO", 'F', 10, 0);
        const int nombre = w.Field("NOMBRE", FTString, 45, 0);
        for (const TMunicipioGeo& m : geo.Municipios) {
            const int rec = w.Polygon(m.Shape.Polygons());
            w.Double(rec, municipio, m.Code);
            w.Text(rec, nombre, m.Name);
        }
    }
    WriteSectionsShapefile(geo, dir, "LOC2001");
    {
        const TPlan& plan = geo.Plan("LOC2001");
        TShpWriter w(dir + "/cabeceras", SHPT_POINT);
        const int municipio = w.NativeField("MUNICIPIO", 'F', 10, 0);
        const int nombre = w.Field("NOMBRE", FTString, 43, 0);
        const int distrital = w.Field("DISTRITAL", FTInteger, 4, 0);
        for (const TMunicipioGeo& m : geo.Municipios) {
            const int rec = w.Point(m.Seat);
            w.Double(rec, municipio, m.Code);
            w.Text(rec, nombre, m.SeatName);
            // The lowest-numbered district whose head is this municipality; the loop stops at the
            // first match, and 0 means it heads none.
            int head = 0;
            for (int d = 1; d <= plan.Count && !head; ++d)
                if (plan.HeadMunicipio[static_cast<size_t>(d)] == m.Code) head = d;
            w.Int(rec, distrital, head);
        }
    }
}
