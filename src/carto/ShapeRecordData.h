// Pieces of a shape layer that sit beside the dataset: the flat area of
// per-record scratch blocks the thematic map keeps its state in, and the
// attribute elements of the "ShapesAttr" memo.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

// Block size for DataSize bytes: rounded up to a multiple of 4; 0 for 0. Wide
// enough that the largest DataSize does not wrap.
constexpr uint64_t GetBlockDataSize(uint32_t dataSize) {
    return dataSize == 0 ? 0 : ((uint64_t(dataSize) - 1) & ~uint64_t(3)) + 4;
}

// One zero-filled area of recordCount blocks; block n (from 1) starts at
// (n - 1) * block size.
class TShapeDataBlocks {
public:
    // Frees any old area and allocates a new one; answers false (and holds no
    // area) when there is nothing to allocate or the memory is refused.
    bool Allocate(int64_t recordCount, uint64_t blockSize) noexcept;
    void Free() noexcept;
    // Zero-fills the whole area.
    void Clear() noexcept;
    // The block of record recordNumber (from 1); nullptr without an area or
    // outside 1 ... the record count the area was allocated for.
    void* Block(int64_t recordNumber) const noexcept;
    bool HasArea() const noexcept { return FArea != nullptr; }
    int64_t RecordCount() const noexcept { return FRecordCount; }
    uint64_t BlockSize() const noexcept { return FBlockSize; }

private:
    struct TFree {
        void operator()(void* p) const noexcept { std::free(p); }
    };
    std::unique_ptr<uint8_t, TFree> FArea;
    int64_t FRecordCount = 0;
    uint64_t FBlockSize = 0;
};

// The value of attribute name in a memo of elements "<name>value</name>": the
// text between the first opening and the first closing tag (case-sensitive),
// with "&gt;", "&lt;", "&amp;" replaced once each in that order; empty when
// the opening tag is missing or not before the closing one.
std::string ShapeAttributeValue(std::string_view memo, std::string_view name);
