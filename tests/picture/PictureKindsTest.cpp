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

constexpr int kWidth = 9;
constexpr int kHeight = 7;

void Put16Be(Bytes& out, unsigned v)
{
    out.push_back(static_cast<unsigned char>(v >> 8));
    out.push_back(static_cast<unsigned char>(v));
}

void Put32(Bytes& out, uint32_t v, bool bigEndian)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(v >> (bigEndian ? 24 - 8 * i : 8 * i)));
}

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
    const int rowBytes = (kWidth + 15) / 16 * 2;
    for (int y = 0; y < kHeight; ++y)
        for (int i = 0; i < rowBytes; ++i)
            body.push_back(y % 2 ? 0xAA : 0x55);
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
    if (icon.size() < 22)
        return {};
    icon[2] = 2;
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
    for (uint32_t v : {36u, 1u, 1u, 0u, 0u, 0u, 0u, 10u, 1u})
        Put32(header, v, false);
    Bytes frames = {'f', 'r', 'a', 'm'};
    PutChunk(frames, "icon", cursor, false);
    Bytes body = {'A', 'C', 'O', 'N'};
    PutChunk(body, "anih", header, false);
    PutChunk(body, "LIST", frames, false);
    Bytes riff;
    PutChunk(riff, "RIFF", body, false);
    return riff;
}

struct SMaker
{
    EPictureKind kind;
    const char* tool;    // null: built here
    const char* command; // {pam}, {png} the source, {file} the picture
};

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

std::string Quoted(const std::string& path)
{
    return "'" + path + "'";
}

// The picture of `kind`; empty when it could not be made, with the tool
// that is missing, if one is.
Bytes MakeFixture(const SMaker& maker, std::string& missing)
{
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
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{pam}", pam}, {"{png}", png}, {"{file}", file}})
        for (size_t at = command.find(key); at != std::string::npos; at = command.find(key))
            command.replace(at, key.size(), Quoted(value));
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
    for (const SMaker& maker : kMakers) {
        fixtures[maker.kind] = MakeFixture(maker, missing);
        if (!missing.empty())
            GTEST_SKIP() << missing << " is missing (scripts/setup installs it)";
        ASSERT_FALSE(fixtures[maker.kind].empty()) << "could not make a picture of kind " << int(maker.kind);
    }
    size_t count = 0;
    const SPictureExtension* rows = Kiv_PictureExtensions(count);
    for (size_t i = 0; i < count; ++i) {
        const auto found = fixtures.find(rows[i].kind);
        ASSERT_NE(found, fixtures.end()) << "no picture for ." << wxString(rows[i].extension);
        Bytes bytes = found->second;
        wxImage image;
        std::string message;
        EXPECT_TRUE(DecodeInThisProcess(image, bytes.data(), int(bytes.size()), message))
            << "." << wxString(rows[i].extension) << ": " << message;
        EXPECT_EQ(image.GetSize(), wxSize(kWidth, kHeight)) << "." << wxString(rows[i].extension);
    }
}

} // namespace
