/*
 * Holds the viewer's settings in memory and mirrors them to a config file. Load puts back the
 * defaults and then reads each value through a parser that refuses malformed or out-of-range text,
 * so one bad value does not cost the others. Most setters change memory first and then write and
 * flush the config; page records live in the config alone. If Load could not read the file there
 * is no config, and changes stay in memory. A failed save is remembered, for TakeSaveProblem to
 * report once after each Load.
 */
#include "Settings.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

#include <wx/convauto.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/log.h>

namespace
{

// Indexed by ViewSwitch, so the order here must follow the enum; a swapped pair would exchange two
// settings in existing files.
const char* const kSwitchKeys[VIEW_SWITCH_COUNT] = {
    "/View/SortByName",
    "/View/PicturesOnly",
    "/View/RememberPage",
    "/View/WheelDownNext",
    "/View/SmoothShrink",
    "/View/TwoPages",
    "/View/FirstPageAlone",
    "/View/RightToLeft",
    "/View/Continuous",
    "/View/ColourManaged",
};

const char kDecodersKey[] = "/Decoding/Decoders";
const char kRecentGroup[] = "/Recent";
const char kPagesGroup[] = "/Pages";
const char kBookmarksGroup[] = "/Bookmarks";
const char kSlideshowKey[] = "/View/SlideshowSeconds";
const double kDefaultSlideshowSeconds = 5;
const char kFitModeKey[] = "/View/FitMode";
// Indexed by FitMode, and the very words stored in the file: changing one makes saved files fail
// to parse.
const char* const kFitModeNames[FIT_MODE_COUNT] = {"window", "width", "height", "real"};
const char kRotationKey[] = "/View/Rotation";

// Counts the errors the config logs while it reads or writes, and keeps them
// and the toolkit's assertions (a line "=value" trips one) from reaching the
// user: a damaged file must not open a box.
class QuietConfig : public wxLog
{
public:
    // Takes over the log target and the assertion handler for its own lifetime only, so its scope
    // should hold just the config calls it is meant to cover.
    QuietConfig() : previous(wxLog::SetActiveTarget(this)), assertHandler(wxSetAssertHandler(nullptr)) {}
    ~QuietConfig() override
    {
        wxSetAssertHandler(assertHandler);
        wxLog::SetActiveTarget(previous);
    }
    int errors = 0;

protected:
    void DoLogRecord(wxLogLevel level, const wxString&, const wxLogRecordInfo&) override
    {
        // More severe levels have lower numbers, so this counts errors and warnings but not plain
        // messages.
        if (level <= wxLOG_Warning)
            ++errors;
    }

private:
    wxLog* previous;
    wxAssertHandler_t assertHandler;
};

// Reads the file in the encoding its byte-order mark names (UTF-8 without
// one, Latin-1 when it is not UTF-8) and always writes UTF-8: written back
// in UTF-16 the file would lose its mark and the next start could not read it.
class ReadAnyWriteUtf8 : public wxMBConv
{
public:
    size_t ToWChar(wchar_t* dst, size_t dstLen, const char* src, size_t srcLen) const override
    {
        return reader.ToWChar(dst, dstLen, src, srcLen);
    }
    size_t FromWChar(char* dst, size_t dstLen, const wchar_t* src, size_t srcLen) const override
    {
        return wxConvUTF8.FromWChar(dst, dstLen, src, srcLen);
    }
    size_t GetMBNulLen() const override { return 1; }
    // The config keeps a clone, not the temporary Load passes in. The clone starts with a fresh
    // reader, so the encoding is detected anew.
    wxMBConv* Clone() const override { return new ReadAnyWriteUtf8; }

private:
    wxConvAuto reader;
};

// "0" or "1"; anything else is out of range.
bool ParseSwitch(const wxString& text, bool* on)
{
    // Trim changes the string in place, hence the copy.
    const wxString value = wxString(text).Trim(true).Trim(false);
    if (value != "0" && value != "1")
        return false;
    *on = value == "1";
    return true;
}

// Writable for us, and not made read-only by its owner (which the super
// user could overwrite all the same).
bool IsWritable(const wxString& path)
{
    struct stat info;
    return wxFileName::IsFileWritable(path) && ::stat(path.fn_str(), &info) == 0 &&
           (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

bool ParsePage(const wxString& text, int* entry)
{
    long value;
    // ToLong accepts only text that is a number throughout, so "12x" fails. The upper bound
    // matters where long is wider than int.
    if (!wxString(text).Trim(true).Trim(false).ToLong(&value) || value < 0 || value > INT_MAX)
        return false;
    *entry = static_cast<int>(value);
    return true;
}

bool ParseDecoders(const wxString& text, int* count)
{
    long value;
    if (!wxString(text).Trim(true).Trim(false).ToLong(&value) || value < 0 || value > Settings::kMaxDecoders)
        return false;
    *count = static_cast<int>(value);
    return true;
}

bool ParseSeconds(const wxString& text, double* seconds)
{
    double value;
    // Written as negated comparisons so that NaN, which compares false with everything, is refused
    // too. ToCDouble expects a decimal point whatever the locale.
    if (!wxString(text).Trim(true).Trim(false).ToCDouble(&value) || !(value >= Settings::kMinSlideshowSeconds) ||
        !(value <= Settings::kMaxSlideshowSeconds))
        return false;
    *seconds = value;
    return true;
}

bool ParseFitMode(const wxString& text, FitMode* mode)
{
    const wxString value = wxString(text).Trim(true).Trim(false);
    // The match is exact, case included. Without one, mode is left untouched and the caller's
    // default stands.
    for (int i = 0; i < FIT_MODE_COUNT; ++i) {
        if (value == kFitModeNames[i]) {
            *mode = static_cast<FitMode>(i);
            return true;
        }
    }
    return false;
}

bool ParseRotation(const wxString& text, int* turns)
{
    long degrees;
    // Takes 0, 90, 180 and 270, which become 0 to 3 turns; 45, 360 and -90 are refused.
    if (!wxString(text).Trim(true).Trim(false).ToLong(&degrees) || degrees < 0 || degrees > 270 || degrees % 90 != 0)
        return false;
    *turns = static_cast<int>(degrees / 90);
    return true;
}

wxString EntryName(const wxString& group, size_t number)
{
    return wxString::Format("%s/File%zu", group, number);
}

} // namespace

Settings::Settings() : writable(false), saveFailed(false), saveProblemTold(false), switches(), decoders(0),
      slideshowSeconds(kDefaultSlideshowSeconds), fitMode(FIT_WINDOW), rotation(0)
{
    for (int i = 0; i < VIEW_SWITCH_COUNT; ++i)
        switches[i] = DefaultOf(static_cast<ViewSwitch>(i));
}

bool Settings::DefaultOf(ViewSwitch which)
{
    // Covers stand alone.
    return which == VIEW_FIRST_PAGE_ALONE;
}

Settings::~Settings() = default;

wxString Settings::DefaultPath()
{
    wxString base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative or empty XDG_CONFIG_HOME is ignored, as the base directory rules ask.
    if (xdg && xdg[0] == '/') {
        base = wxString::FromUTF8(xdg);
    } else {
        const char* home = std::getenv("HOME");
        base = wxString::FromUTF8(home ? home : "") + "/.config";
    }
    return base + "/zk8v/zk8v.conf";
}

wxString Settings::Load(const wxString& file)
{
    // Everything is reset before the file is looked at, so a second Load carries nothing over from
    // the first, even if it returns early.
    path = file;
    saveFailed = false;
    saveProblemTold = false;
    for (int i = 0; i < VIEW_SWITCH_COUNT; ++i)
        switches[i] = DefaultOf(static_cast<ViewSwitch>(i));
    decoders = 0;
    slideshowSeconds = kDefaultSlideshowSeconds;
    fitMode = FIT_WINDOW;
    rotation = 0;
    recent.clear();
    bookmarks.Assign({});
    config.reset();

    const bool exists = wxFileName::FileExists(path);
    if ((exists && !wxFileName::IsFileReadable(path)) || wxFileName::DirExists(path)) {
        // The config stays null here, so no setter can write over the file. The message returned
        // now already tells the user, so the save problem counts as told.
        writable = false;
        saveProblemTold = true;
        return wxString::Format("The settings file %s cannot be read: defaults are used and it is left as it is.",
                                path);
    }
    // A file that does not exist yet counts as writable; Save makes its folder when the first
    // change comes.
    writable = !exists || IsWritable(path);

    int problems = 0;
    {
        // The inner scope gives logging and assertions back as soon as the file is parsed; the
        // count has to be taken before it ends.
        QuietConfig quiet;
        config.reset(new wxFileConfig(wxEmptyString, wxEmptyString, path, wxEmptyString, wxCONFIG_USE_LOCAL_FILE,
                                        ReadAnyWriteUtf8()));
        problems = quiet.errors;
    }
    // Book paths may hold '$'; they are not variables.
    config->SetExpandEnvVars(false);
    // Written by Save only: the config's own save at the end would overwrite
    // a read-only file.
    config->DisableAutoSave();

    wxString text;
    for (int i = 0; i < VIEW_SWITCH_COUNT; ++i) {
        // A missing key is no problem, only one that does not parse. ParseSwitch writes nothing on
        // failure, so the default set above remains.
        if (config->Read(kSwitchKeys[i], &text) && !ParseSwitch(text, &switches[i]))
            ++problems;
    }
    if (config->Read(kDecodersKey, &text) && !ParseDecoders(text, &decoders)) {
        decoders = 0;
        ++problems;
    }
    if (config->Read(kSlideshowKey, &text) && !ParseSeconds(text, &slideshowSeconds))
        ++problems;
    if (config->Read(kFitModeKey, &text) && !ParseFitMode(text, &fitMode))
        ++problems;
    if (config->Read(kRotationKey, &text) && !ParseRotation(text, &rotation))
        ++problems;
    std::vector<SBookmark> marks;
    SBookmark mark;
    for (size_t n = 1; n <= Bookmarks::kMax; ++n) {
        // Gaps in the numbering are passed over: with only Mark1 and Mark3 in the file, two
        // bookmarks are loaded.
        if (!config->Read(wxString::Format("%s/Mark%zu", kBookmarksGroup, n), &text))
            continue;
        if (Bookmarks::FromText(text, &mark))
            marks.push_back(mark);
        else
            ++problems;
    }
    bookmarks.Assign(marks);
    for (size_t n = 1; n <= kRecentCount; ++n) {
        if (config->Read(EntryName(kRecentGroup, n), &text) && !text.empty())
            recent.push_back(text);
    }
    config->SetPath(kPagesGroup);
    wxString name;
    long cookie;
    int entry;
    // Page records are only checked here, not copied; GetPage reads them from the config when
    // asked. A damaged one adds to the warning and later counts as no record.
    for (bool more = config->GetFirstEntry(name, cookie); more; more = config->GetNextEntry(name, cookie)) {
        if (!config->Read(name, &text) || !ParsePage(text, &entry))
            ++problems;
    }
    config->SetPath("/");

    if (problems == 0)
        return wxString();
    return wxString::Format("Some settings in %s could not be read: their defaults are used.", path);
}

void Settings::Set(ViewSwitch which, bool on)
{
    // Memory changes first, so the switch holds for this run even without a config.
    switches[which] = on;
    if (!config)
        return;
    config->Write(kSwitchKeys[which], on ? "1" : "0");
    Save();
}

void Settings::SetFitMode(FitMode mode)
{
    fitMode = mode;
    if (!config)
        return;
    config->Write(kFitModeKey, kFitModeNames[mode]);
    Save();
}

void Settings::SetRotation(int turns)
{
    // The remainder of a negative number is negative in C++, so 4 is added: -1 becomes 3, saved as
    // 270, and 5 becomes 1.
    rotation = ((turns % 4) + 4) % 4;
    if (!config)
        return;
    config->Write(kRotationKey, static_cast<long>(rotation * 90));
    Save();
}

void Settings::SetRecent(const std::vector<wxString>& books)
{
    recent.assign(books.begin(), books.begin() + static_cast<long>(std::min(books.size(), kRecentCount)));
    if (!config)
        return;
    // The old group goes first, or a shorter list would leave stale entries behind: after five
    // books, saving three would keep File4 and File5.
    config->DeleteGroup(kRecentGroup);
    for (size_t n = 0; n < recent.size(); ++n)
        config->Write(EntryName(kRecentGroup, n + 1), recent[n]);
    Save();
}

void Settings::SetBookmarks(const Bookmarks& marks)
{
    bookmarks = marks;
    if (!config)
        return;
    // Cleared for the same reason as the recent books; the marks are then numbered from 1 without
    // gaps.
    config->DeleteGroup(kBookmarksGroup);
    const std::vector<SBookmark>& list = bookmarks.Get();
    for (size_t n = 0; n < list.size(); ++n)
        config->Write(wxString::Format("%s/Mark%zu", kBookmarksGroup, n + 1), Bookmarks::ToText(list[n]));
    Save();
}

// Makes a book's path usable as one entry name, since the config takes "/" as a group separator.
// "%" must be replaced first: /a%b becomes %2Fa%25b. In the other order, "/" and a literal "%2F"
// would both end as "%252F", and two books could share a record.
wxString Settings::PageKey(const wxString& book)
{
    wxString key(book);
    key.Replace("%", "%25");
    key.Replace("/", "%2F");
    return key;
}

int Settings::GetPage(const wxString& book) const
{
    wxString text;
    int entry;
    // An absolute path, so the config's current group does not matter. No config, no record and a
    // damaged record all give -1.
    if (!config || !config->Read(wxString(kPagesGroup) + "/" + PageKey(book), &text) || !ParsePage(text, &entry))
        return -1;
    return entry;
}

void Settings::SetPage(const wxString& book, int entry)
{
    if (!config || entry < 0)
        return;
    config->SetPath(kPagesGroup);
    // Written last, so the group runs from the oldest book to the newest.
    const wxString key = PageKey(book);
    // The false keeps the group when its last entry goes; the config's path still stands in it and
    // the write below needs it.
    config->DeleteEntry(key, false);
    config->Write(key, static_cast<long>(entry));
    while (config->GetNumberOfEntries() > kPageCount) {
        wxString oldest;
        long cookie;
        if (!config->GetFirstEntry(oldest, cookie))
            break;
        config->DeleteEntry(oldest, false);
    }
    // The path is state of the shared config, so it goes back to the root for later calls.
    config->SetPath("/");
    Save();
}

void Settings::ForgetPages()
{
    if (!config)
        return;
    config->DeleteGroup(kPagesGroup);
    Save();
}

void Settings::Save()
{
    bool saved = false;
    if (writable) {
        // The config neither makes its folder nor keeps quiet when it fails.
        QuietConfig quiet;
        const wxFileName name(path);
        // The folder, with any missing parents, is made only when there is something to save.
        // Flush is not tried if that fails.
        saved = (name.DirExists() || wxFileName::Mkdir(name.GetPath(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL)) &&
                config->Flush();
    }
    // A later save that succeeds does not clear this; only Load does.
    if (!saved)
        saveFailed = true;
}

wxString Settings::TakeSaveProblem()
{
    if (!saveFailed || saveProblemTold)
        return wxString();
    saveProblemTold = true;
    return wxString::Format("Settings cannot be saved in %s: changes last until the viewer closes.", path);
}
