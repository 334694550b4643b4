/*
 * Builds benchmark inputs from seeded pseudo-random numbers and reads memory figures from /proc.
 * Next() drives the text, noise, pictures, encryption headers and user key, so the number and
 * order of draws decide the bytes produced. WriteZip assembles an archive from little-endian
 * strings, passing entries through RawDeflate and ZipCrypto as asked, while WriteBook hands its
 * items to the Bond writer. The scratch folder appears on the first request for it and is shared
 * by later callers, among them EncodeWithTool.
 */
#include "BenchSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include <unistd.h>

#include <wx/image.h>
#include <wx/mstream.h>
#include <zlib.h>

#include "BondEncr.h"
#include "BondZK8Writer.h"

namespace bench
{
namespace
{

struct Scratch
{
    // Stays empty when the folder could not be made, and the destructor then removes nothing.
    std::string dir;
    Scratch()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zk8bench.XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so it needs the string's own writable
        // buffer.
        if (mkdtemp(&pattern[0]))
            dir = pattern;
    }
    ~Scratch()
    {
        if (!dir.empty()) {
            // The overload with an error code reports failure through it, so a file that cannot be
            // deleted does not throw out of the destructor.
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    }
};

// A linear congruential step modulo 2^32, relying on unsigned wrap-around. The low bits of such a
// generator repeat quickly, so the lowest eight are dropped and the caller gets 24 bits. The state
// lives in the caller's seed.
unsigned Next(unsigned& seed)
{
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

// Low byte first, as ZIP stores its numbers: 20 becomes the bytes 0x14 0x00. Higher bits of the
// argument are cut off.
std::string Le16(unsigned v)
{
    return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)};
}

std::string Le32(unsigned v)
{
    return Le16(v & 0xFFFF) + Le16(v >> 16);
}

std::string Le64(unsigned long long v)
{
    return Le32(unsigned(v)) + Le32(unsigned(v >> 32));
}

std::string RawDeflate(const std::string& plain)
{
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    // Negative window bits ask zlib for a bare deflate stream without its header and checksum; a
    // ZIP entry keeps its CRC in its own headers.
    deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // Sized from deflateBound so that the single Z_FINISH call below has room for the whole
    // stream; total_out then gives the real length.
    std::string out(deflateBound(&zs, uLong(plain.size())) + 16, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    zs.avail_in = uInt(plain.size());
    zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// The traditional ZIP encryption, written from the published description.
class ZipCrypto
{
public:
    // The password is fed through the same key update as the data. The keys keep changing
    // afterwards, so every entry needs a new object.
    explicit ZipCrypto(const std::string& password)
    {
        for (unsigned char c : password)
            Update(c);
    }
    std::string Encrypt(const std::string& plain)
    {
        std::string out(plain.size(), '\0');
        for (size_t i = 0; i < plain.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(plain[i]);
            out[i] = char(c ^ KeyByte());
            // The keys advance with the plain byte, and only after KeyByte() has been used. A
            // reader recovers the plain byte first and then makes the same update; feeding the
            // encrypted byte would put the two out of step.
            Update(c);
        }
        return out;
    }

private:
    unsigned char KeyByte() const
    {
        const unsigned t = (keys[2] | 2) & 0xFFFF;
        return static_cast<unsigned char>((t * (t ^ 1)) >> 8);
    }
    // One table step of CRC-32, without the inversion that crc32() applies before and after.
    static unsigned Crc(unsigned crc, unsigned char c)
    {
        return unsigned(get_crc_table()[(crc ^ c) & 0xFF]) ^ (crc >> 8);
    }
    void Update(unsigned char c)
    {
        keys[0] = Crc(keys[0], c);
        keys[1] = (keys[1] + (keys[0] & 0xFF)) * 134775813u + 1;
        keys[2] = Crc(keys[2], static_cast<unsigned char>(keys[1] >> 24));
    }
    unsigned keys[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

// Finds one "Name:   number kB" line and returns bytes: "VmRSS:  1234 kB" gives 1234 * 1024 =
// 1263616. A pid of 0 means this process. The result is 0 when the file cannot be opened or has no
// such line.
long long StatusField(const char* field, int pid = 0)
{
    const std::string path = pid > 0 ? "/proc/" + std::to_string(pid) + "/status" : std::string("/proc/self/status");
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return 0;
    char line[256];
    long long kib = 0;
    const size_t len = std::strlen(field);
    while (std::fgets(line, sizeof line, f)) {
        // The colon test stops a field name from matching a longer one that begins the same way.
        if (std::strncmp(line, field, len) == 0 && line[len] == ':') {
            kib = std::atoll(line + len + 1);
            break;
        }
    }
    std::fclose(f);
    return kib * 1024;
}

} // namespace

// The function-local static creates the folder on the first call and removes it during normal
// program exit.
const std::string& ScratchDir()
{
    static Scratch scratch;
    return scratch.dir;
}

std::string ScratchPath(const std::string& name)
{
    return ScratchDir() + "/" + name;
}

std::string TextLike(size_t size, unsigned seed)
{
    static const char* const kWords[] = {
        "the",   "of",     "and",   "page",   "viewer", "archive", "a",     "to",     "in",     "is",
        "that",  "picture", "for",  "it",     "with",   "as",      "was",   "on",     "entry",  "book",
        "scroll", "window", "chunk", "stream", "bytes",  "reader",  "fit",   "size",   "colour", "light",
        "paper", "ink",    "river", "mountain", "quiet", "morning", "story", "chapter", "night", "letter",
    };
    const unsigned count = sizeof kWords / sizeof kWords[0];
    std::string text;
    text.reserve(size + 16);
    while (text.size() < size) {
        // Short words far more often than long ones, as in prose.
        const unsigned r = Next(seed);
        // The product of two draws leans towards the front of the list, where the short words are.
        // With 40 words, draws of 20 and 10 give 20 * 10 / 40 = 5, "archive"; the largest result
        // is 39 * 39 / 40 = 38, so the index stays in range.
        const unsigned pick = (r % count) * ((r >> 12) % count) / count;
        text += kWords[pick];
        const unsigned p = Next(seed) % 20;
        text += p == 0 ? ". " : p == 1 ? ", " : p == 2 ? "\n" : " ";
    }
    // The loop stops at or past the size, so the last word may be cut to make the length exact.
    text.resize(size);
    return text;
}

std::string Noise(size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char(Next(seed) & 0xFF);
    return bytes;
}

// Width and height must be positive, as both serve as divisors. The discs are drawn first and one
// grain value follows per pixel, so changing any draw changes everything after it.
std::vector<unsigned char> PhotoLikeRgb(int width, int height, unsigned seed)
{
    struct Disc
    {
        int x, y, r;
        int colour[3];
    };
    Disc discs[8];
    for (Disc& d : discs) {
        d.x = int(Next(seed) % unsigned(width));
        d.y = int(Next(seed) % unsigned(height));
        d.r = width / 16 + int(Next(seed) % unsigned(width / 5 + 1));
        for (int& c : d.colour)
            c = int(Next(seed) % 256u);
    }
    std::vector<unsigned char> rgb(size_t(width) * size_t(height) * 3);
    unsigned char* out = rgb.data();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The base gradients: red rises to the right from 50 towards 190, green rises
            // downwards from 30 towards 190, and blue falls along the diagonal from 170 towards
            // 50.
            int c[3] = {50 + 140 * x / width, 30 + 160 * y / height, 170 - 120 * (x + y) / (width + height)};
            for (const Disc& d : discs) {
                const long long dx = x - d.x;
                const long long dy = y - d.y;
                const long long r2 = (long long)d.r * d.r;
                const long long dist2 = dx * dx + dy * dy;
                if (dist2 < r2) {
                    // Blend weight out of 256, falling from the centre to the rim: 256 at the
                    // centre, 192 at half the radius, and near 0 at the edge, which gives the disc
                    // a soft outline. Later discs blend over earlier ones.
                    const int inside = int(256 * (r2 - dist2) / r2);
                    for (int k = 0; k < 3; ++k)
                        c[k] += (d.colour[k] - c[k]) * inside / 256;
                }
            }
            // One value from -3 to 3 is added to all three channels, so the grain changes
            // brightness rather than hue.
            const int grain = int(Next(seed) % 7u) - 3;
            for (int k = 0; k < 3; ++k) {
                const int v = c[k] + grain;
                *out++ = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    }
    return rgb;
}

std::string EncodeJpeg(const std::vector<unsigned char>& rgb, int width, int height, int quality)
{
    // The last argument marks the pixels as borrowed: wxImage neither copies nor frees them, so
    // rgb has to outlive the image. Saving needs wxImage's JPEG handler to be registered.
    wxImage image(width, height, const_cast<unsigned char*>(rgb.data()), true);
    image.SetOption(wxIMAGE_OPTION_QUALITY, quality);
    wxMemoryOutputStream stream;
    if (!image.SaveFile(stream, wxBITMAP_TYPE_JPEG))
        return std::string();
    std::string bytes(stream.GetSize(), '\0');
    stream.CopyTo(&bytes[0], bytes.size());
    return bytes;
}

// Sizes and offsets go into 32-bit fields, so the entries and the whole archive must stay below 4
// GiB. Central directory records are collected in memory during the loop and written after the
// last entry.
bool WriteZip(const std::string& path, const std::vector<ZipItem>& items, const std::string& prefix)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    // A fixed 12:30:00 on 15 June 2020 in DOS bit fields, so the archive bytes do not depend on
    // the clock.
    const unsigned dosTime = (12u << 11) | (30u << 5);
    const unsigned dosDate = ((2020u - 1980u) << 9) | (6u << 5) | 15u;
    std::string directory;
    unsigned long long offset = prefix.size();
    out.write(prefix.data(), std::streamsize(prefix.size()));
    unsigned seed = 99;
    for (const ZipItem& item : items) {
        // The CRC covers the content before compression and encryption.
        const unsigned crc = unsigned(crc32(0, reinterpret_cast<const Bytef*>(item.content.data()),
                                            uInt(item.content.size())));
        std::string data = item.deflate ? RawDeflate(item.content) : item.content;
        const unsigned flag = item.password.empty() ? 0u : 1u;
        if (flag) {
            std::string header(12, '\0');
            for (int i = 0; i < 11; ++i)
                header[size_t(i)] = char(Next(seed) & 0xFF);
            // The twelfth header byte is the top byte of the CRC; a reader decrypts it to notice a
            // wrong password.
            header[11] = char(crc >> 24);
            ZipCrypto crypto(item.password);
            // Header and data go through one Encrypt call because the key state must run on from
            // one to the other. The header counts as compressed size: 100 stored bytes give 112
            // compressed and 100 uncompressed.
            data = crypto.Encrypt(header + data);
        }
        const unsigned method = item.deflate ? 8u : 0u;
        // The local and the central header hold these fields in the same order, so one string
        // serves both.
        std::string common = Le16(20) + Le16(flag) + Le16(method) + Le16(dosTime) + Le16(dosDate) + Le32(crc) +
                             Le32(unsigned(data.size())) + Le32(unsigned(item.content.size())) +
                             Le16(unsigned(item.name.size())) + Le16(0);
        const std::string local = Le32(0x04034b50) + common + item.name;
        out.write(local.data(), std::streamsize(local.size()));
        out.write(data.data(), std::streamsize(data.size()));
        directory += Le32(0x02014b50) + Le16(20) + common + Le16(0) + Le16(0) + Le16(0) + Le32(0x20) +
                     Le32(unsigned(offset)) + item.name;
        // Must come after the directory record above, which needs the offset where this entry
        // starts.
        offset += local.size() + data.size();
    }
    const unsigned long long dirOffset = offset;
    out.write(directory.data(), std::streamsize(directory.size()));
    const unsigned long long count = items.size();
    if (count > 0xFFFF) {
        const unsigned long long end64 = dirOffset + directory.size();
        // 44 is the size of this record without its signature and the size field itself: 2 + 2 + 4
        // + 4 + 4 * 8.
        const std::string record = Le32(0x06064b50) + Le64(44) + Le16(45) + Le16(45) + Le32(0) + Le32(0) +
                                   Le64(count) + Le64(count) + Le64(directory.size()) + Le64(dirOffset);
        const std::string locator = Le32(0x07064b50) + Le32(0) + Le64(end64) + Le32(1);
        out.write(record.data(), std::streamsize(record.size()));
        out.write(locator.data(), std::streamsize(locator.size()));
    }
    // With 70000 entries the field holds 0xFFFF, which sends readers to the ZIP64 record for the
    // real count.
    const unsigned shortCount = count > 0xFFFF ? 0xFFFFu : unsigned(count);
    const std::string end = Le32(0x06054b50) + Le16(0) + Le16(0) + Le16(shortCount) + Le16(shortCount) +
                            Le32(unsigned(directory.size())) + Le32(unsigned(dirOffset)) + Le16(0);
    out.write(end.data(), std::streamsize(end.size()));
    return bool(out);
}

// Returned as a plain pointer so that the header needs no Bond types; WriteBook casts it back.
const void* UserKey()
{
    static SBondEncrUserKey key = [] {
        SBondEncrUserKey k;
        unsigned seed = 4242;
        for (unsigned char& b : k.key)
            b = static_cast<unsigned char>(Next(seed) & 0xFF);
        // Has to follow the loop, since the checksum is taken from the finished key bytes.
        k.CalcCRC32();
        return k;
    }();
    return &key;
}

bool WriteBook(const std::string& path, const std::vector<BookItem>& items, int method)
{
    CBondZK8Writer writer;
    for (const BookItem& item : items)
        if (!writer.AddMemory(item.name.c_str(), item.content.data(), unsigned(item.content.size()),
                              116444736000000000ull))
            return false;
    GUID id;
    // A constant id and constant times keep these fields the same from run to run.
    std::memset(&id, 0x5A, sizeof id);
    writer.SetGuid(id);
    writer.SetUuid(id);
    writer.SetBookTime(116444736000000000ull);
    if (!writer.SetMethod(BOND_ENCR_METHOD(method), static_cast<const SBondEncrUserKey*>(UserKey())))
        return false;
    return writer.Write(path.c_str()) != 0;
}

long long ResidentBytes()
{
    return StatusField("VmRSS");
}

long long PeakResidentBytes()
{
    return StatusField("VmHWM");
}

long long ResidentBytesOf(int pid)
{
    return StatusField("VmRSS", pid);
}

long long PeakResidentBytesOf(int pid)
{
    return StatusField("VmHWM", pid);
}

void ResetPeakResident()
{
    // Writing 5 resets the peak the kernel keeps for the process.
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    // If the file cannot be opened nothing is reset, and PeakResidentBytes() goes on reporting the
    // earlier peak.
    if (f) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

std::string EncodeWithTool(const std::vector<unsigned char>& rgb, int width, int height, const std::string& command)
{
    const std::string in = ScratchPath("tool-source.ppm");
    const std::string out = ScratchPath("tool-picture");
    {
        // The inner block closes the PPM before the tool starts, so its buffered bytes have
        // reached the file by then.
        std::ofstream ppm(in, std::ios::binary);
        ppm << "P6\n" << width << " " << height << "\n255\n";
        ppm.write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
        if (!ppm)
            return std::string();
    }
    std::string line = command;
    // Each placeholder is replaced wherever it occurs, with the path in single quotes, so the
    // command should not quote it again. The search restarts from the beginning, which relies on
    // the paths not containing a placeholder themselves.
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{in}", in}, {"{out}", out}})
        for (size_t at = line.find(key); at != std::string::npos; at = line.find(key))
            line.replace(at, key.size(), "'" + value + "'");
    std::string bytes;
    // The parentheses make the redirection cover the whole command, even a pipeline or several
    // steps. A non-zero exit status leaves the result empty.
    if (std::system(("(" + line + ") >/dev/null 2>&1").c_str()) == 0) {
        std::ifstream picture(out, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(picture), std::istreambuf_iterator<char>());
    }
    std::remove(in.c_str());
    // The file names are the same on every call, so a leftover picture could otherwise be taken
    // for the output of a later command.
    std::remove(out.c_str());
    return bytes;
}

} // namespace bench
