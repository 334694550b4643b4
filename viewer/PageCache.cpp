/*
 * Prepares the pages next to the current one ahead of time, within a byte limit, so that a page
 * turn can take a finished picture. Step holds at most one job and moves it on by one stage a
 * call: extract, decode and, when fit is not 0, scale. The result goes through Store into entries,
 * as does a picture handed in through Keep, and Take moves it out again. A page that failed or did
 * not fit the limit stays in entries as unusable, which stops NextWanted from choosing it over and
 * over.
 */
#include "PageCache.h"

#include "BondAssert.h"
#include "FitSize.h"
#include "ImageDecode.h"
#include "ImageResize.h"
#include "KivDef.h"
#include "KivIO.h"

#include <wx/log.h>

namespace
{
// The cast to size_t comes before the multiplication, so a large picture does not overflow int.
size_t PixelBytes(const wxSize& size, size_t perPixel)
{
    return size.x > 0 && size.y > 0 ? size_t(size.x) * size_t(size.y) * perPixel : 0;
}
} // namespace

// Counts pixels only, 3 bytes each for an image and 4 for a bitmap: a 1000 by 1500 page with both
// takes 4,500,000 + 6,000,000 = 10,500,000 bytes, before its fitted copies.
size_t PreparedPicture::Bytes() const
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

bool DecodePicture(unsigned char* bytes, int size, wxImage& image, wxBitmap& bitmap)
{
    // Decoded into a picture of its own: a failed decode may leave it empty
    // or half made, and the caller's picture must stay as it was.
    wxImage decoded;
    if (!DecodeEntryImage(decoded, bytes, size))
        return false;
    wxBitmap decodedBitmap(decoded);
    if (!decodedBitmap.IsOk()) {
        DIAG_ASSERT();
        return false;
    }
    image = decoded;
    bitmap = decodedBitmap;
    return true;
}

bool FitPicture(wxImage& image, const wxSize& area, wxImage& fitImage, wxBitmap& fitBitmap)
{
    const wxSize picture = image.IsOk() ? image.GetSize() : wxSize(0, 0);
    int targetW = 0;
    int targetH = 0;
    if (!ComputeFitSize(picture.x, picture.y, area.x, area.y, &targetW, &targetH))
        return false;
    Resize(image, fitImage, targetW, targetH);
    fitBitmap = wxBitmap(fitImage);
    return true;
}

PageCache::PageCache(size_t limitBytes) : limit(limitBytes) {}

PageCache::~PageCache()
{
    Clear();
}

// Clears first because pages noted as too large under the old limit would otherwise stay unusable.
// A limit of 0 turns Step and Keep off.
void PageCache::SetLimit(size_t limitBytes)
{
    Clear();
    limit = limitBytes;
}

void PageCache::Clear()
{
    entries.clear();
    DropJob();
}

// Finds unusable entries too, unlike Holds. The pointer leads into entries, so use it before
// anything is stored or erased.
PageCache::Entry* PageCache::Find(int index)
{
    for (Entry& e : entries)
        if (e.index == index)
            return &e;
    return nullptr;
}

bool PageCache::Holds(int index) const
{
    for (const Entry& e : entries)
        if (e.index == index && e.usable)
            return true;
    return false;
}

size_t PageCache::GetBytes() const
{
    size_t bytes = 0;
    for (const Entry& e : entries)
        bytes += e.picture.Bytes();
    return bytes;
}

int PageCache::GetPageCount() const
{
    int count = 0;
    for (const Entry& e : entries)
        count += e.usable ? 1 : 0;
    return count;
}

// The entry leaves the cache even when it does not match: a page fitted to 800 by 600 but asked
// for at 1024 by 768 is erased, out stays untouched and the result is false. With fit 0 the area
// does not matter.
bool PageCache::Take(int index, int fit, const wxSize& area, PreparedPicture& out)
{
    for (size_t i = 0; i < entries.size(); ++i) {
        Entry& e = entries[i];
        if (e.index != index)
            continue;
        const bool match = e.usable && e.fit == fit && (fit == 0 || (e.picture.fitted && e.picture.fitArea == area));
        if (match) {
            out = e.picture;
            ++hits;
        }
        entries.erase(entries.begin() + long(i));
        return match;
    }
    return false;
}

// Keeps the pages beside `current` and `current` itself, which is about to
// be taken when the frame moves to it.
void PageCache::DropAllBut(int current)
{
    // Runs backwards so that an erase does not shift entries still to be checked.
    for (size_t i = entries.size(); i-- > 0;)
        if (entries[i].index != current && !Beside(entries[i].index, current))
            entries.erase(entries.begin() + long(i));
}

// Frees the extracted bytes before the reset, which would lose the only pointer to them.
void PageCache::DropJob()
{
    delete job.memory;
    job = Job();
}

// An older entry for the page is erased before the limit is checked, so its bytes do not count
// against the new one. RunJob passes the job's own picture by reference and must therefore call
// DropJob only afterwards.
void PageCache::Store(int index, bool usable, int fit, const PreparedPicture& picture, int current)
{
    if (!Beside(index, current))
        return;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].index == index) {
            entries.erase(entries.begin() + long(i));
            break;
        }
    }
    Entry entry;
    entry.index = index;
    entry.usable = usable;
    entry.fit = fit;
    // A page beyond the limit is only noted as tried: showing it takes the
    // ordinary road.
    if (usable && GetBytes() + picture.Bytes() <= limit)
        entry.picture = picture;
    else
        entry.usable = false;
    entries.push_back(entry);
}

void PageCache::Keep(int index, int current, int fit, const PreparedPicture& picture)
{
    if (limit == 0 || (fit != 0 && !picture.fitted))
        return;
    DropAllBut(current);
    // A job still under way for this page would only repeat the work and replace the picture kept
    // here.
    if (job.index == index)
        DropJob();
    Store(index, true, fit, picture, current);
}

// The following page comes before the preceding one. On page 0 of 10 only page 1 is wanted, since
// -1 is out of range.
int PageCache::NextWanted(int current, int count) const
{
    for (int index : {current + 1, current - 1}) {
        if (index < 0 || index >= count)
            continue;
        bool tried = false;
        for (const Entry& e : entries)
            tried = tried || e.index == index;
        if (!tried)
            return index;
    }
    return -1;
}

// Returns true while a job is unfinished or a neighbour is untried, so the caller knows to call
// again.
bool PageCache::Step(IKivExtractor* extractor, int current, int count, int fit, const wxSize& area)
{
    if (limit == 0 || !extractor || current < 0)
        return false;
    DropAllBut(current);
    // Pages prepared for another mode or fit area are of no use any more.
    for (size_t i = entries.size(); i-- > 0;) {
        const Entry& e = entries[i];
        // The area is compared for usable entries only: an unusable one holds an empty picture,
        // and dropping it for its area would have the same page tried again without end.
        if (e.fit != fit || (fit != 0 && e.usable && e.picture.fitArea != area))
            entries.erase(entries.begin() + long(i));
    }
    if (job.index >= 0 && (!Beside(job.index, current) || job.fit != fit || (fit != 0 && job.area != area)))
        DropJob();
    if (job.index < 0) {
        const int index = NextWanted(current, count);
        if (index < 0)
            return false;
        job.index = index;
        job.stage = Stage::Extract;
        job.fit = fit;
        job.area = area;
    }
    RunJob(extractor, current);
    return job.index >= 0 || NextWanted(current, count) >= 0;
}

void PageCache::RunJob(IKivExtractor* extractor, int current)
{
    switch (job.stage) {
    case Stage::Extract: {
        job.memory = new CKivMemIO;
        extractor->SetCurrentFile(job.index);
        const int extracted = extractor->ExtractCurrentFileTo(job.memory);
        // The page on show stays the reader's selection, as without the cache.
        extractor->SetCurrentFile(current);
        if (!extracted) {
            Store(job.index, false, job.fit, PreparedPicture(), current);
            DropJob();
            return;
        }
        job.stage = Stage::Decode;
        return;
    }
    case Stage::Decode: {
        // Nothing of a page the user has not asked for may reach the status
        // bar; a page that fails here is decoded again, and logs, when shown.
        const wxLogNull quiet;
        const bool decoded = DecodePicture(reinterpret_cast<unsigned char*>(job.memory->GetMemBuf()),
                                           int(job.memory->GetSize()), job.picture.image, job.picture.bitmap);
        // The encoded bytes are not needed for scaling. The pointer is nulled so that DropJob does
        // not delete them twice.
        delete job.memory;
        job.memory = nullptr;
        if (!decoded) {
            Store(job.index, false, job.fit, PreparedPicture(), current);
            DropJob();
            return;
        }
        if (job.fit != 0) {
            job.stage = Stage::Fit;
            return;
        }
        Store(job.index, true, job.fit, job.picture, current);
        DropJob();
        return;
    }
    case Stage::Fit: {
        PreparedPicture& p = job.picture;
        p.fitted = FitPicture(p.image, job.area, p.fitImage, p.fitBitmap);
        // Take and Step compare this area to tell whether the fitted picture still suits the
        // window.
        p.fitArea = job.area;
        Store(job.index, p.fitted, job.fit, p, current);
        DropJob();
        return;
    }
    }
}
