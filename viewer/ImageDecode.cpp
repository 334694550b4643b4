#include "ImageDecode.h"

#include "LoadWMP.h"

#include <BondAssert.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/log.h>
#include <wx/mstream.h>

namespace {

// What the child may hand back; anything beyond is taken for a broken child.
const int32_t kMaxLogRecords = 64;
const int32_t kMaxLogText = 4096;

bool WriteAll(int fd, const void* bytes, size_t count)
{
    const char* p = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t n = write(fd, p, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        count -= size_t(n);
    }
    return true;
}

bool ReadAll(int fd, void* bytes, size_t count)
{
    char* p = static_cast<char*>(bytes);
    while (count > 0) {
        const ssize_t n = read(fd, p, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        count -= size_t(n);
    }
    return true;
}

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

// Child side: the log records, then width, height and whether alpha follows,
// then the pixels and the alpha plane. No picture is sent unless it decoded.
[[noreturn]] void DecodeForParent(int fd, unsigned char* bytes, int size)
{
    // A failed toolkit assertion must not try to show a dialog from here.
    wxSetAssertHandler(nullptr);
    CChildLog* log = new CChildLog;
    wxLog::SetActiveTarget(log);
    wxImage decoded;
    wxMemoryInputStream stream(bytes, size_t(size));
    const bool ok = decoded.LoadFile(stream, wxBITMAP_TYPE_ANY, -1);
    bool sent = SendLog(fd, *log);
    if (sent && ok) {
        const int32_t header[3] = {decoded.GetWidth(), decoded.GetHeight(), decoded.HasAlpha() ? 1 : 0};
        const size_t pixels = size_t(header[0]) * size_t(header[1]);
        sent = WriteAll(fd, header, sizeof(header)) && WriteAll(fd, decoded.GetData(), pixels * 3) &&
               (!header[2] || WriteAll(fd, decoded.GetAlpha(), pixels));
    }
    _exit(sent && ok ? 0 : 1);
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

// Parent side: image is replaced only once the complete picture arrived.
bool ReceivePicture(int fd, wxImage& image)
{
    int32_t header[3];
    if (!ReadAll(fd, header, sizeof(header)))
        return false;
    if (header[0] <= 0 || header[1] <= 0 || int64_t(header[0]) * header[1] * 3 > INT_MAX ||
        (header[2] != 0 && header[2] != 1)) {
        DIAG_ASSERT();
        return false;
    }
    const size_t pixels = size_t(header[0]) * size_t(header[1]);
    wxImage received(header[0], header[1], false);
    if (!received.IsOk() || !ReadAll(fd, received.GetData(), pixels * 3)) {
        DIAG_ASSERT();
        return false;
    }
    if (header[2]) {
        received.SetAlpha();
        if (!received.HasAlpha() || !ReadAll(fd, received.GetAlpha(), pixels)) {
            DIAG_ASSERT();
            return false;
        }
    }
    image = received;
    return true;
}

// The toolkit's decoders crash on some damaged pictures (a GIF whose codes
// run past the decoder's table, for one), so they run in a child process, as
// the JPEG XR codec does: a damaged entry then fails like any other.
bool LoadWithToolkit(wxImage& image, unsigned char* bytes, int size)
{
    int fds[2];
    if (pipe(fds) != 0) {
        DIAG_ASSERT();
        return false;
    }
    const pid_t child = fork();
    if (child < 0) {
        DIAG_ASSERT();
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (child == 0) {
        close(fds[0]);
        DecodeForParent(fds[1], bytes, size);
    }
    close(fds[1]);
    const bool ok = ReceiveLog(fds[0]) && ReceivePicture(fds[0], image);
    close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return ok;
}

} // namespace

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
