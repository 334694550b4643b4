#pragma once
// The views that show many pages at once, in place of the canvas: the page
// gallery (View > Page gallery) and the continuous strip (View > Continuous
// scroll). The frame owns one; it switches which window fills the frame,
// gives each view its own tile engine over the frame's decoders, and hands
// the views' page choices back to the frame.

#include <memory>

#include <wx/event.h>

#include "TileEngine.h"

class GalleryWnd;
class MainFrame;
class StripWnd;
class wxKeyEvent;
class wxWindow;

class PageViews : public wxEvtHandler
{
public:
    // Thumbnails kept for the open book.
    static constexpr size_t kGalleryLimit = size_t(64) << 20;
    // The strip's pages, as the page turns' read-ahead.
    static constexpr size_t kStripLimit = size_t(256) << 20;

    explicit PageViews(MainFrame* frame);
    ~PageViews() override;

    // T: shows the gallery, or closes it.
    void ToggleGallery();
    bool IsGalleryShown() const;
    GalleryWnd* GetGallery() const { return gallery; }
    TileEngine& GetGalleryTiles() { return *galleryTiles; }

    // The continuous strip in place of the canvas, or back.
    void SetContinuous(bool on);
    bool IsContinuous() const { return continuous; }
    StripWnd* GetStrip() const { return strip; }
    TileEngine& GetStripTiles() { return *stripTiles; }

    // The frame turned to page: a view on show follows it. True when a view
    // shows it in place of the canvas.
    bool ShowPage(int page);
    // The frame's pages changed: another book, or the same one in another
    // order or with its secret given (count 0: closed).
    void PagesChanged();

    // From the views.
    void OpenSelected();
    void CloseGallery();
    void SelectionMoved(int page);
    // The page at the strip's centre line is the frame's current page.
    void CentrePageChanged(int page);
    // The strip's width changed: its pages are fitted again.
    void StripResized();
    // A key the view has no use for runs its command as on the canvas.
    void RunKey(wxKeyEvent& event);
    // Orders the pages a view wants, one in each event.
    void FeedLater();

private:
    void OnGalleryAnswer(wxThreadEvent& event);
    void OnStripAnswer(wxThreadEvent& event);
    bool StripShown() const;
    void Feed();
    // Shows one of the frame's page windows and hides the others.
    void Place(wxWindow* shown);
    wxWindow* BaseView() const;
    void UseDecoders(TileEngine& tiles);
    TileEngine::Reader Reader();
    TileEngine::Canceller Canceller();
    TileEngine::PageKindOf KindOf();
    void CheckItem(int id, bool on);

    MainFrame* frame;
    std::unique_ptr<TileEngine> galleryTiles;
    GalleryWnd* gallery = nullptr;
    std::unique_ptr<TileEngine> stripTiles;
    StripWnd* strip = nullptr;
    bool continuous = false;
    bool feedDue = false;
};
