// Writing a file so that a failure half-way (a full disk) never destroys the
// file it replaces: the bytes go to a temporary file beside it, which is moved
// into place only when everything was written.
#pragma once

#include "storage/Streams.h"

#include <memory>
#include <string>

class TSafeFileWriter {
public:
    explicit TSafeFileWriter(const std::string& fileName);
    // Without Commit the temporary file is removed and the target left alone.
    ~TSafeFileWriter();
    TSafeFileWriter(const TSafeFileWriter&) = delete;
    TSafeFileWriter& operator=(const TSafeFileWriter&) = delete;

    TStream& Stream() { return *FStream; }
    // Flushes to the disk and moves the file into place; raises on failure.
    void Commit();

private:
    std::string FFileName;
    std::string FTempName;
    std::unique_ptr<TFileStream> FStream;
    bool FCommitted = false;
};
