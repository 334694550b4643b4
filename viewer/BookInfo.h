#pragma once
// Help > Book information's text: what the book is (kind, full path, file
// size, entries and pages, encryption), a ZK8 book's texts as zk8tool info
// prints them, and the fields of its ComicInfo.xml.

#include <vector>

#include <wx/string.h>

class CRemoteArchive;
class ComicInfo;
struct SBondFileInfo;

// What the lines are made from.
struct SBookFacts
{
    int kind = 0;
    wxString path;
    // -1: not a file (a folder of pictures).
    long long fileSize = -1;
    int entries = 0;
    int pages = 0;
    // Entries that need a password or a user key.
    int encryptedEntries = 0;
    // A ZK8 book's texts; null for other kinds.
    const SBondFileInfo* zk8 = nullptr;
    const ComicInfo* comic = nullptr;

    // The facts of the book open through its reader.
    static SBookFacts Of(CRemoteArchive& archive, const wxString& path, int pages, const ComicInfo* comic);
};

struct SBookInfoLine
{
    wxString section;
    wxString label;
    wxString value;
};

class BookInfo
{
public:
    static std::vector<SBookInfoLine> Lines(const SBookFacts& facts);
    // The lines as the dialog shows them: a heading per section, then
    // "label: value" lines.
    static wxString Text(const std::vector<SBookInfoLine>& lines);
    // "1234567 bytes (1.2 MB)".
    static wxString SizeText(long long bytes);
};
