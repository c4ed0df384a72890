// Writing a file so that a failure half-way (a full disk) never destroys the
// file it replaces: the bytes go to a temporary file beside it, which is moved
// into place only when everything was written.
#pragma once

#include "storage/Streams.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TSafeFileWriter {
public:
    explicit TSafeFileWriter(const std::string& fileName);
    // Without Commit the temporary file is removed and the target left alone.
    ~TSafeFileWriter();
    TSafeFileWriter(const TSafeFileWriter&) = delete;
    TSafeFileWriter& operator=(const TSafeFileWriter&) = delete;

    TStream& Stream();
    // Flushes to the disk and moves the file into place; raises on failure.
    void Commit();

    // Tests: a disk that fills up. Every writer made afterwards refuses its
    // writes once it has taken this many bytes; negative: no limit.
    static void SetWriteLimitForTesting(int64_t bytes);

private:
    std::string FFileName;
    std::string FTempName;
    class TTargetStream;
    std::unique_ptr<TFileStream> FFile;
    std::unique_ptr<TTargetStream> FStream; // over FFile
    bool FCommitted = false;
};

// The whole of bytes as the file, through a safe writer.
void WriteFileSafely(const std::string& fileName, std::string_view bytes);
