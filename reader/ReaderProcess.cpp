/*
 * Serves a caller's orders from inside a process that has locked itself down. RunReaderProcess
 * maps the transfer memory, loads what needs the file system, enters the sandbox and only then
 * says hello and hands over to the loop in CReaderServer::Run. One CKivMan, the password and the
 * key stay from order to order, so an Open prepares the Extracts after it. Extracted bytes leave
 * either through CSlotSink, slot by slot against Acks, or through CWorkingFdIO into a memfd that
 * came with the order. A message that does not parse or is out of turn ends the process instead of
 * getting an answer.
 */
#include "ReaderProcess.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <cerrno>
#include <initializer_list>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/string.h>

#include "BondAssert.h"
#include "BondChunk.h"
#include "KivFdIO.h"
#include "KivMan.h"
#include "KivPartsIO.h"
#include "KivUnArchive.h"
#include "KivWriteOnlyIO.h"
#include "ReaderProtocol.h"
#include "SandboxFilter.h"
#include "SandboxMessage.h"

namespace {

// What file access the libraries try inside (the C library's character set
// modules, which libarchive's name conversions ask for) fails instead of
// ending the process: nothing is opened either way.
bool EnterReaderSandbox(size_t memoryLimit)
{
    // The limits are set first, while system calls are still unrestricted.
    if (!LimitAddressSpace(memoryLimit))
        return false;
    // A caller's memfd grows no further than the largest entry, whatever the
    // reader is made to write; past it a write fails instead of signalling.
    const rlimit fileSize = {rlim_t(kReaderMaxEntryBytes), rlim_t(kReaderMaxEntryBytes)};
    // Soft and hard limit are equal, so an unprivileged process cannot raise the limit again.
    if (signal(SIGXFSZ, SIG_IGN) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
        return false;
    scmp_filter_ctx ctx = NewSandboxFilter();
    if (ctx == nullptr)
        return false;
    bool ok = true;
    // The rules compare no arguments, so they hold for any path and mode. Both calls are named
    // because a library may use either.
    if (!kSandboxSanitized)
        for (const int call : {SCMP_SYS(open), SCMP_SYS(openat)})
            ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EACCES), call, 0) == 0;
    // After one failed step ok stays false and nothing is loaded. Releasing the context frees only
    // the description; a loaded filter stays in force in the kernel.
    ok = ok && seccomp_load(ctx) == 0;
    seccomp_release(ctx);
    return ok;
}

// A ZK8 book's header, read as zk8tool info reads it.
void ReadBookHead(const std::vector<int>& parts, SReaderBookHead& head)
{
    // Only the first part is opened, as the header is read from there. On an early return head
    // keeps what was set so far, which can be the version alone.
    CKivPartsIO io({parts[0]});
    CBondChunk root;
    if (!io.IsOk() || !root.ReadChunkHeader(&io) || !root.ReadChunkAttr(&io))
        return;
    unsigned version = 0;
    head.hasVersion = root.GetAttributeDWORD(ZK8_ATTR_VERS, &version) != 0;
    head.version = version;
    CBondChunk chunk;
    GUID guid = {};
    GUID uuid = {};
    CBondEncr encr;
    if (!LoadBondFileInfoFromZK8Head(&io, chunk, head.info, guid, uuid, encr))
        return;
    head.method = unsigned(encr.GetEncrMethod());
    // Set last, so present means that the info and the method are filled in too.
    head.present = true;
}

class CReaderServer;

// What a reader extracts goes into the transfer memory's slots, each handed
// to the caller when full and written again only once the caller gives it
// back.
class CSlotSink : public CKivWriteOnlyIO
{
public:
    CSlotSink(CReaderServer& server, uint32_t order) : server(server), order(order) {}

    // Refused without the base's diagnostic.
    int Read(void*, unsigned) override { return 0; }
    // Returns 0 once the caller has said stop, which makes the extraction under way fail and come
    // back to the server.
    int Write(const void* buffer, unsigned size) override;
    long long SetPos(long long offset, unsigned origin) override;
    int SetSize(int size) override;
    int Close() override { return 1; }

    // Hands over what is left and waits for every slot to come back.
    bool Finish();
    bool Stopped() const { return stopped; }

private:
    bool Hand();
    bool WaitFor(uint32_t slot);

    CReaderServer& server;
    uint32_t order;
    // The slot being filled. It is not in the caller's hands while bytes go into it, because Hand
    // waits for it before returning.
    uint32_t slot = 0;
    uint32_t filled = 0;
    // out[i] is true from the sending of slot i until its Ack.
    bool out[2] = {false, false};
    // Stays set once the caller has refused; a new order gets a new sink.
    bool stopped = false;
};

// Writes into the caller's memfd, saying Working every so often while bytes
// keep coming, so that a long entry is not taken for a hung reader.
class CWorkingFdIO : public CKivFdIO
{
public:
    CWorkingFdIO(int fd, long long bound, std::function<void()> working)
        : CKivFdIO(fd, bound), working(std::move(working)), last(std::chrono::steady_clock::now())
    {
    }

    int Write(const void* buffer, unsigned size) override
    {
        // A failed write says nothing: the caller refuses a Working when the memfd has not grown
        // since the last one.
        if (!CKivFdIO::Write(buffer, size))
            return 0;
        const auto now = std::chrono::steady_clock::now();
        if (now - last >= std::chrono::milliseconds(kReaderWorkingMilliseconds)) {
            last = now;
            working();
        }
        return 1;
    }

private:
    std::function<void()> working;
    std::chrono::steady_clock::time_point last;
};

class CReaderServer
{
public:
    explicit CReaderServer(const SReaderOptions& options) : options(options) {}

    // RunReaderProcess has checked the memfd's size before this; touching a mapping beyond the end
    // of its file would raise SIGBUS.
    bool MapMemory()
    {
        void* mapped =
            mmap(nullptr, 2 * size_t(kReaderSlotBytes), PROT_READ | PROT_WRITE, MAP_SHARED, options.memoryFd, 0);
        if (mapped == MAP_FAILED)
            return false;
        memory = static_cast<unsigned char*>(mapped);
        return true;
    }

    unsigned char* Slot(uint32_t slot) { return memory + size_t(slot) * kReaderSlotBytes; }

    bool Send(const std::vector<unsigned char>& message) { return SendDatagram(options.fd, message); }

    // The next datagram, with the descriptor it carries (-1: none; taken by
    // the caller); false when the caller has gone (gone), sent too much or
    // more than one descriptor.
    bool Receive(std::vector<unsigned char>& message, int& handed, bool& gone)
    {
        handed = -1;
        gone = false;
        message.resize(kReaderMaxDatagram);
        iovec iov = {message.data(), message.size()};
        // Room for two descriptors, so that a second one is seen and can be closed.
        alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
        msghdr msg = {};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t n;
        do {
            // Waits without a time limit, since between orders the reader has nothing else to do.
            // MSG_TRUNC gives the real length, which exposes a datagram that is too long.
            n = recvmsg(options.fd, &msg, MSG_TRUNC | MSG_CMSG_CLOEXEC);
        } while (n < 0 && errno == EINTR);
        // All descriptors are collected before anything is judged, so a refusal can close each of
        // them.
        std::vector<int> fds;
        for (cmsghdr* c = n > 0 ? CMSG_FIRSTHDR(&msg) : nullptr; c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
                continue;
            const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int fd;
                memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                fds.push_back(fd);
            }
        }
        if (n <= 0 || size_t(n) > kReaderMaxDatagram || (msg.msg_flags & MSG_CTRUNC) || fds.size() > 1) {
            for (const int fd : fds)
                close(fd);
            // Separates a caller that has ended, which Run turns into exit code 0, from one that
            // broke the protocol, code 2.
            gone = n <= 0;
            return false;
        }
        handed = fds.empty() ? -1 : fds[0];
        message.resize(size_t(n));
        return true;
    }

    // A datagram that carries no descriptor.
    bool Receive(std::vector<unsigned char>& message)
    {
        int handed = -1;
        bool gone = false;
        if (!Receive(message, handed, gone))
            return false;
        if (handed < 0)
            return true;
        // The descriptor is already open here, so it is closed before the message is refused.
        close(handed);
        return false;
    }

    // An Ack for order and slot; anything else breaks the protocol.
    bool ReceiveAck(uint32_t order, uint32_t slot, bool& go)
    {
        std::vector<unsigned char> message;
        SReaderAck ack;
        if (!Receive(message) || !ReadReaderAck(message.data(), message.size(), ack) || ack.order != order ||
            ack.slot != slot)
            return false;
        go = ack.go;
        return true;
    }

    int Run();

private:
    bool Open(const SReaderOpen& request);
    bool Extract(const SReaderExtract& request);
    bool ExtractInto(const SReaderExtractInto& request, int into);
    bool SlowlyInto(const SReaderExtractInto& request, int into);
    bool Probe(const SReaderExtract& request);
    bool SendBytes(uint32_t order, const std::vector<unsigned char>& bytes, bool& go);

    // A reference: the options must outlive the server, as they do in RunReaderProcess.
    const SReaderOptions& options;
    unsigned char* memory = nullptr;
    CKivMan man;
    // Kept between orders, so a password sent before a book is opened serves the next Open.
    std::string password;
    bool haveKey = false;
    SBondEncrUserKey key = {};
};

int CSlotSink::Write(const void* buffer, unsigned size)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
    while (size > 0) {
        if (stopped)
            return 0;
        // A full slot is handed over only when more bytes follow. An entry of exactly
        // kReaderSlotBytes therefore stays in slot 0 until Finish; one byte more sends slot 0 and
        // goes to the start of slot 1.
        if (filled == kReaderSlotBytes && !Hand())
            return 0;
        const uint32_t n = std::min(size, kReaderSlotBytes - filled);
        std::memcpy(server.Slot(slot) + filled, bytes, n);
        filled += n;
        bytes += n;
        size -= n;
        written += n;
    }
    return 1;
}

// Only a move to the present position succeeds, so extractors that merely confirm where they are
// still work.
long long CSlotSink::SetPos(long long offset, unsigned origin)
{
    // What was handed over is gone; a refused move is -1, without a diagnostic.
    return IsCurrentPos(offset, origin) ? written : -1;
}

int CSlotSink::SetSize(int size)
{
    // The caller accepts a size only before the first Data, so a late one is turned down here
    // without being sent.
    if (written > 0 || size < 0)
        return 0;
    bool go = false;
    // If the caller is gone or answers out of turn, the process ends on the spot, as there is
    // nobody to report to through the extractor's calls.
    if (!server.Send(WriteReaderSize(order, size)) || !server.ReceiveAck(order, kReaderSizeSlot, go))
        _exit(2);
    // Makes later writes fail as well, in case the extractor goes on after the refusal.
    if (!go)
        stopped = true;
    return go ? 1 : 0;
}

// Hands the filled slot over; the other one is then written, once back.
bool CSlotSink::Hand()
{
    // An empty slot is not sent, so an empty entry produces no Data at all.
    if (filled == 0)
        return true;
    if (!server.Send(WriteReaderData({order, slot, filled})))
        _exit(2);
    out[slot] = true;
    slot ^= 1;
    filled = 0;
    // The first time, slot 0 is sent and slot 1 is free, so filling goes on at once. The second
    // time, slot 1 is sent and the Ack for slot 0 is awaited. One slot can thus be filled while
    // the caller reads the other.
    return WaitFor(slot);
}

bool CSlotSink::WaitFor(uint32_t which)
{
    if (!out[which])
        return !stopped;
    bool go = false;
    if (!server.ReceiveAck(order, which, go))
        _exit(2);
    // The slot is back even when the Ack says stop, so Finish does not wait for it twice.
    out[which] = false;
    if (!go)
        stopped = true;
    return !stopped;
}

bool CSlotSink::Finish()
{
    // After a stop the bytes still in the slot are dropped, as the caller wants no more.
    if (!stopped)
        Hand();
    // Hand has waited for one slot already, so at most one is still out and the order of these
    // calls does not matter. Its Ack must be taken before Done goes out; left in the socket, it
    // would reach Run as an order and end the process.
    WaitFor(0);
    WaitFor(1);
    return !stopped;
}

bool CReaderServer::SendBytes(uint32_t order, const std::vector<unsigned char>& bytes, bool& go)
{
    CSlotSink sink(*this, order);
    // The result can be ignored, because a stop is remembered in the sink and comes out of Finish.
    sink.Write(bytes.data(), unsigned(bytes.size()));
    go = sink.Finish();
    return true;
}

bool CReaderServer::Open(const SReaderOpen& request)
{
    const std::wstring extension(wxString::FromUTF8(request.extension.c_str()).wc_str());
    SReaderOpened answer;
    answer.order = request.order;
    // Answers from the first part alone and opens no book, so neither list nor count is sent.
    if (request.kindOnly) {
        CKivPartsIO io({options.parts[0]});
        answer.ok = io.IsOk();
        answer.fileSize = io.GetSize();
        answer.kind = io.IsOk() ? man.CheckFileFormat(&io, extension.c_str()) : KIV_KIND_UNKNOWN;
        return Send(WriteReaderOpened(answer));
    }
    // An empty password leaves the earlier one in place, for instance one that came in a Password
    // message.
    if (!request.password.empty())
        password = request.password;
    answer.ok = man.OpenDescriptors(options.parts, extension.c_str(), password.empty() ? nullptr : password.c_str());
    answer.kind = man.GetKind();
    answer.error = man.GetLastError();
    answer.fileSize = man.GetFileSize();
    SReaderBookHead head;
    if (answer.ok) {
        IKivExtractor* reader = man.GetExtractor();
        // The manager's own error goes first; the extractor's fills in only when there is none.
        if (answer.error == KIV_ERR_NONE)
            answer.error = reader->GetLastErr();
        answer.encrypted = reader->IsEncrypted() != 0;
        answer.solid = reader->IsSolidArchive() != 0;
        // A key that arrived before the book is applied now, after the open.
        if (haveKey)
            man.SetUserKey(&key);
        if (answer.kind == KIV_KIND_ZK8)
            ReadBookHead(options.parts, head);
        CKivFileInfoList* list = man.GetFileList();
        answer.count = uint32_t(list->GetCount());
        const std::vector<unsigned char> bytes = WriteReaderList(*list, head);
        // The caller adds up the lengths of the Data messages and refuses the answer if the sum
        // differs from this.
        answer.listBytes = bytes.size();
        bool go = true;
        // The caller would refuse such a list and kill the reader. Closing the book and starting a
        // new answer drops the count and size already filled in, leaving a plain failure.
        if (answer.listBytes > kReaderMaxListBytes) {
            man.Close();
            answer = SReaderOpened();
            answer.order = request.order;
            answer.error = KIV_ERR_UNSUPPORTED;
        } else if (!SendBytes(request.order, bytes, go) || !go) {
            return false;
        }
    }
    // Goes out after the list, because the caller ends the order on it.
    return Send(WriteReaderOpened(answer));
}

// Runs the extractor into a slot sink and closes the order with Done, also on failure. The sink is
// finished on both ways, so no Ack is outstanding when Done is sent.
bool CReaderServer::Extract(const SReaderExtract& request)
{
    if (request.kind != EReaderOrder::Extract)
        return Probe(request);
    SReaderDone done;
    done.order = request.order;
    IKivExtractor* reader = man.GetExtractor();
    CSlotSink sink(*this, request.order);
    if (!reader) {
        done.error = KIV_ERR_OPEN_ARCHIVE;
    } else if (reader->SetCurrentFile(request.index) && reader->ExtractCurrentFileTo(&sink)) {
        // The caller can still refuse the last slot, so success is known only after Finish.
        done.ok = sink.Finish();
        done.error = done.ok ? KIV_ERR_NONE : KIV_ERR_CANCELED;
        done.size = done.ok ? sink.GetSize() : 0;
    } else {
        // What was read before the error is still handed over. When the caller has stopped, that
        // is the reason given, since the extractor failed only because its writes were refused.
        const bool finished = sink.Finish();
        done.error = !finished ? KIV_ERR_CANCELED : reader->GetLastErr();
        // A failure without a code of its own becomes a read error, so that it cannot pass for
        // KIV_ERR_NONE.
        if (done.error == KIV_ERR_NONE)
            done.error = KIV_ERR_READ_DATA;
    }
    return Send(WriteReaderDone(done));
}

// The entry goes into the caller's memfd, which is closed once written: the
// caller seals it before any decoder reads it.
bool CReaderServer::ExtractInto(const SReaderExtractInto& request, int into)
{
    if (request.kind == EReaderOrder::ProbeSlow)
        return SlowlyInto(request, into);
    if (request.kind != EReaderOrder::Extract) {
        close(into);
        // Claims bound bytes though none were written. For a bound above 0 the caller finds an
        // empty memfd and refuses.
        if (request.kind == EReaderOrder::ProbeLie)
            return Send(WriteReaderDone({request.order, true, KIV_ERR_NONE, int64_t(request.bound)}));
        return Probe({request.order, request.index, request.kind});
    }
    SReaderDone done;
    done.order = request.order;
    IKivExtractor* reader = man.GetExtractor();
    // The callback holds request by reference, which is fine as out does not outlive this call.
    // Its result is not looked at: if the caller is gone, sending Done fails as well.
    CWorkingFdIO out(into, (long long)request.bound, [this, &request] { Send(WriteReaderWorking(request.order)); });
    if (!reader) {
        done.error = KIV_ERR_OPEN_ARCHIVE;
    } else if (reader->SetCurrentFile(request.index) && reader->ExtractCurrentFileTo(&out)) {
        done.ok = true;
        done.size = out.GetSize();
    } else {
        // A failure of the output goes before the extractor's code, which would show only the
        // consequence.
        done.error = out.GetError() ? KIV_ERR_WRITE : reader->GetLastErr();
        if (done.error == KIV_ERR_NONE)
            done.error = KIV_ERR_READ_DATA;
    }
    // Closed before Done is sent, as Done is the caller's cue to seal the memfd.
    close(into);
    return Send(WriteReaderDone(done));
}

// Writes a byte every quarter of the Working interval for four intervals,
// as an entry that takes long to read does.
bool CReaderServer::SlowlyInto(const SReaderExtractInto& request, int into)
{
    CWorkingFdIO out(into, (long long)request.bound, [this, &request] { Send(WriteReaderWorking(request.order)); });
    // Sixteen pauses of a quarter interval make the four intervals, and about every fourth byte
    // brings a Working, each time with the memfd some four bytes longer.
    const unsigned pause = kReaderWorkingMilliseconds / 4;
    int64_t written = 0;
    for (unsigned i = 0; i < 16; ++i) {
        // Whole seconds and the rest in nanoseconds: a pause of 2500 would be 2 s and 500000000
        // ns.
        const timespec wait = {time_t(pause / 1000), long(pause % 1000) * 1000000L};
        nanosleep(&wait, nullptr);
        if (!out.Write("z", 1))
            break;
        // Counts only bytes that went in, so the size in Done is right even when the bound ends
        // the loop early.
        ++written;
    }
    close(into);
    return Send(WriteReaderDone({request.order, true, KIV_ERR_NONE, written}));
}

// Misbehaviour the ways a damaged archive could cause it.
bool CReaderServer::Probe(const SReaderExtract& request)
{
    switch (request.kind) {
    case EReaderOrder::ProbeForbiddenCall: {
        // A file cannot be opened; making a socket ends the process.
        const int file = open("/etc/hostname", O_RDONLY);
        // An opened file is reported as success, the answer that shows the sandbox did not hold.
        if (file >= 0)
            return Send(WriteReaderDone({request.order, true, KIV_ERR_NONE}));
        const int sock = socket(AF_INET, SOCK_STREAM, 0);
        if (sock >= 0)
            close(sock);
        return Send(WriteReaderDone({request.order, false, KIV_ERR_UNSUPPORTED}));
    }
    // The caller sees the socket close without an answer and takes the reader for dead.
    case EReaderOrder::ProbeCrash:
        raise(SIGSEGV);
        return false;
    case EReaderOrder::ProbeHang:
        // Says nothing more, so that the caller's time limit runs out; the loop goes back to sleep
        // after a handled signal.
        for (;;)
            pause();
    case EReaderOrder::ProbeLie:
        // The second message names slot 0 again where the caller expects slot 1, so it is refused.
        return Send(WriteReaderData({request.order, 0, kReaderSlotBytes})) &&
               Send(WriteReaderData({request.order, 0, kReaderSlotBytes}));
    case EReaderOrder::Extract:
    case EReaderOrder::ProbeSlow: // only with a memfd (SlowlyInto)
        break;
    }
    return false;
}

// The return value becomes the exit code: 0 when the caller closed its end between orders, 2 when
// a message was wrong or an order could not be completed.
int CReaderServer::Run()
{
    for (;;) {
        std::vector<unsigned char> message;
        int handed = -1;
        bool gone = false;
        if (!Receive(message, handed, gone))
            return gone ? 0 : 2;
        const unsigned char* bytes = message.data();
        const size_t size = message.size();
        const EReaderMessage type = EReaderMessage(ReaderMessageType(bytes, size));
        // Only ExtractInto carries a descriptor, and it always does.
        if ((type == EReaderMessage::ExtractInto) != (handed >= 0)) {
            if (handed >= 0)
                close(handed);
            return 2;
        }
        // Stays false for a type without a case, which ends the process.
        bool ok = false;
        switch (type) {
        case EReaderMessage::Open: {
            SReaderOpen request;
            ok = ReadReaderOpen(bytes, size, request) && Open(request);
            break;
        }
        // Sends no answer. The password is given to an open book at once and otherwise kept for
        // the next Open.
        case EReaderMessage::Password: {
            ok = ReadReaderPassword(bytes, size, password);
            if (ok && man.GetExtractor())
                man.GetExtractor()->SetPassword(password.c_str());
            break;
        }
        case EReaderMessage::UserKey:
            ok = ReadReaderUserKey(bytes, size, key);
            haveKey = ok;
            // With no ZK8 book open the key is only kept; Open applies it later.
            if (ok && man.GetKind() == KIV_KIND_ZK8)
                man.SetUserKey(&key);
            break;
        case EReaderMessage::Extract: {
            SReaderExtract request;
            ok = ReadReaderExtract(bytes, size, request) && Extract(request);
            break;
        }
        case EReaderMessage::ExtractInto: {
            SReaderExtractInto request;
            ok = ReadReaderExtractInto(bytes, size, request);
            // ExtractInto closes the descriptor from here on; if the request does not parse, that
            // is left to this place.
            if (ok)
                ok = ExtractInto(request, handed);
            else
                close(handed);
            break;
        }
        default:
            break;
        }
        if (!ok)
            return 2;
    }
}

} // namespace

// Returns 2 for unusable options or memory, 3 when the sandbox cannot be entered, 1 when the hello
// cannot be sent, and otherwise what Run returns.
int RunReaderProcess(const SReaderOptions& options)
{
    struct stat st;
    // The size must match exactly, since both sides work out slot addresses from the same
    // constant.
    if (options.parts.empty() || fstat(options.memoryFd, &st) != 0 ||
        st.st_size != off_t(2 * size_t(kReaderSlotBytes)))
        return 2;
    CReaderServer server(options);
    if (!server.MapMemory())
        return 2;
    // Local time and the locale names are read in are loaded once, before
    // the file system is out of reach.
    tzset();
    CKivUnArchive::PrepareNames();
    if (!EnterReaderSandbox(options.memoryLimit)) {
        DIAG_ASSERT();
        return 3;
    }
    // Sent only once the sandbox holds, so a caller that has the hello knows its orders are read
    // inside it.
    if (!server.Send(WriteReaderHello()))
        return 1;
    return server.Run();
}
