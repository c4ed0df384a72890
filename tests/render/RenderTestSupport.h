// Small in-memory shape layers for the drawing tests, and pixel helpers.
#pragma once

#include "carto/ESRIShape.h"
#include "carto/ShapeBlob.h"
#include "carto/ShapeTestUtil.h"
#include "presentation/ImageControl.h"

#include <QApplication>

#include <memory>
#include <string>
#include <vector>

// Fonts, text and widgets need the application object; one for the whole program.
inline void EnsureGuiApp() {
    static int argc = 1;
    static char name[] = "render_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
}

// A layer of one record per body (nullptr: a null "Shapes"), with an "ID"
// field numbering the records from 1, a "NOMBRE" field ("R1", "R2" ...) and,
// when asked, the "ShapesAttr" memo with the given texts.
inline void FillLayer(TCDSESRIShape& layer,
                      const std::vector<std::unique_ptr<TShapeRecord>>& bodies,
                      const std::vector<std::string>& attrs = {}, bool compress = false) {
    layer.AddFieldDef("ID", TFieldType::ftInteger);
    layer.AddFieldDef("NOMBRE", TFieldType::ftString, 20);
    layer.AddFieldDef("Shapes", TFieldType::ftBlob);
    if (!attrs.empty()) layer.AddFieldDef("ShapesAttr", TFieldType::ftMemo);
    layer.CreateDataSet();
    for (size_t i = 0; i < bodies.size(); ++i) {
        layer.Append();
        layer.FieldByName("ID").SetAsInteger(int64_t(i) + 1);
        layer.FieldByName("NOMBRE").SetAsString(std::string("R").append(std::to_string(i + 1)));
        if (bodies[i]) {
            const TShapeRecordHeader header =
                MakeImportRecordHeader(*bodies[i], shPolygon, compress);
            layer.FieldByName("Shapes").SetAsBytes(ShapeBlobBytes(header, bodies[i].get()));
        }
        if (i < attrs.size()) layer.FieldByName("ShapesAttr").SetAsString(attrs[i]);
        layer.Post();
    }
    layer.First();
}

// A square ring from (x, y) with side d, clockwise as shapefiles keep outer rings.
inline std::vector<TShapePoint> Square(double x, double y, double d) {
    return {{x, y}, {x, y + d}, {x + d, y + d}, {x + d, y}, {x, y}};
}

inline int Alpha(TColor32 c) {
    return int(c >> 24);
}
inline int Red(TColor32 c) {
    return int((c >> 16) & 0xFF);
}
inline int Green(TColor32 c) {
    return int((c >> 8) & 0xFF);
}
inline int Blue(TColor32 c) {
    return int(c & 0xFF);
}

// Pixels of a rectangle that differ from the colour.
inline int CountDiffering(TBitmap32& bitmap, int x1, int y1, int x2, int y2, TColor32 colour) {
    int n = 0;
    for (int y = y1; y < y2; ++y)
        for (int x = x1; x < x2; ++x)
            n += bitmap.Pixel(x, y) != colour;
    return n;
}
