#include "ImageDecode.h"

#include "DecoderEngine.h"
#include "JpegTurbo.h"
#include "LoadWMP.h"

#include <BondAssert.h>

#include <wx/log.h>
#include <wx/mstream.h>

namespace {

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

CDecoderEngine& SharedEngine()
{
    static CDecoderEngine engine;
    return engine;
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
    SDecodeOrder order;
    order.bytes = bytes;
    order.size = size_t(size);
    SDecodeAnswer answer;
    const bool ok = SharedEngine().DecodeNow(order, answer) && answer.image.IsOk();
    // A message about the picture goes where it does not stop the paging: a
    // box would take the keys from the window at every damaged page.
    if (!answer.message.empty() &&
        (answer.failure == EDecodeFailure::None || answer.failure == EDecodeFailure::Undecodable))
        wxLogGeneric(wxLOG_Status, "%s", answer.message);
    if (!ok)
        return false;
    image = answer.image;
    return true;
}

bool DecodeInThisProcess(wxImage& image, unsigned char* bytes, int size, std::string& message)
{
    message.clear();
    if (size < 0 || (bytes == nullptr && size > 0)) {
        DIAG_ASSERT();
        return false;
    }
    if (IsJpegXR(bytes, size))
        return LoadWMP(image, bytes, size);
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
