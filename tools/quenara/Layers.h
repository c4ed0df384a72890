// The five built-in shape layers, made from the generated shapefiles by the
// system's own import and written in the form the program embeds: a 32-bit
// length, then the binary datapacket of the records.
#pragma once

#include <string>

struct TBuiltInLayer {
    const char* Shapefile; // base name in the shapefile folder
    const char* Output;    // file name in resources/
    bool Compress;         // records stored zlib-compressed
};

extern const TBuiltInLayer kBuiltInLayers[5];

void WriteBuiltInLayers(const std::string& shapefileDir, const std::string& resourceDir);
