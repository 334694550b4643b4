/*
 * Turns descriptions of ZIP entries into archive bytes, feeds them to CKivUnZip and collects the
 * result for comparison. Stored or Deflated makes a ZEntry, a test may then override single header
 * fields, and ZArchive::Build lays out local entries, central directory and end record in one
 * string. OpenBytes wraps that string in a CUnpleasantIO for the reader, after which ExtractAt and
 * NameAt query it by entry index. For archives from real tools, ScratchDir supplies a folder and
 * Quote makes paths fit for Shell and Capture.
 */
#pragma once
// Helpers for the ZIP reader tests: a byte-string builder, a small writer of
// crafted archives (stored, deflate, traditional encryption, descriptors), an
// archive stream with file-like but unpleasant behaviour, a recording
// progress object, scratch folders and shell helpers for the real writers.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "KivDef.h"
#include "KivIO.h"
#include "KivUnZip.h"

namespace ziptest {

// A parameterised test's name from its label: letters and digits only.
inline std::string TestName(size_t index, const char* label)
{
    std::string name = std::to_string(index) + "_";
    bool gap = false;
    for (const char* p = label; *p; ++p) {
        const char c = *p;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            // A run of other characters becomes one underscore, added when the next letter or
            // digit arrives, so punctuation at the end leaves none: index 3 and the label "a,
            // b-c!" give 3_a_b_c.
            if (gap)
                name += '_';
            name += c;
            gap = false;
        } else {
            gap = true;
        }
    }
    return name;
}

// ---- bytes ----

struct Bytes
{
    std::string s;
    Bytes& U8(unsigned v)
    {
        s.push_back(static_cast<char>(v & 0xFF));
        return *this;
    }
    // Little-endian, as ZIP requires: U32(0x04034b50) appends 50 4B 03 04. Values too wide for the
    // field lose their high bits silently, so a count of 65537 written with U16 reads back as 1.
    Bytes& U16(unsigned v) { return U8(v).U8(v >> 8); }
    Bytes& U32(unsigned v) { return U16(v & 0xFFFF).U16(v >> 16); }
    Bytes& U64(unsigned long long v) { return U32(static_cast<unsigned>(v)).U32(static_cast<unsigned>(v >> 32)); }
    Bytes& Str(const std::string& t)
    {
        s += t;
        return *this;
    }
    size_t Size() const { return s.size(); }
};

// Negative window bits make zlib emit a bare deflate stream without its own header and checksum,
// which is what a ZIP entry holds. The buffer has deflateBound plus slack, so a single Z_FINISH
// call completes. Empty input still gives two bytes, not none.
inline std::string RawDeflate(const std::string& plain, int level = 6)
{
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, plain.size()) + 16, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    zs.avail_in = static_cast<uInt>(plain.size());
    zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

inline unsigned Crc(const std::string& s)
{
    return static_cast<unsigned>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// Deterministic filler: bytes that never spell a ZIP signature.
inline std::string Noise(size_t n, unsigned seed)
{
    std::string out(n, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        // Uses bits 16 to 23, as the low bits of this kind of generator repeat quickly. ZIP
        // signatures start with P, so replacing that one letter is enough to keep them out.
        char c = static_cast<char>((x >> 16) & 0xFF);
        if (c == 'P')
            c = 'p';
        out[i] = c;
    }
    return out;
}

inline std::string Text(size_t n)
{
    std::string out;
    for (unsigned i = 0; out.size() < n; ++i)
        out += "line " + std::to_string(i) + " of some compressible text\n";
    out.resize(n);
    return out;
}

// The traditional ZIP encryption, written independently of the reader.
class ZipCryptoWriter
{
public:
    // Mixes the password into the keys. They then run on through Encrypt and are never reset, so
    // one object serves one entry, and its 12-byte header and data must pass in that order.
    explicit ZipCryptoWriter(const std::string& password)
    {
        for (unsigned char c : password)
            Update(c);
    }
    std::string Encrypt(const std::string& plain)
    {
        std::string out(plain);
        for (char& ch : out) {
            // Both factors stay below 65536, so the product fits in 32 bits. The keys advance with
            // the plain byte, saved before ch is overwritten; decryption has to do the same with
            // the byte it has recovered.
            const unsigned t = (k2 | 2) & 0xFFFF;
            const unsigned char p = static_cast<unsigned char>(ch);
            ch = static_cast<char>(p ^ static_cast<unsigned char>((t * (t ^ 1)) >> 8));
            Update(p);
        }
        return out;
    }

private:
    // A CRC-32 step without the inversions zlib's crc32 applies before and after, which is why
    // that function does not fit here.
    static unsigned Step(unsigned crc, unsigned char c)
    {
        crc ^= c;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        return crc;
    }
    void Update(unsigned char c)
    {
        k0 = Step(k0, c);
        k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
        k2 = Step(k2, static_cast<unsigned char>(k1 >> 24));
    }
    unsigned k0 = 0x12345678, k1 = 0x23456789, k2 = 0x34567890;
};

// ---- crafted archives ----

struct ZEntry
{
    std::string name;
    std::string content;
    unsigned method = 0;       // ZIP method number as written
    std::string password;      // non-empty: traditional encryption
    bool descriptor = false;   // flag bit 3, zero sizes in the local header, descriptor after the data
    unsigned dosTime = 0x5A8C6B21; // 2025-04-12 13:25:02
    unsigned externalAttr = 0;
    // Changes what is declared, not the data. With a password and no descriptor, the check byte of
    // the encryption header follows this value too.
    std::optional<unsigned> crc;   // declared values, in both headers
    std::optional<unsigned> csize;
    std::optional<unsigned> usize;
    // Replaces the data after compression and encryption, so it must include the encryption header
    // if one is wanted. The default csize follows its length; crc and usize still come from
    // content.
    std::optional<std::string> payload; // the stored data as written, instead of the computed one
    std::optional<unsigned> localOffset; // declared in the central directory
    std::optional<unsigned> cdNameLength; // declared in the central directory
    std::optional<unsigned char> checkByte; // last byte of the encryption header
    std::string extra;                      // extra field, in both headers
};

struct ZArchive
{
    std::vector<ZEntry> entries;
    std::string prefix;            // bytes before the ZIP data
    // When false, offsets count from the ZIP data, as happens when a stub is simply put in front
    // of a finished archive. With a 100-byte prefix the first entry is at 100 when true, at 0 when
    // false.
    bool offsetsFromPrefix = true; // central directory offsets count from the file start
    std::string comment;
    bool zip64Records = false;
    bool centralDir = true;
    bool endRecord = true;
    std::optional<unsigned> cdOffset;
    std::string trailer; // bytes after everything

    std::string Build() const
    {
        Bytes out;
        out.Str(prefix);
        struct Placed
        {
            unsigned offset, crc, csize, usize;
            unsigned short flag;
        };
        std::vector<Placed> placed;
        for (const ZEntry& e : entries) {
            std::string data = e.method == 8 ? RawDeflate(e.content) : e.content;
            unsigned short flag = 0;
            const unsigned crc = e.crc ? *e.crc : Crc(e.content);
            if (!e.password.empty()) {
                flag |= 1;
                std::string header = Noise(11, static_cast<unsigned>(e.name.size()));
                // A ZIP reader compares this byte with its decrypted copy to reject a wrong
                // password. With a descriptor the CRC is not known when the header is written, so
                // the convention takes the high byte of the time instead: 0x6B for the default
                // 0x5A8C6B21.
                const unsigned check = e.descriptor ? (e.dosTime >> 8) & 0xFF : crc >> 24;
                header.push_back(static_cast<char>(e.checkByte ? *e.checkByte : check));
                ZipCryptoWriter w(e.password);
                data = w.Encrypt(header + data);
            }
            if (e.payload)
                data = *e.payload;
            if (e.descriptor)
                flag |= 8;
            // Counts the encryption header: 100 stored bytes with a password give csize 112 and
            // usize 100.
            const unsigned csize = e.csize ? *e.csize : static_cast<unsigned>(data.size());
            const unsigned usize = e.usize ? *e.usize : static_cast<unsigned>(e.content.size());
            const unsigned offset = static_cast<unsigned>(out.Size() - (offsetsFromPrefix ? 0 : prefix.size()));
            placed.push_back({e.localOffset ? *e.localOffset : offset, crc, csize, usize, flag});
            out.U32(0x04034b50).U16(20).U16(flag).U16(e.method).U32(e.dosTime);
            if (e.descriptor)
                out.U32(0).U32(0).U32(0);
            else
                out.U32(crc).U32(csize).U32(usize);
            out.U16(static_cast<unsigned>(e.name.size())).U16(static_cast<unsigned>(e.extra.size()));
            out.Str(e.name).Str(e.extra).Str(data);
            if (e.descriptor)
                out.U32(0x08074b50).U32(crc).U32(csize).U32(usize);
        }
        const unsigned cdStart = static_cast<unsigned>(out.Size() - (offsetsFromPrefix ? 0 : prefix.size()));
        if (centralDir) {
            for (size_t i = 0; i < entries.size(); ++i) {
                const ZEntry& e = entries[i];
                const Placed& p = placed[i];
                out.U32(0x02014b50).U16(20).U16(20).U16(p.flag).U16(e.method).U32(e.dosTime);
                out.U32(p.crc).U32(p.csize).U32(p.usize);
                out.U16(e.cdNameLength ? *e.cdNameLength : static_cast<unsigned>(e.name.size()));
                out.U16(static_cast<unsigned>(e.extra.size())).U16(0).U16(0).U16(0);
                out.U32(e.externalAttr).U32(p.offset).Str(e.name).Str(e.extra);
            }
        }
        const unsigned cdSize =
            static_cast<unsigned>(out.Size() - (offsetsFromPrefix ? 0 : prefix.size())) - cdStart;
        if (zip64Records) {
            const unsigned long long at = out.Size();
            // 44 is the record's length without its 4-byte signature and this 8-byte size field:
            // 2+2+4+4 bytes, then four fields of 8.
            out.U32(0x06064b50).U64(44).U16(45).U16(45).U32(0).U32(0);
            out.U64(entries.size()).U64(entries.size()).U64(cdSize).U64(cdStart);
            out.U32(0x07064b50).U32(0).U64(at).U32(1);
        }
        if (endRecord) {
            out.U32(0x06054b50).U16(0).U16(0).U16(static_cast<unsigned>(entries.size()));
            out.U16(static_cast<unsigned>(entries.size())).U32(cdSize).U32(cdOffset ? *cdOffset : cdStart);
            out.U16(static_cast<unsigned>(comment.size())).Str(comment);
        }
        out.Str(trailer);
        return out.s;
    }
};

inline ZEntry Stored(const std::string& name, const std::string& content)
{
    ZEntry e;
    e.name = name;
    e.content = content;
    return e;
}

inline ZEntry Deflated(const std::string& name, const std::string& content)
{
    ZEntry e = Stored(name, content);
    e.method = 8;
    return e;
}

// ---- an archive stream with file semantics and unpleasant options ----

// Behaves like a standard file opened for reading: a short read consumes what
// is there and sets the end-of-file flag, a seek clears it and may go past the
// end. Options make it misreport its size or break down after some reads.
class CUnpleasantIO : public IKivIO
{
public:
    explicit CUnpleasantIO(std::string bytes) : data(std::move(bytes)) {}

    long long reportedSize = -1; // -1: the real size
    int failFromRead = 0;        // 1-based read from which every read fails as an I/O error
    int reads = 0;

    int Read(void* buffer, unsigned size) override
    {
        ++reads;
        const long long avail = pos < static_cast<long long>(data.size()) ? static_cast<long long>(data.size()) - pos : 0;
        if (failFromRead && reads >= failFromRead) {
            // Up to half of the request is delivered and the position moves, yet the end-of-file
            // flag stays as it was. That is how a caller can tell this failure from a short read
            // at the end.
            const long long n = std::min<long long>(size / 2, avail);
            std::memcpy(buffer, data.data() + pos, static_cast<size_t>(n));
            pos += n;
            return 0;
        }
        // A read that ends exactly at the last byte succeeds without the flag, as with fread: from
        // 10 bytes, a Read of 10 returns 1, and the next Read of 1 returns 0 and sets it.
        if (avail < size) {
            if (avail > 0)
                std::memcpy(buffer, data.data() + pos, static_cast<size_t>(avail));
            pos += avail;
            eofFlag = true;
            return 0;
        }
        if (size)
            std::memcpy(buffer, data.data() + pos, size);
        pos += size;
        return 1;
    }
    int Write(const void*, unsigned) override { return 0; }
    long long SetPos(long long offset, unsigned origin) override
    {
        long long target = origin == 0 ? offset : origin == 1 ? pos + offset : static_cast<long long>(data.size()) + offset;
        // A seek before the start changes nothing, the flag included, and returns the old
        // position.
        if (target < 0)
            return pos;
        pos = target;
        eofFlag = false;
        return pos;
    }
    long long GetPos() override { return pos; }
    long long GetSize() override { return reportedSize >= 0 ? reportedSize : static_cast<long long>(data.size()); }
    int SetSize(int) override { return 1; }
    int Close() override { return 1; }
    int IsEof() override { return eofFlag ? 1 : 0; }
    int SetFileTime(long) override { return 0; }
    int SetFileAttributes(unsigned) override { return 0; }
    int OpenFileToRead(const char*) override { return 0; }
    int OpenFileToRead(const wchar_t*) override { return 0; }
    int OpenFileToWrite(const char*) override { return 0; }
    int OpenFileToWrite(const wchar_t*) override { return 0; }

private:
    std::string data;
    long long pos = 0;
    bool eofFlag = false;
};

inline int OpenBytes(CKivUnZip& zip, const std::string& bytes)
{
    return zip.OpenStream(new CUnpleasantIO(bytes));
}

// Extracts entry `index` into memory; the bytes land in *out on success.
inline int ExtractAt(CKivUnZip& zip, int index, std::string* out)
{
    // *out is untouched on failure, and out may be null when just the result matters.
    zip.SetCurrentFile(index);
    CKivMemIO mem;
    const int ok = zip.ExtractCurrentFileTo(&mem);
    if (ok && out)
        out->assign(mem.GetMemBuf(), static_cast<size_t>(mem.GetSize()));
    return ok;
}

inline std::string NameAt(CKivUnZip& zip, int index)
{
    SKivFileInfo* e = zip.GetFileList()->GetAt(index);
    return e && e->fileName ? e->fileName : "";
}

// ---- progress ----

struct RecordingProgress : IKivProgress
{
    std::vector<std::string> events;
    bool cancelOnStart = false;
    int cancelOnProgressCall = 0; // 1-based
    int cancelOnCheckCall = 0;    // 1-based
    int progressCalls = 0;
    int checkCalls = 0;

    void OnStartFile(SKivFileInfo* entry, int* cancel) override
    {
        // The word dirty records that the flag was already set on entry, so a test can see whether
        // the caller clears it between calls.
        events.push_back(std::string("start ") + (entry && entry->fileName ? entry->fileName : "?") +
                         (*cancel ? " dirty" : ""));
        if (cancelOnStart)
            *cancel = 1;
    }
    void OnProgress(long long done, int* cancel) override
    {
        ++progressCalls;
        // Records the first call alone, so the event list does not depend on how many chunks the
        // reader uses; progressCalls counts them all.
        if (progressCalls == 1)
            events.push_back(std::string("progress ") + std::to_string(done) + (*cancel ? " dirty" : ""));
        if (cancelOnProgressCall == progressCalls)
            *cancel = 1;
    }
    void OnCompleteFile(int error) override { events.push_back("complete " + std::to_string(error)); }
    void OnError(int error, const wchar_t* name, int reserved) override
    {
        std::string n;
        for (const wchar_t* p = name; p && *p; ++p)
            n.push_back(static_cast<char>(*p));
        events.push_back("error " + std::to_string(error) + " " + n + " " + std::to_string(reserved));
    }
    void OnCheckCancel(int* cancel) override
    {
        ++checkCalls;
        events.push_back(std::string("check") + (*cancel ? " dirty" : ""));
        if (cancelOnCheckCall == checkCalls)
            *cancel = 1;
    }
    // Plain prefix match: "error 3" also counts "error 33" unless the space after the number is
    // included.
    int Count(const std::string& prefix) const
    {
        int n = 0;
        for (const auto& e : events)
            if (e.compare(0, prefix.size(), prefix) == 0)
                ++n;
        return n;
    }
};

// ---- files and tools ----

class ScratchDir
{
public:
    ScratchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kivzip-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::wstring wstr() const { return path_.wstring(); }
    // name may contain subfolders, which are created; an existing file is replaced. The temporary
    // stream closes with its statement, so the file can be read as soon as the path is returned.
    std::filesystem::path Write(const std::string& name, const std::string& bytes) const
    {
        const std::filesystem::path p = path_ / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

private:
    std::filesystem::path path_;
};

inline std::string ReadFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool HasTool(const std::string& tool)
{
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

inline int Shell(const std::string& command)
{
    // Returns the wait status, not the exit code: a command that exits with 1 gives 256 on Linux,
    // so compare with 0.
    return std::system(command.c_str());
}

inline std::string Capture(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buf[65536];
    size_t n;
    // Appends by count, so zero bytes in binary output survive. The exit status is dropped: a
    // failing command yields whatever it printed, possibly nothing.
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    pclose(pipe);
    return out;
}

// Inside single quotes the shell expands nothing. A quote in the text closes the string, adds an
// escaped quote and reopens it: it's becomes 'it'\''s'.
inline std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

} // namespace ziptest
