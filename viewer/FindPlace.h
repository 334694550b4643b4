#pragma once
// The frame's commands for finding one's place in a book: Go to page, the
// bookmarks and their menu, Book information (with the book's ComicInfo.xml,
// read when the book opens), the slideshow and the magnifier. The frame owns
// one and hands it the book's opening and closing and the keys.

#include <memory>
#include <vector>

#include <wx/event.h>
#include <wx/timer.h>

#include "BookInfo.h"
#include "ComicInfo.h"

class LensPictures;
class MainFrame;
class Magnifier;
class wxMenu;

class FindPlace : public wxEvtHandler
{
public:
    // The bookmarks the Bookmarks menu lists; the rest are in Manage.
    static const int kMenuBookmarks = 30;

    explicit FindPlace(MainFrame* frame);
    ~FindPlace() override;

    // Page `number` (from 1) of the open book; out of range, the nearest
    // page, with a status message. False without a book.
    bool GoToPage(long number);
    // Asks for the page number.
    void AskPage();
    // Marks the page on show; false without one.
    bool AddBookmark();
    // Opens the bookmark's book at its page. A book that is gone keeps its
    // bookmark and says so in the status bar; false then.
    bool OpenBookmark(size_t index);
    // The submenu the bookmarks are listed in, after its fixed items.
    void UseMenu(wxMenu* menu);
    void FillMenu();
    void ManageBookmarks();

    const ComicInfo& GetComicInfo() const { return comic; }
    std::vector<SBookInfoLine> BookInfoLines() const;
    void ShowBookInfo();

    void StartSlideshow();
    void StopSlideshow();
    void ToggleSlideshow();
    bool IsSlideshowOn() const { return slideshow.IsRunning(); }
    // The interval, from the settings (whole milliseconds).
    int SlideshowInterval() const;

    void SetMagnifier(bool on);
    Magnifier* GetMagnifier() const { return magnifier; }
    const LensPictures& GetLensPictures() const { return *lensPictures; }

    // The frame opened a book (its reading thread is open): its
    // ComicInfo.xml is read there, and applied when it comes.
    void BookOpened();
    // The book's ComicInfo.xml is on its way.
    bool IsComicInfoDue() const { return comicDue; }
    void BookClosed();
    // A key reached the frame: a running slideshow stops and the key is
    // used up (true).
    bool TakeKey();

private:
    void OnBookmark(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnLensAnswer(wxThreadEvent& event);
    void OnComicInfo(wxThreadEvent& event);
    void LensPicture(int part);

    MainFrame* frame;
    ComicInfo comic;
    // The reading thread's way to this, cut when this goes.
    struct Relay;
    std::shared_ptr<Relay> relay;
    // Counts the books opened: a ComicInfo.xml of one before is dropped.
    int comicSerial = 0;
    bool comicDue = false;
    wxTimer slideshow;
    std::unique_ptr<LensPictures> lensPictures;
    Magnifier* magnifier;
    wxMenu* menu;
    size_t fixedItems;
};
