/*
 * Turns the XML bytes of one archive entry into a status, a few text fields and a sorted list of
 * page numbers. Read goes through Locate, which picks the entry from the file list, and then Take,
 * which passes the extracted bytes to Parse; a caller that extracts elsewhere calls Locate and
 * Take itself. Parse scans the raw bytes before the XML parser sees them, and stores values only
 * after every check that can refuse the document. A new attempt clears the old results first, so a
 * failed one leaves nothing from an earlier book.
 */
#include "ComicInfo.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/xml/xml.h>

#include "KivDef.h"

namespace
{

// Indexed by Field, so the order must stay that of the enum. Parse matches element names against
// the same table, in exact case.
const char* const kFieldNames[ComicInfo::FIELD_COUNT] = {
    "Series", "Number",  "Title",     "Writer",      "Penciller", "Publisher",
    "Year",   "Summary", "PageCount", "LanguageISO", "Manga",
};

// Longer texts are cut for display.
const size_t kMaxFieldChars = 4096;

bool StartsWith(const char* at, const char* end, const char* prefix)
{
    const size_t length = std::strlen(prefix);
    return static_cast<size_t>(end - at) >= length && std::memcmp(at, prefix, length) == 0;
}

// Just past the next `token` from at, or end.
const char* After(const char* at, const char* end, const char* token)
{
    const size_t length = std::strlen(token);
    for (; static_cast<size_t>(end - at) >= length; ++at) {
        if (std::memcmp(at, token, length) == 0)
            return at + length;
    }
    return end;
}

// Looks at the bytes before the parser does: it would take a document type
// with its entities, and builds its tree by recursion however deep the
// elements nest. Exact for a well-formed document; for one that is not, the
// parser stops where the two part.
ComicInfo::Status Scan(const char* at, const char* end)
{
    int depth = 0;
    while (at < end) {
        if (*at != '<') {
            ++at;
            continue;
        }
        if (StartsWith(at, end, "<!--")) {
            at = After(at + 4, end, "-->");
        } else if (StartsWith(at, end, "<![CDATA[")) {
            at = After(at + 9, end, "]]>");
        } else if (StartsWith(at, end, "<!")) {
            // Comments and CDATA sections also begin with "<!", so they have to be tested before
            // this branch; any other "<!" is refused as a document type.
            return ComicInfo::DOCTYPE;
        } else if (StartsWith(at, end, "<?")) {
            at = After(at + 2, end, "?>");
        } else if (StartsWith(at, end, "</")) {
            // Only the count is kept, not the names: "</a>" at depth 0 gives -1 and is refused,
            // while a mismatched name is left to the parser.
            if (--depth < 0)
                return ComicInfo::NOT_XML;
            at = After(at, end, ">");
        } else {
            const char* close = at + 1;
            char quote = 0;
            // A '>' inside a quoted value does not end the tag: in <a b="x>y"> the second one
            // does. Stopping at the first would throw the depth count off.
            for (; close < end; ++close) {
                if (quote) {
                    if (*close == quote)
                        quote = 0;
                } else if (*close == '"' || *close == '\'') {
                    quote = *close;
                } else if (*close == '>') {
                    break;
                }
            }
            // The bytes end inside a tag. The scan still answers OK, and the parser then refuses
            // the document.
            if (close >= end)
                break;
            // A self-closed element such as <Page/> adds no level. With kMaxDepth at 16, the 17th
            // element open at once is refused.
            if (close[-1] != '/' && ++depth > ComicInfo::kMaxDepth)
                return ComicInfo::TOO_DEEP;
            at = close + 1;
        }
    }
    return ComicInfo::OK;
}

// A cut text ends up one character longer than the limit: 5000 characters become 4096 plus the
// ellipsis. Trimming comes first, so outer blanks do not count.
wxString FieldText(const wxXmlNode* node)
{
    wxString text = node->GetNodeContent();
    text.Trim(true).Trim(false);
    if (text.length() > kMaxFieldChars)
        text = text.Left(kMaxFieldChars) + wxString::FromUTF8("\u2026");
    return text;
}

bool IsTrue(const wxString& value)
{
    const wxString text = wxString(value).Trim(true).Trim(false);
    return text.IsSameAs("true", false) || text == "1";
}

} // namespace

const char* ComicInfo::FieldName(Field field)
{
    return kFieldNames[field];
}

wxString ComicInfo::StatusText(Status status)
{
    // Stays null only for a status without a case here, so a new Status needs its own text. The
    // size named below has to follow kMaxBytes.
    const char* why = nullptr;
    switch (status) {
    case OK:
    case ABSENT:
        return wxString();
    case TOO_LARGE:
        why = "it is larger than 1 MB";
        break;
    case UNREADABLE:
        why = "it cannot be read from the book";
        break;
    case DOCTYPE:
        why = "it declares a document type";
        break;
    case TOO_DEEP:
        why = "its elements nest too deep";
        break;
    case NOT_XML:
        why = "it is not well-formed XML";
        break;
    case WRONG_ROOT:
        why = "its root element is not ComicInfo";
        break;
    }
    return wxString::Format("The book's ComicInfo.xml is ignored: %s.", why);
}

int ComicInfo::FindEntry(const CKivFileInfoList* list)
{
    if (!list)
        return -1;
    for (int i = 0; i < list->GetCount(); ++i) {
        const SKivFileInfo* entry = list->GetAt(i);
        if (!entry || !entry->fileNameW || entry->IsFolder())
            continue;
        // Both separators are checked, so "extra/ComicInfo.xml" is passed over whichever way the
        // archive writes paths. The first match wins.
        const wchar_t* name = entry->fileNameW;
        if (!std::wcschr(name, L'\\') && !std::wcschr(name, L'/') && wcscasecmp(name, L"ComicInfo.xml") == 0)
            return i;
    }
    return -1;
}

void ComicInfo::Clear()
{
    status = ABSENT;
    for (wxString& field : fields)
        field.clear();
    doublePages.clear();
}

ComicInfo::Status ComicInfo::Read(IKivExtractor* extractor)
{
    // A null extractor gives a null list and so ABSENT; from an index of 0 or more on, the
    // extractor is known to exist.
    const int index = Locate(extractor ? extractor->GetFileList() : nullptr);
    if (index < 0)
        return status;
    CKivMemIO memory;
    extractor->SetCurrentFile(index);
    const bool read = extractor->ExtractCurrentFileTo(&memory);
    return Take(read, memory.GetMemBuf(), static_cast<size_t>(memory.GetSize()));
}

int ComicInfo::Locate(const CKivFileInfoList* list)
{
    Clear();
    const int index = FindEntry(list);
    if (index < 0)
        return -1;
    // Checked on the listed size, before anything is extracted. Parse checks the size of the bytes
    // it really gets again.
    if (list->GetAt(index)->uncompressedSize > static_cast<long long>(kMaxBytes)) {
        status = TOO_LARGE;
        return -1;
    }
    return index;
}

ComicInfo::Status ComicInfo::Take(bool read, const void* bytes, size_t size)
{
    if (!read) {
        Clear();
        return status = UNREADABLE;
    }
    return Parse(bytes, size);
}

ComicInfo::Status ComicInfo::Parse(const void* bytes, size_t size)
{
    Clear();
    if (size > kMaxBytes)
        return status = TOO_LARGE;
    const char* begin = static_cast<const char*>(bytes);
    // UTF-16 and UTF-32 are not taken: the scan reads single bytes.
    if (size == 0 || std::memchr(begin, 0, size))
        return status = NOT_XML;
    // Has to come before Load, since the parser's own recursion is what the depth limit guards.
    const Status scanned = Scan(begin, begin + size);
    if (scanned != OK)
        return status = scanned;

    wxMemoryInputStream in(bytes, size);
    wxXmlDocument document;
    {
        // The parser logs its errors; a damaged book must not open a box.
        wxLogNull quiet;
        if (!document.Load(in))
            return status = NOT_XML;
    }
    const wxXmlNode* root = document.GetRoot();
    if (!root || root->GetName() != "ComicInfo")
        return status = WRONG_ROOT;
    // Only direct children of the root count as fields. When an element is repeated, the last one
    // replaces those before it.
    for (const wxXmlNode* node = root->GetChildren(); node; node = node->GetNext()) {
        if (node->GetType() != wxXML_ELEMENT_NODE)
            continue;
        const wxString& name = node->GetName();
        for (int field = 0; field < FIELD_COUNT; ++field) {
            if (name == kFieldNames[field])
                fields[field] = FieldText(node);
        }
        if (name != "Pages")
            continue;
        // ToLong sets image only when it succeeds, so the range tests must follow it. A page with
        // no Image, or a negative one, is skipped without failing the document.
        for (const wxXmlNode* page = node->GetChildren(); page; page = page->GetNext()) {
            long image;
            if (page->GetType() == wxXML_ELEMENT_NODE && page->GetName() == "Page" &&
                IsTrue(page->GetAttribute("DoublePage")) && page->GetAttribute("Image").ToLong(&image) &&
                image >= 0 && image <= INT32_MAX)
                doublePages.push_back(static_cast<int>(image));
        }
    }
    // unique drops only neighbouring duplicates, hence the sort first: 5, 2, 5 becomes 2, 5.
    std::sort(doublePages.begin(), doublePages.end());
    doublePages.erase(std::unique(doublePages.begin(), doublePages.end()), doublePages.end());
    return status = OK;
}

bool ComicInfo::RightToLeft() const
{
    // A plain "Yes" does not turn the reading direction; case is ignored.
    return status == OK && fields[MANGA].IsSameAs("YesAndRightToLeft", false);
}
