#pragma once
// Decoding in persistent decoder processes (our own program started by exec,
// sandboxed). The GUI thread only submits orders and takes answers.
//
// One engine thread drives the decoders: it hands each idle decoder the most
// urgent order (entry bytes in a memfd), reads the answer from the socket
// pair, checks it against the order and copies the pictures out of the
// decoder's answer memory. That memory stays with the decoder, mapped on both
// sides, while orders keep coming (fresh pages cost more than the copy), and
// is given up once the decoder has been idle for a second. A decoder that dies, breaks the protocol or passes the time
// limit is killed and replaced; its order answers ok = false.
#include "DecoderProtocol.h"
#include "EntryMemory.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <mutex>
#include <thread>
#include <vector>
#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/string.h>

struct SSpawnedDecoder;

struct SDecodeOrder
{
    uint64_t tag = 0;                     // the caller's own number, handed back with the answer
    const unsigned char* bytes = nullptr; // the entry's bytes; copied into shared memory by Submit
    size_t size = 0;
    // The entry's bytes already in a sealed memfd, in place of bytes and
    // size: handed to the decoder as they are, never copied.
    std::shared_ptr<const EntryMemory> entry;
    wxSize fitArea;                       // make the fitted copy for this area; (0, 0): none
    bool wantImage = true;                // send the full picture back too
    bool smooth = false;                  // shrink with the smooth filter (ResizeSmooth)
    EPictureKind named = EPictureKind::None; // the kind the entry's name gives (Kiv_PictureKindOfName)
    EViewFit fit = VIEW_FIT_WINDOW;       // how the copy is sized for fitArea (SViewFit)
    double scale = 1;
    int turns = 0;                        // quarter turns clockwise of the picture and its copy
    bool colourManaged = false;           // convert a picture with an embedded profile to sRGB (ConvertToSrgb)
    int priority = 0;                     // 0 first (the page on show), then 1, 2, ... (read-ahead)
    // The tag of an earlier order for the same bytes: this one waits for the
    // decoder that took that one, which fits the picture it already has
    // instead of decoding it again. 0: any decoder.
    uint64_t after = 0;
    // The full picture (wantImage) only when it has at most this many pixels,
    // 0: any number. A larger one is answered with its size alone and stays
    // with the decoder, for regions of it.
    uint64_t imageLimit = 0;
    // A region of a view in place of the fitted copy: the picture as turned,
    // drawn at view's size; the answer's fitImage is region. Empty: none.
    wxSize view;
    wxRect region;
    // The caller's number for a picture a decoder keeps for it: the decoder
    // that takes an order with it takes only orders with the same number
    // (while a decoder without one lives) and keeps the picture while idle,
    // until Unkeep. 0: none.
    uint64_t keep = 0;
    // Whose answer it is: TakeAnswer and the notify of this channel get it.
    // 0 is the page turns'; the others are for views of many pages at once,
    // which share the decoders without taking the page turns' answers.
    int channel = 0;
    // Tests only: a probe that makes the decoder misbehave instead of decoding.
    EDecoderRequest kind = EDecoderRequest::Decode;
};

// Why an order failed.
enum class EDecodeFailure
{
    None,         // decoded
    Undecodable,  // the decoder could not decode the bytes (message: the toolkit's, if any)
    DecoderDied,  // the decoder crashed or was killed on this order
    TimedOut,     // the decoder passed the time limit and was killed
    Refused,      // the decoder broke the protocol and was replaced
    NotRunning,   // no decoder could take the order
    Unread,       // the order's bytes could not be had (Reject)
};

struct SDecodeAnswer
{
    uint64_t tag = 0;
    bool ok = false;      // false: did not decode, refused, decoder died or ran out of time
    wxString message;     // why it failed (the toolkit's message when it gave one), for the status bar
    wxSize size;          // the full picture's size as turned (when ok)
    wxImage image;        // the full picture, when wantImage
    wxImage fitImage;     // the fitted copy, when fitArea was given (same pixels FitPicture makes in process)
    EDecodeFailure failure = EDecodeFailure::None;
    int decoderStatus = 0; // DecoderDied: the decoder's wait status (how it ended)
    int decoderPid = 0;    // the decoder that answered (tests)
    // The order's entry, when it decoded: a caller that orders from it
    // again (tiles, the picture kept beyond its book) needs not read it.
    std::shared_ptr<const EntryMemory> entry;
};

class CDecoderEngine
{
public:
    CDecoderEngine();
    ~CDecoderEngine();                    // stops the decoders
    CDecoderEngine(const CDecoderEngine&) = delete;
    CDecoderEngine& operator=(const CDecoderEngine&) = delete;

    static int DefaultCount();            // the machine's cores, clamped to 1..4
    static wxString DefaultProgram();     // the decoder program beside the running one (build tree) or where it is installed
    // Starts count decoders (clamped 1..4); false when none could start.
    bool Start(int count = DefaultCount(), const wxString& program = DefaultProgram());
    // Starts one decoder now and keeps room for count: the others start with
    // StartAll. A program starting up has better use for the cores than
    // decoders with nothing to decode yet.
    bool StartOne(int count = DefaultCount(), const wxString& program = DefaultProgram());
    // As StartOne, with a decoder already started (by SpawnDecoder) as the
    // one started now; the engine owns it either way.
    bool TakeOver(const SSpawnedDecoder& decoder, int count = DefaultCount(),
                  const wxString& program = DefaultProgram());
    // Starts the decoders StartOne left for later.
    void StartAll();
    // The decoders there are room for, started or not (0 when not running).
    int GetDecoderCount() const;
    void Stop();
    bool IsRunning() const;

    // Queues an order; false when it cannot (then no answer comes for the tag).
    bool Submit(const SDecodeOrder& order);
    // Answers an order as failed without decoding it, with message: its
    // bytes could not be had. The answer comes as any other (TakeAnswer and
    // the notify of its channel).
    void Reject(const SDecodeOrder& order, const wxString& message);
    // Drops a queued order; a running one still answers (the caller decides what to keep).
    void Cancel(uint64_t tag);
    void CancelAll();
    static const int kChannels = 6;
    // A finished answer of the channel, oldest first; false when none is
    // ready. Never blocks.
    bool TakeAnswer(SDecodeAnswer& out, int channel = 0);
    // Called on the engine's own thread whenever an answer of the channel
    // becomes ready; the viewer posts an event to its GUI thread from it.
    void SetNotify(std::function<void()> notify, int channel = 0);

    // The decoder kept for keep goes back to taking any order, and gives its
    // picture up once idle.
    void Unkeep(uint64_t keep);

    // Blocking decode of one order (zk8tool render/thumbnail, the synchronous reference, tests).
    // Starts the decoders first when they are not running. Goes ahead of
    // every queued order; its answer does not reach TakeAnswer.
    bool DecodeNow(const SDecodeOrder& order, SDecodeAnswer& out);

    // Process ids of the running decoders (tests read /proc/PID/status).
    std::vector<int> GetDecoderPids() const;
    void SetTimeLimit(unsigned seconds);  // default: today's decoding limit (kDefaultDecodeSeconds)
    void SetMemoryLimit(size_t bytes);    // RLIMIT_AS of each decoder, default 2 GiB; for decoders started later

private:
    struct SWaiter;
    struct SJob
    {
        uint64_t tag = 0;
        SDecoderRequest request;
        std::shared_ptr<const EntryMemory> entry;
        int priority = 0;
        uint64_t after = 0;
        uint64_t keep = 0;
        uint64_t seq = 0;
        int channel = 0;
        SWaiter* waiter = nullptr; // DecodeNow's, else the answer goes to the queue
    };
    struct SDecoder
    {
        int pid = -1;
        int fd = -1;
        bool ready = false;     // said hello
        bool busy = false;
        SJob job;
        int answerFd = -1;      // shared answer memory, -1: none yet (or given up while idle)
        const unsigned char* answerMap = nullptr;
        size_t answerMapSize = 0;
        std::chrono::steady_clock::time_point deadline;
        std::chrono::steady_clock::time_point idleSince;
        int failedStarts = 0;   // died before saying hello, in a row
        // The orders whose answers came from the picture it holds: the one
        // that decoded it, then the latest that followed it (orders after
        // one of them find the picture here). Empty: none held.
        std::vector<uint64_t> pictureTags;
        uint64_t keep = 0;      // the picture it keeps for orders with this number (SDecodeOrder::keep)
    };

    bool StartSome(int count, int now, const wxString& program, const SSpawnedDecoder* handed);
    bool MakeJob(const SDecodeOrder& order, SJob& job);
    bool Enqueue(SJob& job);
    bool Spawn(SDecoder& d);
    void Take(SDecoder& d, const SSpawnedDecoder& spawned);
    void Run();
    void Dispatch();
    bool TakesJob(const SDecoder& d, const SJob& job) const;
    static bool HoldsPictureOf(const SDecoder& d, uint64_t tag);
    static void NotePicture(SDecoder& d, const SJob& job);
    void SendJob(SDecoder& d, SJob& job);
    void ReadFrom(SDecoder& d, std::unique_lock<std::mutex>& guard);
    void Finish(SDecoder& d, const SDecoderAnswerHead& head, std::unique_lock<std::mutex>& guard);
    void Replace(SDecoder& d, EDecodeFailure failure);
    bool MapAnswer(SDecoder& d, size_t need);
    void ReleaseAnswerMemory(SDecoder& d);
    void ReleaseIdleMemory(int& timeout);
    void Deliver(SJob& job, SDecodeAnswer& answer);
    void FailJob(SJob& job, EDecodeFailure failure, int status = 0);
    void FailQueueIfNoDecoder();
    void Wake();

    mutable std::mutex lock;
    std::condition_variable done;
    std::thread thread;
    bool running = false;
    bool pendingNotify[kChannels] = {};
    bool stopping = false;
    int wakeFd = -1;
    std::string program;
    // A deque: a decoder stays where it is while StartAll adds others.
    std::deque<SDecoder> decoders;
    size_t wantedDecoders = 0;
    std::vector<SJob> queue;
    std::deque<SDecodeAnswer> answers[kChannels];
    std::function<void()> notify[kChannels];
    uint64_t nextSeq = 0;
    unsigned timeLimit;
    size_t memoryLimit;
};
