#pragma once

#include <cstddef>
#include <string>

namespace veltmoor::cli
{
// Where a command's output goes, claimed before any work starts so that a path that cannot be
// written is reported at once. The path is used byte for byte.
//
// "-" is standard output. A pipe, a character device (a terminal, /dev/null) or anything else
// that is not a regular file is written as a stream, in place, and never replaced. A regular
// file, or a new one, is "complete or untouched": until commit() the content lives in a hidden
// file beside it, removed again if the work fails or is abandoned, and commit() moves it over
// the file in one step. A symbolic link keeps pointing where it did: the file it leads to is the
// one replaced.
class PendingFile
{
public:
    // Claims the place for path; on failure isOpen() is false and error says why.
    PendingFile (const std::string& path, std::string& error);
    ~PendingFile();
    PendingFile (const PendingFile&) = delete;
    PendingFile& operator= (const PendingFile&) = delete;

    bool isOpen() const { return claimed; }

    // The path as given, for messages; "standard output" for "-".
    std::string describe() const;

    // Writes the bytes, then replaces the target with them. Returns false with the reason.
    bool commit (const void* bytes, std::size_t size, std::string& error);

private:
    bool commitStream (const void* bytes, std::size_t size, std::string& error);

    std::string given;     // as the user wrote it
    std::string target;    // the regular file replaced, links followed; empty for a stream
    std::string temporary; // the hidden file beside target
    int descriptor = -1;   // the hidden file, or standard output
    bool claimed = false;
};

} // namespace veltmoor::cli
