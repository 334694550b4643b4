// Every extension in the library's table of picture kinds names pictures the
// decoders read: a small picture of each kind, made at test time by a real
// encoder (or, for the kinds none here writes, built byte by byte), decodes.
#include "CodecFixtures.h"
#include "ImageDecode.h"
#include "JxrTestEncoder.h"
#include "KivPictureKinds.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// One size for all fixtures. Width and height differ so that swapping them shows, and a width of 9
// forces row padding in the ILBM. The TGA header stores each in a single byte, so they must stay
// below 256.
constexpr int kWidth = 9;
constexpr int kHeight = 7;

void Put16Be(Bytes& out, unsigned v)
{
    out.push_back(static_cast<unsigned char>(v >> 8));
    out.push_back(static_cast<unsigned char>(v));
}

// The shifts run 24, 16, 8, 0 for big-endian and 0, 8, 16, 24 for little-endian: 36 becomes 0 0 0
// 36 or 36 0 0 0.
void Put32(Bytes& out, uint32_t v, bool bigEndian)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(v >> (bigEndian ? 24 - 8 * i : 8 * i)));
}

// Writes one IFF or RIFF chunk: a four-character id, the size, the body. An odd body gets a zero
// byte to keep the next chunk on an even offset, and the size does not count that byte. The size
// precedes the body, so nested chunks have to be built from the inside out.
void PutChunk(Bytes& out, const char* id, const Bytes& body, bool bigEndian)
{
    out.insert(out.end(), id, id + 4);
    Put32(out, uint32_t(body.size()), bigEndian);
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2 != 0)
        out.push_back(0);
}

// An uncompressed one-plane ILBM: two colours in stripes.
Bytes Ilbm()
{
    Bytes header;
    for (unsigned v : {unsigned(kWidth), unsigned(kHeight), 0u, 0u})
        Put16Be(header, v);
    header.insert(header.end(), {1, 0, 0, 0}); // planes, masking, compression, pad
    Put16Be(header, 0);                        // transparent colour
    header.insert(header.end(), {1, 1});       // aspect
    Put16Be(header, kWidth);
    Put16Be(header, kHeight);
    const Bytes palette = {0, 0, 0, 250, 200, 10};
    Bytes body;
    // ILBM rows are padded to 16-bit words: (9 + 15) / 16 = 1 word, so 2 bytes hold the 9 pixels.
    const int rowBytes = (kWidth + 15) / 16 * 2;
    for (int y = 0; y < kHeight; ++y)
        for (int i = 0; i < rowBytes; ++i)
            body.push_back(y % 2 ? 0xAA : 0x55);
    // The form type is part of the FORM body, so it goes in before the chunks and is counted in
    // the outer size.
    Bytes form = {'I', 'L', 'B', 'M'};
    PutChunk(form, "BMHD", header, true);
    PutChunk(form, "CMAP", palette, true);
    PutChunk(form, "BODY", body, true);
    Bytes file;
    PutChunk(file, "FORM", form, true);
    return file;
}

// A cursor is an icon file of type 2 whose directory entries hold the hot
// spot where an icon keeps its plane and bit counts.
Bytes CursorOf(Bytes icon)
{
    // 22 bytes are the 6-byte file header and one 16-byte directory entry, which the writes below
    // need. An empty result from a failed command passes through as empty.
    if (icon.size() < 22)
        return {};
    icon[2] = 2;
    // The hot spot of the first entry, at x = 3 and y = 2, both little-endian and inside the 9x7
    // picture.
    icon[6 + 4] = 3;
    icon[6 + 5] = 0;
    icon[6 + 6] = 2;
    icon[6 + 7] = 0;
    return icon;
}

// An animated cursor of one frame.
Bytes AnimatedCursor(const Bytes& cursor)
{
    Bytes header;
    // Nine 32-bit fields, the first of which is the header's own size, 9 x 4 = 36. The next two
    // state one frame and one step.
    for (uint32_t v : {36u, 1u, 1u, 0u, 0u, 0u, 0u, 10u, 1u})
        Put32(header, v, false);
    // The list type comes first in the LIST body, just as ACON does in the RIFF body below.
    Bytes frames = {'f', 'r', 'a', 'm'};
    PutChunk(frames, "icon", cursor, false);
    Bytes body = {'A', 'C', 'O', 'N'};
    PutChunk(body, "anih", header, false);
    PutChunk(body, "LIST", frames, false);
    Bytes riff;
    PutChunk(riff, "RIFF", body, false);
    return riff;
}

// How to make the fixture for one kind. Rows without a tool must be handled in MakeFixture before
// it looks at tool or command.
struct SMaker
{
    EPictureKind kind;
    const char* tool;    // null: built here
    const char* command; // {pam}, {png} the source, {file} the picture
};

// Every kind in the library's extension table needs a row here, or the first test fails. Cur and
// Ani start as an ICO file that MakeFixture then repacks. {file} has no extension, so convert gets
// the format as a prefix; the commands that write to a name with an extension move the result back
// to {file}, where it is read.
const SMaker kMakers[] = {
    {EPictureKind::Jpeg, "convert", "convert {png} JPEG:{file}"},
    {EPictureKind::Png, "convert", "convert {png} PNG:{file}"},
    {EPictureKind::Gif, "convert", "convert {png} GIF:{file}"},
    {EPictureKind::Bmp, "convert", "convert {png} BMP3:{file}"},
    {EPictureKind::Tiff, "convert", "convert {png} TIFF:{file}"},
    {EPictureKind::Pnm, "convert", "convert {png} PPM:{file}"},
    {EPictureKind::Pcx, "convert", "convert {png} PCX:{file}"},
    {EPictureKind::Tga, "convert", "convert {png} -orient TopLeft TGA:{file}"},
    {EPictureKind::Iff, nullptr, nullptr},
    {EPictureKind::Xpm, "convert", "convert {png} XPM:{file}"},
    {EPictureKind::Ico, "convert", "convert {png} ICO:{file}"},
    {EPictureKind::Cur, "convert", "convert {png} ICO:{file}"},
    {EPictureKind::Ani, "convert", "convert {png} ICO:{file}"},
    {EPictureKind::JpegXR, nullptr, nullptr},
    {EPictureKind::Webp, "cwebp", "cwebp -quiet {png} -o {file}"},
    {EPictureKind::Avif, "avifenc", "avifenc -j 1 -s 10 {png} {file}.avif && mv {file}.avif {file}"},
    {EPictureKind::JpegXL, "cjxl", "cjxl {pam} {file}"},
    {EPictureKind::Heif, "heif-enc", "heif-enc {png} -o {file}.heic && mv {file}.heic {file}"},
    {EPictureKind::Jpeg2000, "opj_compress", "opj_compress -n 2 -i {pam} -o {file}.jp2 && mv {file}.jp2 {file}"},
};

// The quotes keep a path with spaces together as one shell argument.
std::string Quoted(const std::string& path)
{
    return "'" + path + "'";
}

// The picture of `kind`; empty when it could not be made, with the tool
// that is missing, if one is.
Bytes MakeFixture(const SMaker& maker, std::string& missing)
{
    // The kinds built here return before HasTool, because their tool and command are null.
    if (maker.kind == EPictureKind::Iff)
        return Ilbm();
    const codecfix::Source source = codecfix::MakeSource(kWidth, kHeight, 3, 255);
    if (maker.kind == EPictureKind::JpegXR) {
        std::vector<unsigned char> pixels(source.samples.begin(), source.samples.end());
        return EncodeJxr(JxrPixels::Rgb24, kWidth, kHeight, pixels, 1);
    }
    if (!codecfix::HasTool(maker.tool)) {
        missing = maker.tool;
        return {};
    }
    const std::string pam = codecfix::Scratch("kinds_source.pam");
    const std::string png = codecfix::Scratch("kinds_source.png");
    const std::string file = codecfix::Scratch("kinds_picture");
    if (!codecfix::WriteSource(source, pam, png))
        return {};
    std::string command = maker.command;
    // Replaces every occurrence of each placeholder; the AVIF command has {file} three times.
    // {file}.avif becomes a quoted path followed by .avif, which the shell joins into one word. A
    // value must not contain its own placeholder, or the inner loop would not end.
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{pam}", pam}, {"{png}", png}, {"{file}", file}})
        for (size_t at = command.find(key); at != std::string::npos; at = command.find(key))
            command.replace(at, key.size(), Quoted(value));
    // A failed command gives an empty fixture and leaves missing unset, so the test fails instead
    // of being skipped.
    Bytes bytes = codecfix::Run(command) ? codecfix::ReadBytes(file) : Bytes();
    for (const std::string& path : {pam, png, file})
        remove(path.c_str());
    if (maker.kind == EPictureKind::Cur)
        return CursorOf(bytes);
    if (maker.kind == EPictureKind::Ani)
        return AnimatedCursor(CursorOf(bytes));
    return bytes;
}

TEST(PictureKinds, EveryExtensionDecodesAPictureOfItsKind)
{
    std::map<EPictureKind, Bytes> fixtures;
    std::string missing;
    // All fixtures are made before anything is decoded, so one missing tool skips the whole test.
    // Any other failure to make a picture is an error.
    for (const SMaker& maker : kMakers) {
        fixtures[maker.kind] = MakeFixture(maker, missing);
        if (!missing.empty())
            GTEST_SKIP() << missing << " is missing (scripts/setup installs it)";
        ASSERT_FALSE(fixtures[maker.kind].empty()) << "could not make a picture of kind " << int(maker.kind);
    }
    size_t count = 0;
    const SPictureExtension* rows = Kiv_PictureExtensions(count);
    for (size_t i = 0; i < count; ++i) {
        // An extension added to the library with a kind that has no maker stops the test here.
        const auto found = fixtures.find(rows[i].kind);
        ASSERT_NE(found, fixtures.end()) << "no picture for ." << wxString(rows[i].extension);
        // A copy for each extension: the decoder takes a non-const buffer, and extensions of the
        // same kind share one fixture.
        Bytes bytes = found->second;
        wxImage image;
        std::string message;
        EXPECT_TRUE(DecodeInThisProcess(image, bytes.data(), int(bytes.size()), message))
            << "." << wxString(rows[i].extension) << ": " << message;
        EXPECT_EQ(image.GetSize(), wxSize(kWidth, kHeight)) << "." << wxString(rows[i].extension);
    }
}

// The length is given because signatures contain zero bytes, at which a plain string conversion
// would stop. It must not exceed the literal with its terminator.
Bytes Of(const char* text, size_t length)
{
    return Bytes(text, text + length);
}

// A TGA header: ID of idLength bytes, true colour, width x height, 24 bits,
// top-left origin; the ID and the pixels follow.
Bytes Tga(unsigned idLength, const unsigned char bgr[3], bool footer)
{
    // These 18 bytes can pass for other formats. An ID length of 10 puts 0x0A first, like a PCX
    // file; an ID length of 0 gives 0 0 2 0, the start of a cursor file. The tests below use both.
    Bytes out = {static_cast<unsigned char>(idLength), 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                 static_cast<unsigned char>(kWidth), 0, static_cast<unsigned char>(kHeight), 0, 24, 0x20};
    out.insert(out.end(), idLength, 'I');
    for (int i = 0; i < kWidth * kHeight; ++i)
        out.insert(out.end(), bgr, bgr + 3);
    if (footer) {
        // The TGA 2.0 footer: two 32-bit offsets, zero because there are no such areas, then the
        // signature. sizeof includes the terminating zero, which belongs to the format, so the
        // footer has 8 + 18 = 26 bytes.
        out.insert(out.end(), 8, 0);
        const char kSignature[] = "TRUEVISION-XFILE.";
        out.insert(out.end(), kSignature, kSignature + sizeof kSignature);
    }
    return out;
}

// In file order, blue first. The three values differ so that exchanged channels are noticed.
const unsigned char kTgaColour[3] = {10, 200, 30};

// The decoder by the bytes' signature whatever the name; by the name only
// where no signature decides.
TEST(PictureKinds, SignatureFirstThenTheName)
{
    struct SCase
    {
        const char* what;
        Bytes bytes;
        const wchar_t* name;
        EPictureDecoder decoder;
        // wxBITMAP_TYPE_ANY leaves the detection to the toolkit. A definite type is expected where
        // the name or the footer has settled an ambiguous header, and also for the decoders of
        // other formats it stays at ANY.
        wxBitmapType toolkitType;
    };
    // The box length 0x14 is 20, the whole sample. Both samples list the same compatible brand, so
    // only the major brand tells AVIF from HEIC. The literal is split because the f of ftyp is a
    // hex digit and would otherwise join the escape.
    const Bytes ftypAvif = Of("\0\0\0\x14" "ftyp" "avif" "\0\0\0\0" "mif1", 20);
    const Bytes ftypHeic = Of("\0\0\0\x14" "ftyp" "heic" "\0\0\0\0" "mif1", 20);
    const Bytes tgaPcxLike = Tga(10, kTgaColour, false);
    const Bytes tgaCurLike = Tga(0, kTgaColour, false);
    const Bytes tgaFooter = Tga(10, kTgaColour, true);
    // Only the directory is there, pointing to image data at offset 22 where the sample ends. That
    // is enough, since this test chooses a decoder and decodes nothing.
    const Bytes ico = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0, 22, 0, 0, 0};
    const Bytes pcx = {0x0A, 5, 1, 8, 0, 0, 0, 0, 8, 0, 6, 0};
    // The first rows pair a clear signature with a wrong name, and the signature wins. The later
    // ones have headers that fit several formats: there the name decides, in upper or lower case,
    // and without a name the type stays open. A TGA footer outranks the name, so the file called
    // p.pcx is still TGA.
    const SCase cases[] = {
        {"JPEG as PNG", Of("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11), L"p.png", EPictureDecoder::Jpeg, wxBITMAP_TYPE_ANY},
        {"WebP as JPEG", Of("RIFF\0\0\0\0WEBPVP8 ", 16), L"p.jpg", EPictureDecoder::Webp, wxBITMAP_TYPE_ANY},
        {"AVIF as HEIC", ftypAvif, L"p.heic", EPictureDecoder::Avif, wxBITMAP_TYPE_ANY},
        {"HEIC as AVIF", ftypHeic, L"p.avif", EPictureDecoder::Heif, wxBITMAP_TYPE_ANY},
        {"JPEG XL codestream as JP2", Of("\xFF\x0A\0\0", 4), L"p.jp2", EPictureDecoder::JpegXL, wxBITMAP_TYPE_ANY},
        {"JPEG XL container as PNG", Of("\0\0\0\x0CJXL \x0D\x0A\x87\x0A", 12), L"p.png", EPictureDecoder::JpegXL,
         wxBITMAP_TYPE_ANY},
        {"JP2 as JPEG XL", Of("\0\0\0\x0CjP  \x0D\x0A\x87\x0A", 12), L"p.jxl", EPictureDecoder::Jpeg2000,
         wxBITMAP_TYPE_ANY},
        {"J2K codestream as TGA", Of("\xFF\x4F\xFF\x51", 4), L"p.tga", EPictureDecoder::Jpeg2000, wxBITMAP_TYPE_ANY},
        {"JPEG XR as JPEG", Of("II\xBC\x01", 4), L"p.jpg", EPictureDecoder::JpegXR, wxBITMAP_TYPE_ANY},
        {"PNG as TGA", Of("\x89PNG\r\n\x1a\n", 8), L"p.tga", EPictureDecoder::Toolkit, wxBITMAP_TYPE_ANY},
        {"GIF as PCX", Of("GIF89a", 6), L"p.pcx", EPictureDecoder::Toolkit, wxBITMAP_TYPE_ANY},
        {"BMP as ICO", Of("BM\0\0", 4), L"p.ico", EPictureDecoder::Toolkit, wxBITMAP_TYPE_ANY},
        {"TIFF as TGA", Of("II*\0", 4), L"p.tga", EPictureDecoder::Toolkit, wxBITMAP_TYPE_ANY},
        {"PNM as TGA", Of("P6\n9 7\n255\n", 12), L"p.tga", EPictureDecoder::Toolkit, wxBITMAP_TYPE_ANY},
        {"XPM as TGA", Of("/* XPM */", 9), L"p.tga", EPictureDecoder::Toolkit, wxBITMAP_TYPE_ANY},
        {"IFF as TGA", Of("FORM\0\0\0\0ILBM", 12), L"p.tga", EPictureDecoder::Toolkit, wxBITMAP_TYPE_ANY},
        {"ANI as TGA", Of("RIFF\0\0\0\0ACON", 12), L"p.tga", EPictureDecoder::Toolkit, wxBITMAP_TYPE_ANY},
        {"TGA like PCX", tgaPcxLike, L"p.tga", EPictureDecoder::Toolkit, wxBITMAP_TYPE_TGA},
        {"TGA like PCX, upper case", tgaPcxLike, L"P.TGA", EPictureDecoder::Toolkit, wxBITMAP_TYPE_TGA},
        {"TGA like PCX as PCX", tgaPcxLike, L"p.pcx", EPictureDecoder::Toolkit, wxBITMAP_TYPE_PCX},
        {"TGA like PCX, no name", tgaPcxLike, L"", EPictureDecoder::Toolkit, wxBITMAP_TYPE_ANY},
        {"TGA like CUR", tgaCurLike, L"p.tga", EPictureDecoder::Toolkit, wxBITMAP_TYPE_TGA},
        {"TGA with footer as PCX", tgaFooter, L"p.pcx", EPictureDecoder::Toolkit, wxBITMAP_TYPE_TGA},
        {"ICO", ico, L"p.ico", EPictureDecoder::Toolkit, wxBITMAP_TYPE_ICO},
        {"ICO as TGA", ico, L"p.tga", EPictureDecoder::Toolkit, wxBITMAP_TYPE_TGA},
        {"PCX", pcx, L"p.pcx", EPictureDecoder::Toolkit, wxBITMAP_TYPE_PCX},
        {"no signature as WebP", Of("not a picture", 13), L"p.webp", EPictureDecoder::Toolkit, wxBITMAP_TYPE_ANY},
    };
    for (const SCase& c : cases) {
        // The name is reduced to a picture kind first, so the choice sees only the bytes and that
        // kind.
        const SPictureDecoderChoice choice =
            ChoosePictureDecoder(c.bytes.data(), c.bytes.size(), Kiv_PictureKindOfName(c.name));
        EXPECT_EQ(choice.decoder, c.decoder) << c.what;
        EXPECT_EQ(choice.toolkitType, c.toolkitType) << c.what;
    }
}

// A TGA whose header looks like another format's decodes by its name, and
// by its footer whatever the name.
TEST(PictureKinds, TgaThatLooksLikePcxDecodesByItsName)
{
    struct SCase
    {
        const char* what;
        Bytes bytes;
        EPictureKind named;
    };
    // Both headers start like a PCX file. The first is resolved by the kind passed in; the second
    // gets no kind and has only its footer to go by.
    const SCase cases[] = {
        {"named", Tga(10, kTgaColour, false), EPictureKind::Tga},
        {"footer", Tga(10, kTgaColour, true), EPictureKind::None},
    };
    for (const SCase& c : cases) {
        Bytes bytes = c.bytes;
        wxImage image;
        std::string message;
        ASSERT_TRUE(DecodeInThisProcess(image, bytes.data(), int(bytes.size()), message, c.named)) << c.what;
        ASSERT_EQ(image.GetSize(), wxSize(kWidth, kHeight)) << c.what;
        // Pixel (4, 3) is the centre of the 9x7 picture. The colour array is blue, green, red, so
        // red is compared with index 2 and blue with index 0.
        EXPECT_EQ(image.GetRed(4, 3), kTgaColour[2]) << c.what;
        EXPECT_EQ(image.GetGreen(4, 3), kTgaColour[1]) << c.what;
        EXPECT_EQ(image.GetBlue(4, 3), kTgaColour[0]) << c.what;
    }
}

} // namespace
