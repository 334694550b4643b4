// The archive manager's recognition on arbitrary bytes with arbitrary
// extensions, then opening what it recognises as the viewer does.
//
// Input: one byte n, then n % 9 bytes of extension text, then the file. The
// file is recognised from a memory stream (with the raw extension and with
// the one a file name carries) and from a real file of that name: the kinds
// must agree. A recognised archive is then opened, listed and its first
// entry extracted into memory.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include <unistd.h>

#include "FuzzSupport.h"
#include "FuzzTargets.h"
#include "KivDef.h"
#include "KivIO.h"
#include "KivMan.h"

namespace {

std::string g_dir;

void RemoveDir()
{
    if (!g_dir.empty())
        rmdir(g_dir.c_str());
}

bool WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

int CheckKind(int kind)
{
    // A file is never a folder.
    FUZZ_CHECK(kind >= KIV_KIND_UNKNOWN && kind <= KIV_KIND_ZSTD);
    return kind;
}

} // namespace

int fuzz::InitDetect()
{
    fuzz::Quiet();
    if (!g_dir.empty())
        return 0;
    // scripts/fuzz points TMPDIR into the run's folder: whatever a crash
    // leaves behind stays there.
    const char* tmp = std::getenv("TMPDIR");
    const char* base = tmp ? tmp : access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/zk8-fuzz-detect-XXXXXX";
    if (mkdtemp(pattern.data())) {
        g_dir = pattern;
        std::atexit(RemoveDir);
    }
    return 0;
}

int fuzz::RunDetect(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t extLen = data[0] % 9 < size - 1 ? data[0] % 9 : size - 1;
    const uint8_t* ext = data + 1;
    const uint8_t* file = ext + extLen;
    const size_t fileSize = size - 1 - extLen;

    // The raw extension: any byte is a character.
    std::wstring raw;
    for (size_t i = 0; i < extLen && ext[i]; ++i)
        raw += (wchar_t)ext[i];
    // The same as a file name: printable ASCII without separators (the
    // library reads a backslash as one too).
    std::wstring name = L"f";
    for (size_t i = 0; i < extLen; ++i) {
        const wchar_t c = (wchar_t)(0x21 + ext[i] % 94);
        name += c == L'/' || c == L'\\' ? L'_' : c;
    }
    const wchar_t* nameExt = std::wcsrchr(name.c_str(), L'.');

    unsigned char head[16] = {};
    std::memcpy(head, file, fileSize < sizeof head ? fileSize : sizeof head);
    CheckKind(CKivMan::CheckSignature(head));

    CKivMan man;
    int memKind = -1;
    {
        CKivMemIO io;
        if (fuzz::FillMemIO(io, file, fileSize)) {
            CheckKind(man.CheckFileFormat(&io, raw.empty() ? nullptr : raw.c_str()));
            io.SetPos(0, 0);
            memKind = CheckKind(man.CheckFileFormat(&io, nameExt));
        }
    }

    if (g_dir.empty())
        return 0;
    const std::string path = g_dir + "/" + std::string(name.begin(), name.end());
    const std::wstring widePath(path.begin(), path.end());
    if (!WriteFile(path, file, fileSize)) {
        unlink(path.c_str());
        return 0;
    }
    const int fileKind = CheckKind(man.CheckFileFormat(widePath.c_str()));
    // An empty file cannot go into a memory stream; it is unknown either way.
    FUZZ_CHECK(fileKind == (memKind < 0 ? KIV_KIND_UNKNOWN : memKind));

    if (man.Open(widePath.c_str())) {
        const int kind = man.GetKind();
        FUZZ_CHECK(kind != KIV_KIND_UNKNOWN);
        CKivFileInfoList* list = man.GetFileList();
        FUZZ_CHECK(list != nullptr);
        (void)man.GetTotFileSizeToExtract();
        IKivExtractor* reader = man.GetExtractor();
        FUZZ_CHECK(reader != nullptr);
        reader->SetCurrentFile(0);
        CKivMemIO out;
        reader->ExtractCurrentFileTo(&out);
        // ZIP and ZK8 size the output from what the archive's bytes can make;
        // the other kinds grow it as the bytes arrive, up to the bomb limit.
        if (kind == KIV_KIND_ZIP || kind == KIV_KIND_ZK8)
            FUZZ_CHECK(out.GetCapacity() <= (long long)fileSize * 1032 + 1024);
        man.Close();
    }
    unlink(path.c_str());
    return 0;
}
