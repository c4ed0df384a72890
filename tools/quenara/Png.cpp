/*
 * Encodes an RGBA image as a PNG held in memory. Each row becomes a filter-0 scanline of R, G, B,
 * A bytes, and zlib compresses all rows into a single IDAT. The signature is followed by the IHDR,
 * IDAT and IEND chunks. WritePng saves that string in binary mode.
 */
#include "Png.h"

#include <fstream>
#include <stdexcept>
#include <zlib.h>

namespace {

// Writes the value big-endian, as PNG requires; for example 0x0102 gives the bytes 00 00 01 02.
void Put32(std::string& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        out += static_cast<char>((v >> s) & 0xFF);
}

// The CRC covers the chunk type and data but not the length, which is why it is computed over
// body.
void Chunk(std::string& out, const char* type, const std::string& data) {
    Put32(out, static_cast<uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    Put32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                           static_cast<uInt>(body.size()))));
}

} // namespace

std::string EncodePng(const TRgbaImage& image) {
    std::string raw;
    raw.reserve(size_t(image.Height) * (size_t(image.Width) * 4 + 1));
    for (int y = 0; y < image.Height; ++y) {
        raw += '\0'; // no filter
        for (int x = 0; x < image.Width; ++x) {
            // Pixels are stored as 0xAARRGGBB, and the shifts reorder them into PNG's R, G, B, A
            // byte order.
            const uint32_t p = image.Pixels[size_t(y) * image.Width + x];
            raw += static_cast<char>((p >> 16) & 0xFF);
            raw += static_cast<char>((p >> 8) & 0xFF);
            raw += static_cast<char>(p & 0xFF);
            raw += static_cast<char>((p >> 24) & 0xFF);
        }
    }
    // compressBound gives the worst-case size; compress2 then sets size to the real compressed
    // length, which the resize keeps.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                  reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                  Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("PNG compression failed");
    packed.resize(size);

    std::string out("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    Put32(header, static_cast<uint32_t>(image.Width));
    Put32(header, static_cast<uint32_t>(image.Height));
    header += std::string("\x08\x06\x00\x00\x00",
                          5); // 8 bits, RGBA, deflate, no filter set, no interlace
    Chunk(out, "IHDR", header);
    Chunk(out, "IDAT", packed);
    Chunk(out, "IEND", "");
    return out;
}

void WritePng(const TRgbaImage& image, const std::string& fileName) {
    std::ofstream f(fileName, std::ios::binary);
    f << EncodePng(image);
    // The stream state is checked after writing, so a failure to open and a failure to write both
    // throw.
    if (!f) throw std::runtime_error("cannot write " + fileName);
}
