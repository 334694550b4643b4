/*
 * Switches the frame between canvas, gallery and strip, and keeps the tile engine of each view
 * supplied. Work goes out through FeedLater, which queues a single Feed that orders one page and
 * queues the next. Answers come back as thread events, each of which takes one answer, updates
 * that page's tile and asks for more feeding. The frame's page turns enter through ShowPage, while
 * the strip's scrolling goes the other way through CentrePageChanged.
 */
#include "PageViews.h"

#include <wx/menu.h>
#include <wx/sizer.h>

#include "CanvasWnd.h"
#include "DecoderEngine.h"
#include "GalleryWnd.h"
#include "KeyTable.h"
#include "MainFrame.h"
#include "StripWnd.h"
#include "TileEngine.h"

namespace
{
// The decoders' answer channels of the views (0 is the page turns').
const int kGalleryChannel = 1;
const int kStripChannel = 2;
// Their answers reach the GUI thread as thread events with these ids.
const int kGalleryAnswerId = wxID_HIGHEST + 20;
const int kStripAnswerId = wxID_HIGHEST + 21;
} // namespace

PageViews::PageViews(MainFrame* owner) : frame(owner)
{
    // The callback does nothing but queue an event, which wxWidgets allows from any thread; the
    // windows are touched only in the handler.
    galleryTiles.reset(new TileEngine(
        kGalleryChannel, [this] { QueueEvent(new wxThreadEvent(wxEVT_THREAD, kGalleryAnswerId)); }, kGalleryLimit));
    Bind(wxEVT_THREAD, &PageViews::OnGalleryAnswer, this, kGalleryAnswerId);
    stripTiles.reset(new TileEngine(
        kStripChannel, [this] { QueueEvent(new wxThreadEvent(wxEVT_THREAD, kStripAnswerId)); }, kStripLimit));
    // Only the pages on screen and a screen either side are kept.
    stripTiles->SetLimit(kStripLimit, true);
    Bind(wxEVT_THREAD, &PageViews::OnStripAnswer, this, kStripAnswerId);
}

// The engines go before the decoders they use (the frame's, which outlive
// this) and before the windows that paint their tiles.
PageViews::~PageViews()
{
    galleryTiles.reset();
    stripTiles.reset();
}

bool PageViews::IsGalleryShown() const
{
    return gallery && gallery->IsShown();
}

bool PageViews::StripShown() const
{
    return strip && strip->IsShown();
}

wxWindow* PageViews::BaseView() const
{
    // What lies under the gallery, and so what closing it brings back.
    if (continuous && strip)
        return strip;
    return frame->GetCanvas();
}

TileEngine::Reader PageViews::Reader()
{
    // The function holds this object, so an engine must not call it after the object is gone; the
    // destructor drops both engines first.
    return [this](int page, const SDecodeOrder& order, wxString& why) { return frame->ReadPage(page, order, why); };
}

TileEngine::Canceller PageViews::Canceller()
{
    return [this](uint64_t tag) { frame->entryReader.Cancel(tag); };
}

TileEngine::PageKindOf PageViews::KindOf()
{
    return [this](int page) { return frame->NamedKind(page); };
}

void PageViews::UseDecoders(TileEngine& tiles)
{
    CDecoderEngine& decoders = frame->Decoders();
    // Without the page turns' decoders (the reference) the views start them.
    if (!decoders.IsRunning())
        decoders.Start();
    tiles.SetDecoders(&decoders);
}

void PageViews::Place(wxWindow* shown)
{
    wxWindow* canvas = frame->GetCanvas();
    // The frame lays out its only child itself; with more, a sizer does.
    wxSizer* sizer = frame->GetSizer();
    if (!sizer) {
        sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(canvas, 1, wxEXPAND);
        frame->SetSizer(sizer);
    }
    for (wxWindow* view : {canvas, static_cast<wxWindow*>(gallery), static_cast<wxWindow*>(strip)}) {
        if (!view)
            continue;
        // A view joins the sizer the first time it is placed. Hidden windows take no room in a
        // sizer, so the one shown fills the frame.
        if (!sizer->GetItem(view))
            sizer->Add(view, 1, wxEXPAND);
        view->Show(view == shown);
    }
    frame->Layout();
    shown->SetFocus();
}

void PageViews::CheckItem(int id, bool on)
{
    // A menu bar asserts when asked to check an item it does not have, hence the lookup.
    if (wxMenuBar* bar = frame->GetMenuBar(); bar && bar->FindItem(id))
        bar->Check(id, on);
}

void PageViews::ToggleGallery()
{
    if (IsGalleryShown()) {
        CloseGallery();
        return;
    }
    if (frame->bookPath.empty()) {
        frame->ShowStatus(wxT("Open a book first: the page gallery shows its pages."));
        // A click has already ticked the item, so the tick is taken back when no gallery opens.
        CheckItem(ID_GALLERY, false);
        return;
    }
    if (!gallery)
        gallery = new GalleryWnd(frame, this, galleryTiles.get());
    UseDecoders(*galleryTiles);
    Place(gallery);
    galleryTiles->SetArea(gallery->ThumbArea(), true);
    gallery->SetBook(frame->GetPageCount(), frame->GetCurrentPage());
    CheckItem(ID_GALLERY, true);
}

void PageViews::CloseGallery()
{
    if (!IsGalleryShown())
        return;
    galleryTiles->Pause();
    Place(BaseView());
    CheckItem(ID_GALLERY, false);
    // Feed served the gallery alone while it was up, so the strip works out its wanted pages
    // again.
    if (StripShown())
        strip->UpdateWanted();
    frame->ShowStatus(wxEmptyString);
}

void PageViews::OpenSelected()
{
    // Read before closing; without a gallery it is -1 and the frame keeps its page.
    const int page = gallery ? gallery->GetSelected() : -1;
    CloseGallery();
    if (page >= 0)
        frame->MovePage(page);
}

void PageViews::SelectionMoved(int page)
{
    if (page >= 0)
        frame->ShowStatus(wxString::Format(wxT("Page %d of %d: Enter opens it, Escape closes the gallery."), page + 1,
                                           frame->GetPageCount()));
}

void PageViews::RunKey(wxKeyEvent& event)
{
    frame->RunKey(event, true);
}

bool PageViews::ShowPage(int page)
{
    // The gallery only moves its selection. The result depends on the strip alone, so it is false
    // with the gallery up over the canvas.
    if (IsGalleryShown())
        gallery->Select(page);
    if (!continuous || !strip)
        return false;
    // The strip's own scrolling sets the page without coming here.
    if (page != strip->CentrePage())
        strip->GoToPage(page);
    return true;
}

void PageViews::SetContinuous(bool on)
{
    if (on == continuous)
        return;
    continuous = on;
    if (on) {
        if (!strip)
            strip = new StripWnd(frame, this, stripTiles.get());
        UseDecoders(*stripTiles);
        stripTiles->Open(frame->GetPageCount(), Reader(), Canceller(), KindOf());
        // With the gallery up the strip is only prepared; CloseGallery places it later through
        // BaseView, which goes by continuous.
        if (!IsGalleryShown())
            Place(strip);
        // Measured after placing, since the pages are fitted to the strip's laid-out width.
        StripResized();
        strip->SetBook(frame->GetPageCount(), frame->GetCurrentPage());
    } else {
        // Its pages are let go.
        stripTiles->Open(0, nullptr, nullptr);
        if (!IsGalleryShown())
            Place(frame->GetCanvas());
        // The canvas shows the page the strip was at.
        frame->ShowCurrentFile();
    }
}

void PageViews::StripResized()
{
    if (!strip)
        return;
    stripTiles->SetArea(strip->PageArea(), frame->GetSettings().Get(VIEW_SMOOTH_SHRINK));
    strip->TileChanged(-1);
}

void PageViews::CentrePageChanged(int page)
{
    if (page < 0 || page >= frame->GetPageCount() || page == frame->currentPage)
        return;
    // Set directly rather than through MovePage: the strip is already at this page and must not be
    // sent to it again.
    frame->currentPage = page;
    frame->notice.clear();
    frame->SetTitle();
}

void PageViews::PagesChanged()
{
    // Opened even while the gallery is hidden, because ToggleGallery does not open the engine
    // itself. The strip's engine is opened only in continuous mode, as SetContinuous does it when
    // the mode is turned on.
    galleryTiles->Open(frame->GetPageCount(), Reader(), Canceller(), KindOf());
    if (IsGalleryShown())
        gallery->SetBook(frame->GetPageCount(), frame->GetCurrentPage());
    if (continuous) {
        stripTiles->Open(frame->GetPageCount(), Reader(), Canceller(), KindOf());
        if (strip)
            strip->SetBook(frame->GetPageCount(), frame->GetCurrentPage());
    }
}

void PageViews::FeedLater()
{
    // At most one Feed is pending, however often the views and the answers ask.
    if (feedDue || !((IsGalleryShown() && galleryTiles->NeedsFeed()) || (StripShown() && stripTiles->NeedsFeed())))
        return;
    feedDue = true;
    CallAfter(&PageViews::Feed);
}

// One entry read and ordered per event, so that keys and paints come between.
void PageViews::Feed()
{
    // Cleared first, or the FeedLater below would see a feed still due and the chain would stop
    // after one page.
    feedDue = false;
    // The gallery goes first: the strip is fed only while the gallery is hidden, even if the
    // gallery has nothing to order.
    const bool fed = IsGalleryShown() ? galleryTiles->FeedOne() : StripShown() && stripTiles->FeedOne();
    if (fed)
        FeedLater();
}

void PageViews::OnGalleryAnswer(wxThreadEvent&)
{
    int page = -1;
    if (!galleryTiles->TakeAnswer(&page))
        return;
    if (gallery && page >= 0)
        gallery->TileChanged(page);
    FeedLater();
    // Posted again until TakeAnswer finds nothing, so waiting answers are drained one per event
    // with other events handled in between.
    QueueEvent(new wxThreadEvent(wxEVT_THREAD, kGalleryAnswerId));
}

void PageViews::OnStripAnswer(wxThreadEvent&)
{
    int page = -1;
    if (!stripTiles->TakeAnswer(&page))
        return;
    if (strip && page >= 0)
        strip->TileChanged(page);
    FeedLater();
    QueueEvent(new wxThreadEvent(wxEVT_THREAD, kStripAnswerId));
}
