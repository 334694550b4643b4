#pragma once
// Text conversions and ordering used by zk8tool: entry names are printed and
// written to disk as UTF-8, file names on disk become wide entry names, and
// whatever reaches the terminal is made harmless first.

#include <string>

struct SKivFileInfo;

// Wide text as UTF-8. Each wide character may hold a UTF-16 unit (ZK8 names
// keep them one per character): surrogate pairs are joined, lone surrogates
// and values past U+10FFFF become U+FFFD.
std::string Tool_Utf8FromWide(const wchar_t* text);

// Strict UTF-8 decoding; false for malformed, overlong or surrogate input.
bool Tool_WideFromUtf8(const std::string& text, std::wstring& wide);

bool Tool_IsValidUtf8(const char* text);

// An entry's name as zk8tool shows it, backslashes kept. ZIP names are
// bytes: shown as they are when they form UTF-8, else read as Latin-1. ZK8
// names are wide text.
std::string Tool_EntryName(const SKivFileInfo* entry, bool zipBytes);


// `text` as zk8tool prints it: control characters (C0, DEL and the C1 range
// U+0080..U+009F) and bytes that are not UTF-8 become backslash escapes
// ("\n", "\t", "\033", "\302\233"), and a backslash is doubled. A name then
// cannot drive the terminal or forge a line, and its own text cannot pass for
// an escape. Other UTF-8 is kept as it is.
std::string Tool_Printable(const std::string& text);
