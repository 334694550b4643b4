#include "ToolArchive.h"

#include <cstdio>
#include <sys/stat.h>

#include <wx/string.h>

#include "KivUnBond.h"
#include "ToolSecrets.h"
#include "ToolText.h"

namespace {

bool IsReadable(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

} // namespace

void Tool_ReportError(int code, const std::string& subject)
{
    if (code == KIV_ERR_NONE)
        std::fprintf(stderr, "error: failed: %s\n", subject.c_str());
    else
        std::fprintf(stderr, "error %d %s: %s\n", code, Kiv_ErrorName(code), subject.c_str());
}

void Tool_ReportFailure(const std::string& reason, const std::string& subject)
{
    std::fprintf(stderr, "error: %s: %s\n", reason.c_str(), subject.c_str());
}

CToolArchive::~CToolArchive()
{
    man.Close();
}

bool CToolArchive::Open(const std::string& archivePath, const SToolArgs& args, bool secrets)
{
    path = archivePath;
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        Tool_ReportFailure("not found", path);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        Tool_ReportFailure("is a folder", path);
        return false;
    }

    std::string password;
    bool havePassword = false;
    SBondEncrUserKey key;
    bool haveKey = false;
    if (secrets) {
        std::string error;
        if (args.Has("password-file")) {
            if (!Tool_ReadPasswordFile(args.Get("password-file"), password, error)) {
                Tool_ReportFailure(error, path);
                return false;
            }
            havePassword = true;
        }
        if (args.Has("key-file")) {
            if (!Tool_ReadKeyFile(args.Get("key-file"), key, error)) {
                Tool_ReportFailure(error, path);
                return false;
            }
            haveKey = true;
        }
    }

    // The manager opens by wide name and the file layer converts it back the
    // same way, so any name the system gave us reaches the same file.
    const wxString widePath(path.c_str(), *wxConvFileName);
    const int opened = man.Open(widePath.wc_str(), havePassword ? password.c_str() : nullptr);
    Tool_WipeText(password);
    if (!opened) {
        const int kind = man.GetKind();
        if (man.GetLastError() != KIV_ERR_NONE)
            Tool_ReportError(man.GetLastError(), path);
        else if (kind == KIV_KIND_UNKNOWN && !IsReadable(path))
            Tool_ReportFailure("cannot open", path);
        else if (kind == KIV_KIND_UNKNOWN)
            Tool_ReportFailure("not recognised", path);
        else if (kind != KIV_KIND_ZIP && kind != KIV_KIND_ZK8)
            Tool_ReportFailure(std::string("recognised as ") + Kiv_KindName(kind) + " but not supported", path);
        else
            Tool_ReportFailure("cannot open", path);
        return false;
    }
    openError = man.GetLastError() != KIV_ERR_NONE ? man.GetLastError() : Reader()->GetLastErr();

    if (haveKey && man.GetKind() == KIV_KIND_ZK8)
        static_cast<CKivUnBond*>(Reader())->SetUserKey(&key);
    if (secrets && !havePassword && man.GetKind() == KIV_KIND_ZIP && Reader()->IsEncrypted()) {
        std::string typed;
        if (Tool_PromptPassword(typed))
            Reader()->SetPassword(typed.c_str());
        Tool_WipeText(typed);
    }
    return true;
}

int CToolArchive::GetCount()
{
    CKivFileInfoList* list = man.GetFileList();
    return list ? list->GetCount() : 0;
}

SKivFileInfo* CToolArchive::GetAt(int index)
{
    CKivFileInfoList* list = man.GetFileList();
    if (!list || index < 0 || index >= list->GetCount())
        return nullptr;
    return list->GetAt(index);
}

std::string CToolArchive::EntryName(const SKivFileInfo* entry) const
{
    return Tool_EntryName(entry, man.GetKind() == KIV_KIND_ZIP);
}

bool CToolArchive::ReportOpenError() const
{
    if (openError == KIV_ERR_NONE)
        return false;
    Tool_ReportError(openError, path);
    return true;
}

int CToolArchive::ExtractEntry(int index, IKivIO* out, int* error)
{
    *error = KIV_ERR_NONE;
    SKivFileInfo* entry = GetAt(index);
    if (!entry) {
        *error = KIV_ERR_SELECT_ENTRY;
        return 0;
    }
    // Readers refuse to extract nothing; an empty entry is checked here.
    if (entry->uncompressedSize == 0) {
        if (entry->crc32 != 0) {
            *error = KIV_ERR_CRC;
            return 0;
        }
        return 1;
    }
    IKivExtractor* reader = Reader();
    if (reader->SetCurrentFile(index) && reader->ExtractCurrentFileTo(out))
        return 1;
    *error = reader->GetLastErr();
    return 0;
}

SKivFileInfo* CToolArchive::ExtractReported(int index, CKivMemIO* memory)
{
    SKivFileInfo* entry = GetAt(index);
    if (!entry) {
        Tool_ReportError(KIV_ERR_SELECT_ENTRY, "index " + std::to_string(index));
        return nullptr;
    }
    int error = KIV_ERR_NONE;
    if (!ExtractEntry(index, memory, &error)) {
        Tool_ReportError(error, EntryName(entry));
        return nullptr;
    }
    return entry;
}
