// What `velamar-data info` finds in a file: its kind, whether it reads back
// cleanly, and the facts of each layer it could read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct TContainerReport {
    std::string signature; // the four signature bytes
    int flags = 0;
    uint32_t checksum = 0;
    std::optional<uint32_t> computedChecksum; // when the payload could be read to its end
    int64_t strmSize = 0;
    int64_t size = 0; // real size from the container's start to the end of the file
    int encoType = 0;
    int compType = 0;
    int userSize = 0;
};

struct TFileReport {
    std::string file;
    std::string kind = "unknown"; // container, xml, xml-utf8, binary, unknown
    bool ok = false;
    std::string error;
    std::optional<TContainerReport> container;
};

// The kind of a file from its first bytes.
std::string SniffKind(const std::string& head);

TFileReport InspectFile(const std::string& path);
