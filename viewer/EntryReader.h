#pragma once
// Reads the open book's entries on a thread of its own, so that the GUI
// thread never waits for the book's reader process: an order handed in goes
// to the decoders once its entry is read, or is answered as failed through
// them. One thread reads one entry at a time, the most urgent order first,
// through the book's one reader, so that the reader of a solid archive reads
// on from where it is. Each book gets a thread of its own: a reader still
// busy with the book before (or hung until its time limit) holds up nothing
// of the next one.

#include <cstdint>
#include <functional>
#include <memory>

#include <wx/string.h>

#include "BondEncr.h"
#include "DecoderEngine.h"
#include "ReaderProtocol.h"

class CKivMemIO;
class CRemoteArchive;

class EntryReader
{
public:
    // The message of an entry that cannot be read, from the reader's error
    // code. Made by the caller when it orders, run on the reading thread.
    using Why = std::function<wxString(int error)>;

    EntryReader();
    ~EntryReader(); // closes: no order is submitted any more
    EntryReader(const EntryReader&) = delete;
    EntryReader& operator=(const EntryReader&) = delete;

    // Reads the open book from now on; the caller keeps reading its entry
    // list, never its entries. Orders of the book before are dropped.
    void Open(std::shared_ptr<CRemoteArchive> book);
    void Close();
    void SetPassword(const wxString& password);
    void SetUserKey(const SBondEncrUserKey& key);

    // Has entry written into a sealed memfd by the book's reader process
    // and submits order with it to decoders (the bytes never pass through
    // this process), or answers the order as failed (decoders->Reject) with
    // why's message. The order's bytes are not looked at; decoders must
    // outlive the book's orders (Close).
    void Order(int entry, const SDecodeOrder& order, CDecoderEngine* decoders, Why why);
    // Drops an order whose entry is not read yet.
    void Cancel(uint64_t tag);
    // The bytes of an entry read for the viewer itself (the book's
    // ComicInfo.xml), or the reader's error when read is false.
    using Fetched = std::function<void(bool read, CKivMemIO& bytes, int error)>;
    // Reads entry ahead of every order and hands done its bytes, on the
    // reading thread; never once the book is closed.
    void Fetch(int entry, Fetched done);
    // Reads entry ahead of every order and waits for it: the synchronous
    // paths (the reference without decoders, the magnifier, the picture kept
    // beyond its book). False with error when it cannot.
    bool ReadNow(int entry, CKivMemIO& out, int& error);

    // Entry of book written by its reader process into a sealed memfd, as
    // Order reads it, on the calling thread; null with error when it cannot.
    static std::shared_ptr<const EntryMemory> ReadInto(CRemoteArchive& book, int entry, int& error,
                                                       EReaderOrder kind = EReaderOrder::Extract);

    // Tests: an entry is being read.
    bool IsReading() const;
    // Tests: the entries of the open book read so far.
    unsigned GetReadCount() const;
    // Tests: every read from now on makes the reader misbehave as kind says
    // (EReaderOrder::Extract: reads again), within milliseconds of quiet.
    void SetProbe(EReaderOrder kind, unsigned milliseconds);

private:
    struct Book;
    static void Run(std::shared_ptr<Book> book);

    std::shared_ptr<Book> book;
    EReaderOrder probe = EReaderOrder::Extract;
    unsigned probeMilliseconds = 0;
};
