// zk8tool: lists, checks, extracts and renders the entries of ZIP and ZK8
// archives, and makes ZK8 books.

#include <cstdio>

#include "BondAssert.h"
#include "ToolArchive.h"
#include "ToolArgs.h"
#include "ToolCommands.h"
#include "ToolPack.h"
#include "ToolRender.h"
#include "ToolText.h"
#include "ToolThumbnail.h"

namespace {

// Returns 2, which keeps a malformed command line apart from the 0 and 1 that the commands return.
int UsageError(const std::string& message)
{
    std::fprintf(stderr, "zk8tool: %s\nTry 'zk8tool --help'.\n", Tool_Printable(message).c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        Tool_PrintUsage(stderr);
        return 2;
    }
    SToolArgs args;
    std::string error;
    if (!Tool_ParseArgs(argc, argv, args, error))
        return UsageError(error);
    // Help and version are answered before the command name is looked at, so neither depends on a
    // command or its operands here.
    if (args.help) {
        Tool_PrintUsage(stdout);
        return 0;
    }
    if (args.version) {
        std::printf("zk8tool %s\n", ZK8TOOL_VERSION);
        return 0;
    }
    // Diagnostic lines are for whoever debugs the library, not for users.
    g_diagQuiet = args.quiet || !args.debug;
    // Follows the debug flag alone, while g_diagQuiet also gives way to quiet; with both flags
    // set, ReportWriterError still adds its error code.
    g_toolDebug = args.debug;

    const std::string& command = args.command;
    if (command == "kind")
        return Tool_Kind(args);
    if (command == "list")
        return Tool_List(args);
    if (command == "info")
        return Tool_Info(args);
    if (command == "test")
        return Tool_Test(args);
    if (command == "pack")
        return Tool_Pack(args);
    if (command == "extract")
        return Tool_Extract(args);
    if (command == "thumbnail") {
        // Stands when no size is given. A given 0 passes as an index, so it is refused separately.
        int size = kThumbnailDefaultSize;
        if (args.Has("size") && (!Tool_ParseIndex(args.Get("size"), size) || size == 0))
            return UsageError("-s needs a size above 0");
        return Tool_Thumbnail(args, size);
    }
    if (command == "cat")
        return Tool_Cat(args);
    // Whatever matched no branch above is rendered, so a new command needs its branch before this
    // point. Without a fit option both sides stay 0, which Tool_Render takes as the real size.
    int fitW = 0;
    int fitH = 0;
    if (args.Has("fit") && !Tool_ParseSize(args.Get("fit"), fitW, fitH))
        return UsageError("--fit needs WxH with both sides above 0");
    return Tool_Render(args, fitW, fitH);
}
