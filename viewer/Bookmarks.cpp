/*
 * Keeps the bookmark list in order and free of doubles, and turns single marks into text and back.
 * Add and Assign both hold the size cap and treat marks of one book and entry as the same,
 * whatever their page. FromText reads its two numbers through TakeNumber, which moves a shared
 * position past each.
 */
#include "Bookmarks.h"

#include <algorithm>
#include <climits>

namespace
{

// A number from 0 to INT_MAX at text[at], ended by a space.
bool TakeNumber(const wxString& text, size_t& at, int* number)
{
    const size_t space = text.find(' ', at);
    if (space == wxString::npos || space == at)
        return false;
    unsigned long value;
    const wxString digits = text.substr(at, space - at);
    // An unsigned long can hold more than an int, so the bound is checked before the cast.
    if (!digits.IsNumber() || !digits.ToULong(&value) || value > INT_MAX)
        return false;
    *number = static_cast<int>(value);
    at = space + 1;
    return true;
}

} // namespace

void Bookmarks::Add(const SBookmark& mark)
{
    // The old mark goes first, so the new one's page number replaces it.
    marks.erase(std::remove(marks.begin(), marks.end(), mark), marks.end());
    marks.insert(marks.begin(), mark);
    if (marks.size() > kMax)
        marks.resize(kMax);
}

bool Bookmarks::Remove(size_t index)
{
    if (index >= marks.size())
        return false;
    marks.erase(marks.begin() + static_cast<long>(index));
    return true;
}

void Bookmarks::Assign(const std::vector<SBookmark>& list)
{
    marks.clear();
    for (const SBookmark& mark : list) {
        // Of doubles the first, and so the newest, stays.
        if (marks.size() < kMax && std::find(marks.begin(), marks.end(), mark) == marks.end())
            marks.push_back(mark);
    }
}

wxString Bookmarks::ToText(const SBookmark& mark)
{
    return wxString::Format("%d %d ", mark.entry, mark.page) + mark.book;
}

bool Bookmarks::FromText(const wxString& text, SBookmark* mark)
{
    size_t at = 0;
    SBookmark read;
    // The path comes last and runs to the end, so it may hold spaces.
    if (!TakeNumber(text, at, &read.entry) || !TakeNumber(text, at, &read.page) || at >= text.length() ||
        text[at] != '/')
        return false;
    read.book = text.substr(at);
    *mark = read;
    return true;
}

wxString Bookmarks::Label(const SBookmark& mark)
{
    wxString name = mark.book.AfterLast('/');
    if (name.empty())
        name = mark.book;
    return wxString::Format("%s, page %d", name, mark.page + 1);
}
