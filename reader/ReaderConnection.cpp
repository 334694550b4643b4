/*
 * Runs the calling side of a dialogue with one helper process over a datagram socket, with a
 * two-slot memfd for the bulk bytes. Start or Attach comes first; Open, Extract and ExtractInto
 * then each take a fresh order number, send one request and read answers until the closing Opened
 * or Done. A Data message names a slot, which TakeData checks and an Ack gives back to the helper.
 * An answer that does not fit ends in Fail, which goes through Stop, so process, socket and
 * mapping go together and later orders find no descriptor.
 */
#include "ReaderConnection.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BondAssert.h"
#include "SandboxMessage.h"
#include "SandboxSpawn.h"

#ifndef ZK8_READER_BUILD_PATH
#define ZK8_READER_BUILD_PATH ""
#endif
#ifndef ZK8_BUILD_DIR
#define ZK8_BUILD_DIR ""
#endif

namespace {

// Slot 0 starts at offset 0, slot 1 at kReaderSlotBytes. The reader compares the memfd's size with
// this same product and exits when they differ.
constexpr size_t kMemoryBytes = 2 * size_t(kReaderSlotBytes);

// The entry in a memfd the reader wrote stays as it is from here on.
constexpr int kEntrySeals = F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL;

// Atomic, so that connections on different threads can add to the totals without a lock.
std::atomic<uint64_t> entryBytesTaken{0};
std::atomic<unsigned> readersStarted{0};

// The reset to -1 makes a second call harmless, which Stop relies on: it runs before a start,
// after a failure and from the destructor.
void CloseFd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

} // namespace

CReaderConnection::CReaderConnection() = default;

CReaderConnection::~CReaderConnection()
{
    Stop();
}

std::string CReaderConnection::DefaultProgram()
{
    return FindHelperProgram("ZK8_READER", "zk8-reader", ZK8_READER_BUILD_PATH, ZK8_BUILD_DIR);
}

// The transfer memory: the reader writes into it and can neither grow nor
// shrink it under our reads.
bool CReaderConnection::MakeMemory()
{
    // Without MFD_ALLOW_SEALING the seals below would be refused.
    memoryFd = memfd_create("zk8-transfer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    // The size has to be set before the seals, since F_SEAL_GROW would make ftruncate fail.
    // F_SEAL_SEAL then closes the set: nobody can add a write seal, which would keep the reader
    // from filling its slots.
    if (memoryFd < 0 || ftruncate(memoryFd, off_t(kMemoryBytes)) != 0 ||
        fcntl(memoryFd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        CloseFd(memoryFd);
        return false;
    }
    // Shared, so that the reader's writes show up here; read-only, since this side only takes
    // bytes out.
    void* mapped = mmap(nullptr, kMemoryBytes, PROT_READ, MAP_SHARED, memoryFd, 0);
    if (mapped == MAP_FAILED) {
        CloseFd(memoryFd);
        return false;
    }
    memory = static_cast<const unsigned char*>(mapped);
    return true;
}

// Order of a start: end the old reader, make new memory, spawn, then wait for the hello. Only
// after a valid hello does failure become None.
bool CReaderConnection::Start(const std::vector<int>& parts, const std::string& program)
{
    // This also sets failure to NotRunning, which is what the early returns below report.
    Stop();
    if (parts.empty() || !MakeMemory()) {
        DIAG_ASSERT();
        return false;
    }
    // The sequence is part of the agreement with the reader's main, which takes the memory as
    // descriptor 4 and the parts from 5 on: three parts are 5, 6 and 7.
    std::vector<int> handed = {memoryFd};
    handed.insert(handed.end(), parts.begin(), parts.end());
    // The reader's diagnostic lines follow the caller's.
    const std::vector<std::string> args = {"--parts", std::to_string(parts.size()), "--memory",
                                           std::to_string(kReaderDefaultMemoryLimit), "--quiet",
                                           g_diagQuiet ? "1" : "0"};
    SSpawnedHelper spawned;
    if (!SpawnHelper(program, args, handed, spawned)) {
        DIAG_ASSERT();
        Stop();
        return false;
    }
    pid = spawned.pid;
    fd = spawned.fd;
    ++readersStarted;
    std::vector<unsigned char> hello;
    // The reader says hello only after entering its sandbox, so no order goes out before that. On
    // false, Receive has already stopped the reader and set the reason.
    if (!Receive(hello))
        return false;
    if (!ReadReaderHello(hello.data(), hello.size()))
        return Fail(EReaderFailure::Refused);
    failure = EReaderFailure::None;
    return true;
}

// The socket belongs to the connection from the assignment on, so it is closed even when the
// memory cannot be made. pid stays -1, and Stop then closes without killing anyone.
bool CReaderConnection::Attach(int socket)
{
    Stop();
    fd = socket;
    if (!MakeMemory()) {
        Stop();
        return false;
    }
    failure = EReaderFailure::None;
    return true;
}

// May be called in any state, including half-way through Start; each resource is released only if
// it is held.
void CReaderConnection::Stop()
{
    // The guard matters: kill with pid -1 would signal every process the user may signal. Waiting
    // after the kill reaps the child, so no zombie stays behind, and a wait cut short by a signal
    // is repeated.
    if (pid > 0) {
        kill(pid, SIGKILL);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    pid = -1;
    CloseFd(fd);
    if (memory)
        munmap(const_cast<unsigned char*>(memory), kMemoryBytes);
    memory = nullptr;
    CloseFd(memoryFd);
    failure = EReaderFailure::NotRunning;
}

bool CReaderConnection::Fail(EReaderFailure why)
{
    // Stop comes first because it sets failure to NotRunning; the real reason has to be written
    // over that.
    Stop();
    failure = why;
    return false;
}

bool CReaderConnection::Send(const std::vector<unsigned char>& message)
{
    // With no reader left, a reason kept from an earlier failure, such as TimedOut, gives way to
    // NotRunning.
    if (fd < 0) {
        failure = EReaderFailure::NotRunning;
        return false;
    }
    return SendDatagram(fd, message) || Fail(EReaderFailure::Died);
}

bool CReaderConnection::Receive(std::vector<unsigned char>& message)
{
    if (fd < 0) {
        failure = EReaderFailure::NotRunning;
        return false;
    }
    // Fixed once, before the loop, so that interrupted polls do not lengthen the wait. The steady
    // clock ignores changes of the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeLimit);
    for (;;) {
        // Rounded up: with 0.4 ms left, poll waits 1 ms instead of giving up early. Past the
        // deadline the wait becomes 0, one last look without blocking.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        const int ready = poll(p, stopFd >= 0 ? 2 : 1, int(left > 0 ? std::min<long long>(left, INT_MAX) : 0));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            return Fail(EReaderFailure::TimedOut);
        if (ready < 0)
            return Fail(EReaderFailure::Died);
        // Checked before the message is read, so a stop wins even when an answer is ready too. An
        // error or hang-up on the stop descriptor counts as well.
        if (stopFd >= 0 && p[1].revents != 0)
            return Fail(EReaderFailure::Stopped);
        break;
    }
    message.resize(kReaderMaxDatagram);
    iovec iov = {message.data(), message.size()};
    // A reader sends no descriptors: room for one, to see it and refuse.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg = {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    do {
        // MSG_TRUNC returns the datagram's real length, so one that did not fit shows as n above
        // kReaderMaxDatagram. MSG_DONTWAIT keeps this call from blocking beyond the time limit.
        n = recvmsg(fd, &msg, MSG_TRUNC | MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    // Zero is how a closed peer shows, and is treated like an error.
    if (n <= 0)
        return Fail(EReaderFailure::Died);
    // MSG_CTRUNC means that more control data came than the buffer holds, which is refused like a
    // descriptor that did arrive.
    bool handed = (msg.msg_flags & MSG_CTRUNC) != 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        handed = true;
        // CMSG_LEN(0) is the header alone, so a cmsg_len of CMSG_LEN(sizeof(int)) gives one
        // descriptor. Those received are already open in this process and would leak if they were
        // not closed before the refusal.
        for (size_t i = 0; i < (c->cmsg_len - CMSG_LEN(0)) / sizeof(int); ++i) {
            int passed;
            memcpy(&passed, CMSG_DATA(c) + i * sizeof(int), sizeof passed);
            close(passed);
        }
    }
    if (size_t(n) > kReaderMaxDatagram || handed)
        return Fail(EReaderFailure::Refused);
    message.resize(size_t(n));
    return true;
}

// Slots must come in turn: 0, 1, 0 and so on. The bytes are not copied; they lie in the shared
// memory and must be used before the Ack lets the reader write the slot again. On return expected
// names the next slot, so callers acknowledge expected ^ 1.
bool CReaderConnection::TakeData(const std::vector<unsigned char>& message, uint32_t order, uint32_t& expected,
                                 const unsigned char*& bytes, uint32_t& length)
{
    SReaderData data;
    if (!ReadReaderData(message.data(), message.size(), data) || data.order != order || data.slot != expected)
        return Fail(EReaderFailure::Refused);
    bytes = memory + size_t(data.slot) * kReaderSlotBytes;
    length = data.length;
    expected ^= 1;
    return true;
}

bool CReaderConnection::Open(SReaderOpen request, SReaderOpened& opened, CKivFileInfoList& list,
                             SReaderBookHead& head)
{
    list.Clear();
    // The request is a copy, so the number can be written into it; the answers must repeat it.
    request.order = ++nextOrder;
    if (!Send(WriteReaderOpen(request)))
        return false;
    std::vector<unsigned char> bytes;
    uint32_t expected = 0;
    for (;;) {
        std::vector<unsigned char> message;
        if (!Receive(message))
            return false;
        switch (EReaderMessage(ReaderMessageType(message.data(), message.size()))) {
        case EReaderMessage::Data: {
            const unsigned char* data = nullptr;
            uint32_t length = 0;
            if (request.kindOnly || !TakeData(message, request.order, expected, data, length))
                return Fail(EReaderFailure::Refused);
            // Tested before the bytes are added, so a reader cannot make this process collect more
            // than the limit.
            if (bytes.size() + length > kReaderMaxListBytes)
                return Fail(EReaderFailure::Refused);
            bytes.insert(bytes.end(), data, data + length);
            // The bytes were copied just above, so the slot can go back. After slot 0 expected is
            // 1, and 1 ^ 1 names slot 0.
            if (!Send(WriteReaderAck({request.order, expected ^ 1, true})))
                return false;
            break;
        }
        case EReaderMessage::Opened: {
            SReaderOpened answer;
            // The stated list size must match what arrived, a failed open may not bring a list,
            // and a kindOnly answer may not claim entries.
            if (!ReadReaderOpened(message.data(), message.size(), answer) || answer.order != request.order ||
                answer.listBytes != bytes.size() || (!answer.ok && !bytes.empty()) ||
                (request.kindOnly && answer.count != 0))
                return Fail(EReaderFailure::Refused);
            // opened is written only after the list has been read in full, so a refusal leaves it
            // as the caller passed it.
            if (answer.ok && !request.kindOnly &&
                !ReadReaderList(bytes.data(), bytes.size(), answer.count, list, head))
                return Fail(EReaderFailure::Refused);
            opened = answer;
            return true;
        }
        default:
            return Fail(EReaderFailure::Refused);
        }
    }
}

// A password that is too long is turned down here without harm to the reader. No answer follows a
// password; messages are handled in the order sent, so it holds for the orders after it.
bool CReaderConnection::SendPassword(const std::string& password)
{
    return password.size() <= kReaderMaxPassword && Send(WriteReaderPassword(password));
}

bool CReaderConnection::SendUserKey(const SBondEncrUserKey& key)
{
    return Send(WriteReaderUserKey(key));
}

// The answers are an optional Size, then Data, then Done. A cancel or a refusal by out does not
// leave the loop: it only turns the following Acks into "stop", and reading goes on to Done, so
// the reader stays usable for the next order.
bool CReaderConnection::Extract(int index, EReaderOrder kind, SKivFileInfo* entry, IKivIO* out,
                                IKivProgress* progress, int& error)
{
    error = KIV_ERR_NONE;
    int cancel = 0;
    if (progress) {
        // A cancel here costs nothing, as nothing has been sent yet; OnCompleteFile is not called
        // in that case.
        progress->OnStartFile(entry, &cancel);
        if (cancel) {
            error = KIV_ERR_CANCELED;
            return true;
        }
    }
    const uint32_t order = ++nextOrder;
    if (!Send(WriteReaderExtract({order, index, kind})))
        return false;
    bool sized = false;
    bool dataSeen = false;
    bool refused = false; // out took no more
    uint32_t expected = 0;
    long long produced = 0;
    for (;;) {
        std::vector<unsigned char> message;
        if (!Receive(message))
            return false;
        switch (EReaderMessage(ReaderMessageType(message.data(), message.size()))) {
        case EReaderMessage::Size: {
            uint32_t said = 0;
            int64_t size = 0;
            // A Size is accepted once and only before the first Data, since out may already hold
            // bytes afterwards.
            if (!ReadReaderSize(message.data(), message.size(), said, size) || said != order || sized || dataSeen)
                return Fail(EReaderFailure::Refused);
            sized = true;
            const bool go = !cancel && out->SetSize(int(size)) && out->SetPos(0, 0) == 0;
            refused = refused || !go;
            // kReaderSizeSlot stands in the slot's place to mark this Ack as the answer to a Size.
            if (!Send(WriteReaderAck({order, kReaderSizeSlot, go})))
                return false;
            break;
        }
        case EReaderMessage::Data: {
            const unsigned char* bytes = nullptr;
            uint32_t length = 0;
            if (!TakeData(message, order, expected, bytes, length))
                return false;
            dataSeen = true;
            if (!cancel && !refused) {
                refused = !out->Write(bytes, length);
                produced += length;
                entryBytesTaken += length;
                if (progress && !refused)
                    progress->OnProgress(produced, &cancel);
            }
            // Sent even after a cancel, because the reader waits for its slot to come back before
            // it can finish.
            if (!Send(WriteReaderAck({order, expected ^ 1, !cancel && !refused})))
                return false;
            break;
        }
        case EReaderMessage::Done: {
            SReaderDone done;
            if (!ReadReaderDone(message.data(), message.size(), done) || done.order != order)
                return Fail(EReaderFailure::Refused);
            // A cancel goes before a failed write, and both before the reader's own code: a reader
            // told to stop reports KIV_ERR_CANCELED, which would hide that out refused the bytes.
            error = cancel ? KIV_ERR_CANCELED : refused ? KIV_ERR_WRITE : done.error;
            if (progress)
                progress->OnCompleteFile(error);
            return true;
        }
        default:
            return Fail(EReaderFailure::Refused);
        }
    }
}

// The request carries a descriptor, so it is built and sent here rather than through Send, and the
// test for a running reader is repeated.
bool CReaderConnection::ExtractInto(int index, EReaderOrder kind, int into, uint64_t bound, int64_t& size,
                                    int& error)
{
    size = 0;
    error = KIV_ERR_NONE;
    const uint32_t order = ++nextOrder;
    if (fd < 0) {
        failure = EReaderFailure::NotRunning;
        return false;
    }
    const std::vector<unsigned char> message = WriteReaderExtractInto({order, index, kind, bound});
    iovec iov = {const_cast<unsigned char*>(message.data()), message.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg = {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // CMSG_FIRSTHDR gives a header only if msg_control and msg_controllen are already set.
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    memcpy(CMSG_DATA(c), &into, sizeof into);
    ssize_t n;
    do {
        // MSG_NOSIGNAL turns a write to a dead reader into an error instead of a SIGPIPE that
        // would end the caller.
        n = sendmsg(fd, &msg, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n != ssize_t(message.size()))
        return Fail(EReaderFailure::Died);
    std::vector<unsigned char> answer;
    if (!ReceiveWhileWriting(order, into, bound, answer))
        return false;
    SReaderDone done;
    // After the Working messages only a Done for this order will do, and a failed one may not
    // claim a size.
    if (!ReadReaderDone(answer.data(), answer.size(), done) || done.order != order ||
        (!done.ok && done.size != 0))
        return Fail(EReaderFailure::Refused);
    // The memfd is left unsealed here and may hold part of the entry.
    if (!done.ok) {
        error = done.error;
        return true;
    }
    // Sealed first, then measured: what is measured can no longer change. A
    // reader that kept the memfd mapped for writing cannot be sealed out.
    struct stat st;
    // The size is compared before the cast: st_size is not negative, so a negative done.size has
    // already failed and cannot turn into a huge unsigned number.
    if (fcntl(into, F_ADD_SEALS, kEntrySeals) != 0 || fstat(into, &st) != 0 || st.st_size != done.size ||
        uint64_t(done.size) > bound)
        return Fail(EReaderFailure::Refused);
    size = done.size;
    return true;
}

// The answer to ExtractInto `order`, past the reader's Working messages: each
// one counts only when the memfd grew since the last, within the bound.
bool CReaderConnection::ReceiveWhileWriting(uint32_t order, int into, uint64_t bound,
                                            std::vector<unsigned char>& answer)
{
    // Size at the last accepted Working. If that was 4096, another Working at 4096 is refused and
    // one at 4097 passes. Each Receive starts a new time limit, so an entry may take longer than
    // the limit as long as it grows, and bound ends the growth.
    off_t grown = 0;
    for (;;) {
        if (!Receive(answer))
            return false;
        uint32_t working = 0;
        // Whatever is not a Working goes back to ExtractInto, which checks it as a Done.
        if (!ReadReaderWorking(answer.data(), answer.size(), working))
            return true;
        struct stat st;
        if (working != order || fstat(into, &st) != 0 || st.st_size <= grown || uint64_t(st.st_size) > bound)
            return Fail(EReaderFailure::Refused);
        grown = st.st_size;
    }
}

uint64_t CReaderConnection::EntryBytesTaken()
{
    return entryBytesTaken;
}

unsigned CReaderConnection::ReadersStarted()
{
    return readersStarted;
}
