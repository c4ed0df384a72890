// Shapefile pairs (.shp, .shx, .dbf) written by shapelib, an independent
// writer, into the temporary folder; removed when the writer goes away.
#pragma once

#include "../TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <shapefil.h>
#include <string>
#include <unistd.h>
#include <vector>

struct TShpPart {
    std::vector<double> x, y;
};
// One shape: its parts; no parts is a null record.
using TShpShape = std::vector<TShpPart>;

class TShapefilePairWriter {
public:
    // Writes the pair; the table gets an integer "ID" (1, 2 ...) and a text
    // "NOMBRE" per row, rows of their own count (rows < 0: one per shape).
    // Answers the .shp path.
    std::string Write(const std::string& name, int type, const std::vector<TShpShape>& shapes,
                      int rows = -1) {
        const std::string base = FFolder.File(name);
        SHPHandle shp = SHPCreate(base.c_str(), type);
        EXPECT_NE(shp, nullptr);
        for (const TShpShape& shape : shapes) {
            SHPObject* object;
            if (shape.empty()) {
                object = SHPCreateSimpleObject(SHPT_NULL, 0, nullptr, nullptr, nullptr);
            } else {
                std::vector<int> starts;
                std::vector<double> x, y;
                for (const TShpPart& part : shape) {
                    starts.push_back(int(x.size()));
                    x.insert(x.end(), part.x.begin(), part.x.end());
                    y.insert(y.end(), part.y.begin(), part.y.end());
                }
                object =
                    type == SHPT_POINT || type == SHPT_MULTIPOINT
                        ? SHPCreateSimpleObject(type, int(x.size()), x.data(), y.data(), nullptr)
                        : SHPCreateObject(type, -1, int(starts.size()), starts.data(), nullptr,
                                          int(x.size()), x.data(), y.data(), nullptr, nullptr);
            }
            SHPWriteObject(shp, -1, object);
            SHPDestroyObject(object);
        }
        SHPClose(shp);

        DBFHandle dbf = DBFCreate((base + ".dbf").c_str());
        EXPECT_NE(dbf, nullptr);
        DBFAddField(dbf, "ID", FTInteger, 6, 0);
        DBFAddField(dbf, "NOMBRE", FTString, 20, 0);
        const int count = rows < 0 ? int(shapes.size()) : rows;
        for (int i = 0; i < count; ++i) {
            DBFWriteIntegerAttribute(dbf, i, 0, i + 1);
            DBFWriteStringAttribute(dbf, i, 1, ("Lugar " + std::to_string(i + 1)).c_str());
        }
        DBFClose(dbf);
        return base + ".shp";
    }

private:
    TTempFolder FFolder; // removed with the pairs in it
};
