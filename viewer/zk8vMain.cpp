// Program entry of the viewer. The command line comes first, so that help,
// version and usage errors need no display; then the toolkit creates MyApp
// and runs it.
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "CommandLine.h"
#include "EarlyStart.h"
#include "MyApp.h"

wxIMPLEMENT_APP_NO_MAIN(MyApp);

int main(int argc, char** argv)
{
    // File names in the locale's encoding, as the toolkit reads them later.
    std::setlocale(LC_CTYPE, "");
    wxArrayString args;
    for (int i = 0; i < argc; ++i) {
        wxString arg(argv[i]);
        if (arg.empty())
            arg = wxString::From8BitData(argv[i]);
        args.push_back(arg);
    }
    const SCommandLine line = ParseCommandLine(args, stdout, stderr);
    if (!line.run)
        return line.exitCode;
    // The decoders start while the toolkit does.
    EarlyStart::Begin();
    // Everything is drawn with cairo. Otherwise the toolkit loads the GL
    // libraries at start to choose its visuals, which delays the window by
    // 50 ms and more (on an X server no client has used GL yet, by 200 ms).
    // A value the user set stays.
    setenv("GDK_GL", "disable", 0);
    return wxEntry(argc, argv);
}
