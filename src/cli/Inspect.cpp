#include "cli/Inspect.h"

#include "storage/Filters.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

bool LooksLikeContainer(const std::string& head) {
    if (head.size() < sizeof(THeaderRecord)) return false;
    THeaderRecord h;
    std::memcpy(&h, head.data(), sizeof h);
    // Reserved bytes are always zero and the two type bytes small: enough to
    // tell a container of any signature from other files.
    return std::all_of(std::begin(h.Reserved), std::end(h.Reserved), [](uint8_t b) { return b == 0; }) &&
           h.EncoType <= 1 && h.CompType <= 2;
}

// Reads a container of any signature: the user-data block is taken raw and
// given back as is, so that its checksum can still be verified.
void ReadContainer(TStream& file, TFileReport& report) {
    TContainerReport c;
    THeaderRecord header;
    TSmartFilter::CheckSignature(file, TSmartFilterSignature{}, header);
    file.SetPosition(0);
    c.signature.assign(header.Signature.begin(), header.Signature.end());
    c.flags = header.Flags;
    c.checksum = header.Checksum;
    c.strmSize = header.StrmSize;
    c.size = file.Size();
    c.encoType = header.EncoType;
    c.compType = header.CompType;
    c.userSize = header.UserSize;
    report.container = c;

    std::string userBlock;
    TUserDataRWEvent readBlock = [&userBlock](TSmartFilter& sender, TStream& s) {
        userBlock.resize(sender.SavedUserDataSize());
        s.ReadBuffer(userBlock.data(), static_cast<int64_t>(userBlock.size()));
    };
    TUserDataRWEvent writeBlock = [&userBlock](TSmartFilter&, TStream& s) {
        s.WriteBuffer(userBlock.data(), static_cast<int64_t>(userBlock.size()));
    };
    TSmartFilter filter(&file, fmRead, header.Signature, "", zcNone, false, readBlock, writeBlock);
    std::unique_ptr<char[]> buffer(new char[64 * 1024]);
    while (filter.Read(buffer.get(), 64 * 1024) > 0) {
    }
    report.container->computedChecksum = filter.CurrentCRC();
    filter.Close();
}

} // namespace

std::string SniffKind(const std::string& head) {
    static const char kBinaryMagic[4] = {'\x96', '\x19', '\xE0', '\xBD'};
    if (head.size() >= 4 && std::memcmp(head.data(), kBinaryMagic, 4) == 0) return "binary";
    size_t i = head.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (i < head.size() && std::strchr(" \t\r\n", head[i])) ++i;
    if (i < head.size() && head[i] == '<') {
        const size_t end = head.find("?>", i);
        const std::string decl = head.substr(i, end == std::string::npos ? 0 : end - i);
        std::string lower(decl);
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        return lower.find("encoding=\"utf-8\"") != std::string::npos ? "xml-utf8" : "xml";
    }
    if (LooksLikeContainer(head)) return "container";
    return "unknown";
}

TFileReport InspectFile(const std::string& path) {
    TFileReport report;
    report.file = path;
    try {
        TFileStream file(path, TFileStream::fmOpenRead);
        std::string head(256, '\0');
        head.resize(static_cast<size_t>(file.Read(head.data(), 256)));
        file.SetPosition(0);
        report.kind = SniffKind(head);
        if (report.kind == "container") {
            ReadContainer(file, report);
            report.ok = true;
        } else if (report.kind == "unknown") {
            report.error = "Not a file this system knows";
        } else {
            report.ok = true;
        }
    } catch (const std::exception& e) {
        report.ok = false;
        report.error = e.what();
    }
    return report;
}
