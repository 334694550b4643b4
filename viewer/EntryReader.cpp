/*
 * Queues reads of an archive's entries and carries them out one at a time on a detached thread,
 * with one thread and one Book per opened archive. Callers put jobs and settings into the Book
 * under its lock and signal wake; Run applies the settings, takes the most urgent job, reads with
 * the lock released and passes the result to Deliver. An Order ends at a decoder, a Fetch at a
 * callback, a ReadNow at a blocked caller. Without a Book no read is queued, so Open comes first;
 * Close answers the waiting orders and lets go of the Book.
 */
#include "EntryReader.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

#include "BondKeyFile.h"
#include "EntryMemory.h"
#include "KivFdIO.h"
#include "KivIO.h"
#include "RemoteArchive.h"

namespace
{
// ReadNow goes ahead of every order, Fetch after it.
constexpr int kNowPriority = INT_MIN;
constexpr int kFetchPriority = INT_MIN + 1;
} // namespace

// The state shared by the calling side and the reading thread. Once the thread runs, everything
// but archive is touched with lock held; archive is set before the thread starts and is then used
// by it without the lock. Both sides hold the Book through a shared_ptr, so whichever lets go last
// destroys it.
struct EntryReader::Book
{
    struct Job
    {
        int entry = -1;
        SDecodeOrder order;
        CDecoderEngine* decoders = nullptr;
        Why why;
        // Breaks ties between equal priorities, so that orders of the same urgency are read in the
        // order they came.
        uint64_t seq = 0;
        // ReadNow's: the caller waits for done.
        CKivMemIO* out = nullptr;
        int* error = nullptr;
        bool* read = nullptr;
        bool* done = nullptr;
        // Fetch's: out is its own.
        std::shared_ptr<CKivMemIO> fetchedBytes;
        Fetched fetched;
    };

    std::shared_ptr<CRemoteArchive> archive;
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable finished;
    std::vector<Job> jobs;
    uint64_t nextSeq = 0;
    bool closed = false;
    bool reading = false;
    unsigned reads = 0;
    // The order whose entry is being read.
    Job current;
    // Settings for the reader, handed over before the next read.
    bool passwordDue = false;
    // A setting is the value plus its due flag. Two changes before the thread looks leave one
    // value, so the later one wins.
    wxString password;
    bool keyDue = false;
    SBondEncrUserKey key = {};
    bool probeDue = false;
    EReaderOrder probe = EReaderOrder::Extract;
    unsigned probeMilliseconds = 0;

    // The condition Run sleeps on. Settings count as work, so a password or key reaches the
    // archive even when no job is waiting.
    bool Busy() const { return closed || !jobs.empty() || passwordDue || keyDue || probeDue; }
    void ApplySettings(std::unique_lock<std::mutex>& guard);
    bool Read(const Job& job, CKivMemIO& out, int& error, EReaderOrder kind);
    std::shared_ptr<const EntryMemory> ReadInto(const Job& job, int& error, EReaderOrder kind);
    void Deliver(Job& job, std::shared_ptr<const EntryMemory> memory, bool read, int error);
};

EntryReader::EntryReader() = default;

EntryReader::~EntryReader()
{
    Close();
}

void EntryReader::Open(std::shared_ptr<CRemoteArchive> archive)
{
    Close();
    if (!archive)
        return;
    // The fields are filled without the lock because the thread that shares them is started last.
    // A probe chosen before any book was open is carried over here.
    book = std::make_shared<Book>();
    book->archive = std::move(archive);
    book->probeDue = probe != EReaderOrder::Extract;
    book->probe = probe;
    book->probeMilliseconds = probeMilliseconds;
    // The thread holds the book, and with it the reader, until its read in
    // progress ends.
    std::thread(Run, book).detach();
}

// Does not wait for the thread: a read in progress runs to its end on the Book the thread still
// holds, and its result is then dropped by Deliver.
void EntryReader::Close()
{
    if (!book)
        return;
    {
        // Deliver runs under this same lock and looks at closed, so an order is answered either
        // here or there, not twice. Reject is called with the lock held and so must not call back
        // into this reader.
        std::lock_guard<std::mutex> guard(book->lock);
        book->closed = true;
        // Every order is answered, so that its engine does not wait for it;
        // the one being read is answered here too, while its decoders are
        // there for certain.
        for (const Book::Job& job : book->jobs)
            if (job.decoders)
                job.decoders->Reject(job.order, wxString());
        if (book->reading && book->current.decoders)
            book->current.decoders->Reject(book->current.order, wxString());
        book->jobs.clear();
        Bond_WipeKey(&book->key);
    }
    book->wake.notify_all();
    book.reset();
}

void EntryReader::SetPassword(const wxString& password)
{
    if (!book)
        return;
    {
        std::lock_guard<std::mutex> guard(book->lock);
        book->password = password;
        book->passwordDue = true;
    }
    book->wake.notify_all();
}

void EntryReader::SetUserKey(const SBondEncrUserKey& key)
{
    if (!book)
        return;
    {
        std::lock_guard<std::mutex> guard(book->lock);
        book->key = key;
        book->keyDue = true;
    }
    book->wake.notify_all();
}

void EntryReader::SetProbe(EReaderOrder kind, unsigned milliseconds)
{
    probe = kind;
    probeMilliseconds = milliseconds;
    if (!book)
        return;
    {
        std::lock_guard<std::mutex> guard(book->lock);
        book->probe = kind;
        book->probeMilliseconds = milliseconds;
        book->probeDue = true;
    }
    book->wake.notify_all();
}

void EntryReader::Order(int entry, const SDecodeOrder& order, CDecoderEngine* decoders, Why why)
{
    if (!book || !decoders) {
        if (decoders)
            decoders->Reject(order, wxString());
        return;
    }
    Book::Job job;
    job.entry = entry;
    job.order = order;
    // The bytes will come from the archive entry, so the queued copy keeps no pointer into the
    // caller's memory, which may be gone by the time the job is read.
    job.order.bytes = nullptr;
    job.order.size = 0;
    job.decoders = decoders;
    job.why = std::move(why);
    {
        std::lock_guard<std::mutex> guard(book->lock);
        job.seq = book->nextSeq++;
        book->jobs.push_back(std::move(job));
    }
    book->wake.notify_all();
}

void EntryReader::Cancel(uint64_t tag)
{
    if (!book)
        return;
    std::lock_guard<std::mutex> guard(book->lock);
    // Jobs with an out are ReadNow's and Fetch's, which carry no tag of the caller's and must not
    // be dropped by a chance match. An order already being read has left the list, so it is still
    // delivered.
    book->jobs.erase(std::remove_if(book->jobs.begin(), book->jobs.end(),
                                    [tag](const Book::Job& job) { return !job.out && job.order.tag == tag; }),
                     book->jobs.end());
}

void EntryReader::Fetch(int entry, Fetched done)
{
    if (!book)
        return;
    Book::Job job;
    job.entry = entry;
    job.order.priority = kFetchPriority;
    // The buffer lives on the heap, so the plain pointer in out stays valid while the Job itself
    // is moved into the list and out again.
    job.fetchedBytes = std::make_shared<CKivMemIO>();
    job.out = job.fetchedBytes.get();
    job.fetched = std::move(done);
    {
        std::lock_guard<std::mutex> guard(book->lock);
        job.seq = book->nextSeq++;
        book->jobs.push_back(std::move(job));
    }
    book->wake.notify_all();
}

// Blocks until the thread has finished the read in progress, if there is one, and then this entry.
// It must not be called on the reading thread, which would wait for itself.
bool EntryReader::ReadNow(int entry, CKivMemIO& out, int& error)
{
    error = KIV_ERR_OPEN_ARCHIVE;
    if (!book)
        return false;
    bool read = false;
    bool done = false;
    Book::Job job;
    job.entry = entry;
    job.order.priority = kNowPriority;
    job.out = &out;
    job.error = &error;
    job.read = &read;
    job.done = &done;
    // The job points at this function's locals and at the caller's out and error, which holds
    // because the function does not return before done is set. The wait releases the lock, so that
    // the thread can take the job, and rechecks done after each wake.
    std::unique_lock<std::mutex> guard(book->lock);
    job.seq = book->nextSeq++;
    book->jobs.push_back(std::move(job));
    book->wake.notify_all();
    book->finished.wait(guard, [&done] { return done; });
    return read;
}

bool EntryReader::IsReading() const
{
    if (!book)
        return false;
    std::lock_guard<std::mutex> guard(book->lock);
    return book->reading;
}

unsigned EntryReader::GetReadCount() const
{
    if (!book)
        return 0;
    std::lock_guard<std::mutex> guard(book->lock);
    return book->reads;
}

// The lock is held throughout, except while settings are applied and while an entry is read. This
// lets callers add, cancel or close during a long read.
void EntryReader::Run(std::shared_ptr<Book> book)
{
    std::unique_lock<std::mutex> guard(book->lock);
    for (;;) {
        book->wake.wait(guard, [&book] { return book->Busy(); });
        if (book->closed)
            return;
        book->ApplySettings(guard);
        // ApplySettings gave up the lock for a while, so the book may have been closed and its
        // jobs cleared meanwhile.
        if (book->closed)
            return;
        if (book->jobs.empty())
            continue;
        // The lowest priority value wins, then the lowest seq. With orders of priority 5 seq 1,
        // priority 2 seq 3 and priority 2 seq 2 waiting, the last is read first; a Fetch queued
        // later still goes ahead of it, and a ReadNow ahead of both.
        const auto next = std::min_element(book->jobs.begin(), book->jobs.end(), [](const Book::Job& a, const Book::Job& b) {
            return a.order.priority != b.order.priority ? a.order.priority < b.order.priority : a.seq < b.seq;
        });
        Book::Job job = std::move(*next);
        book->jobs.erase(next);
        const EReaderOrder kind = book->probe;
        book->reading = true;
        // Close can run while the lock is released below and needs these two to answer the order
        // being read.
        book->current.order = job.order;
        book->current.decoders = job.decoders;
        guard.unlock();
        int error = KIV_ERR_NONE;
        std::shared_ptr<const EntryMemory> memory;
        const bool read = job.out ? book->Read(job, *job.out, error, kind)
                                  : (memory = book->ReadInto(job, error, kind)) != nullptr;
        guard.lock();
        book->reading = false;
        // Failed reads count too, as do those of Fetch and ReadNow.
        ++book->reads;
        // Cleared in the same locked stretch that delivers the job, so Close cannot answer an
        // order that Deliver is about to answer.
        book->current.decoders = nullptr;
        book->Deliver(job, std::move(memory), read, error);
    }
}

// Under the lock: a closed book's orders were answered when it closed, and
// their decoders may be gone.
void EntryReader::Book::Deliver(Job& job, std::shared_ptr<const EntryMemory> memory, bool read, int error)
{
    // The callback runs on the reading thread with the lock held, so it has to be brief and must
    // not call this reader, whose methods take the same lock.
    if (job.fetched) {
        if (!closed)
            job.fetched(read, *job.out, error);
        return;
    }
    // Tested before closed, because a caller is blocked on done and has to be released even if the
    // book was closed during its read.
    if (job.done) {
        *job.read = read;
        *job.error = error;
        *job.done = true;
        finished.notify_all();
        return;
    }
    if (closed)
        return;
    if (!read) {
        job.decoders->Reject(job.order, job.why ? job.why(error) : wxString());
        return;
    }
    job.order.entry = std::move(memory);
    if (!job.decoders->Submit(job.order))
        job.decoders->Reject(job.order, wxT("no decoder is running"));
}

void EntryReader::Book::ApplySettings(std::unique_lock<std::mutex>& guard)
{
    // Everything due is copied and its flag cleared under the lock, then applied with the lock
    // released, so a slow archive call does not hold up the GUI thread. A setting that arrives
    // meanwhile raises its flag again and is applied on the next round.
    const bool setPassword = passwordDue;
    const bool setKey = keyDue;
    const bool setProbe = probeDue;
    const wxString text = password;
    SBondEncrUserKey userKey = key;
    const unsigned milliseconds = probeMilliseconds;
    passwordDue = keyDue = probeDue = false;
    // The key is wiped from the Book as soon as it is copied, and the local copy once the archive
    // has been given it.
    Bond_WipeKey(&key);
    guard.unlock();
    if (setPassword)
        archive->SetPassword(text.wc_str());
    if (setKey)
        archive->SetUserKey(&userKey);
    Bond_WipeKey(&userKey);
    // A limit of 0 milliseconds stands for the default; 500 is passed on as 500. Without a reader
    // there is no connection to limit.
    if (setProbe && archive->GetReader())
        archive->GetReader()->Connection().SetTimeLimit(milliseconds ? milliseconds : kReaderDefaultMilliseconds);
    guard.lock();
}

bool EntryReader::Book::Read(const Job& job, CKivMemIO& out, int& error, EReaderOrder kind)
{
    IKivExtractor* extractor = archive->GetExtractor();
    if (!extractor) {
        error = KIV_ERR_OPEN_ARCHIVE;
        return false;
    }
    extractor->SetCurrentFile(job.entry);
    CReaderExtractor* reader = archive->GetReader();
    const int read = kind != EReaderOrder::Extract && reader ? reader->ExtractProbe(kind, &out)
                                                             : extractor->ExtractCurrentFileTo(&out);
    error = extractor->GetLastErr();
    return read != 0;
}

// The entry goes into a memfd the reader process writes and this process
// seals without mapping: its bytes go on to a decoder without passing
// through here. A folder's pictures, read here anyway, take the same way.
std::shared_ptr<const EntryMemory> EntryReader::Book::ReadInto(const Job& job, int& error, EReaderOrder kind)
{
    return EntryReader::ReadInto(*archive, job.entry, error, kind);
}

std::shared_ptr<const EntryMemory> EntryReader::ReadInto(CRemoteArchive& archive, int entry, int& error,
                                                         EReaderOrder kind)
{
    IKivExtractor* extractor = archive.GetExtractor();
    if (!extractor) {
        error = KIV_ERR_OPEN_ARCHIVE;
        return nullptr;
    }
    // From here each way out has to deal with fd: a failed read closes it, a good one hands it to
    // Seal, after which it is not used here again.
    const int fd = EntryMemory::NewFile();
    if (fd < 0) {
        error = KIV_ERR_WRITE;
        return nullptr;
    }
    extractor->SetCurrentFile(entry);
    int read = 0;
    if (CReaderExtractor* reader = archive.GetReader()) {
        long long size = 0;
        read = reader->ExtractCurrentFileInto(fd, kDecoderMaxBytes, size, kind);
    } else {
        // Without a reader process the entry is extracted here, straight into the same kind of
        // file and under the same size limit.
        CKivFdIO out(fd, (long long)kDecoderMaxBytes);
        read = extractor->ExtractCurrentFileTo(&out);
    }
    error = extractor->GetLastErr();
    if (!read) {
        close(fd);
        return nullptr;
    }
    std::shared_ptr<const EntryMemory> memory = EntryMemory::Seal(fd);
    // The read itself succeeded, so error holds no failure yet and has to be set for the caller
    // that gets null.
    if (!memory)
        error = KIV_ERR_WRITE;
    return memory;
}
