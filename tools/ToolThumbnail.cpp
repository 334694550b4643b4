#include "ToolThumbnail.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include <wx/init.h>
#include <wx/log.h>

#include "KivPictureKinds.h"
#include "ToolArchive.h"
#include "ToolRender.h"
#include "ToolText.h"

namespace {

constexpr std::chrono::milliseconds kOwnTime(1800);

char g_timeoutLine[512];
// Decoders started for this thumbnail; ended with the process.
volatile sig_atomic_t g_decoders[4];
volatile sig_atomic_t g_decoderCount = 0;

void OnTimeout(int)
{
    for (sig_atomic_t i = 0; i < g_decoderCount; ++i)
        kill(static_cast<pid_t>(g_decoders[i]), SIGKILL);
    const ssize_t ignored = write(STDERR_FILENO, g_timeoutLine, std::strlen(g_timeoutLine));
    (void)ignored;
    _exit(1);
}

void NoteDecoder(int pid)
{
    if (g_decoderCount < static_cast<sig_atomic_t>(sizeof g_decoders / sizeof g_decoders[0])) {
        g_decoders[g_decoderCount] = pid;
        g_decoderCount = g_decoderCount + 1;
    }
}

// Each decode's engine ends its decoder before it returns.
bool Decode(const SDecodeOrder& order, const SToolDecodeLimits& limits, SDecodeAnswer& answer,
            const std::string& file, const std::string& entry)
{
    const bool ok = Tool_DecodePicture(order, limits, answer, file, entry, NoteDecoder);
    g_decoderCount = 0;
    return ok;
}

// File managers run thumbnailers on whatever lands in a folder: past the time
// limit the process ends with its error line (and its decoders with it), and
// no allocation of this process or of its decoders goes beyond the
// address-space bound. AddressSanitizer reserves terabytes of shadow memory,
// so its builds keep the time limit only.
void BoundTheProcess(const std::string& path)
{
    std::snprintf(g_timeoutLine, sizeof g_timeoutLine, "zk8tool: %s: took longer than %u s\n",
                  Tool_Printable(path).c_str(), kThumbnailSeconds);
    struct sigaction action = {};
    action.sa_handler = OnTimeout;
    sigaction(SIGALRM, &action, nullptr);
    sigset_t alarmOnly;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    sigprocmask(SIG_UNBLOCK, &alarmOnly, nullptr);
    // Starting and ending the process take the rest of the bound.
    const auto own = std::chrono::duration_cast<std::chrono::microseconds>(kOwnTime).count();
    itimerval timer = {};
    timer.it_value.tv_sec = static_cast<time_t>(own / 1000000);
    timer.it_value.tv_usec = static_cast<suseconds_t>(own % 1000000);
    setitimer(ITIMER_REAL, &timer, nullptr);
#ifndef __SANITIZE_ADDRESS__
    const rlimit limit = {kThumbnailAddressSpace, kThumbnailAddressSpace};
    setrlimit(RLIMIT_AS, &limit);
#endif
}

// The index of the first picture entry in natural order of the full names,
// or -1 when the archive has none.
int FirstPicture(CToolArchive& archive)
{
    int first = -1;
    std::wstring firstName;
    const int count = archive.GetCount();
    for (int i = 0; i < count; ++i) {
        SKivFileInfo* entry = archive.GetAt(i);
        if (!entry || entry->IsFolder() || !entry->GetFileNameW())
            continue;
        std::wstring name = entry->GetFileNameW();
        if (!Kiv_IsPictureName(name))
            continue;
        if (first < 0 || Kiv_NaturalCompare(name, firstName) < 0) {
            first = i;
            firstName = std::move(name);
        }
    }
    return first;
}

// Whole seconds left for decoding, at least 1 (the decoder's limit counts
// in seconds; the process's timer ends it sooner when need be).
unsigned SecondsLeft(std::chrono::steady_clock::time_point start)
{
    const auto left = kOwnTime - (std::chrono::steady_clock::now() - start);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left).count();
    return seconds < 1 ? 1 : static_cast<unsigned>(seconds);
}

} // namespace

int Tool_Thumbnail(const SToolArgs& args, int size)
{
    const auto start = std::chrono::steady_clock::now();
    const std::string& path = args.operands[0];
    BoundTheProcess(path);

    wxInitializer initializer;
    if (!initializer.IsOk()) {
        Tool_Report("", "", "cannot start the image library");
        return 1;
    }
    wxInitAllImageHandlers();
    wxLogNull noToolkitMessages;

    CToolArchive archive;
    if (!archive.Open(path, args, false))
        return 1;
    int index = -1;
    if (args.operands.size() > 2) {
        index = archive.ResolveEntry(args.operands[2]);
        if (index < 0)
            return 1;
    } else {
        index = FirstPicture(archive);
        if (index < 0) {
            archive.ReportOpenError();
            Tool_Report(path, "", "no picture entry");
            return 1;
        }
    }
    CKivMemIO memory;
    const SKivFileInfo* entry = archive.ExtractReported(index, &memory);
    if (!entry)
        return 1;
    const std::string name = archive.EntryName(entry);
    SToolDecodeLimits limits;
    limits.seconds = SecondsLeft(start);
    limits.addressSpace = kThumbnailAddressSpace;
    SDecodeOrder order;
    order.bytes = reinterpret_cast<const unsigned char*>(memory.GetMemBuf());
    order.size = entry->uncompressedSize ? size_t(memory.GetSize()) : 0;
    order.fitArea = wxSize(size, size);
    order.wantImage = false;
    order.smooth = args.smooth;
    order.named = entry->fileNameW ? Kiv_PictureKindOfName(entry->fileNameW) : EPictureKind::None;
    SDecodeAnswer answer;
    if (!Decode(order, limits, answer, path, name))
        return 1;
    // Thumbnails never enlarge: a picture that already fits is kept as it
    // is, asked for again at its real size (it is small).
    wxImage out = answer.fitImage;
    if (answer.size.GetWidth() <= size && answer.size.GetHeight() <= size) {
        order.fitArea = wxSize(0, 0);
        order.wantImage = true;
        limits.seconds = SecondsLeft(start);
        if (!Decode(order, limits, answer, path, name))
            return 1;
        out = answer.image;
    }
    memory.Close();
    if (!out.IsOk()) {
        Tool_Report(path, name, "cannot decode the picture");
        return 1;
    }
    if (!Tool_WritePicture(out, args.operands[1]))
        return 1;
    return archive.ReportOpenError() ? 1 : 0;
}
