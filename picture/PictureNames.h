#pragma once
// Which entry names are pictures: those whose extension names a kind the
// viewer decodes (JPEG XR and the toolkit's formats), case-insensitively.
// Folders and other files are not pages of a book when only pictures count.

#include <string>

// `name` may use '/' or '\' as its separator.
bool IsPictureName(const std::wstring& name);
