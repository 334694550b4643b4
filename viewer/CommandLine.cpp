/*
 * Decides from the arguments whether the program opens a window, and with which book, or prints
 * text and ends. ParseCommandLine gives the wxWidgets parser a C-style argument array and turns
 * its answer into an SCommandLine, writing help and version to one stream and errors to the other.
 */
#include "CommandLine.h"

#include <string>
#include <vector>

#include <wx/cmdline.h>
#include <wx/msgout.h>

#ifndef ZK8_VERSION
#error "ZK8_VERSION comes from the build (project version)"
#endif

namespace
{

// The wxCMD_LINE_NONE row ends the table and must stay last. The book parameter is optional but
// not repeatable, so a second one is a usage error.
const wxCmdLineEntryDesc kCommandLine[] = {
    {wxCMD_LINE_SWITCH, "h", "help", "show this help and exit", wxCMD_LINE_VAL_NONE, wxCMD_LINE_OPTION_HELP},
    {wxCMD_LINE_SWITCH, nullptr, "version", "show the version and exit", wxCMD_LINE_VAL_NONE, 0},
    {wxCMD_LINE_PARAM, nullptr, nullptr, "book", wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_OPTIONAL},
    {wxCMD_LINE_NONE, nullptr, nullptr, nullptr, wxCMD_LINE_VAL_NONE, 0},
};

void Print(FILE* file, const wxString& text)
{
    std::fputs(text.utf8_str(), file);
    std::fflush(file);
}

} // namespace

wxString ProgramVersion()
{
    return ZK8_VERSION;
}

wxString LicenceLine()
{
    return "Licensed under the MIT License; see the LICENSE file.";
}

SCommandLine ParseCommandLine(const wxArrayString& args, FILE* out, FILE* err)
{
    std::vector<std::wstring> texts;
    for (const wxString& arg : args)
        texts.push_back(arg.ToStdWstring());
    std::vector<wxChar*> argv;
    // Pointers are taken only once texts is complete, because a growing vector may move its
    // strings and leave them dangling.
    for (std::wstring& text : texts)
        argv.push_back(&text[0]);
    // The closing null is not counted: "zk8v a.zip" gives a count of 2 and three pointers.
    argv.push_back(nullptr);
    wxCmdLineParser parser(kCommandLine, static_cast<int>(texts.size()), argv.data());
    parser.SetLogo("ZK8 Viewer shows the pictures inside ZK8 and ZIP archives, one page at a time.\n");
    SCommandLine result;
    int parsed;
    {
        // The parser reports what it refuses through the message output.
        wxMessageOutputStderr toErr(err);
        // toErr lives only in this block, so the previous output must be put back before it ends.
        wxMessageOutput* previous = wxMessageOutput::Set(&toErr);
        parsed = parser.Parse(false);
        wxMessageOutput::Set(previous);
    }
    // Parse returns -1 for help, 0 for success and a positive number for errors; false keeps it
    // from showing the usage itself.
    if (parsed == -1) {
        result.run = false;
        Print(out, parser.GetUsageString());
    } else if (parsed != 0) {
        result.run = false;
        result.exitCode = 2;
        Print(err, parser.GetUsageString());
    } else if (parser.Found("version")) {
        result.run = false;
        Print(out, "zk8v " + ProgramVersion() + "\n" + LicenceLine() + "\n");
    } else if (parser.GetParamCount() > 0) {
        result.book = parser.GetParam(0);
    }
    return result;
}
