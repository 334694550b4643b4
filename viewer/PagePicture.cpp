/*
 * Turns a page key into a decode order, and the decoder's answer into a picture ready to draw.
 * DecodeOrderFor and MakePagePicture both branch on key.fit, so what one asks for and what the
 * other insists on must change together. MakeBitmaps is a later step that works from the images
 * the picture keeps.
 */
#include "PagePicture.h"

namespace
{
// The longest side the drawing surfaces take.
const int kMaxBitmapSide = 32767;

bool Paintable(const wxImage& image)
{
    return image.IsOk() && image.GetWidth() <= kMaxBitmapSide && image.GetHeight() <= kMaxBitmapSide;
}

size_t PixelBytes(const wxSize& size, size_t perPixel)
{
    // Widened before multiplying: 50000 x 50000 is 2,500,000,000, more than a 32-bit int holds.
    return size.x > 0 && size.y > 0 ? size_t(size.x) * size_t(size.y) * perPixel : 0;
}
} // namespace

size_t PagePicture::Bytes() const
{
    size_t bytes = 0;
    // Three bytes of RGB and four for the bitmap, so 1000 x 1000 counts as 7,000,000.
    if (image.IsOk())
        bytes += PixelBytes(image.GetSize(), 3 + 4);
    if (fitImage.IsOk())
        bytes += PixelBytes(fitImage.GetSize(), 3 + 4);
    if (entry && entry->memory)
        bytes += entry->memory->Size();
    return bytes;
}

bool PagePicture::HasBitmaps() const
{
    // Image and bitmap must be present or absent together; a tiled picture has neither and passes.
    return image.IsOk() == !bitmap.IsNull() && fitImage.IsOk() == !fitBitmap.IsNull();
}

bool PagePicture::MakeBitmaps()
{
    // Bitmaps already made are kept, so a repeated call tries only those still lacking.
    if (image.IsOk() && bitmap.IsNull())
        bitmap = ScreenBitmap(image);
    if (fitImage.IsOk() && fitBitmap.IsNull())
        fitBitmap = ScreenBitmap(fitImage);
    return HasBitmaps();
}

wxGraphicsBitmap ScreenBitmap(const wxImage& image)
{
    wxGraphicsRenderer* renderer = wxGraphicsRenderer::GetDefaultRenderer();
    if (!Paintable(image) || !renderer)
        return wxGraphicsBitmap();
    return renderer->CreateBitmapFromImage(image);
}

bool ViewSizeOf(const PageKey& key, const wxSize& size, wxSize* view)
{
    SViewFit fit;
    fit.fit = key.view;
    fit.areaW = key.area.x;
    fit.areaH = key.area.y;
    fit.scale = key.scale;
    int copyW = 0;
    int copyH = 0;
    return ComputeViewSize(fit, size.x, size.y, &view->x, &view->y, &copyW, &copyH);
}

bool DrawnFromTiles(const PageKey& key, const wxSize& size)
{
    if (key.fit == 0)
        return int64_t(size.x) * int64_t(size.y) > kMaxViewCopyPixels;
    wxSize view;
    // A window fit is not tiled, however large its area.
    return key.view != VIEW_FIT_WINDOW && ViewSizeOf(key, size, &view) &&
           int64_t(view.x) * int64_t(view.y) > kMaxViewCopyPixels;
}

SDecodeOrder DecodeOrderFor(const unsigned char* bytes, size_t size, const PageKey& key, EPictureKind named)
{
    SDecodeOrder order;
    order.bytes = bytes;
    order.size = size;
    order.named = named;
    // Fit mode needs only the fitted copy; the full picture only real size.
    order.fitArea = key.fit != 0 ? key.area : wxSize(0, 0);
    order.wantImage = key.fit == 0;
    // Larger pictures stay with the decoder, which makes their tiles.
    order.imageLimit = key.fit == 0 ? uint64_t(kMaxViewCopyPixels) : 0;
    order.smooth = key.smooth;
    order.fit = key.view;
    order.scale = key.scale;
    order.turns = key.turns;
    order.colourManaged = key.colourManaged;
    return order;
}

bool MakePagePicture(const SDecodeAnswer& answer, const PageKey& key, PagePicture& out)
{
    PagePicture picture;
    picture.key = key;
    picture.size = answer.size;
    picture.message = answer.message;
    if (key.fit != 0) {
        // No fitted copy for an empty area: the copy on show stays.
        picture.fitted = answer.fitImage.IsOk();
        // A missing fitted copy still succeeds, with fitted false; one with a side too long to
        // paint fails.
        if (picture.fitted && !Paintable(answer.fitImage))
            return false;
        if (picture.fitted) {
            picture.fitArea = key.area;
            picture.fitImage = answer.fitImage;
        }
    } else if (!answer.image.IsOk() && int64_t(answer.size.x) * int64_t(answer.size.y) > kMaxViewCopyPixels) {
        picture.tiled = true;
    } else {
        // A missing image gets here only when the picture is small enough to be carried whole, and
        // it fails this test.
        if (!Paintable(answer.image))
            return false;
        picture.image = answer.image;
    }
    // Written only on success, so a failure leaves the caller's picture as it was. The new one has
    // no entry until the caller sets it.
    out = std::move(picture);
    return true;
}
