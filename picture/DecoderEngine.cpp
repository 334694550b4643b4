/*
 * Runs picture decoding in up to four separate processes and hands the results back per channel.
 * Callers queue orders under one lock and wake the engine's thread, which sends each order to a
 * suitable idle decoder over a socket, with the picture bytes and the answer memory passed as
 * descriptors. That thread polls the sockets, copies finished pictures out of the shared memory,
 * and replaces decoders that die, time out or answer wrongly. Answers wait in their channel for
 * TakeAnswer, or go straight to a caller blocked in DecodeNow. One of the start methods must have
 * succeeded before Submit accepts an order; DecodeNow starts the engine itself.
 */
#include "DecoderEngine.h"

#include "DecoderSpawn.h"
#include "PictureTurn.h"

#include <BondAssert.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// A decoder that dies before it is ready this many times in a row is not
// started again: the program is missing a library or cannot sandbox itself.
constexpr int kMaxFailedStarts = 3;
// DecodeNow goes ahead of every order.
constexpr int kNowPriority = INT_MIN;
// A decoder idle this long gives its answer memory back.
constexpr std::chrono::milliseconds kIdleRelease(1000);

// Empty for the last three: an undecodable picture carries the decoder's own message, and an
// unread one the message given to Reject.
wxString FailureText(EDecodeFailure failure)
{
    switch (failure) {
    case EDecodeFailure::DecoderDied:
        return "the decoder stopped on this picture";
    case EDecodeFailure::TimedOut:
        return "decoding took too long";
    case EDecodeFailure::Refused:
        return "the decoder gave a broken answer";
    case EDecodeFailure::NotRunning:
        return "no decoder is running";
    case EDecodeFailure::None:
    case EDecodeFailure::Undecodable:
    case EDecodeFailure::Unread:
        break;
    }
    return wxString();
}

// Answer memory the decoder may grow but never shrink under our reads.
int NewAnswerMemory()
{
    // F_SEAL_SEAL bars further seals, so the process that receives the descriptor cannot forbid
    // growth later. Growing stays possible because no grow seal is set.
    int fd = memfd_create("zk8-answer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd >= 0 && fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
        close(fd);
        fd = -1;
    }
    return fd;
}

// Ends a decoder at once and reaps it; returns its wait status.
int KillDecoder(pid_t pid)
{
    int status = 0;
    kill(pid, SIGKILL);
    // A signal may interrupt the wait, so it is repeated until the process is reaped. A decoder
    // that had already ended by itself still yields its own status here, not that of the SIGKILL.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

void CloseFd(int& fd)
{
    if (fd >= 0)
        close(fd);
    // With -1 stored, a second call does nothing, and the checks for fd < 0 see the descriptor as
    // absent.
    fd = -1;
}

} // namespace

// Lives on the stack of DecodeNow. The engine fills it under the lock, so a job that points here
// must always be finished, never just dropped.
struct CDecoderEngine::SWaiter
{
    bool finished = false;
    SDecodeAnswer answer;
};

CDecoderEngine::CDecoderEngine() : timeLimit(kDefaultDecodeSeconds), memoryLimit(kDecoderDefaultMemoryLimit) {}

CDecoderEngine::~CDecoderEngine()
{
    Stop();
}

int CDecoderEngine::DefaultCount()
{
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 when the number is unknown, which the clamp turns into one decoder; 16
    // cores give 4.
    return int(std::clamp<long>(cores, 1, 4));
}

wxString CDecoderEngine::DefaultProgram()
{
    return wxString::FromUTF8(FindDecoderProgram());
}

bool CDecoderEngine::Start(int count, const wxString& decoderProgram)
{
    return StartSome(count, count, decoderProgram, nullptr);
}

bool CDecoderEngine::StartOne(int count, const wxString& decoderProgram)
{
    return StartSome(count, 1, decoderProgram, nullptr);
}

bool CDecoderEngine::TakeOver(const SSpawnedDecoder& decoder, int count, const wxString& decoderProgram)
{
    return StartSome(count, 1, decoderProgram, &decoder);
}

// Completes what StartOne or TakeOver began with a single decoder; does nothing once the list has
// its full length.
void CDecoderEngine::StartAll()
{
    std::lock_guard<std::mutex> guard(lock);
    if (!running || decoders.size() >= wantedDecoders)
        return;
    // The engine's thread starts every decoder that is not running.
    decoders.resize(wantedDecoders);
    Wake();
}

// The number asked for, after clamping, even while fewer processes are alive.
int CDecoderEngine::GetDecoderCount() const
{
    std::lock_guard<std::mutex> guard(lock);
    return running ? int(wantedDecoders) : 0;
}

// Restarts the engine with room for count decoders, of which now are started at once. A handed
// decoder belongs to the engine from this call on, even when the call fails: then it is killed and
// its socket closed.
bool CDecoderEngine::StartSome(int count, int now, const wxString& decoderProgram, const SSpawnedDecoder* handed)
{
    Stop();
    std::lock_guard<std::mutex> guard(lock);
    program = std::string(decoderProgram.utf8_str());
    wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        DIAG_ASSERT();
        if (handed != nullptr) {
            close(handed->fd);
            KillDecoder(handed->pid);
        }
        return false;
    }
    wantedDecoders = size_t(std::clamp(count, 1, 4));
    // Between one slot and the wanted number: count 3 and now 1 give one slot, and StartAll adds
    // the other two later; count 8 and now 8 give four.
    decoders.assign(std::min(wantedDecoders, size_t(std::max(now, 1))), SDecoder());
    auto next = decoders.begin();
    bool any = false;
    if (handed != nullptr) {
        Take(*next++, *handed);
        any = true;
    }
    for (; next != decoders.end(); ++next)
        any = Spawn(*next) || any;
    if (!any) {
        DIAG_ASSERT();
        decoders.clear();
        CloseFd(wakeFd);
        return false;
    }
    running = true;
    stopping = false;
    // The new thread blocks on the lock until this method returns, so it sees the finished state.
    thread = std::thread([this] { Run(); });
    return true;
}

// Ends the thread first, then the decoders, then fails what is left. Must not be called from a
// notify callback: those run on the very thread that is joined here.
void CDecoderEngine::Stop()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!running)
            return;
        stopping = true;
        Wake();
    }
    // Joined without the lock, because Run needs it to leave its loop.
    thread.join();
    std::lock_guard<std::mutex> guard(lock);
    for (SDecoder& d : decoders) {
        if (d.pid > 0)
            KillDecoder(d.pid);
        CloseFd(d.fd);
        ReleaseAnswerMemory(d);
        // Failing the jobs releases callers blocked in DecodeNow. The answers made for the
        // channels are thrown away again just below, along with those nobody took.
        if (d.busy)
            FailJob(d.job, EDecodeFailure::NotRunning);
    }
    decoders.clear();
    for (SJob& job : queue)
        FailJob(job, EDecodeFailure::NotRunning);
    queue.clear();
    for (auto& channel : answers)
        channel.clear();
    CloseFd(wakeFd);
    running = false;
    stopping = false;
}

bool CDecoderEngine::IsRunning() const
{
    std::lock_guard<std::mutex> guard(lock);
    return running;
}

bool CDecoderEngine::MakeJob(const SDecodeOrder& order, SJob& job)
{
    // An order brings either bytes or an entry, not both, and either a region or a fit area, not
    // both. The scale tests are written as negated comparisons so that a NaN is refused too.
    if (order.size > kDecoderMaxBytes || (order.bytes == nullptr && order.size > 0 && !order.entry) ||
        (order.entry && order.bytes != nullptr) || order.fitArea.x < 0 ||
        order.fitArea.y < 0 || order.channel < 0 || order.channel >= kChannels || !(order.scale >= kMinViewScale) ||
        !(order.scale <= kMaxViewScale) || (!order.region.IsEmpty() && order.fitArea != wxSize(0, 0))) {
        DIAG_ASSERT();
        return false;
    }
    job.tag = order.tag;
    job.channel = order.channel;
    job.priority = order.priority;
    job.after = order.after;
    job.request.kind = order.kind;
    job.request.size = order.entry ? order.entry->Size() : order.size;
    job.request.fitW = order.fitArea.x;
    job.request.fitH = order.fitArea.y;
    job.request.wantImage = order.wantImage;
    job.request.smooth = order.smooth;
    job.request.named = order.named;
    job.request.fit = order.fit;
    job.request.scale = order.scale;
    job.request.turns = uint32_t(NormalTurns(order.turns));
    job.request.colourManaged = order.colourManaged;
    job.request.imageLimit = order.imageLimit;
    // Without a region these fields keep their defaults; NotePicture tells region orders by
    // regionW > 0.
    if (!order.region.IsEmpty()) {
        job.request.viewW = order.view.x;
        job.request.viewH = order.view.y;
        job.request.regionX = order.region.x;
        job.request.regionY = order.region.y;
        job.request.regionW = order.region.width;
        job.request.regionH = order.region.height;
    }
    job.keep = order.keep;
    // Bytes are copied here, on the caller's thread: they are the caller's
    // only for the call. An entry in memory already goes as it is.
    job.entry = order.entry ? order.entry : EntryMemory::Copy(order.bytes, order.size);
    if (!job.entry) {
        DIAG_ASSERT();
        return false;
    }
    return true;
}

bool CDecoderEngine::Enqueue(SJob& job)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!running) {
            job.entry.reset();
            return false;
        }
        // Orders of equal priority are served by rising seq. An order put back after a failed send
        // keeps its number and so its place.
        job.seq = nextSeq++;
        queue.push_back(job);
        Wake();
    }
    return true;
}

bool CDecoderEngine::Submit(const SDecodeOrder& order)
{
    SJob job;
    return MakeJob(order, job) && Enqueue(job);
}

// Reports a picture that could not be read through the same channel as decoded ones. It also works
// while the engine is stopped: the answer can be taken at once, and the notification waits for the
// first pass of Run.
void CDecoderEngine::Reject(const SDecodeOrder& order, const wxString& message)
{
    if (order.channel < 0 || order.channel >= kChannels) {
        DIAG_ASSERT();
        return;
    }
    SDecodeAnswer answer;
    answer.tag = order.tag;
    answer.failure = EDecodeFailure::Unread;
    answer.message = message;
    std::lock_guard<std::mutex> guard(lock);
    answers[order.channel].push_back(answer);
    pendingNotify[order.channel] = true;
    if (running)
        Wake();
}

// Removes waiting orders only; one already sent to a decoder is still answered. Orders with a
// waiter stay, since DecodeNow would otherwise block for ever.
void CDecoderEngine::Cancel(uint64_t tag)
{
    std::lock_guard<std::mutex> guard(lock);
    for (auto it = queue.begin(); it != queue.end();) {
        if (it->tag == tag && it->waiter == nullptr) {
            it = queue.erase(it);
        } else {
            ++it;
        }
    }
}

void CDecoderEngine::CancelAll()
{
    std::lock_guard<std::mutex> guard(lock);
    for (auto it = queue.begin(); it != queue.end();) {
        if (it->waiter == nullptr) {
            it = queue.erase(it);
        } else {
            ++it;
        }
    }
}

// Hands out the oldest answer of the channel, false when there is none. One notification may stand
// for several answers, so callers should take until false.
bool CDecoderEngine::TakeAnswer(SDecodeAnswer& out, int channel)
{
    if (channel < 0 || channel >= kChannels) {
        DIAG_ASSERT();
        return false;
    }
    std::lock_guard<std::mutex> guard(lock);
    if (answers[channel].empty())
        return false;
    out = answers[channel].front();
    answers[channel].pop_front();
    return true;
}

// The callback runs on the engine's thread without the lock, so it may call TakeAnswer or Submit.
// Run copies it before unlocking, so the previous callback may still be running when this returns.
void CDecoderEngine::SetNotify(std::function<void()> callback, int channel)
{
    if (channel < 0 || channel >= kChannels) {
        DIAG_ASSERT();
        return;
    }
    std::lock_guard<std::mutex> guard(lock);
    notify[channel] = std::move(callback);
}

void CDecoderEngine::Unkeep(uint64_t keep)
{
    // Zero means that nothing is kept, so it names no picture to let go.
    if (keep == 0)
        return;
    std::lock_guard<std::mutex> guard(lock);
    for (SDecoder& d : decoders)
        if (d.keep == keep)
            d.keep = 0;
    // The thread looks again: the freed decoder may now take other orders, and its idle memory may
    // be released.
    if (running)
        Wake();
}

// Queues the order ahead of the others and blocks until it is answered. Must not be called on the
// engine's thread, for instance from a notify callback, because that thread is the one that
// delivers the answer.
bool CDecoderEngine::DecodeNow(const SDecodeOrder& order, SDecodeAnswer& out)
{
    SWaiter waiter;
    SJob job;
    const bool made = (IsRunning() || Start()) && MakeJob(order, job);
    // Set after MakeJob, which fills in the priority from the order.
    job.waiter = &waiter;
    job.priority = kNowPriority;
    if (!made || !Enqueue(job)) {
        out = SDecodeAnswer();
        out.tag = order.tag;
        out.failure = EDecodeFailure::NotRunning;
        out.message = FailureText(out.failure);
        return false;
    }
    std::unique_lock<std::mutex> guard(lock);
    // The condition is shared by all callers waiting here, so each checks its own flag.
    done.wait(guard, [&] { return waiter.finished; });
    out = waiter.answer;
    // Drops the second reference to the pictures while the lock is still held, because wxImage
    // counts references without atomics.
    waiter.answer = SDecodeAnswer();
    return out.ok;
}

std::vector<int> CDecoderEngine::GetDecoderPids() const
{
    std::lock_guard<std::mutex> guard(lock);
    std::vector<int> pids;
    for (const SDecoder& d : decoders)
        if (d.pid > 0)
            pids.push_back(d.pid);
    return pids;
}

// Applies to deadlines set from now on; a decoder already at work keeps the one it has. Zero
// becomes one second.
void CDecoderEngine::SetTimeLimit(unsigned seconds)
{
    std::lock_guard<std::mutex> guard(lock);
    timeLimit = seconds > 0 ? seconds : 1;
}

// Used at the next Spawn; processes that are already running keep their limit.
void CDecoderEngine::SetMemoryLimit(size_t bytes)
{
    std::lock_guard<std::mutex> guard(lock);
    memoryLimit = bytes;
}

bool CDecoderEngine::Spawn(SDecoder& d)
{
    SSpawnedDecoder spawned;
    if (!SpawnDecoder(program, memoryLimit, 0, spawned)) {
        DIAG_ASSERT();
        ++d.failedStarts;
        return false;
    }
    Take(d, spawned);
    return true;
}

// Makes a started process this slot's decoder. It gets no orders until its hello arrives, and the
// deadline set here covers that wait as well.
void CDecoderEngine::Take(SDecoder& d, const SSpawnedDecoder& spawned)
{
    d.pid = spawned.pid;
    d.fd = spawned.fd;
    d.ready = false;
    d.busy = false;
    d.deadline = Clock::now() + std::chrono::seconds(timeLimit);
}

// Callers hold the lock and have seen the engine running, so wakeFd is open. EAGAIN means the
// counter is full, and then a wake-up is pending anyway.
void CDecoderEngine::Wake()
{
    const uint64_t one = 1;
    if (write(wakeFd, &one, sizeof(one)) != sizeof(one) && errno != EAGAIN)
        DIAG_ASSERT();
}

// Each pass hands out orders, sleeps in poll, then reads answers, enforces deadlines and refills
// empty slots. The lock is held throughout, except around the callbacks and poll, and while Finish
// copies pictures.
void CDecoderEngine::Run()
{
    std::unique_lock<std::mutex> guard(lock);
    while (!stopping) {
        Dispatch();
        FailQueueIfNoDecoder();
        std::vector<pollfd> fds;
        std::vector<size_t> owners;
        // wakeFd is always entry 0, so decoder owners[k] belongs to fds[k + 1].
        fds.push_back({wakeFd, POLLIN, 0});
        int timeout = -1;
        const Clock::time_point now = Clock::now();
        for (size_t i = 0; i < decoders.size(); ++i) {
            const SDecoder& d = decoders[i];
            if (d.fd < 0)
                continue;
            fds.push_back({d.fd, POLLIN, 0});
            owners.push_back(i);
            if (!d.ready || d.busy) {
                // Rounded up, so that poll does not return a fraction early and spin: 1.2 ms left
                // becomes 2. A deadline already past gives 0, and poll returns at once.
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(d.deadline - now).count();
                const int ms = int(std::clamp<decltype(left)>(left, 0, INT_MAX));
                timeout = timeout < 0 ? ms : std::min(timeout, ms);
            }
        }
        ReleaseIdleMemory(timeout);
        std::function<void()> callbacks[kChannels];
        for (int c = 0; c < kChannels; ++c) {
            if (pendingNotify[c])
                callbacks[c] = notify[c];
            pendingNotify[c] = false;
        }
        // Callbacks may call back into the engine, which takes the lock. A Wake that comes between
        // here and poll is not lost: the counter stays set and poll returns immediately.
        guard.unlock();
        for (const auto& callback : callbacks)
            if (callback)
                callback();
        const int ready = poll(fds.data(), nfds_t(fds.size()), timeout);
        guard.lock();
        if (ready < 0 && errno != EINTR)
            DIAG_ASSERT();
        if (ready > 0) {
            if (fds[0].revents) {
                uint64_t count;
                while (read(wakeFd, &count, sizeof(count)) == sizeof(count)) {
                }
            }
            for (size_t k = 0; k < owners.size(); ++k)
                if (fds[k + 1].revents)
                    ReadFrom(decoders[owners[k]], guard);
        }
        // Read afresh after the answers are handled, so an answer that arrived in time is taken
        // before its deadline is judged.
        const Clock::time_point later = Clock::now();
        for (SDecoder& d : decoders)
            if (d.pid > 0 && (!d.ready || d.busy) && later >= d.deadline)
                Replace(d, EDecodeFailure::TimedOut);
        // Fills the slots emptied by Replace or added by StartAll, until a slot has failed
        // kMaxFailedStarts times in a row.
        for (SDecoder& d : decoders)
            if (d.pid <= 0 && d.failedStarts < kMaxFailedStarts)
                Spawn(d);
    }
}

// Gives each idle decoder the best order it may take: lowest priority value first, then lowest
// seq. With priorities 5, 2 and 2, the older of the two 2s goes first.
void CDecoderEngine::Dispatch()
{
    for (SDecoder& d : decoders) {
        if (queue.empty())
            return;
        if (d.pid <= 0 || !d.ready || d.busy)
            continue;
        auto first = queue.end();
        for (auto it = queue.begin(); it != queue.end(); ++it) {
            if (!TakesJob(d, *it))
                continue;
            if (first == queue.end() || it->priority < first->priority ||
                (it->priority == first->priority && it->seq < first->seq))
                first = it;
        }
        if (first == queue.end())
            continue;
        SJob job = *first;
        queue.erase(first);
        SendJob(d, job);
    }
}

// An order after another goes to the decoder that holds the picture the
// other one was answered from, while that decoder lives; any decoder takes
// the rest.
bool CDecoderEngine::TakesJob(const SDecoder& d, const SJob& job) const
{
    // A kept picture's orders go to the decoder that keeps it; that decoder
    // takes others only when every decoder alive keeps a picture, or when
    // they follow the picture it keeps (the page it keeps for its tiles,
    // fitted anew).
    if (job.keep != 0)
        for (const SDecoder& other : decoders)
            if (other.pid > 0 && other.keep == job.keep)
                return &other == &d;
    // The order is left for a decoder that keeps nothing, even if that one is busy at the moment.
    if (d.keep != 0 && d.keep != job.keep && !HoldsPictureOf(d, job.after))
        for (const SDecoder& other : decoders)
            if (other.pid > 0 && other.keep == 0)
                return false;
    if (job.after == 0)
        return true;
    // The other one still waits: this one follows wherever it goes.
    for (const SJob& queued : queue)
        if (queued.tag == job.after && queued.waiter == nullptr)
            return false;
    // The holder gets the order even when it is busy and another decoder is idle. If no living
    // decoder holds the picture, any may take the order and decode from its bytes.
    for (const SDecoder& other : decoders)
        if (other.pid > 0 && HoldsPictureOf(other, job.after))
            return &other == &d;
    return true;
}

bool CDecoderEngine::HoldsPictureOf(const SDecoder& d, uint64_t tag)
{
    return tag != 0 && std::find(d.pictureTags.begin(), d.pictureTags.end(), tag) != d.pictureTags.end();
}

// An order that follows the picture the decoder holds is answered from it
// (its bytes are the same); any other brings a picture of its own. Regions
// (tiles, the lens's pieces) are never followed, so only the decoding order
// and the latest page order that followed it are kept.
void CDecoderEngine::NotePicture(SDecoder& d, const SJob& job)
{
    // Order 7 gives {7}; 8 after 7 gives {7, 8}; 9 after 8 gives {7, 9}. An order after 8 would
    // then no longer find its picture here.
    if (!HoldsPictureOf(d, job.after)) {
        d.pictureTags = {job.tag};
        return;
    }
    if (job.request.regionW > 0)
        return;
    d.pictureTags.resize(1);
    d.pictureTags.push_back(job.tag);
}

// Sends one order to an idle decoder and marks it busy. On a dead socket the order returns to the
// queue instead of failing, since the decoder never began on it.
void CDecoderEngine::SendJob(SDecoder& d, SJob& job)
{
    // The answer memory rides along only when the decoder has none.
    job.request.newAnswerMemory = d.answerFd < 0;
    if (job.request.newAnswerMemory) {
        d.answerFd = NewAnswerMemory();
        if (d.answerFd < 0) {
            DIAG_ASSERT();
            FailJob(job, EDecodeFailure::NotRunning);
            return;
        }
    }
    const size_t fdCount = job.request.newAnswerMemory ? 2 : 1;
    const std::vector<unsigned char> message = WriteDecoderRequest(job.request);
    iovec iov = {const_cast<unsigned char*>(message.data()), message.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
    msghdr msg = {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    // Only the part for the descriptors really sent is counted, although control has room for two.
    msg.msg_controllen = CMSG_SPACE(fdCount * sizeof(int));
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(fdCount * sizeof(int));
    // The order matters to the receiver: picture bytes first, then the answer memory if it is new.
    // The kernel duplicates them, so the engine's own descriptors stay open.
    const int fds[2] = {job.entry->Fd(), d.answerFd};
    memcpy(CMSG_DATA(c), fds, fdCount * sizeof(int));
    ssize_t n;
    do {
        // The lock is held here, so the send must not block, and a closed peer must give an error
        // rather than SIGPIPE.
        n = sendmsg(d.fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n != ssize_t(message.size())) {
        // The decoder went away while idle: the order waits for the next one.
        queue.push_back(job);
        Replace(d, EDecodeFailure::DecoderDied);
        return;
    }
    d.job = job;
    // A kept picture fitted anew stays kept.
    const bool follows = HoldsPictureOf(d, job.after);
    NotePicture(d, job);
    // A different picture without a keep number ends the keeping, because it takes the place of
    // the kept one.
    if (job.keep != 0 || !follows)
        d.keep = job.keep;
    d.busy = true;
    d.deadline = Clock::now() + std::chrono::seconds(timeLimit);
}

void CDecoderEngine::ReadFrom(SDecoder& d, std::unique_lock<std::mutex>& guard)
{
    // ReleaseIdleMemory may have replaced this decoder after its descriptor went into the poll
    // list.
    if (d.fd < 0)
        return;
    unsigned char buffer[kDecoderMaxDatagram];
    iovec iov = {buffer, sizeof(buffer)};
    msghdr msg = {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // No room for descriptors: any a decoder sends are dropped and flagged.
    ssize_t n;
    do {
        n = recvmsg(d.fd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && errno == EAGAIN)
        return;
    // Zero means the decoder closed its end, which counts as its death, like a read error.
    if (n <= 0) {
        Replace(d, EDecodeFailure::DecoderDied);
        return;
    }
    if (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) {
        Replace(d, EDecodeFailure::Refused);
        return;
    }
    // The first message must be the hello. It clears the failure count, so only starts that fail
    // in a row add up.
    if (!d.ready) {
        if (ReadDecoderHello(buffer, size_t(n))) {
            d.ready = true;
            d.failedStarts = 0;
        } else {
            Replace(d, EDecodeFailure::Refused);
        }
        return;
    }
    SDecoderAnswerHead head;
    // A decoder with no order has nothing to say; a message from it is treated like a malformed
    // answer.
    if (!d.busy || !ReadDecoderAnswer(buffer, size_t(n), head)) {
        Replace(d, EDecodeFailure::Refused);
        return;
    }
    Finish(d, head, guard);
}

// Turns an answer head into a full answer. A picture that cannot be decoded leaves the decoder
// running, while a head or pixels that do not fit together cost it its process.
void CDecoderEngine::Finish(SDecoder& d, const SDecoderAnswerHead& head, std::unique_lock<std::mutex>& guard)
{
    SDecodeAnswer answer;
    answer.tag = d.job.tag;
    answer.decoderPid = d.pid;
    bool broken = false;
    if (head.ok) {
        SDecoderAnswerLayout layout;
        broken = !DecoderAnswerLayout(head, layout) || !MapAnswer(d, layout.total);
        if (!broken) {
            // The copy runs without the lock: the GUI thread keeps submitting
            // and taking answers meanwhile. Only this thread touches d.
            const SDecoderRequest request = d.job.request;
            guard.unlock();
            broken = !UnpackDecoderAnswer(head, request, d.answerMap, d.answerMapSize, answer.size, answer.image,
                                          answer.fitImage);
            guard.lock();
        }
    }
    if (broken) {
        Replace(d, EDecodeFailure::Refused);
        return;
    }
    d.busy = false;
    d.idleSince = Clock::now();
    answer.ok = head.ok;
    // The entry goes back only with a decoded picture; the engine then lets go of its own
    // reference.
    if (head.ok)
        answer.entry = d.job.entry;
    d.job.entry.reset();
    answer.failure = head.ok ? EDecodeFailure::None : EDecodeFailure::Undecodable;
    answer.message = wxString::FromUTF8(head.message.data(), head.message.size());
    Deliver(d.job, answer);
    // The pictures change hands under the lock: wxImage counts references
    // without atomics.
    answer = SDecodeAnswer();
}

// Kills the decoder and empties its slot, so that Run starts another. The order it was working on
// fails and is not queued again, so a picture that brings down its decoder is not passed to the
// next one.
void CDecoderEngine::Replace(SDecoder& d, EDecodeFailure failure)
{
    const int status = d.pid > 0 ? KillDecoder(d.pid) : 0;
    d.pid = -1;
    d.pictureTags.clear();
    d.keep = 0;
    CloseFd(d.fd);
    ReleaseAnswerMemory(d);
    // Tested before ready is cleared: only a decoder that never said hello counts as a failed
    // start.
    if (!d.ready)
        ++d.failedStarts;
    d.ready = false;
    if (d.busy) {
        d.busy = false;
        FailJob(d.job, failure, status);
    }
}

// Called with the lock held. Channel callbacks are only marked here, and Run calls them later
// without the lock.
void CDecoderEngine::Deliver(SJob& job, SDecodeAnswer& answer)
{
    if (job.waiter != nullptr) {
        job.waiter->answer = answer;
        job.waiter->finished = true;
        done.notify_all();
    } else {
        answers[job.channel].push_back(answer);
        pendingNotify[job.channel] = true;
    }
}

void CDecoderEngine::FailJob(SJob& job, EDecodeFailure failure, int status)
{
    job.entry.reset();
    SDecodeAnswer answer;
    answer.tag = job.tag;
    answer.failure = failure;
    // In the other cases the status would merely show the engine's own kill, so 0 is given.
    answer.decoderStatus = failure == EDecodeFailure::DecoderDied ? status : 0;
    answer.message = FailureText(failure);
    Deliver(job, answer);
}

// Once each slot has used up its starts, waiting orders can no longer be served; failing them
// keeps DecodeNow from blocking for ever.
void CDecoderEngine::FailQueueIfNoDecoder()
{
    for (const SDecoder& d : decoders)
        if (d.pid > 0 || d.failedStarts < kMaxFailedStarts)
            return;
    for (SJob& job : queue)
        FailJob(job, EDecodeFailure::NotRunning);
    queue.clear();
}

// Maps at least need bytes of the decoder's answer memory. The file cannot
// shrink (sealed), so what is mapped stays backed; it only grows.
bool CDecoderEngine::MapAnswer(SDecoder& d, size_t need)
{
    // A mapping is reused while it is large enough: one of 8 MB also serves a 1 MB answer.
    if (need <= d.answerMapSize)
        return true;
    struct stat st;
    // The size is checked first because touching mapped pages beyond the end of the file raises
    // SIGBUS.
    if (d.answerFd < 0 || fstat(d.answerFd, &st) != 0 || st.st_size < 0 || need > size_t(st.st_size))
        return false;
    if (d.answerMap != nullptr)
        munmap(const_cast<unsigned char*>(d.answerMap), d.answerMapSize);
    d.answerMap = nullptr;
    d.answerMapSize = 0;
    void* mapped = mmap(nullptr, need, PROT_READ, MAP_SHARED, d.answerFd, 0);
    if (mapped == MAP_FAILED)
        return false;
    d.answerMap = static_cast<const unsigned char*>(mapped);
    d.answerMapSize = need;
    return true;
}

void CDecoderEngine::ReleaseAnswerMemory(SDecoder& d)
{
    if (d.answerMap != nullptr)
        munmap(const_cast<unsigned char*>(d.answerMap), d.answerMapSize);
    d.answerMap = nullptr;
    d.answerMapSize = 0;
    // With answerFd at -1, the next SendJob creates new memory and sends it along.
    CloseFd(d.answerFd);
}

// Idle decoders give their answer memory back: the engine drops its side and
// tells the decoder to drop its own. timeout shrinks to the next such moment.
void CDecoderEngine::ReleaseIdleMemory(int& timeout)
{
    const Clock::time_point now = Clock::now();
    for (SDecoder& d : decoders) {
        // Without answer memory there is nothing to give back, so a released decoder is passed
        // over until its next order. One that keeps a picture holds on to its memory.
        if (d.pid <= 0 || !d.ready || d.busy || d.answerFd < 0 || d.keep != 0)
            continue;
        const Clock::time_point due = d.idleSince + kIdleRelease;
        if (now < due) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
            const int ms = int(std::clamp<decltype(left)>(left, 0, INT_MAX));
            // Idle for 300 ms leaves 700 ms; a timeout of 2000 shrinks to 700, and -1, meaning no
            // limit, is replaced by it.
            timeout = timeout < 0 ? ms : std::min(timeout, ms);
            continue;
        }
        ReleaseAnswerMemory(d);
        // Orders that follow the old picture are no longer tied to this decoder.
        d.pictureTags.clear();
        const std::vector<unsigned char> message = WriteDecoderRelease();
        ssize_t n;
        do {
            n = send(d.fd, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        } while (n < 0 && errno == EINTR);
        if (n != ssize_t(message.size()))
            Replace(d, EDecodeFailure::DecoderDied);
    }
}
