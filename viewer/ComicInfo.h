#pragma once
// The ComicInfo.xml that comic taggers put at the top of a book: a few
// fields shown in Book information, and two hints, right-to-left reading and
// the pages that stand alone in two-page mode. The file comes from the book,
// so it is hostile: at most kMaxBytes, no document type (so no entities of
// its own), at most kMaxDepth levels; whatever fails leaves the book as it
// would be without the file.

#include <cstddef>
#include <vector>

#include <wx/string.h>

class CKivFileInfoList;
class IKivExtractor;

class ComicInfo
{
public:
    static const size_t kMaxBytes = size_t(1) << 20;
    static const int kMaxDepth = 16;

    enum Field
    {
        SERIES,
        NUMBER,
        TITLE,
        WRITER,
        PENCILLER,
        PUBLISHER,
        YEAR,
        SUMMARY,
        PAGE_COUNT,
        LANGUAGE,
        MANGA,
        FIELD_COUNT,
    };

    enum Status
    {
        OK,
        // The book has no ComicInfo.xml at its top level.
        ABSENT,
        TOO_LARGE,
        // The entry cannot be extracted.
        UNREADABLE,
        // A document type declaration, which is where entities are declared.
        DOCTYPE,
        TOO_DEEP,
        NOT_XML,
        // Well-formed, but its root is not ComicInfo.
        WRONG_ROOT,
    };

    // The element name of a field ("Series", "LanguageISO").
    static const char* FieldName(Field field);
    // The sentence for the status bar when the file is ignored; empty for OK
    // and ABSENT.
    static wxString StatusText(Status status);

    // The index of the entry named ComicInfo.xml (in any case) outside every
    // folder; -1 when there is none.
    static int FindEntry(const CKivFileInfoList* list);

    // Reads the book's ComicInfo.xml through its reader. The reader's
    // selection is left on the entry.
    Status Read(IKivExtractor* extractor);
    // The entry of the book's ComicInfo.xml to read, for reading it
    // elsewhere (then Take); -1 when there is none to read, with the status
    // that leaves (ABSENT, TOO_LARGE).
    int Locate(const CKivFileInfoList* list);
    // The entry's bytes, or that it could not be extracted (read false).
    Status Take(bool read, const void* bytes, size_t size);
    Status Parse(const void* bytes, size_t size);
    Status GetStatus() const { return status; }

    // Trimmed text; empty when absent.
    const wxString& Get(Field field) const { return fields[field]; }
    // Manga="YesAndRightToLeft".
    bool RightToLeft() const;
    // The Image numbers of the Pages/Page elements marked DoublePage,
    // ascending.
    const std::vector<int>& DoublePages() const { return doublePages; }

private:
    void Clear();

    Status status = ABSENT;
    wxString fields[FIELD_COUNT];
    std::vector<int> doublePages;
};
