// zk8tool: lists, checks, extracts and renders the entries of ZIP and ZK8
// archives, and makes ZK8 books.

#include <cstdio>

#include "BondAssert.h"
#include "ToolArgs.h"
#include "ToolCommands.h"
#include "ToolPack.h"
#include "ToolRender.h"

namespace {

int UsageError(const std::string& message)
{
    std::fprintf(stderr, "zk8tool: %s\nTry 'zk8tool --help'.\n", message.c_str());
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
    if (args.help) {
        Tool_PrintUsage(stdout);
        return 0;
    }
    if (args.version) {
        std::printf("zk8tool %s\n", ZK8TOOL_VERSION);
        return 0;
    }
    g_diagQuiet = args.quiet;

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
    if (command == "extract") {
        std::vector<int> indexes;
        for (size_t i = 2; i < args.operands.size(); ++i) {
            int index;
            if (!Tool_ParseIndex(args.operands[i], index))
                return UsageError("not an entry index: '" + args.operands[i] + "'");
            indexes.push_back(index);
        }
        return Tool_Extract(args, indexes);
    }
    int index;
    if (!Tool_ParseIndex(args.operands[1], index))
        return UsageError("not an entry index: '" + args.operands[1] + "'");
    if (command == "cat")
        return Tool_Cat(args, index);
    int fitW = 0;
    int fitH = 0;
    if (args.Has("fit") && !Tool_ParseSize(args.Get("fit"), fitW, fitH))
        return UsageError("--fit needs WxH with both sides above 0");
    return Tool_Render(args, index, fitW, fitH);
}
