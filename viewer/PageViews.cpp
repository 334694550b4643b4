#include "PageViews.h"

#include <wx/menu.h>
#include <wx/sizer.h>

#include "CanvasWnd.h"
#include "DecoderEngine.h"
#include "GalleryWnd.h"
#include "KeyTable.h"
#include "MainFrame.h"
#include "TileEngine.h"

namespace
{
// The decoders' answer channels of the views (0 is the page turns').
const int kGalleryChannel = 1;
// Their answers reach the GUI thread as thread events with these ids.
const int kGalleryAnswerId = wxID_HIGHEST + 20;
} // namespace

PageViews::PageViews(MainFrame* owner) : frame(owner)
{
    galleryTiles.reset(new TileEngine(
        kGalleryChannel, [this] { QueueEvent(new wxThreadEvent(wxEVT_THREAD, kGalleryAnswerId)); }, kGalleryLimit));
    Bind(wxEVT_THREAD, &PageViews::OnGalleryAnswer, this, kGalleryAnswerId);
}

// The engines go before the decoders they use (the frame's, which outlive
// this) and before the windows that paint their tiles.
PageViews::~PageViews()
{
    galleryTiles.reset();
}

bool PageViews::IsGalleryShown() const
{
    return gallery && gallery->IsShown();
}

wxWindow* PageViews::BaseView() const
{
    return frame->GetCanvas();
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
    for (wxWindow* view : {canvas, static_cast<wxWindow*>(gallery)}) {
        if (!view)
            continue;
        if (!sizer->GetItem(view))
            sizer->Add(view, 1, wxEXPAND);
        view->Show(view == shown);
    }
    frame->Layout();
    shown->SetFocus();
}

void PageViews::CheckItem(int id, bool on)
{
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
    frame->ShowStatus(wxEmptyString);
}

void PageViews::OpenSelected()
{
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
    if (IsGalleryShown())
        gallery->Select(page);
    return false;
}

void PageViews::PagesChanged()
{
    galleryTiles->Open(frame->GetPageCount(), [this](int page, CKivMemIO& memory, wxString& why) {
        return frame->ExtractPage(page, memory, why);
    });
    if (IsGalleryShown())
        gallery->SetBook(frame->GetPageCount(), frame->GetCurrentPage());
}

void PageViews::FeedLater()
{
    if (feedDue || !IsGalleryShown() || !galleryTiles->NeedsFeed())
        return;
    feedDue = true;
    CallAfter(&PageViews::Feed);
}

// One entry read and ordered per event, so that keys and paints come between.
void PageViews::Feed()
{
    feedDue = false;
    if (IsGalleryShown() && galleryTiles->FeedOne())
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
    QueueEvent(new wxThreadEvent(wxEVT_THREAD, kGalleryAnswerId));
}
