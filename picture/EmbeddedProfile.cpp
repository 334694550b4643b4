#include "EmbeddedProfile.h"

#include "ByteCursor.h"
#include "DecodeJxl.h"

#include <array>
#include <cstring>
#include <memory>

#include <jxl/decode.h>
#include <zlib.h>

namespace {

EProfileFind Keep(const unsigned char* bytes, size_t size, std::vector<unsigned char>& profile)
{
    if (size == 0)
        return EProfileFind::Damaged;
    if (size > kMaxProfileBytes)
        return EProfileFind::TooLarge;
    profile.assign(bytes, bytes + size);
    return EProfileFind::Found;
}

// JPEG: the profile is cut into APP2 segments of "ICC_PROFILE\0", a
// sequence number counted from 1 and the count of segments.
struct SJpegPieces
{
    std::array<const unsigned char*, 256> at{};
    std::array<size_t, 256> size{};
    unsigned count = 0;
    size_t total = 0;

    EProfileFind Add(CByteCursor segment)
    {
        const unsigned sequence = unsigned(segment.U8());
        const unsigned of = unsigned(segment.U8());
        if (!segment.Ok() || sequence == 0 || sequence > of || (count != 0 && of != count) ||
            at[sequence] != nullptr)
            return EProfileFind::Damaged;
        count = of;
        size[sequence] = segment.Left();
        at[sequence] = segment.Take(size[sequence]);
        total += size[sequence];
        return total > kMaxProfileBytes ? EProfileFind::TooLarge : EProfileFind::Found;
    }

    EProfileFind Join(std::vector<unsigned char>& profile) const
    {
        if (count == 0)
            return EProfileFind::None;
        if (total == 0)
            return EProfileFind::Damaged;
        std::vector<unsigned char> joined;
        joined.reserve(total);
        for (unsigned i = 1; i <= count; ++i) {
            if (at[i] == nullptr)
                return EProfileFind::Damaged;
            joined.insert(joined.end(), at[i], at[i] + size[i]);
        }
        profile.swap(joined);
        return EProfileFind::Found;
    }
};

bool IsPng(const unsigned char* bytes, size_t size)
{
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return bytes != nullptr && size >= 8 && memcmp(bytes, kSignature, 8) == 0;
}

// The iCCP chunk's profile, zlib-compressed, inflated no further than the
// largest profile taken.
EProfileFind Inflate(const unsigned char* bytes, size_t size, std::vector<unsigned char>& profile)
{
    z_stream z = {};
    if (inflateInit(&z) != Z_OK)
        return EProfileFind::Damaged;
    std::unique_ptr<z_stream, int (*)(z_stream*)> end(&z, inflateEnd);
    std::vector<unsigned char> out;
    unsigned char piece[16384];
    z.next_in = const_cast<unsigned char*>(bytes);
    z.avail_in = uInt(size);
    for (;;) {
        z.next_out = piece;
        z.avail_out = sizeof(piece);
        const int status = inflate(&z, Z_NO_FLUSH);
        const size_t made = sizeof(piece) - z.avail_out;
        if (out.size() + made > kMaxProfileBytes)
            return EProfileFind::TooLarge;
        out.insert(out.end(), piece, piece + made);
        if (status == Z_STREAM_END)
            break;
        // Input that ends before the stream does, or is not deflate.
        if (status != Z_OK)
            return EProfileFind::Damaged;
    }
    if (out.empty())
        return EProfileFind::Damaged;
    profile.swap(out);
    return EProfileFind::Found;
}

EProfileFind FromIccpChunk(CByteCursor chunk, std::vector<unsigned char>& profile)
{
    // A name of 1 to 79 bytes, its terminating zero, the compression method (0).
    const unsigned char* name = chunk.Here();
    const size_t room = std::min<size_t>(chunk.Left(), 80);
    const void* zero = name != nullptr ? memchr(name, 0, room) : nullptr;
    if (zero == nullptr || zero == name)
        return EProfileFind::Damaged;
    chunk.Skip(size_t(static_cast<const unsigned char*>(zero) - name) + 1);
    if (chunk.U8() != 0 || !chunk.Ok() || chunk.Left() > UINT32_MAX)
        return EProfileFind::Damaged;
    return Inflate(chunk.Here(), chunk.Left(), profile);
}

// TIFF: the profile is tag 34675 of the first directory, the one the
// toolkit decodes; classic TIFF or BigTIFF, either byte order.
EProfileFind FromTiffDirectory(const unsigned char* bytes, size_t size, bool big, bool bigTiff, uint64_t offset,
                               std::vector<unsigned char>& profile)
{
    constexpr uint64_t kIccTag = 34675;
    constexpr uint64_t kByte = 1;
    constexpr uint64_t kUndefined = 7;
    if (offset >= size)
        return EProfileFind::None;
    CByteCursor dir(bytes + offset, size - size_t(offset), big);
    const uint64_t entries = bigTiff ? dir.U64() : dir.U16();
    const size_t inlineBytes = bigTiff ? 8 : 4;
    for (uint64_t i = 0; i < entries && dir.Ok(); ++i) {
        const uint64_t tag = dir.U16();
        const uint64_t type = dir.U16();
        const uint64_t count = bigTiff ? dir.U64() : dir.U32();
        CByteCursor value = dir.Sub(inlineBytes);
        if (!dir.Ok() || tag != kIccTag)
            continue;
        if (type != kByte && type != kUndefined)
            return EProfileFind::Damaged;
        if (count > kMaxProfileBytes)
            return EProfileFind::TooLarge;
        if (count <= inlineBytes)
            return Keep(value.Here(), size_t(count), profile);
        const uint64_t at = bigTiff ? value.U64() : value.U32();
        if (at > size || count > size - at)
            return EProfileFind::Damaged;
        return Keep(bytes + at, size_t(count), profile);
    }
    return dir.Ok() ? EProfileFind::None : EProfileFind::Damaged;
}

// ISO-BMFF: a box's header (size, type, the 64-bit size when the size is 1,
// the rest of the enclosing box when it is 0) and a cursor over its content.
bool NextBox(CByteCursor& parent, uint32_t& type, CByteCursor& content)
{
    if (parent.Left() < 8)
        return false;
    uint64_t size = parent.U32();
    type = uint32_t(parent.U32());
    uint64_t header = 8;
    if (size == 1) {
        size = parent.U64();
        header = 16;
    } else if (size == 0) {
        size = parent.Left() + header;
    }
    if (!parent.Ok() || size < header || size - header > parent.Left())
        return false;
    content = parent.Sub(size_t(size - header));
    return content.Ok();
}

constexpr uint32_t FourCc(const char (&c)[5])
{
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
           uint32_t(uint8_t(c[3]));
}

// The colr property (ICC kind) the ipma box gives the primary item.
EProfileFind FromItemProperties(CByteCursor iprp, uint64_t primary, std::vector<unsigned char>& profile)
{
    std::vector<CByteCursor> properties; // colr ICC payloads by property index; the rest empty
    std::vector<bool> isIcc;
    CByteCursor ipma;
    bool haveIpma = false;
    uint32_t type = 0;
    CByteCursor box;
    while (NextBox(iprp, type, box)) {
        if (type == FourCc("ipco") && properties.empty()) {
            uint32_t propertyType = 0;
            CByteCursor property;
            while (NextBox(box, propertyType, property)) {
                const bool icc = propertyType == FourCc("colr") &&
                                 (property.Match("prof", 4) || property.Match("rICC", 4));
                properties.push_back(property);
                isIcc.push_back(icc);
            }
        } else if (type == FourCc("ipma") && !haveIpma) {
            ipma = box;
            haveIpma = true;
        }
    }
    if (!haveIpma)
        return EProfileFind::None;
    const uint64_t version = ipma.U8();
    const uint64_t flags = ipma.U8() << 16 | ipma.U16();
    const uint64_t entries = ipma.U32();
    for (uint64_t i = 0; i < entries && ipma.Ok(); ++i) {
        const uint64_t item = version < 1 ? ipma.U16() : ipma.U32();
        const uint64_t associations = ipma.U8();
        for (uint64_t a = 0; a < associations && ipma.Ok(); ++a) {
            const uint64_t index = (flags & 1) ? ipma.U16() & 0x7FFF : ipma.U8() & 0x7F;
            if (!ipma.Ok() || item != primary || index == 0 || index > properties.size() || !isIcc[index - 1])
                continue;
            const CByteCursor& icc = properties[size_t(index - 1)];
            return Keep(icc.Here(), icc.Left(), profile);
        }
    }
    return ipma.Ok() ? EProfileFind::None : EProfileFind::Damaged;
}

bool IsSrgb(const JxlColorEncoding& c)
{
    return (c.color_space == JXL_COLOR_SPACE_RGB || c.color_space == JXL_COLOR_SPACE_GRAY) &&
           c.white_point == JXL_WHITE_POINT_D65 && c.transfer_function == JXL_TRANSFER_FUNCTION_SRGB &&
           (c.color_space == JXL_COLOR_SPACE_GRAY || c.primaries == JXL_PRIMARIES_SRGB);
}

} // namespace

EProfileFind FindJpegProfile(const unsigned char* bytes, size_t size, std::vector<unsigned char>& profile)
{
    CByteCursor c(bytes, size);
    if (!c.Match("\xFF\xD8", 2))
        return EProfileFind::None;
    SJpegPieces pieces;
    // The markers up to the first scan; a stream that breaks off or has
    // bytes between markers ends the search with the pieces found so far.
    while (c.Left() >= 2) {
        if (c.U8() != 0xFF)
            break;
        uint64_t marker = c.U8();
        while (marker == 0xFF && c.Ok())
            marker = c.U8();
        if (!c.Ok() || marker == 0xD9 || marker == 0xDA)
            break;
        // Markers without a segment: TEM and the restart markers.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        const uint64_t length = c.U16();
        if (!c.Ok() || length < 2)
            break;
        CByteCursor segment = c.Sub(size_t(length - 2));
        if (!segment.Ok())
            break;
        if (marker == 0xE2 && segment.Match("ICC_PROFILE\0", 12)) {
            const EProfileFind added = pieces.Add(segment);
            if (added != EProfileFind::Found)
                return added;
        }
    }
    return pieces.Join(profile);
}

EProfileFind FindPngProfile(const unsigned char* bytes, size_t size, std::vector<unsigned char>& profile)
{
    if (!IsPng(bytes, size))
        return EProfileFind::None;
    CByteCursor c(bytes + 8, size - 8);
    // The profile comes before the pixels; a chunk that breaks off ends the search.
    while (c.Left() >= 12) {
        const uint64_t length = c.U32();
        const unsigned char* type = c.Take(4);
        CByteCursor data = c.Sub(size_t(length));
        const uint64_t crc = c.U32();
        if (!c.Ok() || length > 0x7FFFFFFF)
            break;
        if (memcmp(type, "IDAT", 4) == 0 || memcmp(type, "IEND", 4) == 0)
            break;
        if (memcmp(type, "iCCP", 4) != 0)
            continue;
        // A chunk whose check sum fails is one the PNG library drops.
        uLong sum = crc32(0, type, 4);
        sum = crc32(sum, data.Here(), uInt(length));
        if (sum != crc)
            return EProfileFind::Damaged;
        return FromIccpChunk(data, profile);
    }
    return EProfileFind::None;
}

EProfileFind FindTiffProfile(const unsigned char* bytes, size_t size, std::vector<unsigned char>& profile)
{
    CByteCursor c(bytes, size);
    bool big;
    if (c.Match("II", 2))
        big = false;
    else if (c.Match("MM", 2))
        big = true;
    else
        return EProfileFind::None;
    c.SetBigEndian(big);
    const uint64_t version = c.U16();
    if (version == 42)
        return FromTiffDirectory(bytes, size, big, false, c.U32(), profile);
    // BigTIFF: the offsets' size (8) and a zero, then the first directory.
    if (version == 43 && c.U16() == 8 && c.U16() == 0 && c.Ok())
        return FromTiffDirectory(bytes, size, big, true, c.U64(), profile);
    return EProfileFind::None;
}

EProfileFind FindWebpProfile(const unsigned char* bytes, size_t size, std::vector<unsigned char>& profile)
{
    CByteCursor file(bytes, size, false);
    if (!file.Match("RIFF", 4))
        return EProfileFind::None;
    const uint64_t riffSize = file.U32();
    if (!file.Match("WEBP", 4))
        return EProfileFind::None;
    // The RIFF size counts "WEBP" and the chunks; a file cut short keeps what it has.
    CByteCursor chunks = file.Sub(std::min<size_t>(file.Left(), size_t(riffSize) - std::min<uint64_t>(riffSize, 4)));
    // Only the extended format (VP8X first) carries a profile.
    bool extended = false;
    while (chunks.Left() >= 8) {
        const unsigned char* type = chunks.Take(4);
        const uint64_t length = chunks.U32();
        CByteCursor data = chunks.Sub(size_t(length));
        if (!chunks.Ok())
            break;
        if (length % 2 == 1)
            chunks.Skip(1);
        if (!extended) {
            if (memcmp(type, "VP8X", 4) != 0)
                return EProfileFind::None;
            extended = true;
            continue;
        }
        if (memcmp(type, "ICCP", 4) == 0)
            return Keep(data.Here(), data.Left(), profile);
    }
    return EProfileFind::None;
}

EProfileFind FindIsoBmffProfile(const unsigned char* bytes, size_t size, std::vector<unsigned char>& profile)
{
    CByteCursor file(bytes, size);
    uint32_t type = 0;
    CByteCursor box;
    if (!NextBox(file, type, box) || type != FourCc("ftyp"))
        return EProfileFind::None;
    while (NextBox(file, type, box)) {
        if (type != FourCc("meta"))
            continue;
        // A full box: version and flags come first.
        box.Skip(4);
        uint64_t primary = 0;
        bool havePrimary = false;
        CByteCursor iprp;
        bool haveIprp = false;
        CByteCursor child;
        while (NextBox(box, type, child)) {
            if (type == FourCc("pitm") && !havePrimary) {
                const uint64_t version = child.U8();
                child.Skip(3);
                primary = version == 0 ? child.U16() : child.U32();
                havePrimary = child.Ok();
            } else if (type == FourCc("iprp") && !haveIprp) {
                iprp = child;
                haveIprp = true;
            }
        }
        if (!havePrimary || !haveIprp)
            return EProfileFind::None;
        return FromItemProperties(iprp, primary, profile);
    }
    return EProfileFind::None;
}

EProfileFind FindJxlProfile(const unsigned char* bytes, size_t size, std::vector<unsigned char>& profile)
{
    // The profile is entropy-coded in the code stream's header: the codec
    // reads it, stopping before the pixels. It gives the profile of the
    // pixels it decodes, which for a lossy picture may be another than the
    // one the file was made from.
    if (!IsJxl(bytes, size))
        return EProfileFind::None;
    std::unique_ptr<JxlDecoder, void (*)(JxlDecoder*)> decoder(JxlDecoderCreate(nullptr), JxlDecoderDestroy);
    if (!decoder || JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_COLOR_ENCODING) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(decoder.get(), bytes, size) != JXL_DEC_SUCCESS)
        return EProfileFind::Damaged;
    // The input is left open: on a file that ends early the codec asks for
    // more instead of printing its complaint.
    if (JxlDecoderProcessInput(decoder.get()) != JXL_DEC_COLOR_ENCODING)
        return EProfileFind::Damaged;
    JxlColorEncoding encoding;
    if (JxlDecoderGetColorAsEncodedProfile(decoder.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &encoding) ==
            JXL_DEC_SUCCESS &&
        IsSrgb(encoding))
        return EProfileFind::None;
    size_t length = 0;
    if (JxlDecoderGetICCProfileSize(decoder.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &length) !=
        JXL_DEC_SUCCESS)
        return EProfileFind::Damaged;
    if (length > kMaxProfileBytes)
        return EProfileFind::TooLarge;
    if (length == 0)
        return EProfileFind::Damaged;
    std::vector<unsigned char> icc(length);
    if (JxlDecoderGetColorAsICCProfile(decoder.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA, icc.data(), length) !=
        JXL_DEC_SUCCESS)
        return EProfileFind::Damaged;
    profile.swap(icc);
    return EProfileFind::Found;
}

EProfileFind FindEmbeddedProfile(const unsigned char* bytes, size_t size, std::vector<unsigned char>& profile)
{
    profile.clear();
    for (auto find : {FindJpegProfile, FindPngProfile, FindTiffProfile, FindWebpProfile, FindIsoBmffProfile,
                      FindJxlProfile}) {
        const EProfileFind found = find(bytes, size, profile);
        if (found != EProfileFind::None) {
            if (found != EProfileFind::Found)
                profile.clear();
            return found;
        }
    }
    return EProfileFind::None;
}
