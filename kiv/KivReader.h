#pragma once
// What every reader holds and does alike: the entry list, the selected entry,
// the last error and the progress follower; selection by index or by either
// name form; extraction of the selected entry into a stream, a file or a
// folder, and of many entries into a folder. A reader adds only its format's
// work: opening and listing, and the bytes of the selected entry.

#include "KivDef.h"
#include "KivIO.h"

class CKivReader : public IKivExtractor
{
public:
    ~CKivReader() override;

    // An index out of range selects nothing and still returns 1: the
    // extraction that follows fails with KIV_ERR_SELECT_ENTRY.
    int SetCurrentFile(int index) final;
    // A name that is not there selects nothing: 0 with KIV_ERR_SELECT_ENTRY
    // (or the reader's reason), and the next extraction fails the same way
    // instead of reading the entry selected before.
    int SetCurrentFile(const char* name) final;
    int SetCurrentFile(const wchar_t* name) final;
    // 1 on success. 0 with KIV_ERR_NONE for an entry with nothing to extract
    // (the stream is left as it was), else 0 with the cause's code.
    int ExtractCurrentFileTo(IKivIO* out) final;
    // Into a new file at `path`, making missing folders on the way and
    // replacing a file or link already there; a folder entry makes the
    // folder. An empty entry makes an empty file.
    int ExtractCurrentFileTo(const wchar_t* path) final;
    // Into `folder` under `name`, or the entry's own name when `name` is
    // null; a name that would leave the folder is refused
    // (KIV_ERR_INVALID_DEST_PATH).
    int ExtractCurrentFileToPath(const wchar_t* folder, const wchar_t* name) final;
    // Each entry into `folder` under its own name. A failed entry is told to
    // the progress object (OnError) and the batch goes on; an index out of
    // range fails as its entry with KIV_ERR_SELECT_ENTRY. 0 only when the
    // progress object cancels (KIV_ERR_CANCELED).
    int ExtractAll(const wchar_t* folder) final;
    int Extract(const unsigned* indexes, unsigned count, const wchar_t* folder) final;
    int GetLastErr() final { return lastErr; }
    void SetCodePage(int page) final { codePage = page; }
    CKivFileInfoList* GetFileList() final { return &fileList; }
    int SetProgress(IKivProgress* follower) final;

protected:
    CKivReader();

    // The format's work: the bytes of `current` (never null) into `out`
    // (never null), with the return and lastErr of ExtractCurrentFileTo.
    // StartEntry, EntryProgress and CompleteEntry tell the progress object.
    virtual int ExtractEntry(IKivIO* out) = 0;
    // Refusals a reader can name before a destination file is made, so that
    // none is left behind for them. 0 with lastErr set.
    virtual int CheckEntryForFile() { return 1; }
    // The entry a name selects, or null with *error set.
    virtual SKivFileInfo* EntryNamed(const char* name, int* error);
    virtual SKivFileInfo* EntryNamed(const wchar_t* name, int* error);

    // For a reader's Close: no entries, no selection, no code, no follower.
    void Forget();
    // Sets the code (with a diagnostic line); returns 0.
    int Fail(int code);
    // Progress of the entry being extracted: the start (0 when the follower
    // cancels: KIV_ERR_CANCELED, and nothing more is told of the entry), the
    // bytes done (0 when it cancels), and the end with lastErr.
    int StartEntry();
    int EntryProgress(long long done);
    void CompleteEntry();

    CKivFileInfoList fileList;
    SKivFileInfo* current;
    int lastErr;
    int codePage;
    IKivProgress* progress;

private:
    CKivReader(const CKivReader&) = delete;
    CKivReader& operator=(const CKivReader&) = delete;

    // A destination refused: the code, also told as the entry's end.
    int Refuse(int code);
    int ExtractFolderEntry(const wchar_t* path);
    // One entry of a batch: 0 only when the progress object cancels.
    int ExtractBatchEntry(const wchar_t* folder, int* cancel);

    // The start of the entry being extracted was told.
    int started;
};
