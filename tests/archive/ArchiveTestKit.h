#pragma once
// Helpers for the libarchive reader tests: RAR4 and RAR5 files built from the
// published header layout, reading every entry through a reader, and a tar
// header writer for names and sizes no tool would write.

#include <string>
#include <utility>
#include <vector>

#include <zlib.h>

#include "KivDef.h"
#include "KivIO.h"
#include "ZipTestKit.h"

namespace archivetest {

using Files = std::vector<std::pair<std::string, std::string>>;

inline unsigned Crc32(const std::string& s)
{
    return static_cast<unsigned>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// RAR 4: marker block, archive header, one stored file header per file
// followed by its data, end block. Each header's CRC is the low 16 bits of
// the CRC-32 of the header from its type byte on.
inline std::string Rar4(const Files& files)
{
    auto block = [](const std::string& body) {
        ziptest::Bytes b;
        b.U16(Crc32(body) & 0xFFFF).Str(body);
        return b.s;
    };
    std::string out = std::string("Rar!\x1a\x07\x00", 7);
    ziptest::Bytes main;
    main.U8(0x73).U16(0).U16(13).U16(0).U32(0);
    out += block(main.s);
    for (const auto& f : files) {
        ziptest::Bytes h;
        h.U8(0x74).U16(0x8000).U16(static_cast<unsigned>(32 + f.first.size()));
        h.U32(static_cast<unsigned>(f.second.size())).U32(static_cast<unsigned>(f.second.size()));
        h.U8(0).U32(Crc32(f.second)).U32(0x5A8E3100).U8(20).U8(0x30);
        h.U16(static_cast<unsigned>(f.first.size())).U32(0x20).Str(f.first);
        out += block(h.s) + f.second;
    }
    ziptest::Bytes end;
    end.U8(0x7B).U16(0x4000).U16(7);
    return out + block(end.s);
}

inline std::string Vint(unsigned long long v)
{
    std::string out;
    do {
        unsigned char c = v & 0x7F;
        v >>= 7;
        out.push_back(static_cast<char>(v ? c | 0x80 : c));
    } while (v);
    return out;
}

// RAR 5: signature, main header, one stored file header per file (with the
// data CRC-32) followed by its data, end of archive. Each header starts with
// the CRC-32 of its size field and body.
inline std::string Rar5(const Files& files)
{
    auto header = [](const std::string& body) {
        const std::string sized = Vint(body.size()) + body;
        ziptest::Bytes b;
        b.U32(Crc32(sized)).Str(sized);
        return b.s;
    };
    std::string out = std::string("Rar!\x1a\x07\x01\x00", 8);
    out += header(Vint(1) + Vint(0) + Vint(0));
    for (const auto& f : files) {
        ziptest::Bytes crc;
        crc.U32(Crc32(f.second));
        const std::string body = Vint(2) + Vint(2) + Vint(f.second.size()) + Vint(0x4) + Vint(f.second.size()) +
                                 Vint(0x20) + crc.s + Vint(0) + Vint(0) + Vint(f.first.size()) + f.first;
        out += header(body) + f.second;
    }
    return out + header(Vint(5) + Vint(0) + Vint(0));
}

// One ustar header claiming `size` bytes for `name` (type '0' file, '2'
// symbolic link to `link`, '5' folder), with its checksum.
inline std::string TarHeader(const std::string& name, unsigned long long size, char type = '0',
                             const std::string& link = "")
{
    std::string h(512, '\0');
    h.replace(0, name.size(), name);
    auto octal = [&](size_t at, size_t width, unsigned long long v) {
        char text[32];
        std::snprintf(text, sizeof text, "%0*llo", static_cast<int>(width - 1), v);
        h.replace(at, width - 1, text);
    };
    octal(100, 8, 0644);
    octal(108, 8, 0);
    octal(116, 8, 0);
    octal(124, 12, size);
    octal(136, 12, 1700000000);
    h[156] = type;
    h.replace(157, link.size(), link);
    h.replace(257, 6, std::string("ustar\0", 6));
    h.replace(263, 2, "00");
    h.replace(148, 8, "        ");
    unsigned sum = 0;
    for (unsigned char c : h)
        sum += c;
    char text[8];
    std::snprintf(text, sizeof text, "%06o", sum);
    h.replace(148, 7, std::string(text, 6) + '\0');
    return h;
}

inline std::string TarEntry(const std::string& name, const std::string& data, char type = '0',
                            const std::string& link = "")
{
    std::string out = TarHeader(name, data.size(), type, link) + data;
    out.resize((out.size() + 511) / 512 * 512, '\0');
    return out;
}

inline std::string TarEnd()
{
    return std::string(1024, '\0');
}

// Entry `index` extracted into memory: its bytes, or nullopt with *error.
inline std::optional<std::string> ExtractAt(IKivExtractor& reader, int index, int* error = nullptr)
{
    reader.SetCurrentFile(index);
    CKivMemIO mem;
    const int ok = reader.ExtractCurrentFileTo(&mem);
    if (error)
        *error = reader.GetLastErr();
    if (!ok)
        return std::nullopt;
    return std::string(mem.GetMemBuf(), static_cast<size_t>(mem.GetSize()));
}

inline std::string Slashes(std::string name)
{
    for (char& c : name)
        if (c == '\\')
            c = '/';
    return name;
}

} // namespace archivetest
