// A minimal PNG writer for the documents' pictures (8-bit RGBA, no
// interlacing), on zlib alone so that the generator needs no picture library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TRgbaImage {
    int Width = 0, Height = 0;
    std::vector<uint32_t> Pixels; // 0xAARRGGBB, row by row
    TRgbaImage(int w, int h, uint32_t fill) : Width(w), Height(h), Pixels(size_t(w) * h, fill) {}
    void Set(int x, int y, uint32_t argb) {
        if (x >= 0 && y >= 0 && x < Width && y < Height) Pixels[size_t(y) * Width + x] = argb;
    }
    void FillRect(int x0, int y0, int x1, int y1, uint32_t argb) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                Set(x, y, argb);
    }
};

std::string EncodePng(const TRgbaImage& image);
void WritePng(const TRgbaImage& image, const std::string& fileName);
