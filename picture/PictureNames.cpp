/*
 * Tells pictures by the text after the name's last dot, matched without regard to case against a
 * fixed table.
 */
#include "PictureNames.h"

#include <cwctype>

namespace {

// Entries must be lower case, since the extension is lowered before the comparison.
const wchar_t* const kPictureExtensions[] = {
    L"jxr", L"wdp", L"hdp",                          // JPEG XR
    L"jpg", L"jpeg", L"jpe", L"jfif",                // JPEG
    L"png", L"gif", L"bmp", L"dib", L"tif", L"tiff", // PNG, GIF, BMP, TIFF
    L"pnm", L"pbm", L"pgm", L"ppm",                  // PNM
    L"pcx", L"tga", L"xpm", L"ico", L"cur", L"ani",
};

} // namespace

bool IsPictureName(const std::wstring& name)
{
    const size_t dot = name.find_last_of(L'.');
    const size_t separator = name.find_last_of(L"/\\");
    // A dot before the last separator belongs to a folder: book.jpg/readme has no extension.
    if (dot == std::wstring::npos || (separator != std::wstring::npos && dot < separator))
        return false;
    std::wstring extension = name.substr(dot + 1);
    for (wchar_t& c : extension)
        c = static_cast<wchar_t>(std::towlower(c));
    for (const wchar_t* known : kPictureExtensions)
        if (extension == known)
            return true;
    return false;
}
