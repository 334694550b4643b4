/*
 * Gathers what is known about an open book and turns it into text in three steps. SBookFacts::Of
 * reads the archive into plain facts, BookInfo::Lines makes labelled lines of those that have
 * something to show, and BookInfo::Text lays the lines out under section headings. The facts
 * borrow the ZK8 texts and the ComicInfo through pointers, so both must outlive the call to Lines.
 */
#include "BookInfo.h"

#include "BondDef_ZK8.h"
#include "ComicInfo.h"
#include "RemoteArchive.h"

namespace
{

const wxString kBook = "Book";
const wxString kZK8 = "ZK8 book texts";
const wxString kComic = "ComicInfo.xml";

// The book texts in the order and with the names zk8tool info uses.
const struct
{
    const char* label;
    // A pointer to member, so that Lines can read each text in one loop; a new text needs only a
    // row here.
    wchar_t* SBondFileInfo::*field;
} kZK8Texts[] = {
    {"Title", &SBondFileInfo::title},         {"ISBN", &SBondFileInfo::isbn},
    {"Writer", &SBondFileInfo::writer},       {"Publisher", &SBondFileInfo::publisher},
    {"Date", &SBondFileInfo::date},           {"Genre", &SBondFileInfo::genre},
    {"Copy info", &SBondFileInfo::copyInfo},  {"Link", &SBondFileInfo::link},
    {"Maker", &SBondFileInfo::maker},         {"Comment", &SBondFileInfo::comment},
    {"Owner", &SBondFileInfo::owner},
};

} // namespace

SBookFacts SBookFacts::Of(CRemoteArchive& archive, const wxString& path, int pages, const ComicInfo* comic)
{
    SBookFacts facts;
    facts.kind = archive.GetKind();
    facts.path = path;
    facts.fileSize = facts.kind == KIV_KIND_FOLDER ? -1 : archive.GetFileSize();
    facts.pages = pages;
    facts.comic = comic;
    // Without a file list both the entry count and the encrypted count stay 0.
    if (const CKivFileInfoList* list = archive.GetFileList()) {
        facts.entries = list->GetCount();
        for (int i = 0; i < list->GetCount(); ++i) {
            if (list->GetAt(i)->encrypted)
                ++facts.encryptedEntries;
        }
    }
    // Points into the book head that the archive returned; nothing is copied.
    if (const SReaderBookHead* head = archive.GetBookHead())
        facts.zk8 = &head->info;
    return facts;
}

wxString BookInfo::SizeText(long long bytes)
{
    const char* const units[] = {"KB", "MB", "GB", "TB"};
    // Negative sizes would also end here, but Lines leaves out the size when it is -1.
    if (bytes < 1024)
        return wxString::Format("%lld bytes", bytes);
    double scaled = static_cast<double>(bytes) / 1024;
    size_t unit = 0;
    // Stops at the last unit, so huge sizes stay in TB. 1536 gives "1536 bytes (1.5 KB)", and
    // 5242880 is divided twice in all to give 5.0 MB.
    while (scaled >= 1024 && unit + 1 < sizeof units / sizeof units[0]) {
        scaled /= 1024;
        ++unit;
    }
    return wxString::Format("%lld bytes (%.1f %s)", bytes, scaled, units[unit]);
}

std::vector<SBookInfoLine> BookInfo::Lines(const SBookFacts& facts)
{
    std::vector<SBookInfoLine> lines;
    lines.push_back({kBook, "Kind", Kiv_KindName(facts.kind)});
    lines.push_back({kBook, "Path", facts.path});
    if (facts.fileSize >= 0)
        lines.push_back({kBook, "File size", SizeText(facts.fileSize)});
    lines.push_back({kBook, "Entries", wxString::Format("%d", facts.entries)});
    lines.push_back({kBook, "Pages", wxString::Format("%d", facts.pages)});
    lines.push_back({kBook, "Encryption",
                     facts.encryptedEntries == 0
                         ? wxString("none")
                         : wxString::Format("%d of %d entries need a password or a user key",
                                            facts.encryptedEntries, facts.entries)});
    if (facts.zk8) {
        for (const auto& text : kZK8Texts) {
            const wchar_t* value = facts.zk8->*(text.field);
            // Null and empty texts get no line, so a book without any texts shows no ZK8 heading
            // either.
            if (value && *value)
                lines.push_back({kZK8, text.label, wxString(value)});
        }
    }
    if (facts.comic) {
        const ComicInfo::Status status = facts.comic->GetStatus();
        if (status == ComicInfo::OK) {
            for (int field = 0; field < ComicInfo::FIELD_COUNT; ++field) {
                const wxString& value = facts.comic->Get(static_cast<ComicInfo::Field>(field));
                if (!value.empty())
                    lines.push_back({kComic, ComicInfo::FieldName(static_cast<ComicInfo::Field>(field)), value});
            }
        } else if (status != ComicInfo::ABSENT) {
            // An absent ComicInfo.xml adds nothing, but one that is there and was not accepted
            // gets a line with the reason.
            lines.push_back({kComic, "Ignored", ComicInfo::StatusText(status)});
        }
    }
    return lines;
}

wxString BookInfo::Text(const std::vector<SBookInfoLine>& lines)
{
    wxString text;
    // Points to the section of an earlier line, which holds as the vector does not change during
    // the loop.
    const wxString* section = nullptr;
    for (const SBookInfoLine& line : lines) {
        // Compares with the preceding section only, so lines of one section must be adjacent or
        // its heading is repeated. The blank line goes before every heading but the first.
        if (!section || *section != line.section) {
            if (section)
                text += "\n";
            text += line.section + "\n";
            section = &line.section;
        }
        text += "  " + line.label + ": " + line.value + "\n";
    }
    return text;
}
