#pragma once
// Which archive entry each page shows. By default page n is entry n; sorted
// by name, the pages follow the natural order of the full entry names; with
// pictures only, folders and entries whose extension is no picture kind the
// viewer decodes are no pages.

#include <string>
#include <vector>

class CKivFileInfoList;
class Settings;
class wxString;

class PageOrder
{
public:
    // Entry n is page n, for any number of entries.
    PageOrder() = default;

    // Builds the pages of `list` (null: no entries). `pictureExtensions`
    // are lower case, without the dot.
    void Build(const CKivFileInfoList* list, bool sortByName, bool picturesOnly,
               const std::vector<std::wstring>& pictureExtensions);
    // The same, as the settings ask; `extensions` is filled with
    // PictureExtensions() the first time pictures only needs it.
    void Build(const CKivFileInfoList* list, const Settings& settings, std::vector<std::wstring>& extensions);
    void Reset();

    // The page `book` (its full path) opens at: where the reader left it
    // when pages are remembered and that entry is still a page, else the
    // first.
    int StartPage(const Settings& settings, const wxString& book) const;

    int GetCount() const { return identity ? entryCount : static_cast<int>(entries.size()); }
    // The entry page `page` shows; -1 when there is no such page. The
    // default order gives `page` back unchecked, as the reader is asked for
    // entry 0 even of an empty archive.
    int EntryOf(int page) const;
    // The page that shows `entry`; -1 when the entry is no page.
    int PageOf(int entry) const;

    // True when the extension of `name` (after its last '.' following the
    // last separator) is one of `extensions`, without regard to case.
    static bool HasPictureExtension(const std::wstring& name, const std::vector<std::wstring>& extensions);

private:
    bool identity = true;
    int entryCount = 0;
    std::vector<int> entries;
};

// The extensions of the library's table of picture kinds.
std::vector<std::wstring> PictureExtensions();
