// Small in-memory shape layers and a stand-in image control for the tests of
// drawing-side operations that need no toolkit.
#pragma once

#include "ShapeTestUtil.h"
#include "carto/ESRIShape.h"
#include "carto/ShapeBlob.h"

#include <memory>
#include <string>
#include <vector>

// An open layer with "Shapes" and "ShapesAttr" and no records yet.
inline void CreateShapeLayer(TCDSESRIShape& layer) {
    layer.AddFieldDef("Shapes", TFieldType::ftBlob);
    layer.AddFieldDef("ShapesAttr", TFieldType::ftMemo);
    layer.CreateDataSet();
}

// Appends a record with the given blob header and body (nullptr leaves
// "Shapes" null) and its attribute text.
inline void AppendShape(TCDSESRIShape& layer, const TShapeRecordHeader& header,
                        const TShapeRecord* body, const std::string& attributes = "") {
    layer.Append();
    if (body) layer.ShapeField().SetAsBytes(ShapeBlobBytes(header, body));
    if (!attributes.empty()) layer.FieldByName("ShapesAttr").SetAsString(attributes);
    layer.Post();
}

// Appends a record whose header is the one the shapefile import writes.
inline void AppendShape(TCDSESRIShape& layer, const TShapeRecord& body, bool compress = false,
                        const std::string& attributes = "") {
    AppendShape(layer, MakeImportRecordHeader(body, layer.ShapeType(), compress), &body,
                attributes);
}

// The stand-in drawing layer: counts updates and knows when it was let go.
class TFakeShapeLayer : public TCDSESRIShapeLayerLink {
public:
    int Updates = 0;
    bool Freed = false;
    bool Shown = true;
    int Index = 0;

    void UpdateLayer() override { ++Updates; }
    int LayerIndex() const override { return Index; }
    void SetLayerIndex(int index) override { Index = index; }
    bool LayerVisible() const override { return Shown; }
    void SetLayerVisible(bool visible) override { Shown = visible; }
    void ShapeDestroyed() override { Freed = true; }
};

// The stand-in image control: keeps every drawing layer it was asked for, as
// a layer collection owns them. Declare it before the shape layers it shows.
class TFakeShapeImage : public TCDSESRIShapeImage {
public:
    std::vector<std::unique_ptr<TFakeShapeLayer>> Layers;

    TCDSESRIShapeLayerLink* AddShapeLayer(TCDSESRIShape&) override {
        Layers.push_back(std::make_unique<TFakeShapeLayer>());
        Layers.back()->Index = static_cast<int>(Layers.size()) - 1;
        return Layers.back().get();
    }
    // Kept, as the tests look at layers their shapes let go of.
    void RemoveShapeLayer(TCDSESRIShapeLayerLink&) override {}
};
