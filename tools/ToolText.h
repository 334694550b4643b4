#pragma once
// Text conversions and ordering used by zk8tool: entry names are printed and
// written to disk as UTF-8, file names on disk become wide entry names.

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

