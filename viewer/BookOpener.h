#pragma once
// Opens a book on a thread of its own, so that the window goes on painting,
// running its timers and answering signals while a reader process
// recognises and lists the book (a compressed tar is read whole; a hostile
// book may hang its reader until the time limit). The caller waits in an
// event loop of its own that keeps the user's input away, but for Escape,
// which gives the open up: the reader is killed at once.

#include <functional>
#include <memory>

#include <wx/string.h>

class CRemoteArchive;

class BookOpener
{
public:
    // What the open gave.
    struct SOpened
    {
        // Open, or null when the open failed or was given up.
        std::shared_ptr<CRemoteArchive> archive;
        // The book: the folder of the picture named, when it is one.
        wxString path;
        // That picture's name in the folder; empty for a book.
        wxString picture;
        // The reader's error when archive is null and the open was not
        // given up.
        int error = 0;
    };

    // Starts opening path.
    explicit BookOpener(const wxString& path);
    ~BookOpener();
    BookOpener(const BookOpener&) = delete;
    BookOpener& operator=(const BookOpener&) = delete;

    // Waits for the open, running the events, until it ends or is given
    // up; slow runs once when it takes longer than a moment.
    SOpened Wait(const std::function<void()>& slow);
    // Kills the open's reader; Wait then returns at once, with no book.
    void GiveUp();
    bool GivenUp() const { return givenUp; }

private:
    struct Work;
    static void Run(std::shared_ptr<Work> work);

    std::shared_ptr<Work> work;
    bool givenUp = false;
};
