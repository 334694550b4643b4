#include "PagePicture.h"

namespace
{
size_t PixelBytes(const wxSize& size, size_t perPixel)
{
    return size.x > 0 && size.y > 0 ? size_t(size.x) * size_t(size.y) * perPixel : 0;
}
} // namespace

size_t PagePicture::Bytes() const
{
    size_t bytes = 0;
    if (image.IsOk())
        bytes += PixelBytes(image.GetSize(), 3);
    if (bitmap.IsOk())
        bytes += PixelBytes(bitmap.GetSize(), 4);
    if (fitImage.IsOk())
        bytes += PixelBytes(fitImage.GetSize(), 3);
    if (fitBitmap.IsOk())
        bytes += PixelBytes(fitBitmap.GetSize(), 4);
    return bytes;
}

SDecodeOrder PageOrder(const unsigned char* bytes, size_t size, const PageKey& key)
{
    SDecodeOrder order;
    order.bytes = bytes;
    order.size = size;
    // Fit mode needs only the fitted copy; the full picture only real size.
    order.fitArea = key.fit != 0 ? key.area : wxSize(0, 0);
    order.wantImage = key.fit == 0;
    return order;
}

bool MakePagePicture(const SDecodeAnswer& answer, const PageKey& key, PagePicture& out)
{
    PagePicture picture;
    picture.size = answer.size;
    picture.message = answer.message;
    if (key.fit != 0) {
        // No fitted copy for an empty area: the copy on show stays.
        picture.fitted = answer.fitImage.IsOk();
        if (picture.fitted) {
            picture.fitArea = key.area;
            picture.fitImage = answer.fitImage;
            picture.fitBitmap = wxBitmap(picture.fitImage);
            if (!picture.fitBitmap.IsOk())
                return false;
        }
    } else {
        if (!answer.image.IsOk())
            return false;
        picture.image = answer.image;
        picture.bitmap = wxBitmap(picture.image);
        if (!picture.bitmap.IsOk())
            return false;
    }
    out = std::move(picture);
    return true;
}
