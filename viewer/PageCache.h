#pragma once
// Pages prepared ahead while the window is idle, so that the common page turn
// (to the next or the previous page) only swaps pictures.
//
// A prepared page holds what the canvas would make from the entry: the decoded
// picture and its bitmap and, in fit mode, the fitted copy and its bitmap for
// one fit area. Preparing runs on the GUI thread in small steps (extraction,
// decoding, bitmap, fitted copy), one per idle event, so input waits at most
// for one step. The cache keeps only the pages beside the current one and
// never more bytes than its limit; a page that cannot be prepared is only
// noted, and showing it then takes the ordinary road, which fails the same way.

#include <cstddef>
#include <vector>

#include <wx/bitmap.h>
#include <wx/gdicmn.h>
#include <wx/image.h>

class IKivExtractor;
class CKivMemIO;

// A picture as the canvas holds it.
struct PreparedPicture
{
    wxImage image;
    wxBitmap bitmap;
    // Fit mode: the fitted copy made for fitArea.
    bool fitted = false;
    wxSize fitArea;
    wxImage fitImage;
    wxBitmap fitBitmap;

    // Memory the picture holds, counted generously (a bitmap at 4 bytes a
    // pixel, as the display keeps it).
    size_t Bytes() const;
};

// The steps the canvas takes, shared with the cache so both make the same
// pixels. DecodePicture: false when the bytes do not decode or the bitmap
// cannot be made. FitPicture: false when the picture or the area is empty.
bool DecodePicture(unsigned char* bytes, int size, wxImage& image, wxBitmap& bitmap);
bool FitPicture(wxImage& image, const wxSize& area, wxImage& fitImage, wxBitmap& fitBitmap);

class PageCache
{
public:
    static const size_t kDefaultLimit = size_t(256) << 20;

    explicit PageCache(size_t limitBytes = kDefaultLimit);
    ~PageCache();
    PageCache(const PageCache&) = delete;
    PageCache& operator=(const PageCache&) = delete;

    // 0 turns the cache off. Dropping what it holds.
    void SetLimit(size_t limitBytes);
    size_t GetLimit() const { return limit; }
    // Forgets every page and the step in progress.
    void Clear();

    // Moves out the page `index` if it was prepared for this mode (1 fit,
    // 0 real size) and, in fit mode, this fit area.
    bool Take(int index, int fit, const wxSize& area, PreparedPicture& out);
    // Keeps a picture the canvas showed for page `index`, so that going back
    // to it costs nothing; only when it is beside `current` and fits.
    void Keep(int index, int current, int fit, const PreparedPicture& picture);

    // Does one step of preparing the pages beside `current` (the next one
    // first). True while work is left for later idle events.
    bool Step(IKivExtractor* extractor, int current, int count, int fit, const wxSize& area);

    // True when Step has nothing left to do for this page and count.
    bool IsDone(int current, int count) const { return job.index < 0 && NextWanted(current, count) < 0; }

    size_t GetBytes() const;
    int GetPageCount() const;
    // Pages handed out by Take since the cache was made.
    unsigned GetHits() const { return hits; }
    bool Holds(int index) const;

private:
    struct Entry
    {
        int index;
        bool usable;
        int fit;
        PreparedPicture picture;
    };
    enum class Stage
    {
        Extract,
        Decode,
        Fit,
    };
    struct Job
    {
        int index = -1;
        Stage stage = Stage::Extract;
        int fit = 0;
        wxSize area;
        CKivMemIO* memory = nullptr;
        PreparedPicture picture;
    };

    static bool Beside(int index, int current) { return index == current - 1 || index == current + 1; }
    Entry* Find(int index);
    void DropAllBut(int current);
    void DropJob();
    void Store(int index, bool usable, int fit, const PreparedPicture& picture, int current);
    int NextWanted(int current, int count) const;
    void RunJob(IKivExtractor* extractor, int current);

    size_t limit;
    unsigned hits = 0;
    std::vector<Entry> entries;
    Job job;
};
