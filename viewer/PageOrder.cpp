/*
 * Maps page numbers to archive entries and back. Build either keeps the identity order, for which
 * the entry count is enough, or fills a list of entry indexes by filtering and then sorting;
 * EntryOf and PageOf answer from whichever is in force. A remembered page is stored as an entry
 * index, so StartPage translates it through the order built last, and the order must be built
 * before it is asked.
 */
#include "PageOrder.h"

#include <algorithm>
#include <cwctype>

#include "KivDef.h"
#include "KivPictureKinds.h"
#include "Settings.h"

namespace
{

std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return text;
}

} // namespace

void PageOrder::Build(const CKivFileInfoList* list, const Settings& settings, std::vector<std::wstring>& extensions)
{
    const bool picturesOnly = settings.Get(VIEW_PICTURES_ONLY);
    // Filled only while empty, so a caller that keeps the list reads the table of kinds once.
    if (picturesOnly && extensions.empty())
        extensions = PictureExtensions();
    Build(list, settings.Get(VIEW_SORT_BY_NAME), picturesOnly, extensions);
}

int PageOrder::StartPage(const Settings& settings, const wxString& book) const
{
    if (!settings.Get(VIEW_REMEMBER_PAGE))
        return 0;
    // GetPage gives -1 for a book without a record, and PageOf turns that into -1 in either order.
    const int remembered = PageOf(settings.GetPage(book));
    return remembered >= 0 ? remembered : 0;
}

void PageOrder::Reset()
{
    identity = true;
    entryCount = 0;
    entries.clear();
}

void PageOrder::Build(const CKivFileInfoList* list, bool sortByName, bool picturesOnly,
                      const std::vector<std::wstring>& pictureExtensions)
{
    Reset();
    entryCount = list ? list->GetCount() : 0;
    if (!sortByName && !picturesOnly)
        return;
    identity = false;
    std::vector<std::wstring> names;
    for (int i = 0; i < entryCount; ++i) {
        SKivFileInfo* entry = list->GetAt(i);
        // A missing entry or name counts as an empty name, so sorting alone still gives that entry
        // a page, and names stays in step with entries.
        const std::wstring name = entry && entry->fileNameW ? entry->fileNameW : L"";
        if (picturesOnly && (!entry || entry->IsFolder() || !HasPictureExtension(name, pictureExtensions)))
            continue;
        entries.push_back(i);
        names.push_back(name);
    }
    if (!sortByName)
        return;
    // Sorted through positions into `names`, so equal names keep the archive's order.
    std::vector<size_t> at(entries.size());
    for (size_t i = 0; i < at.size(); ++i)
        at[i] = i;
    std::stable_sort(at.begin(), at.end(),
                     [&](size_t a, size_t b) { return Kiv_NaturalCompare(names[a], names[b]) < 0; });
    // With entries {0, 2, 5} named b, a, c the sorted positions are {1, 0, 2}, which gives {2, 0,
    // 5}.
    std::vector<int> sorted;
    sorted.reserve(at.size());
    for (size_t i : at)
        sorted.push_back(entries[i]);
    entries.swap(sorted);
}

int PageOrder::EntryOf(int page) const
{
    if (identity)
        return page;
    return page >= 0 && page < static_cast<int>(entries.size()) ? entries[static_cast<size_t>(page)] : -1;
}

int PageOrder::PageOf(int entry) const
{
    if (identity)
        return entry >= 0 && entry < entryCount ? entry : -1;
    const auto found = std::find(entries.begin(), entries.end(), entry);
    return found == entries.end() ? -1 : static_cast<int>(found - entries.begin());
}

bool PageOrder::HasPictureExtension(const std::wstring& name, const std::vector<std::wstring>& extensions)
{
    const size_t dot = name.find_last_of(L'.');
    const size_t separator = name.find_last_of(L"\\/");
    // In a.b/c the dot belongs to the folder, so the name has no extension.
    if (dot == std::wstring::npos || (separator != std::wstring::npos && dot < separator))
        return false;
    const std::wstring extension = Lower(name.substr(dot + 1));
    return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

std::vector<std::wstring> PictureExtensions()
{
    size_t count = 0;
    const SPictureExtension* rows = Kiv_PictureExtensions(count);
    std::vector<std::wstring> extensions;
    for (size_t i = 0; i < count; ++i)
        extensions.push_back(rows[i].extension);
    return extensions;
}
