#pragma once
// The reader for the kinds libarchive reads: 7z (also split into .001, .002,
// ... parts), RAR, tar (plain or gzip, bzip2, xz, lzma or zstd compressed), LZH,
// CAB, ISO 9660, and ZIP for the methods the ZIP reader leaves to it. Opening
// lists the entries once; extracting reads on from where the last extraction
// stopped, so paging forward through a solid archive decompresses it once,
// and starts again from the beginning only for an entry behind that point
// that is not among the last few extracted into memory.
// A 7z entry that fails on its data is read once more from a fresh handle
// that takes the archive in large blocks, and reading on goes on from there:
// libarchive 3.6.2 misreads a PPMd symbol that straddles two blocks.

#include <deque>
#include <string>
#include <vector>

#include "KivIO.h"
#include "KivReader.h"

struct archive;
struct SKivArchiveSource;
class CKivStdFileIO;

class CKivUnArchive : public CKivReader
{
public:
    // Loads what reading names outside ASCII needs from the file system (the
    // UTF-8 locale): a process that gives up the file system calls it first.
    static void PrepareNames();

    CKivUnArchive();
    ~CKivUnArchive() override;

    int Open(const char* path) override;
    int Open(const wchar_t* path) override;
    // Lists the archive held by an already opened stream, which the reader
    // then owns (released by Close, also when listing fails).
    int OpenStream(IKivIO* stream);
    // Lists the parts path.001, path.002, ... read one after the other;
    // `path` names the first part.
    int OpenParts(const wchar_t* path);
    void Close() override;
    // The password outlives Open and Close: a caller sets it before Open.
    void SetPassword(const char* password) override;
    int IsEncrypted() override { return encrypted; }
    // 1 for 7z and RAR archives, whose entries may depend on earlier ones.
    int IsSolidArchive() override { return solid; }

    // Extracts `entry` of the ZIP archive in `zip` (not owned) into `out`:
    // libarchive's entry of the same name, the `occurrence`-th of that name.
    // The road for the methods and the encryption the ZIP reader does not
    // decode itself. 0 with *error set on failure.
    static int ExtractZipEntry(IKivIO* zip, SKivFileInfo* entry, int occurrence, const char* password, IKivIO* out,
                               IKivProgress* progress, int* error);

private:
    struct SEntryState
    {
        int header;      // position among the archive's headers
        int sizeKnown;   // the archive declares the size
        int link;        // a symbolic or hard link
    };

    int List();
    int ListFile(CKivStdFileIO* file, bool opened);
    int Begin(bool large = false);
    void End();
    int MoveTo(int header);
    int ExtractEntry(IKivIO* out) override;
    // Links are neither created nor followed.
    int CheckEntryForFile() override;
    int ReadEntry(IKivIO* out, const SEntryState& state);
    int ReadData(IKivIO* out, const SEntryState& state);
    int ReadStaged(IKivIO* out, const SEntryState& state);
    int CopyOut(CKivMemIO& memory, IKivIO* out);
    int RereadInLargeBlocks(const SEntryState& state);
    int ReadBuffered(IKivIO* out, const SEntryState& state);
    int AfterData(long long produced, const SEntryState& state);
    int DataError(const SKivFileInfo* entry);
    long long ArchiveSize() const;
    int CurrentState(SEntryState* state) const;
    int FromRecent(IKivIO* out, int header);
    void KeepRecent(IKivIO* out, int header);

    // The last entries of a solid archive extracted into memory, newest
    // last: going back a page then costs no decompression from the start.
    struct SRecent
    {
        int header;
        std::vector<unsigned char> bytes;
    };

    std::vector<SEntryState> states;
    std::deque<SRecent> recent;
    int encrypted;
    int solid;
    int sevenZip;
    std::string password;
    // The archive's bytes: a stream (owned unless lent by the ZIP reader)
    // or the parts of a split archive.
    SKivArchiveSource* source;
    int ownsIo;
    std::vector<std::string> parts;
    long long partsSize;
    struct archive* handle;
    // Headers the handle has read; the data of the last one is still unread
    // while dataPending is 1.
    int headersRead;
    int dataPending;
    // Only the ZIP format, for the ZIP reader's entries.
    int zipOnly;
};
