#pragma once
// The reader's bookmarks: a book by its full path and an entry of it, as the
// remembered page is, newest first and at most kMax. The settings file keeps
// them, one a line in the [Bookmarks] group.

#include <cstddef>
#include <vector>

#include <wx/string.h>

struct SBookmark
{
    wxString book;
    int entry = -1;
    // The page number (from 0) the entry had when it was marked, for the
    // menus only: the page order may change with the View switches.
    int page = -1;

    bool operator==(const SBookmark& other) const { return book == other.book && entry == other.entry; }
};

class Bookmarks
{
public:
    static constexpr size_t kMax = 500;

    const std::vector<SBookmark>& Get() const { return marks; }
    bool Empty() const { return marks.empty(); }
    // Puts mark first; one for the same book and entry moves up instead of
    // doubling, and past kMax the oldest goes.
    void Add(const SBookmark& mark);
    bool Remove(size_t index);
    // The list as it was read, newest first; kept to kMax.
    void Assign(const std::vector<SBookmark>& list);

    // The settings file's value: entry, page and path ("12 13 /books/a.zip").
    static wxString ToText(const SBookmark& mark);
    static bool FromText(const wxString& text, SBookmark* mark);
    // The menus' text: the book's file name and the page ("a.zip, page 14").
    static wxString Label(const SBookmark& mark);

private:
    std::vector<SBookmark> marks;
};
