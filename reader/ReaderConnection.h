#pragma once
// The caller's side of one archive reader process: starts it for a book's
// descriptors, sends orders and checks every answer against the order and
// the transfer memory. A reader that dies, passes the time limit or breaks
// the protocol is killed at once; the order fails and the connection stays
// stopped until started again.

#include <string>
#include <vector>

#include "KivDef.h"
#include "ReaderProtocol.h"

// Why the last order failed on the reader's side.
enum class EReaderFailure
{
    None,
    NotRunning, // no reader: never started, or could not start
    Died,       // the reader crashed or ended on this order
    TimedOut,   // the reader said nothing within the time limit and was killed
    Refused,    // the reader broke the protocol and was killed
    Stopped,    // the caller's stop descriptor became readable; the reader was killed
};

// The time a reader may keep quiet before it is taken for hung.
constexpr unsigned kReaderDefaultMilliseconds = 60000;
// RLIMIT_AS of a reader process.
constexpr size_t kReaderDefaultMemoryLimit = size_t(2) << 30;

class CReaderConnection
{
public:
    CReaderConnection();
    ~CReaderConnection(); // stops the reader
    CReaderConnection(const CReaderConnection&) = delete;
    CReaderConnection& operator=(const CReaderConnection&) = delete;

    // The reader program: $ZK8_READER, beside the running program, where it
    // is installed, or built beside it in the build tree.
    static std::string DefaultProgram();

    // Starts a reader for the book's parts (descriptors stay the caller's)
    // and waits for it to be ready. False when it could not start.
    bool Start(const std::vector<int>& parts, const std::string& program = DefaultProgram());
    // Talks to a peer that is already there through `socket` (taken): the
    // protocol fuzzer and tests play the reader. The transfer memory is
    // made here; GetMemoryFd gives it to the peer.
    bool Attach(int socket);
    void Stop();
    bool IsRunning() const { return fd >= 0; }
    int GetPid() const { return pid; }
    int GetMemoryFd() const { return memoryFd; }
    void SetTimeLimit(unsigned milliseconds) { timeLimit = milliseconds; }
    // A descriptor of the caller's that, once readable, gives up the wait
    // for the reader from another thread: the reader is killed and the
    // order fails (Stopped). -1: none.
    void SetStop(int descriptor) { stopFd = descriptor; }
    EReaderFailure GetFailure() const { return failure; }

    // Recognises the book's kind, and lists it unless request.kindOnly.
    // True when the reader answered within the protocol (opened says how
    // it went); false when it failed (GetFailure).
    bool Open(SReaderOpen request, SReaderOpened& opened, CKivFileInfoList& list, SReaderBookHead& head);
    bool SendPassword(const std::string& password);
    bool SendUserKey(const SBondEncrUserKey& key);
    // Extracts entry `index` into out, telling progress (may be null) as
    // the bytes arrive, which may stop it. True when the reader answered
    // within the protocol, with error its code (KIV_ERR_CANCELED when
    // progress stopped it, KIV_ERR_WRITE when out refused the bytes).
    bool Extract(int index, EReaderOrder kind, SKivFileInfo* entry, IKivIO* out, IKivProgress* progress,
                 int& error);
    // Has the reader write entry `index` into `into`, an empty memfd made
    // with MFD_ALLOW_SEALING (the caller keeps its descriptor), at most
    // bound bytes. True when the reader answered within the protocol, with
    // error its code; with KIV_ERR_NONE the memfd holds exactly size bytes
    // and is sealed against every change. Its bytes never come here.
    bool ExtractInto(int index, EReaderOrder kind, int into, uint64_t bound, int64_t& size, int& error);

    // Entry bytes this process has taken from readers through the transfer
    // memory (Extract), over all connections.
    static uint64_t EntryBytesTaken();
    // Reader processes started, over all connections (tests).
    static unsigned ReadersStarted();

private:
    bool MakeMemory();
    bool Send(const std::vector<unsigned char>& message);
    // The next datagram within the time limit.
    bool Receive(std::vector<unsigned char>& message);
    bool ReceiveWhileWriting(uint32_t order, int into, uint64_t bound, std::vector<unsigned char>& answer);
    // Kills the reader for `why`; always false.
    bool Fail(EReaderFailure why);
    // A Data of `order` for slot `expected`: its bytes, checked.
    bool TakeData(const std::vector<unsigned char>& message, uint32_t order, uint32_t& expected,
                  const unsigned char*& bytes, uint32_t& length);

    int pid = -1;
    int fd = -1;
    int memoryFd = -1;
    const unsigned char* memory = nullptr;
    uint32_t nextOrder = 0;
    unsigned timeLimit = kReaderDefaultMilliseconds;
    int stopFd = -1;
    EReaderFailure failure = EReaderFailure::NotRunning;
};
