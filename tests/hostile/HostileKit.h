#pragma once
// Helpers of the hostile-file tests: byte strings, a small ZIP writer whose
// records can be lied about afterwards, a ZK8 book from the project's writer,
// a probe of the largest single allocation, and capture of what child
// processes print to standard error.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hostile {

using Bytes = std::vector<unsigned char>;

void Put16(Bytes& b, size_t at, unsigned v);
void Put32(Bytes& b, size_t at, unsigned v);
unsigned Get32(const Bytes& b, size_t at);
void Append16(Bytes& b, unsigned v);
void Append32(Bytes& b, unsigned v);
Bytes FromString(const std::string& s);
// The first offset at or after `from` where `what` occurs; npos when none.
size_t Find(const Bytes& b, const std::string& what, size_t from = 0);

// ---- ZIP ----

struct ZipEntry
{
    std::string name;
    Bytes content;
    bool deflate;
};

// Where the records of a written archive lie, so a test can lie in them.
struct ZipLayout
{
    Bytes bytes;
    std::vector<size_t> local;    // local header of each entry
    std::vector<size_t> central;  // central directory record of each entry
    size_t end = 0;               // end-of-central-directory record
};

// Field offsets within the records (from the signature on).
enum
{
    LOCAL_METHOD = 8,
    LOCAL_CRC = 14,
    LOCAL_PACKED = 18,
    LOCAL_SIZE = 22,
    CENTRAL_CRC = 16,
    CENTRAL_PACKED = 20,
    CENTRAL_SIZE = 24,
    CENTRAL_OFFSET = 42,
    END_ENTRIES = 10,
    END_DIR_SIZE = 12,
    END_DIR_OFFSET = 16,
    END_COMMENT = 20,
};

ZipLayout WriteZip(const std::vector<ZipEntry>& entries);
// A central directory record for an entry, pointing at `localOffset`.
Bytes CentralRecord(const ZipEntry& entry, unsigned crc, unsigned packed, unsigned localOffset);
Bytes RawDeflate(const Bytes& plain);
unsigned Crc(const Bytes& b);

// ---- ZK8 ----

// A book from the project's writer (fixed GUIDs, method 2); empty on failure.
Bytes WriteZk8(const std::vector<std::pair<std::wstring, Bytes>>& entries, const std::string& folder);

// ---- 7z ----

// A solid 7z from the real writer with `method` (LZMA2, Copy, ...); empty
// without 7z.
Bytes SevenZip(const std::vector<std::pair<std::string, Bytes>>& entries, const char* method);

// ---- allocations and output ----

// The largest single allocation request made while a probe is alive (malloc,
// calloc, realloc and everything built on them).
class CAllocationProbe
{
public:
    CAllocationProbe();
    ~CAllocationProbe();
    CAllocationProbe(const CAllocationProbe&) = delete;
    CAllocationProbe& operator=(const CAllocationProbe&) = delete;
    size_t Largest() const;
};

// Standard error of this process and of the children it starts, kept while
// the object lives; Text() ends the capture.
class CStderrCapture
{
public:
    CStderrCapture();
    ~CStderrCapture();
    CStderrCapture(const CStderrCapture&) = delete;
    CStderrCapture& operator=(const CStderrCapture&) = delete;
    std::string Text();

private:
    int saved;
    int file;
    std::string text;
};

// True when text holds a report of a sanitizer.
bool HasSanitizerReport(const std::string& text);

// A scratch folder removed at exit.
const std::string& ScratchDir();
std::string WriteFile(const std::string& name, const Bytes& bytes);

} // namespace hostile
