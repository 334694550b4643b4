#include "DecoderProcess.h"

#include "ColourManage.h"
#include "DecoderProtocol.h"
#include "DecoderSandbox.h"
#include "ImageDecode.h"
#include "ImageResize.h"
#include "PictureRegion.h"
#include "PictureTurn.h"
#include "SmoothResize.h"

#include <BondAssert.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <wx/log.h>
#include <wx/mstream.h>

namespace {

constexpr int kIdleMilliseconds = 1000;
constexpr int kDecoderArenas = 2;
// ProbeWorkers' threads: twice what a codec may start.
constexpr int kProbeWorkers = 2 * kMaxDecodeThreads;

// The engine's answer memory while it lasts. Only this process grows the
// file (the engine sealed it against shrinking). Answers go in by pwrite:
// the kernel fills the file's pages itself, where writing through a mapping
// takes a page fault for every 4 KiB of a fresh file.
struct SAnswerMemory
{
    int fd = -1;
    size_t fileSize = 0;

    void Drop()
    {
        fileSize = 0;
        if (fd >= 0)
            close(fd);
        fd = -1;
    }

    // At least size bytes.
    bool Reserve(size_t size)
    {
        if (fd < 0)
            return false;
        if (size > fileSize) {
            if (ftruncate(fd, off_t(size)) != 0)
                return false;
            fileSize = size;
        }
        return true;
    }

    bool Write(size_t offset, const unsigned char* bytes, size_t size)
    {
        while (size > 0) {
            const ssize_t n = pwrite(fd, bytes, size, off_t(offset));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            bytes += n;
            offset += size_t(n);
            size -= size_t(n);
        }
        return true;
    }
};

enum class EReceived
{
    Closed,   // the engine closed the socket
    Broken,
    Request,
    Release,
};

// One datagram: a request with its descriptors (the entry's, and new answer
// memory when the engine says so), or a release of the answer memory.
EReceived ReceiveMessage(int fd, SDecoderRequest& request, int& entryFd, int& answerFd)
{
    unsigned char buffer[kDecoderMaxDatagram];
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))];
    iovec iov = {buffer, sizeof(buffer)};
    msghdr msg = {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    ssize_t n;
    do {
        n = recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    if (n == 0)
        return EReceived::Closed;
    if (n < 0)
        return EReceived::Broken;
    entryFd = -1;
    answerFd = -1;
    int fds[2] = {-1, -1};
    size_t count = 0;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    if (c != nullptr && c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS &&
        c->cmsg_len >= CMSG_LEN(sizeof(int)) && c->cmsg_len <= CMSG_LEN(2 * sizeof(int))) {
        count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        memcpy(fds, CMSG_DATA(c), count * sizeof(int));
    }
    if (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC))
        return EReceived::Broken;
    if (count == 0 && ReadDecoderRelease(buffer, size_t(n)))
        return EReceived::Release;
    entryFd = fds[0];
    answerFd = fds[1];
    if (!ReadDecoderRequest(buffer, size_t(n), request) || count != (request.newAnswerMemory ? 2u : 1u))
        return EReceived::Broken;
    return EReceived::Request;
}

// Writes the answer's pictures into the engine's answer memory.
bool FillAnswerMemory(SAnswerMemory& answer, const SDecoderAnswerHead& head, const wxImage& image, const wxImage& fit)
{
    SDecoderAnswerLayout layout;
    if (!DecoderAnswerLayout(head, layout))
        return false;
    if (layout.total == 0)
        return true;
    return answer.Reserve(layout.total) && answer.Write(0, image.GetData(), layout.imageBytes) &&
           answer.Write(layout.alphaOffset, image.GetAlpha(), layout.alphaBytes) &&
           answer.Write(layout.fitOffset, fit.GetData(), layout.fitBytes);
}

bool ReadEntry(int fd, unsigned char* bytes, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pread(fd, bytes + done, size - done, off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// Whether the entry holds exactly these bytes, read a piece at a time: the
// same entry asked for again needs no memory of its own.
bool EntryHolds(int fd, const unsigned char* bytes, size_t size)
{
    unsigned char piece[64 * 1024];
    size_t done = 0;
    while (done < size) {
        const size_t want = std::min(sizeof(piece), size - done);
        const ssize_t n = pread(fd, piece, want, off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || memcmp(piece, bytes + done, size_t(n)) != 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// The last picture decoded, with the bytes it came from, until the next
// request brings other bytes or the engine releases the decoder: the same
// entry asked for again (fitted to another area, or at real size) is only
// fitted, not decoded again.
struct SLastPicture
{
    std::unique_ptr<unsigned char[]> bytes;
    size_t size = 0;
    bool colourManaged = false;
    wxImage image;
    std::string message;

    bool Holds(int entryFd, const SDecoderRequest& request) const
    {
        return image.IsOk() && size == size_t(request.size) && colourManaged == request.colourManaged &&
               EntryHolds(entryFd, bytes.get(), size);
    }
    void Drop()
    {
        bytes.reset();
        size = 0;
        colourManaged = false;
        image = wxImage();
        message.clear();
    }
};

SDecoderAnswerHead Decode(const SDecoderRequest& request, int entryFd, SAnswerMemory& answer, SLastPicture& last)
{
    SDecoderAnswerHead head;
    const bool again = last.Holds(entryFd, request);
    // The entry is read into the heap rather than mapped: the heap's pages
    // stay with the decoder from one picture to the next, a mapping's are
    // faulted in anew every time. The exact size lets a sanitizer catch a
    // codec reading past the end.
    std::unique_ptr<unsigned char[]> bytes;
    if (request.size > 0 && !again) {
        bytes.reset(new (std::nothrow) unsigned char[size_t(request.size)]);
        if (!bytes) {
            head.message = "the picture does not fit in the decoder's memory";
            return head;
        }
        if (!ReadEntry(entryFd, bytes.get(), size_t(request.size))) {
            head.message = "the picture's bytes did not arrive";
            return head;
        }
    }
    wxImage image;
    if (again) {
        image = last.image;
        head.message = last.message;
    } else {
        // Dropped first: never two full pictures at once.
        last.Drop();
        // Colours are converted before the picture is fitted.
        const bool ok = DecodeInThisProcess(image, bytes.get(), int(request.size), head.message, request.named,
                                            request.colourManaged);
        if (!ok || !image.IsOk())
            return head;
        last.bytes = std::move(bytes);
        last.size = size_t(request.size);
        last.colourManaged = request.colourManaged;
        last.image = image;
        last.message = head.message;
    }
    // Sizes are the picture's as turned; the copy is made at the unturned
    // size and turned after, the smaller of the two to turn.
    const int turns = int(request.turns);
    TurnedSize(turns, image.GetWidth(), image.GetHeight(), &head.width, &head.height);
    // A picture too large to send stays here, in last, for its regions.
    head.imageSent = DecoderSendsImage(request, head.width, head.height);
    head.hasAlpha = head.imageSent && image.HasAlpha();
    wxImage full;
    if (head.imageSent)
        full = TurnPicture(image, turns);
    wxImage fit;
    int fitW = 0;
    int fitH = 0;
    DecoderFitSize(request, head.width, head.height, fitW, fitH);
    if (request.regionW > 0) {
        const wxRect region(request.regionX, request.regionY, request.regionW, request.regionH);
        if (!MakePictureRegion(image, turns, request.viewW, request.viewH, region, fit)) {
            SDecoderAnswerHead failed;
            failed.message = "the picture does not fit in the decoder's memory";
            return failed;
        }
        head.fitW = fitW;
        head.fitH = fitH;
    } else if (fitW > 0) {
        int madeW = 0;
        int madeH = 0;
        TurnedSize(turns, fitW, fitH, &madeW, &madeH);
        wxImage made;
        // A view at the picture's own size shows its pixels; the fit to the
        // window has always been filtered.
        if (request.fit != VIEW_FIT_WINDOW && madeW == image.GetWidth() && madeH == image.GetHeight())
            made = image;
        else if (request.smooth)
            ResizeSmooth(image, made, madeW, madeH);
        else
            Resize(image, made, madeW, madeH);
        fit = TurnPicture(made, turns);
        head.fitW = fitW;
        head.fitH = fitH;
    }
    head.ok = true;
    if (!FillAnswerMemory(answer, head, full, fit)) {
        const std::string message = head.message;
        head = SDecoderAnswerHead();
        head.message = message.empty() ? "the picture does not fit in the decoder's memory" : message;
    }
    return head;
}

// Threads that each take memory from the heap while all of them run, as a
// codec's workers do; returns how many ran.
int RunAllocatingWorkers(int count)
{
    constexpr size_t kBytes = size_t(4) << 20;
    std::mutex lock;
    std::condition_variable allStarted;
    int started = 0;
    int ran = 0;
    std::vector<std::thread> workers;
    for (int i = 0; i < count; ++i)
        workers.emplace_back([&] {
            std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[kBytes]);
            if (block)
                memset(block.get(), 1, kBytes);
            std::unique_lock<std::mutex> guard(lock);
            ++started;
            ran += block ? 1 : 0;
            allStarted.notify_all();
            allStarted.wait(guard, [&] { return started == count; });
        });
    for (std::thread& worker : workers)
        worker.join();
    return ran;
}

// Probes: a decoder misbehaving the ways damaged data could make it.
SDecoderAnswerHead Probe(EDecoderRequest kind, SAnswerMemory& answer)
{
    SDecoderAnswerHead head;
    switch (kind) {
    case EDecoderRequest::ProbeForbiddenCall: {
        // Test builds with a sanitizer may open files; no build makes sockets.
        const int file = open("/etc/hostname", O_RDONLY);
        if (file >= 0)
            close(file);
        const int sock = socket(AF_INET, SOCK_STREAM, 0);
        if (sock >= 0)
            close(sock);
        head.message = "opened a file and made a socket";
        break;
    }
    case EDecoderRequest::ProbeCrash:
        raise(SIGSEGV);
        break;
    case EDecoderRequest::ProbeHang:
        for (;;)
            pause();
    case EDecoderRequest::ProbeLie:
        head.ok = true;
        head.width = 4000;
        head.height = 3000;
        head.imageSent = true;
        break;
    case EDecoderRequest::ProbeExecMapping: {
        void* code = mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (code != MAP_FAILED)
            munmap(code, 4096);
        head.message = "mapped executable memory";
        break;
    }
    case EDecoderRequest::ProbeExecProtection: {
        void* code = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (code != MAP_FAILED) {
            mprotect(code, 4096, PROT_READ | PROT_EXEC);
            munmap(code, 4096);
        }
        head.message = "made memory executable";
        break;
    }
    case EDecoderRequest::ProbeGrowAnswer:
        head.message = answer.Reserve(size_t(kDecoderMaxAnswerBytes) + 1) ? "grew the answer memory"
                                                                           : "could not grow the answer memory";
        break;
    case EDecoderRequest::ProbeWorkers:
        head.message = "ran " + std::to_string(RunAllocatingWorkers(kProbeWorkers)) + " workers";
        break;
    case EDecoderRequest::Decode:
        break;
    }
    return head;
}

// Makes the codecs and the toolkit's handlers do their one-time set-up
// (tables, lazily made objects) before the sandbox closes: a small picture
// in each format the toolkit can write, read back, and one it cannot read.
void WarmUp()
{
    wxImage sample(3, 2, true);
    static const wxBitmapType kTypes[] = {wxBITMAP_TYPE_PNG, wxBITMAP_TYPE_JPEG, wxBITMAP_TYPE_TIFF,
                                          wxBITMAP_TYPE_BMP, wxBITMAP_TYPE_PNM,  wxBITMAP_TYPE_PCX,
                                          wxBITMAP_TYPE_GIF, wxBITMAP_TYPE_TGA};
    std::string message;
    for (const wxBitmapType type : kTypes) {
        wxMemoryOutputStream out;
        {
            wxLogNull quiet;
            if (!sample.SaveFile(out, type))
                continue;
        }
        std::vector<unsigned char> bytes(out.GetLength());
        out.CopyTo(bytes.data(), bytes.size());
        wxImage back;
        DecodeInThisProcess(back, bytes.data(), int(bytes.size()), message);
    }
    unsigned char garbage[16] = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'};
    wxImage none;
    DecodeInThisProcess(none, garbage, sizeof(garbage), message);
    wxImage fit;
    Resize(sample, fit, 2, 1);
    ResizeSmooth(sample, fit, 2, 1);
    WarmUpColour();
}


// Waits for the next request. Memory freed by the last pictures stays with
// the process while requests keep coming (page faults cost more than the
// decode's own writes on some machines); once the engine has sent nothing
// for a while it goes back to the system: an idle decoder holds no picture.
bool WaitForRequest(int fd)
{
    bool trimmed = false;
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        const int n = poll(&p, 1, trimmed ? -1 : kIdleMilliseconds);
        if (n > 0)
            return true;
        if (n == 0) {
            // A sanitizer's allocator keeps its own books.
            if (!kDecoderSanitized)
                malloc_trim(0);
            trimmed = true;
        } else if (errno != EINTR) {
            return false;
        }
    }
}

// Makes up to bytes of heap ready for the first picture while no request is
// there: memory the process has never used costs more to fault in than the
// decode itself takes on some machines. Stops as soon as a request comes.
// Freed, the memory stays at the top of the heap for the picture, or goes
// back to the system with the rest once the decoder is idle.
void WarmHeap(int fd, size_t bytes)
{
    constexpr size_t kStep = size_t(2) << 20;
    constexpr size_t kPage = 4096;
    unsigned char* block = static_cast<unsigned char*>(malloc(bytes));
    if (block == nullptr)
        return;
    for (size_t done = 0; done + kStep <= bytes; done += kStep) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 0) != 0)
            break;
        for (size_t i = done; i < done + kStep; i += kPage)
            static_cast<volatile unsigned char*>(block)[i] = 0;
    }
    free(block);
}

} // namespace

void UseDecoderHeap()
{
    // Pictures come from the heap, which keeps freed memory for the next
    // picture until WaitForRequest trims it.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
    // The codecs' worker threads share one arena beside the main one. Left to
    // itself the C library gives each thread an arena that reserves 64 MB of
    // the bounded address space, and past eight arenas it counts the
    // processors by reading /sys, which the sandbox forbids.
    mallopt(M_ARENA_MAX, kDecoderArenas);
}

int RunDecoderProcess(const SDecoderOptions& options)
{
    // A toolkit assertion must not try to show anything from here.
    wxSetAssertHandler(nullptr);
    UseDecoderHeap();
    WarmUp();
    if (!EnterDecoderSandbox(options.memoryLimit)) {
        DIAG_ASSERT();
        return 3;
    }
    if (!SendDatagram(options.fd, WriteDecoderHello()))
        return 1;
    // A sanitizer's allocator would not hand the same memory to the picture.
    if (options.warmBytes > 0 && !kDecoderSanitized)
        WarmHeap(options.fd, options.warmBytes);
    SAnswerMemory answer;
    SLastPicture last;
    for (;;) {
        if (!WaitForRequest(options.fd))
            return 2;
        SDecoderRequest request;
        int entryFd = -1;
        int answerFd = -1;
        switch (ReceiveMessage(options.fd, request, entryFd, answerFd)) {
        case EReceived::Closed:
            return 0;
        case EReceived::Broken:
            return 2;
        case EReceived::Release:
            // Idle: nothing of the last picture stays, nor the heap it used.
            answer.Drop();
            last.Drop();
            if (!kDecoderSanitized)
                malloc_trim(0);
            continue;
        case EReceived::Request:
            break;
        }
        if (request.newAnswerMemory) {
            answer.Drop();
            answer.fd = answerFd;
        }
        const SDecoderAnswerHead head =
            request.kind == EDecoderRequest::Decode ? Decode(request, entryFd, answer, last)
                                                : Probe(request.kind, answer);
        close(entryFd);
        if (!SendDatagram(options.fd, WriteDecoderAnswer(head)))
            return 1;
    }
}
