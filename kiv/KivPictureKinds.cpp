/*
 * Maps a file name to a picture kind by looking up its lower-cased extension in a fixed table.
 * Several extensions may share a kind, and the same table is handed out whole for callers that
 * need the list itself.
 */
#include "KivPictureKinds.h"

#include <cwctype>

namespace {

// Rows must be in lower case, because the lookup lowers the name's extension but compares the row
// as it stands.
const SPictureExtension kExtensions[] = {
    {L"jpg", EPictureKind::Jpeg},     {L"jpeg", EPictureKind::Jpeg},     {L"jpe", EPictureKind::Jpeg},
    {L"jfif", EPictureKind::Jpeg},    {L"png", EPictureKind::Png},       {L"gif", EPictureKind::Gif},
    {L"bmp", EPictureKind::Bmp},      {L"dib", EPictureKind::Bmp},       {L"tif", EPictureKind::Tiff},
    {L"tiff", EPictureKind::Tiff},    {L"pnm", EPictureKind::Pnm},       {L"pbm", EPictureKind::Pnm},
    {L"pgm", EPictureKind::Pnm},      {L"ppm", EPictureKind::Pnm},       {L"pcx", EPictureKind::Pcx},
    {L"tga", EPictureKind::Tga},      {L"tpic", EPictureKind::Tga},      {L"iff", EPictureKind::Iff},
    {L"xpm", EPictureKind::Xpm},      {L"ico", EPictureKind::Ico},       {L"cur", EPictureKind::Cur},
    {L"ani", EPictureKind::Ani},      {L"jxr", EPictureKind::JpegXR},    {L"wdp", EPictureKind::JpegXR},
    {L"hdp", EPictureKind::JpegXR},   {L"webp", EPictureKind::Webp},     {L"avif", EPictureKind::Avif},
    {L"jxl", EPictureKind::JpegXL},   {L"heic", EPictureKind::Heif},     {L"heif", EPictureKind::Heif},
    {L"hif", EPictureKind::Heif},     {L"jp2", EPictureKind::Jpeg2000},  {L"j2k", EPictureKind::Jpeg2000},
    {L"j2c", EPictureKind::Jpeg2000}, {L"jpc", EPictureKind::Jpeg2000},
};

} // namespace

const SPictureExtension* Kiv_PictureExtensions(size_t& count)
{
    count = sizeof kExtensions / sizeof kExtensions[0];
    return kExtensions;
}

// The scan runs from the top and the first equal row wins. "a.b.JPG" gives "jpg" and so Jpeg; in
// "book.v2/cover" the dot at 4 comes before the separator at 7, so the result is None. A name
// ending in a dot has an empty extension, which matches no row.
EPictureKind Kiv_PictureKindOfName(const std::wstring& name)
{
    const size_t dot = name.find_last_of(L'.');
    const size_t separator = name.find_last_of(L"/\\");
    if (dot == std::wstring::npos || (separator != std::wstring::npos && dot < separator))
        return EPictureKind::None;
    std::wstring extension = name.substr(dot + 1);
    for (wchar_t& c : extension)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    for (const SPictureExtension& row : kExtensions)
        if (extension == row.extension)
            return row.kind;
    return EPictureKind::None;
}
