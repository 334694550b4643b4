#pragma once
// The viewer's settings: the View switches, the recent books, the bookmarks, the last
// page of each book and the number of decoder processes, kept in the toolkit's INI-style file config at
// $XDG_CONFIG_HOME/zk8v/zk8v.conf (~/.config/zk8v/zk8v.conf by default).
//
// Every value starts at its default; Load reads what it can and keeps the
// rest of the file as it is, including lines it does not understand. Each
// change is written at once. A file that cannot be read is never written
// (it would lose what it holds), and a read-only one is left alone; changes
// then last until the viewer closes.

#include <memory>
#include <vector>

#include <wx/string.h>

#include "Bookmarks.h"

class wxFileConfig;

enum ViewSwitch
{
    VIEW_SORT_BY_NAME,
    VIEW_PICTURES_ONLY,
    VIEW_REMEMBER_PAGE,
    VIEW_WHEEL_DOWN_NEXT,
    VIEW_SMOOTH_SHRINK,
    VIEW_TWO_PAGES,
    VIEW_FIRST_PAGE_ALONE,
    VIEW_RIGHT_TO_LEFT,
    VIEW_CONTINUOUS,
    VIEW_COLOUR_MANAGED,
    VIEW_SWITCH_COUNT,
};

// How pages are sized: [View] FitMode.
enum FitMode
{
    FIT_WINDOW,
    FIT_WIDTH,
    FIT_HEIGHT,
    FIT_REAL,
    FIT_MODE_COUNT,
};

class Settings
{
public:
    static constexpr size_t kRecentCount = 9;
    // Books whose last page is kept; the oldest is forgotten first.
    static constexpr size_t kPageCount = 500;

    Settings();
    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // $XDG_CONFIG_HOME/zk8v/zk8v.conf, or ~/.config/zk8v/zk8v.conf when the
    // variable is unset, empty or not an absolute path.
    static wxString DefaultPath();

    // Reads the file at path (a missing file is an empty one). Returns the
    // sentence for the status bar when something could not be read, else an
    // empty text; the values it could not read keep their defaults.
    wxString Load(const wxString& path);
    const wxString& GetPath() const { return path; }

    bool Get(ViewSwitch which) const { return switches[which]; }
    // On before the file says otherwise: First page alone; the others are off.
    static bool DefaultOf(ViewSwitch which);
    void Set(ViewSwitch which, bool on);

    // Decoder processes asked for, 1 to kMaxDecoders; 0 (the default): one
    // a core, at most kMaxDecoders. Only read from the file.
    static constexpr int kMaxDecoders = 4;
    int GetDecoders() const { return decoders; }

    // Seconds between the slideshow's pages, kMinSlideshowSeconds to
    // kMaxSlideshowSeconds; 5 by default. Only read from the file.
    static constexpr double kMinSlideshowSeconds = 0.1;
    static constexpr double kMaxSlideshowSeconds = 3600;
    double GetSlideshowSeconds() const { return slideshowSeconds; }

    // window (the default), width, height or real.
    FitMode GetFitMode() const { return fitMode; }
    void SetFitMode(FitMode mode);
    // Quarter turns clockwise of every page, 0 to 3; written as degrees
    // (0, 90, 180, 270).
    int GetRotation() const { return rotation; }
    void SetRotation(int turns);

    // Newest first, at most Bookmarks::kMax.
    const Bookmarks& GetBookmarks() const { return bookmarks; }
    void SetBookmarks(const Bookmarks& marks);

    // Most recent first, at most kRecentCount.
    const std::vector<wxString>& GetRecent() const { return recent; }
    void SetRecent(const std::vector<wxString>& books);

    // The entry index last shown for a book (by its full path); -1 when none
    // is kept.
    int GetPage(const wxString& book) const;
    void SetPage(const wxString& book, int entry);
    void ForgetPages();

    // The sentence for the status bar when the last change could not be
    // written, the first time only; else an empty text.
    wxString TakeSaveProblem();

    // The key a book's path takes in the [Pages] group: '%' and '/' (the
    // config's group separator) are written as %25 and %2F.
    static wxString PageKey(const wxString& book);

private:
    void Save();

    wxString path;
    std::unique_ptr<wxFileConfig> config;
    // False when the file must not be written (unreadable, read-only).
    bool writable;
    bool saveFailed;
    bool saveProblemTold;
    bool switches[VIEW_SWITCH_COUNT];
    int decoders;
    double slideshowSeconds;
    FitMode fitMode;
    int rotation;
    std::vector<wxString> recent;
    Bookmarks bookmarks;
};
