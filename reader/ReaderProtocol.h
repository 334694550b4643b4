#pragma once
// The messages between a caller (zk8tool, the viewer) and an archive reader
// process. Each is one datagram on the socket pair; bytes (the entry list,
// an entry's content) travel through the transfer memory, a memfd of two
// slots the caller made and sealed, filled by the reader one slot at a time
// and handed over by Data messages, each slot given back by an Ack. Every
// request carries the caller's order number and every reply repeats it.
//
//   Open         -> Data... Opened          (the list, then the answer)
//   Extract      -> [Size <- Ack] Data... Done
//   ExtractInto  -> Working... Done         (the entry written into a memfd)
//   Password, UserKey                       (no reply; for later orders)
//
// ExtractInto hands the reader an empty memfd with the datagram (the only
// descriptor a message carries); the reader writes the entry into it, at
// most the order's bound, and says its size in Done. The caller then seals
// the memfd and checks its size, so that the bytes go on to a decoder
// without passing through the caller. While it writes, the reader says
// Working every kReaderWorkingMilliseconds; the caller takes it only when the
// memfd has grown since, and then waits its time limit again: an entry that
// takes long is read, a reader that stalls is not waited for.
//
// Both sides and the protocol fuzzer parse through the functions below; the
// caller trusts nothing the reader says and checks every count and size
// against the order and the transfer memory.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "BondDef_ZK8.h"
#include "BondEncr.h"
#include "KivDef.h"

constexpr uint32_t kReaderMagic = 0x384B5A52; // "RZK8"
constexpr size_t kReaderMaxDatagram = 4096;
// Longest password and extension a request carries.
constexpr uint32_t kReaderMaxPassword = 1024;
constexpr uint32_t kReaderMaxExtension = 32;
// Each of the transfer memory's two slots.
constexpr uint32_t kReaderSlotBytes = 1 << 20;
// The largest entry list the caller takes (names of up to 65,535 bytes).
constexpr uint64_t kReaderMaxListBytes = uint64_t(256) << 20;
// An Ack's slot number that answers a Size.
constexpr uint32_t kReaderSizeSlot = 2;
// The largest entry a reader sizes or writes into a caller's memfd.
constexpr uint64_t kReaderMaxEntryBytes = 0x7FFFFFFF;
// How often a reader writing into a memfd says it is still at it.
constexpr unsigned kReaderWorkingMilliseconds = 1000;

enum class EReaderMessage : uint32_t
{
    Hello = 1,    // reader: confined, ready for orders
    Open = 2,     // caller: recognise the book's kind, and list it unless only the kind is asked for
    Password = 3, // caller: the password for what follows
    UserKey = 4,  // caller: a ZK8 user key for what follows
    Extract = 5,  // caller: one entry's bytes
    Ack = 6,      // caller: a slot given back (or the Size taken); go on, or stop
    Opened = 7,   // reader: the answer to Open, after the list's Data
    Size = 8,     // reader: the entry's size as the reader sets it up front
    Data = 9,     // reader: a slot filled
    Done = 10,    // reader: the entry's end
    ExtractInto = 11, // caller: one entry's bytes written into the memfd handed along
    Working = 12,     // reader: still writing an ExtractInto's entry
};

// What an Extract asks for. The probes exist for tests: they make a reader
// misbehave the ways a damaged archive could make it.
enum class EReaderOrder : uint32_t
{
    Extract = 1,
    ProbeForbiddenCall = 2, // tries to open a file, then to make a socket
    ProbeCrash = 3,         // dies of a segmentation fault
    ProbeHang = 4,          // never answers
    ProbeLie = 5,           // answers with more bytes than a slot holds
    ProbeSlow = 6,          // ExtractInto: writes a few bytes over several Working intervals
};

struct SReaderOpen
{
    uint32_t order = 0;
    bool kindOnly = false;
    int32_t codePage = 0;
    std::string extension; // ".cbz", for the kinds told by their name
    std::string password;  // empty: none
};

struct SReaderExtract
{
    uint32_t order = 0;
    int32_t index = 0;
    EReaderOrder kind = EReaderOrder::Extract;
};

struct SReaderExtractInto
{
    uint32_t order = 0;
    int32_t index = 0;
    EReaderOrder kind = EReaderOrder::Extract;
    uint64_t bound = kReaderMaxEntryBytes; // the most bytes the memfd takes
};

struct SReaderAck
{
    uint32_t order = 0;
    uint32_t slot = 0; // 0 or 1, or kReaderSizeSlot
    bool go = true;    // false: stop the entry
};

struct SReaderOpened
{
    uint32_t order = 0;
    bool ok = false;
    int32_t kind = 0;
    int32_t error = 0;
    bool encrypted = false;
    bool solid = false;
    int64_t fileSize = 0;
    uint32_t count = 0;     // entries in the list
    uint64_t listBytes = 0; // the list's bytes sent before
};

struct SReaderData
{
    uint32_t order = 0;
    uint32_t slot = 0;
    uint32_t length = 0;
};

struct SReaderDone
{
    uint32_t order = 0;
    bool ok = false;
    int32_t error = 0;
    int64_t size = 0; // the entry's bytes produced (ExtractInto: written into the memfd)
};

// A ZK8 book's header as zk8tool info and the viewer's book information
// show it.
struct SReaderBookHead
{
    bool present = false;
    bool hasVersion = false;
    uint32_t version = 0;
    uint32_t method = 0;
    SBondFileInfo info;
};

// The kind of a datagram, 0 when it is none of ours.
uint32_t ReaderMessageType(const unsigned char* bytes, size_t size);

std::vector<unsigned char> WriteReaderHello();
bool ReadReaderHello(const unsigned char* bytes, size_t size);
std::vector<unsigned char> WriteReaderOpen(const SReaderOpen& open);
bool ReadReaderOpen(const unsigned char* bytes, size_t size, SReaderOpen& out);
std::vector<unsigned char> WriteReaderPassword(const std::string& password);
bool ReadReaderPassword(const unsigned char* bytes, size_t size, std::string& out);
std::vector<unsigned char> WriteReaderUserKey(const SBondEncrUserKey& key);
bool ReadReaderUserKey(const unsigned char* bytes, size_t size, SBondEncrUserKey& out);
std::vector<unsigned char> WriteReaderExtract(const SReaderExtract& extract);
bool ReadReaderExtract(const unsigned char* bytes, size_t size, SReaderExtract& out);
std::vector<unsigned char> WriteReaderExtractInto(const SReaderExtractInto& extract);
bool ReadReaderExtractInto(const unsigned char* bytes, size_t size, SReaderExtractInto& out);
std::vector<unsigned char> WriteReaderAck(const SReaderAck& ack);
bool ReadReaderAck(const unsigned char* bytes, size_t size, SReaderAck& out);
std::vector<unsigned char> WriteReaderOpened(const SReaderOpened& opened);
bool ReadReaderOpened(const unsigned char* bytes, size_t size, SReaderOpened& out);
std::vector<unsigned char> WriteReaderSize(uint32_t order, int64_t entrySize);
bool ReadReaderSize(const unsigned char* bytes, size_t size, uint32_t& order, int64_t& entrySize);
std::vector<unsigned char> WriteReaderData(const SReaderData& data);
bool ReadReaderData(const unsigned char* bytes, size_t size, SReaderData& out);
std::vector<unsigned char> WriteReaderDone(const SReaderDone& done);
bool ReadReaderDone(const unsigned char* bytes, size_t size, SReaderDone& out);
std::vector<unsigned char> WriteReaderWorking(uint32_t order);
bool ReadReaderWorking(const unsigned char* bytes, size_t size, uint32_t& order);

// The entry list and a ZK8 book's header as the reader sends them.
std::vector<unsigned char> WriteReaderList(CKivFileInfoList& list, const SReaderBookHead& head);
// Exactly count entries and the header, filling exactly size bytes; false
// (with list cleared) otherwise.
bool ReadReaderList(const unsigned char* bytes, size_t size, uint32_t count, CKivFileInfoList& list,
                    SReaderBookHead& head);
