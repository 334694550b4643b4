#include "ImageDecode.h"

#include "DecodeChild.h"
#include "JpegTurbo.h"
#include "LoadWMP.h"

#include <BondAssert.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <wx/log.h>
#include <wx/mstream.h>

namespace {

// What the child may hand back; anything beyond is taken for a broken child.
const int32_t kMaxLogRecords = 64;
const int32_t kMaxLogText = 4096;

// Keeps the messages the toolkit's loader logs in the child, so that the
// parent can log them as its own.
class CChildLog : public wxLog
{
public:
    struct SRecord
    {
        int32_t level;
        std::string text;
    };
    std::vector<SRecord> records;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override
    {
        if (int32_t(records.size()) < kMaxLogRecords)
            records.push_back({int32_t(level), std::string(msg.utf8_str())});
    }
};

bool SendLog(int fd, const CChildLog& log)
{
    const int32_t count = int32_t(log.records.size());
    if (!WriteAll(fd, &count, sizeof(count)))
        return false;
    for (const CChildLog::SRecord& record : log.records) {
        const int32_t head[2] = {record.level, int32_t(std::min<size_t>(record.text.length(), kMaxLogText))};
        if (!WriteAll(fd, head, sizeof(head)) || !WriteAll(fd, record.text.data(), size_t(head[1])))
            return false;
    }
    return true;
}

// Child side: the log records, then the picture if it decoded.
bool DecodeForParent(int fd, unsigned char* bytes, int size)
{
    // A failed toolkit assertion must not try to show a dialog from here.
    wxSetAssertHandler(nullptr);
    CChildLog* log = new CChildLog;
    wxLog::SetActiveTarget(log);
    wxImage decoded;
    wxMemoryInputStream stream(bytes, size_t(size));
    const bool ok = decoded.LoadFile(stream, wxBITMAP_TYPE_ANY, -1);
    return SendLog(fd, *log) && ok && SendPicture(fd, decoded);
}

bool ReceiveLog(int fd)
{
    int32_t count = 0;
    if (!ReadAll(fd, &count, sizeof(count)) || count < 0 || count > kMaxLogRecords)
        return false;
    std::vector<char> text;
    for (int32_t i = 0; i < count; ++i) {
        int32_t head[2];
        if (!ReadAll(fd, head, sizeof(head)) || head[1] < 0 || head[1] > kMaxLogText)
            return false;
        text.assign(size_t(head[1]), '\0');
        if (!ReadAll(fd, text.data(), text.size()))
            return false;
        // A message about the picture goes where it does not stop the
        // paging: a box would take the keys from the window at every damaged
        // page. Debugging output keeps its level.
        const wxLogLevel level = head[0] <= wxLOG_Info ? wxLogLevel(wxLOG_Status) : wxLogLevel(head[0]);
        wxLogGeneric(level, "%s", wxString::FromUTF8(text.data(), text.size()));
    }
    return true;
}

// The toolkit's decoders crash on some damaged pictures (a GIF whose codes
// run past the decoder's table, for one), so they run in a child process, as
// the JPEG XR codec does: a damaged entry then fails like any other.
bool LoadWithToolkit(wxImage& image, unsigned char* bytes, int size)
{
    return RunInChild([&](int fd) { return DecodeForParent(fd, bytes, size); },
                      [&](int fd) { return ReceiveLog(fd) && ReceivePicture(fd, image); });
}

// What the toolkit's loader said last about the picture.
class CLastMessage : public wxLog
{
public:
    std::string text;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override
    {
        if (level <= wxLOG_Info)
            text = std::string(msg.utf8_str());
    }
};

} // namespace

bool DecodeInThisProcess(wxImage& image, unsigned char* bytes, int size, std::string& message)
{
    message.clear();
    if (size < 0 || (bytes == nullptr && size > 0)) {
        DIAG_ASSERT();
        return false;
    }
    if (IsJpegXR(bytes, size))
        return LoadWMPInThisProcess(image, bytes, size);
    if (DecodeJpegWithTurbo(image, bytes, size))
        return true;
    CLastMessage log;
    wxLog* previous = wxLog::SetActiveTarget(&log);
    wxMemoryInputStream stream(bytes, size_t(size));
    const bool ok = image.LoadFile(stream, wxBITMAP_TYPE_ANY, -1);
    wxLog::SetActiveTarget(previous);
    message = log.text;
    return ok;
}

bool IsJpegXR(const unsigned char* bytes, int size)
{
    // Shorter entries cannot hold the header; the toolkit's loader gets them.
    return bytes != nullptr && size >= 4 && bytes[0] == 0x49 && bytes[1] == 0x49 && bytes[2] == 0xBC &&
           bytes[3] == 0x01;
}

bool DecodeEntryImage(wxImage& image, unsigned char* bytes, int size)
{
    if (size < 0 || (bytes == nullptr && size > 0)) {
        DIAG_ASSERT();
        return false;
    }
    if (IsJpegXR(bytes, size))
        return LoadWMP(image, bytes, size);
    return LoadWithToolkit(image, bytes, size);
}
