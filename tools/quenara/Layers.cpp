/*
 * Converts the five built-in layers in table order. For each one it loads the shapefile through
 * the system's import, compressing records where the table says so, builds the embedded form in
 * memory and saves it under the resource folder.
 */
#include "Layers.h"

#include "carto/ESRIShape.h"

const TBuiltInLayer kBuiltInLayers[5] = {
    {"estado", "estatal.lay", false},       {"distritos", "distritos.lay", true},
    {"municipios", "municipios.lay", true}, {"secciones", "secciones.lay", true},
    {"cabeceras", "cabeceras.lay", false},
};

void WriteBuiltInLayers(const std::string& shapefileDir, const std::string& resourceDir) {
    for (const TBuiltInLayer& l : kBuiltInLayers) {
        TCDSESRIShape layer;
        layer.LoadShapeFromESRIDBaseFile(shapefileDir + "/" + l.Shapefile + ".shp", l.Compress);
        TMemoryStream out;
        layer.WriteEmbeddedData(out);
        out.SaveToFile(resourceDir + "/" + l.Output);
    }
}
