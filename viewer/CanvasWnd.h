#pragma once
// The scrolled view that fills the main window. It holds the decoded picture
// of the current entry and a copy scaled to fit the window, paints one or the
// other, and passes keys and the wheel on to the main window for paging.

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/scrolwin.h>

class MainFrame;
struct PreparedPicture;

class CanvasWnd : public wxScrolledWindow
{
public:
    CanvasWnd(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size);

    // Names the frame that gets the forwarded keys and wheel events; the
    // window hierarchy is not touched.
    using wxScrolledWindow::SetParent;
    void SetParent(MainFrame* frame);

    // Rebuilds the fitted copy (fit mode) or the scroll geometry (real size).
    bool ProcessImage();
    // 1: fit to window, 0: real size.
    void SetFit2Window(int fit);
    // Decodes an extracted entry and shows it; false when it did not decode,
    // in which case the picture on show stays as it was.
    bool LoadImage(unsigned char* bytes, int size);
    // Shows a picture prepared ahead as LoadImage would show it; its fitted
    // copy is used when it was made for the present fit area.
    bool ShowPrepared(const PreparedPicture& picture);
    // The picture on show, with its fitted copy when that is current; false
    // when nothing is shown.
    bool GetShownPicture(PreparedPicture& out) const;
    // Counts the pictures taken on, so a caller can tell whether one was.
    unsigned GetPictureSerial() const { return pictureSerial; }
    // The area the fitted copy is made for: inside the border, ignoring
    // scroll bars left over from real size.
    wxSize FitArea() const { return GetSize() - GetWindowBorderSize(); }

    void OnPaint(wxPaintEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnMouseWheel(wxMouseEvent& event);

    // Where the fitted copy is drawn in fit mode; false when nothing is drawn
    // because the last size event or the fitted copy has no height.
    bool GetFitOrigin(wxPoint* at) const;

    int GetFit2Window() const { return fit2Window; }
    const wxImage& GetImage() const { return image; }
    const wxBitmap& GetBitmap() const { return bitmap; }
    const wxImage& GetFitImage() const { return fitImage; }
    const wxBitmap& GetFitBitmap() const { return fitBitmap; }
    wxSize GetLastSize() const { return lastSize; }

private:
    wxSize PictureSize() const;

    wxBitmap bitmap;
    wxImage image;
    wxBitmap fitBitmap;
    wxImage fitImage;
    MainFrame* mainFrame;
    int fit2Window;
    wxSize lastSize;
    // The area the fitted copy was made for; (0, 0) when it is not current.
    wxSize fitArea;
    unsigned pictureSerial;

    wxDECLARE_EVENT_TABLE();
};
