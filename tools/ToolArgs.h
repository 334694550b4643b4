#pragma once
// zk8tool's command line: the subcommand, its operands and its options.
// Options may stand anywhere after the subcommand; "--" ends them. Each
// subcommand accepts only its own options.

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "BondDef_ZK8.h"

struct SToolArgs
{
    std::string command;
    std::vector<std::string> operands;
    // Options that take a value, by long name without the dashes
    // ("password-file", "title", "o", ...).
    std::map<std::string, std::string> values;
    bool quiet = false;
    bool debug = false;
    bool longList = false;
    bool help = false;
    bool version = false;
    bool real = false;
    bool smooth = false; // render, thumbnail: shrink with the smooth filter
    bool colourManaged = false; // render: a picture with an ICC profile converted to sRGB

    bool Has(const std::string& name) const { return values.count(name) != 0; }
    const std::string& Get(const std::string& name) const { return values.at(name); }
};

// The book texts: pack's option names (also info's labels) and the header
// fields they fill, in header order.
struct SToolBookText
{
    const char* option;
    wchar_t* SBondFileInfo::*field;
};
extern const SToolBookText g_toolBookTexts[11];

// False with a message for the user on a usage error.
bool Tool_ParseArgs(int argc, char** argv, SToolArgs& args, std::string& error);

// Parses a non-negative decimal number.
bool Tool_ParseIndex(const std::string& text, int& index);

// Parses "WxH" with both sides positive.
bool Tool_ParseSize(const std::string& text, int& width, int& height);

void Tool_PrintUsage(FILE* out);
