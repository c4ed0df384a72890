/*
 * Manages one zero-filled calloc area of equal-sized per-record blocks, addressed from record 1,
 * and pulls tag-delimited values out of memo text. Allocate always frees first, so a refused
 * request leaves no area, and Block turns a record number into an offset.
 */
#include "carto/ShapeRecordData.h"

#include <cstring>
#include <limits>

bool TShapeDataBlocks::Allocate(int64_t recordCount, uint64_t blockSize) noexcept {
    Free();
    if (recordCount <= 0 || blockSize == 0) return false;
    // Rejects counts whose product with blockSize would overflow size_t before calloc sees them.
    if (uint64_t(recordCount) > std::numeric_limits<size_t>::max() / blockSize) return false;
    void* area = std::calloc(size_t(recordCount), size_t(blockSize));
    if (!area) return false;
    FArea.reset(static_cast<uint8_t*>(area));
    FRecordCount = recordCount;
    FBlockSize = blockSize;
    return true;
}

void TShapeDataBlocks::Free() noexcept {
    FArea.reset();
    FRecordCount = 0;
    FBlockSize = 0;
}

void TShapeDataBlocks::Clear() noexcept {
    if (FArea) std::memset(FArea.get(), 0, size_t(FRecordCount) * size_t(FBlockSize));
}

void* TShapeDataBlocks::Block(int64_t recordNumber) const noexcept {
    if (!FArea || recordNumber < 1 || recordNumber > FRecordCount) return nullptr;
    // Record 3 with block size 8 starts at byte 16.
    return FArea.get() + size_t(recordNumber - 1) * size_t(FBlockSize);
}

namespace {
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    size_t at = 0;
    // Each hit copies the text since the last match and then the replacement, and the search
    // resumes past the match, so replaced text is never scanned again.
    for (size_t hit; (hit = text.find(from, at)) != std::string::npos; at = hit + from.size())
        out.append(text, at, hit - at).append(to);
    out.append(text, at);
    text = std::move(out);
}
} // namespace

std::string ShapeAttributeValue(std::string_view memo, std::string_view name) {
    // Appended in place: g++ 12 at -O3 warns falsely (-Wrestrict) on a
    // literal put before a temporary string.
    const std::string open = std::string("<").append(name).append(">");
    const std::string close = std::string("</").append(name).append(">");
    const size_t start = memo.find(open);
    const size_t end = memo.find(close);
    // Both tags are searched from the start independently, so a closing tag in front of the
    // opening one fails the last test.
    if (start == std::string_view::npos || end == std::string_view::npos ||
        start + open.size() > end)
        return {};
    std::string value(memo.substr(start + open.size(), end - start - open.size()));
    ReplaceAll(value, "&gt;", ">");
    ReplaceAll(value, "&lt;", "<");
    ReplaceAll(value, "&amp;", "&");
    return value;
}
