/*
 * Chooses a decoder from a picture's leading bytes and turns the bytes into a wxImage.
 * DecodeEntryImage passes an order to the one shared engine and logs what comes back, while
 * DecodeInThisProcess does the decoding itself: the choice, the codec or the toolkit's loader,
 * then the optional conversion to sRGB. The name a picture goes by counts only when no signature
 * settles its format.
 */
#include "ImageDecode.h"

#include "ColourManage.h"
#include "DecoderEngine.h"
#include "DecodeAvif.h"
#include "DecodeHeif.h"
#include "DecodeJpeg2000.h"
#include "DecodeJxl.h"
#include "DecodeWebp.h"
#include "JpegTurbo.h"
#include "LoadWMP.h"

#include <BondAssert.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include <sched.h>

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
        // Lower levels are the graver ones, so this keeps errors down to information and drops
        // debug and trace output. Each message replaces the one before.
        if (level <= wxLOG_Info)
            text = std::string(msg.utf8_str());
    }
};

CDecoderEngine& SharedEngine()
{
    // Built at the first call and shared by every later one; the language makes that first
    // construction happen once even when threads race for it.
    static CDecoderEngine engine;
    return engine;
}

} // namespace

bool PictureSizeAllowed(int64_t width, int64_t height)
{
    // Three bytes of colour per pixel must still be countable in an int: 26754 x 26754 passes,
    // 26755 x 26755 does not. The sides are bounded first, so that their product cannot overflow
    // 64 bits.
    return width > 0 && height > 0 && width <= INT32_MAX && height <= INT32_MAX && width * height <= INT32_MAX / 3;
}

// The image must already have its size and pixel buffer, and rgba must hold four bytes for each of
// its pixels with no padding between rows. When the alpha plane cannot be allocated, the image is
// left as it was.
bool SplitRgba(wxImage& image, const unsigned char* rgba)
{
    const size_t pixels = size_t(image.GetWidth()) * size_t(image.GetHeight());
    // The toolkit frees the alpha it is given with free().
    unsigned char* alpha = static_cast<unsigned char*>(malloc(pixels));
    if (alpha == nullptr)
        return false;
    unsigned char* rgb = image.GetData();
    for (size_t i = 0; i < pixels; ++i) {
        rgb[3 * i] = rgba[4 * i];
        rgb[3 * i + 1] = rgba[4 * i + 1];
        rgb[3 * i + 2] = rgba[4 * i + 2];
        alpha[i] = rgba[4 * i + 3];
    }
    // False hands the buffer over: the image frees it from now on.
    image.SetAlpha(alpha, false);
    return true;
}

bool HasFileTypeBrand(const unsigned char* bytes, size_t size, std::initializer_list<const char*> brands)
{
    if (bytes == nullptr || size < 16 || memcmp(bytes + 4, "ftyp", 4) != 0)
        return false;
    const size_t box = size_t(bytes[0]) << 24 | size_t(bytes[1]) << 16 | size_t(bytes[2]) << 8 | bytes[3];
    // A box that claims more than the file holds is cut to the file. With a 24-byte box the loop
    // compares at 8, 16 and 20, stepping over the minor version at 12.
    const size_t end = std::min(box, size);
    // The major brand, then the compatible ones after the minor version.
    for (size_t at = 8; at + 4 <= end; at += at == 8 ? 8 : 4)
        for (const char* brand : brands)
            if (memcmp(bytes + at, brand, 4) == 0)
                return true;
    return false;
}

int DecodeThreads()
{
    // Counts the processors this thread may run on, which a container or taskset can make fewer
    // than the machine has. If the mask cannot be read, one thread is used.
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0)
        return 1;
    return std::clamp(CPU_COUNT(&cpus), 1, kMaxDecodeThreads);
}

EPictureDecoder PictureDecoderFor(const unsigned char* bytes, size_t size)
{
    // AVIF before HEIF: AVIF files carry the general HEIF brand too.
    if (IsJpegXR(bytes, int(std::min<size_t>(size, INT32_MAX))))
        return EPictureDecoder::JpegXR;
    if (IsJpeg(bytes, int(std::min<size_t>(size, INT32_MAX))))
        return EPictureDecoder::Jpeg;
    if (IsWebp(bytes, size))
        return EPictureDecoder::Webp;
    if (IsAvif(bytes, size))
        return EPictureDecoder::Avif;
    if (IsHeif(bytes, size))
        return EPictureDecoder::Heif;
    if (IsJxl(bytes, size))
        return EPictureDecoder::JpegXL;
    if (IsJpeg2000(bytes, size))
        return EPictureDecoder::Jpeg2000;
    // Also the answer for bytes nobody recognised, null or empty ones included;
    // ChoosePictureDecoder then looks further.
    return EPictureDecoder::Toolkit;
}

namespace {

bool StartsWith(const unsigned char* bytes, size_t size, const char* signature, size_t length)
{
    return bytes != nullptr && size >= length && memcmp(bytes, signature, length) == 0;
}

// Signatures the toolkit's handlers go by that no other format's bytes take.
bool HasToolkitSignature(const unsigned char* bytes, size_t size)
{
    static const struct
    {
        const char* bytes;
        // Stated rather than measured because the TIFF signatures contain a zero byte: strlen
        // would give 2 for the big-endian one.
        size_t length;
    } kSignatures[] = {
        {"\x89PNG\r\n\x1a\n", 8}, {"GIF87a", 6}, {"GIF89a", 6}, {"BM", 2},
        {"II*\0", 4},               {"MM\0*", 4}, {"/* XPM */", 9}, {"FORM", 4},
    };
    for (const auto& signature : kSignatures)
        if (StartsWith(bytes, size, signature.bytes, signature.length))
            return true;
    // An animated cursor is a RIFF file of its own form.
    if (StartsWith(bytes, size, "RIFF", 4) && size >= 12 && memcmp(bytes + 8, "ACON", 4) == 0)
        return true;
    // PNM: P1 to P7 and white space.
    return size >= 3 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7' && isspace(bytes[2]);
}

// The footer of a TGA file of the second version.
bool HasTgaFooter(const unsigned char* bytes, size_t size)
{
    static const char kFooter[] = "TRUEVISION-XFILE.";
    // The text and its closing zero, which sizeof counts, are the file's last 18 bytes. The whole
    // footer takes 26, with two 4-byte offsets ahead of the text.
    return bytes != nullptr && size >= 26 && memcmp(bytes + size - 18, kFooter, sizeof kFooter) == 0;
}

// The result is a first guess only: LoadWithToolkit tries every handler when the guessed one
// fails.
wxBitmapType ToolkitTypeOf(EPictureKind kind)
{
    switch (kind) {
    case EPictureKind::Jpeg:
        return wxBITMAP_TYPE_JPEG;
    case EPictureKind::Png:
        return wxBITMAP_TYPE_PNG;
    case EPictureKind::Gif:
        return wxBITMAP_TYPE_GIF;
    case EPictureKind::Bmp:
        return wxBITMAP_TYPE_BMP;
    case EPictureKind::Tiff:
        return wxBITMAP_TYPE_TIFF;
    case EPictureKind::Pnm:
        return wxBITMAP_TYPE_PNM;
    case EPictureKind::Pcx:
        return wxBITMAP_TYPE_PCX;
    case EPictureKind::Tga:
        return wxBITMAP_TYPE_TGA;
    case EPictureKind::Iff:
        return wxBITMAP_TYPE_IFF;
    case EPictureKind::Xpm:
        return wxBITMAP_TYPE_XPM;
    case EPictureKind::Ico:
        return wxBITMAP_TYPE_ICO;
    case EPictureKind::Cur:
        return wxBITMAP_TYPE_CUR;
    case EPictureKind::Ani:
        return wxBITMAP_TYPE_ANI;
    default:
        // The codecs' formats have signatures: bytes without one are none of them.
        return wxBITMAP_TYPE_ANY;
    }
}

// The toolkit's loader, the given handler first; its last message.
bool LoadWithToolkit(wxImage& image, unsigned char* bytes, int size, wxBitmapType first, std::string& message)
{
    CLastMessage log;
    // The log lives on this stack frame, so the previous target has to be put back before
    // returning, or wxLog would keep a dangling pointer.
    wxLog* previous = wxLog::SetActiveTarget(&log);
    bool ok = false;
    if (first != wxBITMAP_TYPE_ANY) {
        wxMemoryInputStream stream(bytes, size_t(size));
        ok = image.LoadFile(stream, first, -1);
    }
    if (!ok) {
        // The guessed handler's complaint is dropped, so that the message comes from the attempt
        // that decides the result. That attempt gets a fresh stream, as the first may have been
        // read from.
        log.text.clear();
        wxMemoryInputStream stream(bytes, size_t(size));
        ok = image.LoadFile(stream, wxBITMAP_TYPE_ANY, -1);
    }
    wxLog::SetActiveTarget(previous);
    message = log.text;
    return ok;
}

} // namespace

SPictureDecoderChoice ChoosePictureDecoder(const unsigned char* bytes, size_t size, EPictureKind named)
{
    SPictureDecoderChoice choice;
    choice.decoder = PictureDecoderFor(bytes, size);
    // With a codec chosen or a signature present, toolkitType keeps its initial value and the name
    // is ignored.
    if (choice.decoder != EPictureDecoder::Toolkit || HasToolkitSignature(bytes, size))
        return choice;
    // TGA has no signature at the start, so its footer is looked for at the end and outweighs the
    // name. Bytes with neither, named as PCX, get the PCX handler first.
    choice.toolkitType = HasTgaFooter(bytes, size) ? wxBITMAP_TYPE_TGA : ToolkitTypeOf(named);
    return choice;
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
    SDecodeOrder order;
    order.bytes = bytes;
    order.size = size_t(size);
    SDecodeAnswer answer;
    // A decode reported as successful but without a usable image counts as failed.
    const bool ok = SharedEngine().DecodeNow(order, answer) && answer.image.IsOk();
    // A message about the picture goes where it does not stop the paging: a
    // box would take the keys from the window at every damaged page.
    if (!answer.message.empty() &&
        (answer.failure == EDecodeFailure::None || answer.failure == EDecodeFailure::Undecodable))
        wxLogGeneric(wxLOG_Status, "%s", answer.message);
    if (!ok)
        return false;
    // Reached only on success, so a failed decode leaves the caller's image alone. The assignment
    // shares the pixel data instead of copying it.
    image = answer.image;
    return true;
}

namespace {

// A codec's answer is final, except for JPEG. Only the toolkit's loader fills message; the other
// paths leave it as it came in.
bool DecodeByKind(wxImage& image, unsigned char* bytes, int size, std::string& message, EPictureKind named)
{
    const SPictureDecoderChoice choice = ChoosePictureDecoder(bytes, size_t(size), named);
    switch (choice.decoder) {
    case EPictureDecoder::JpegXR:
        return LoadWMP(image, bytes, size);
    case EPictureDecoder::Webp:
        return DecodeWebp(image, bytes, size_t(size));
    case EPictureDecoder::Avif:
        return DecodeAvif(image, bytes, size_t(size));
    case EPictureDecoder::JpegXL:
        return DecodeJxl(image, bytes, size_t(size));
    case EPictureDecoder::Heif:
        return DecodeHeif(image, bytes, size_t(size));
    case EPictureDecoder::Jpeg2000:
        return DecodeJpeg2000(image, bytes, size_t(size));
    case EPictureDecoder::Jpeg:
        if (DecodeJpegWithTurbo(image, bytes, size))
            return true;
        // A JPEG that the turbo decoder turns down gets a second attempt in the toolkit's loader.
        break;
    case EPictureDecoder::Toolkit:
        break;
    }
    return LoadWithToolkit(image, bytes, size, choice.toolkitType, message);
}

} // namespace

bool DecodeInThisProcess(wxImage& image, unsigned char* bytes, int size, std::string& message, EPictureKind named,
                         bool colourManaged)
{
    message.clear();
    // Rules out negative sizes before the casts to size_t below, where they would become huge. A
    // null pointer is accepted with size zero.
    if (size < 0 || (bytes == nullptr && size > 0)) {
        DIAG_ASSERT();
        return false;
    }
    if (!DecodeByKind(image, bytes, size, message, named))
        return false;
    if (colourManaged) {
        // The file's bytes go along with the decoded image. The outcome affects only the message,
        // never the result: a picture whose colours could not be converted is still returned as
        // decoded, and the reason is appended to the loader's text after a semicolon.
        const std::string why = ColourOutcomeMessage(ConvertToSrgb(image, bytes, size_t(size)));
        if (!why.empty())
            message = message.empty() ? why : message + "; " + why;
    }
    return true;
}
