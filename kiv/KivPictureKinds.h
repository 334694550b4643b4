#pragma once
// The one table of picture kinds: which entry names are pictures, by the
// extension after their last '.', without regard to case. The folder reader,
// pictures only, the thumbnailer's cover and zk8tool all ask it. The bytes,
// not the name, choose the decoder wherever a signature decides; a new
// format adds its extensions here and its decoder in picture/.

#include <string>

enum class EPictureKind
{
    None,
    Jpeg,
    Png,
    Gif,
    Bmp,
    Tiff,
    Pnm,
    Pcx,
    Tga,
    Iff,
    Xpm,
    Ico,
    Cur,
    Ani,
    JpegXR,
    Webp,
    Avif,
    JpegXL,
    Heif,
    Jpeg2000,
};

struct SPictureExtension
{
    const wchar_t* extension; // lower case, without the dot
    EPictureKind kind;
};

// Every row of the table; count receives their number.
const SPictureExtension* Kiv_PictureExtensions(size_t& count);

// The kind `name` names; None when its extension is no picture kind or it
// has none. `name` may use '/' or '\' as its separator; a dot before the
// last separator is no extension.
EPictureKind Kiv_PictureKindOfName(const std::wstring& name);

inline bool Kiv_IsPictureName(const std::wstring& name)
{
    return Kiv_PictureKindOfName(name) != EPictureKind::None;
}
