#pragma once
// Passwords and user keys. A password comes from the first line of a file or
// from a prompt without echo; it is never taken from the command line and
// never printed.

#include <string>

#include "BondKeyFile.h"

// The first line of `path`, without its line end. False with a message when
// the file cannot be read.
bool Tool_ReadPasswordFile(const std::string& path, std::string& password, std::string& error);

// Asks on the terminal with echo off; false when standard input is not a
// terminal or nothing could be read.
bool Tool_PromptPassword(std::string& password);

// Overwrites the text before it is released.
void Tool_WipeText(std::string& text);

// A user key of 1024 key bytes (its CRC-32 is computed) or the 1028-byte form
// with its CRC-32, which must match. False with a message otherwise.
bool Tool_ReadKeyFile(const std::string& path, SBondEncrUserKey& key, std::string& error);
