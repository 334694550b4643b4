#pragma once
// The viewer's command line: `zk8v [BOOK]`, `--help` and `--version`.
// Read before the toolkit starts, so that help, version and usage errors
// need no display and open no window.

#include <cstdio>

#include <wx/arrstr.h>
#include <wx/string.h>

struct SCommandLine
{
    // False: the program ends with exitCode without opening a window.
    bool run = true;
    int exitCode = 0;
    // The book to open at start; empty for none.
    wxString book;
};

// `args` holds the program name first. Help and version go to `out`, usage
// errors with the usage to `err` (exit code 2).
SCommandLine ParseCommandLine(const wxArrayString& args, FILE* out, FILE* err);

// "0.1.0".
wxString ProgramVersion();
// The licence line of About and --version.
wxString LicenceLine();
