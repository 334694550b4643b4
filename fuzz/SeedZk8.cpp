// Writes the ZK8 seed books of the fuzz corpora with the project's own
// writer: every scrambling method (256 with the key the fuzz targets use),
// book texts, names beyond ASCII, an empty entry, an empty book.
//
//   fuzz_seed_zk8 OUT_DIR FILE...
//
// The files become the entries (names 000.ext, 001.ext, ... keep their
// extension). Exit status 1 when a book cannot be written.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BondZK8Writer.h"
#include "FuzzSupport.h"

namespace {

GUID MakeGuid(unsigned char seed)
{
    GUID g;
    unsigned char bytes[16];
    for (int i = 0; i < 16; ++i)
        bytes[i] = (unsigned char)(seed + i * 17);
    std::memcpy(&g, bytes, sizeof g);
    return g;
}

std::wstring EntryName(size_t index, const std::string& path)
{
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    std::string ext = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(dot) : "";
    char number[16];
    std::snprintf(number, sizeof number, "%03zu", index);
    const std::string name = number + ext;
    return std::wstring(name.begin(), name.end());
}

struct SBook
{
    const char* file;
    BOND_ENCR_METHOD method;
    bool texts;
    bool extras;        // a name beyond ASCII and an empty entry
    size_t maxEntries;  // of the given files
    unsigned char uuidSeed;
};

bool Write(const std::string& dir, const SBook& plan, const std::vector<std::string>& files)
{
    CBondZK8Writer writer;
    writer.SetGuid(MakeGuid(1));
    GUID uuid = MakeGuid(plan.uuidSeed);
    // Byte 8 of 0 makes method 1 use its fallback key.
    if (plan.uuidSeed == 0)
        reinterpret_cast<unsigned char*>(&uuid)[8] = 0;
    writer.SetUuid(uuid);
    writer.SetBookTime(133000000000000000ull);
    if (!writer.SetMethod(plan.method, &fuzz::UserKey()))
        return false;
    if (plan.texts) {
        SBondFileInfo& info = writer.BookInfo();
        SBondFileInfo::SetText(info.title, L"Seed book");
        SBondFileInfo::SetText(info.writer, L"\uD55C\uAE00 writer");
        SBondFileInfo::SetText(info.comment, L"made for the fuzz corpus");
        SBondFileInfo::SetText(info.owner, L"owner");
        info.dire = 1;
    }
    for (size_t i = 0; i < files.size() && i < plan.maxEntries; ++i)
        if (!writer.AddFile(EntryName(i, files[i]).c_str(), files[i].c_str(), 130000000000000000ull + i))
            return false;
    static const char kText[] = "a text entry";
    if (plan.extras) {
        if (!writer.AddMemory(L"\uD3F4\uB354/\uADF8\uB9BC.txt", kText, sizeof kText - 1, 130000000000000000ull) ||
            !writer.AddMemory(L"empty.bin", kText, 0, 130000000000000000ull))
            return false;
    }
    const std::string target = dir + "/" + plan.file;
    if (!writer.Write(target.c_str())) {
        std::fprintf(stderr, "fuzz_seed_zk8: %s: %s\n", target.c_str(), writer.GetErrorText());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: fuzz_seed_zk8 OUT_DIR FILE...\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::vector<std::string> files(argv + 2, argv + argc);
    const SBook books[] = {
        {"method0.zk8", BOND_ENCR_NONE, true, true, 3, 40},
        {"method1.zk8", BOND_ENCR_UUID_XOR, false, true, 3, 40},
        {"method1-fallback.zk8", BOND_ENCR_UUID_XOR, false, false, 1, 0},
        {"method2.zk8", BOND_ENCR_COUNTER_XOR, true, false, 3, 40},
        {"method256.zk8", BOND_ENCR_USER_KEY, false, true, 2, 40},
        {"one.zk8", BOND_ENCR_NONE, false, false, 1, 40},
        {"empty.zk8", BOND_ENCR_COUNTER_XOR, true, false, 0, 40},
    };
    for (const SBook& book : books)
        if (!Write(dir, book, files))
            return 1;
    return 0;
}
