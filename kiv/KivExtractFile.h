#pragma once
// Extraction of a reader's current entry into the file system, shared by the
// readers that have no file-level road of their own.

#include <vector>

#include "KivDef.h"

// Into a new file at `path`, creating missing folders on the way; a folder
// entry creates the folder instead. The content goes through the reader's
// ExtractCurrentFileTo(IKivIO*).
int Kiv_ExtractEntryToFile(IKivExtractor& reader, const SKivFileInfo* current, int& lastErr,
                           IKivProgress* progress, const wchar_t* path);
// Into `folder` under `name`, or the entry's own name when `name` is null; a
// name that would leave the folder is refused (KIV_ERR_INVALID_DEST_PATH).
int Kiv_ExtractEntryToFolder(IKivExtractor& reader, const SKivFileInfo* current, int& lastErr,
                             IKivProgress* progress, const wchar_t* folder, const wchar_t* name);

class CKivStdFileIO;

// Opens a new file at `path` for writing, making the folders missing on the
// way: a file or link already there is replaced, never written through.
int Kiv_OpenFileToReplace(CKivStdFileIO& file, const wchar_t* path);
// 1 when every folder on the way of entry `name` below `folder` is a real
// folder (made when missing); 0 when a link or a file stands in the way.
int Kiv_MakeFoldersBeneath(const wchar_t* folder, const wchar_t* name);

// What a manager's selection of entries (all of them when `selected` is empty)
// adds up to, and its extraction into `folder`.
long long Kiv_SelectionSize(IKivExtractor* extractor, const std::vector<unsigned>& selected);
int Kiv_ExtractSelection(IKivExtractor* extractor, const std::vector<unsigned>& selected, const wchar_t* folder);
