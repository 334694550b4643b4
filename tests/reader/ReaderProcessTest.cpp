// Books read through real reader processes: confined as the decoders are,
// the same entries and bytes as the library reads in process, split sets
// and passwords, and readers that crash, hang, lie or try what the sandbox
// forbids, after which only that order fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "KivIO.h"
#include "KivMan.h"
#include "RemoteArchive.h"
#include "ReaderProtocol.h"
#include "SandboxFilter.h"
#include "SandboxMessage.h"
#include "SandboxSpawn.h"
#include "ZipTestKit.h"

namespace {

using ziptest::ScratchDir;

// Returns the first line of /proc/<pid>/status that starts with key, with the key still in front,
// so callers compare the whole line, tab included. A process that is gone or a key that is absent
// gives an empty string.
std::string StatusLine(int pid, const std::string& key)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, key.size(), key) == 0)
            return line;
    return std::string();
}

// Works on both the library's extractor and the remote one, so the two can be compared by value.
// The selection comes first and a failed one skips the extraction. The error code is read in
// either case, before the result is built, so it belongs to whichever of the two calls ran last.
std::string Extract(IKivExtractor* reader, int index, int* error = nullptr)
{
    CKivMemIO out;
    const int ok = reader->SetCurrentFile(index) && reader->ExtractCurrentFileTo(&out);
    if (error)
        *error = reader->GetLastErr();
    return ok ? std::string(out.GetMemBuf(), size_t(out.GetSize())) : std::string("<failed>");
}

// The tests rely on this order and these sizes. Entry 0 is 11 stored bytes, entry 1 is a deflated
// one with a non-ASCII name, and entry 2 is 3 << 20 = 3145728 stored bytes, big enough to exceed a
// bound of 1 << 20.
std::string Book(const ScratchDir& dir)
{
    ziptest::ZArchive zip;
    zip.entries.push_back(ziptest::Stored("a.txt", "first entry"));
    zip.entries.push_back(ziptest::Deflated("Bild-\xC3\xA4-\xE3\x83\x9A\xE3\x83\xBC\xE3\x82\xB8" "05.png",
                                            ziptest::Noise(300000, 5)));
    zip.entries.push_back(ziptest::Stored("c.bin", ziptest::Noise(3 << 20, 9)));
    return dir.Write("book.cbz", zip.Build()).string();
}

// The same file is opened twice, once in process and once through a reader, and the in-process
// answers serve as the expected values for the list, the bytes and the error codes.
TEST(ReaderProcessTest, ListsAndExtractsWhatTheLibraryDoes)
{
    ScratchDir dir;
    const std::string path = Book(dir);
    const std::wstring wide = std::filesystem::path(path).wstring();
    CKivMan local;
    ASSERT_TRUE(local.Open(wide.c_str()));
    CRemoteArchive remote;
    ASSERT_TRUE(remote.Open(wide.c_str()));
    EXPECT_EQ(remote.GetKind(), KIV_KIND_ZIP);
    EXPECT_EQ(remote.GetLastError(), KIV_ERR_NONE);
    EXPECT_EQ(remote.GetFileSize(), local.GetFileSize());
    ASSERT_EQ(remote.GetFileList()->GetCount(), local.GetFileList()->GetCount());
    for (int i = 0; i < local.GetFileList()->GetCount(); ++i) {
        const SKivFileInfo* a = local.GetFileList()->GetAt(i);
        const SKivFileInfo* b = remote.GetFileList()->GetAt(i);
        EXPECT_STREQ(a->fileName, b->fileName);
        EXPECT_EQ(std::wstring(a->fileNameW), std::wstring(b->fileNameW));
        EXPECT_EQ(a->uncompressedSize, b->uncompressedSize);
        EXPECT_EQ(a->crc32, b->crc32);
        EXPECT_EQ(a->fileTime, b->fileTime);
        EXPECT_EQ(Extract(local.GetExtractor(), i), Extract(remote.GetExtractor(), i)) << i;
    }
    // By name, backwards, and a name that is not there.
    IKivExtractor* reader = remote.GetExtractor();
    // Selecting by name after the loop has ended on the last entry means going back to the first
    // one.
    ASSERT_TRUE(reader->SetCurrentFile("a.txt"));
    CKivMemIO out;
    ASSERT_TRUE(reader->ExtractCurrentFileTo(&out));
    EXPECT_EQ(std::string(out.GetMemBuf(), size_t(out.GetSize())), "first entry");
    EXPECT_FALSE(reader->SetCurrentFile("missing.txt"));
    EXPECT_EQ(reader->GetLastErr(), KIV_ERR_SELECT_ENTRY);
    // An index out of range is answered as the library answers it: the
    // selection goes through and selects nothing, the extraction fails.
    for (const int index : {-1, local.GetFileList()->GetCount(), INT_MAX}) {
        // Both from the same state: an entry read.
        for (IKivExtractor* each : {local.GetExtractor(), reader})
            ASSERT_EQ(Extract(each, 0), "first entry");
        EXPECT_EQ(reader->SetCurrentFile(index), local.GetExtractor()->SetCurrentFile(index)) << index;
        EXPECT_EQ(reader->GetLastErr(), local.GetExtractor()->GetLastErr()) << index;
        // Each side gets its own output, so what one writes can't mix with the other's.
        CKivMemIO localOut;
        CKivMemIO remoteOut;
        // The result and the error code are compared with the library's rather than with fixed
        // values, so a change in how the library answers a bad index must be matched by the remote
        // side.
        EXPECT_EQ(reader->ExtractCurrentFileTo(&remoteOut), local.GetExtractor()->ExtractCurrentFileTo(&localOut))
            << index;
        EXPECT_EQ(reader->GetLastErr(), local.GetExtractor()->GetLastErr()) << index;
    }
    EXPECT_EQ(CRemoteArchive::CheckFileFormat(wide.c_str()), KIV_KIND_ZIP);
}

// Looks at a live reader from outside through /proc, so the archive object has to stay open until
// the last check.
TEST(ReaderProcessTest, ReaderIsConfined)
{
    ScratchDir dir;
    const std::wstring wide = std::filesystem::path(Book(dir)).wstring();
    CRemoteArchive remote;
    ASSERT_TRUE(remote.Open(wide.c_str()));
    const int pid = remote.GetReader()->Connection().GetPid();
    ASSERT_GT(pid, 0);
    // Mode 2 in the kernel's status file means that a seccomp filter is installed; 0 would be none
    // and 1 the strict mode.
    EXPECT_EQ(StatusLine(pid, "Seccomp:"), "Seccomp:\t2");
    const std::string proc = "/proc/" + std::to_string(pid);
    for (const char* fd : {"/fd/0", "/fd/1"})
        EXPECT_EQ(std::filesystem::read_symlink(proc + fd).string(), "/dev/null") << fd;
    // The socket, the transfer memory and the book, read-only; nothing else.
    std::vector<std::string> fds;
    // A directory is listed in no particular order, hence the sort before the comparison. The
    // names are sorted as text, which equals number order as long as they have one digit.
    for (const auto& e : std::filesystem::directory_iterator(proc + "/fd"))
        fds.push_back(e.path().filename().string());
    std::sort(fds.begin(), fds.end());
    EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2", "3", "4", "5"}));
    std::ifstream info(proc + "/fdinfo/5");
    std::string line;
    // The loop has no body: it stops with the "flags:" line still held in line, for the parsing
    // below.
    while (std::getline(info, line) && line.compare(0, 6, "flags:") != 0) {
    }
    // "flags:" is six characters long. What follows is a tab, which stoul skips, and an octal
    // number, hence base 8.
    const unsigned long flags = std::stoul(line.substr(6), nullptr, 8);
    // The mask keeps only the access mode, so other open flags such as O_CLOEXEC don't matter
    // here.
    EXPECT_EQ(flags & O_ACCMODE, unsigned(O_RDONLY));
    if (!kSandboxSanitized) {
        EXPECT_EQ(StatusLine(pid, "VmPeak:").empty(), false);
    }
}

// Each round sends a probe order that makes the reader misbehave, checks how the failure is
// reported, and then reads an ordinary entry through the same extractor object, with no reopening
// by the caller.
TEST(ReaderProcessTest, OnlyTheOrderAFailingReaderTookFails)
{
    ScratchDir dir;
    const std::wstring wide = std::filesystem::path(Book(dir)).wstring();
    CRemoteArchive remote;
    ASSERT_TRUE(remote.Open(wide.c_str()));
    CReaderExtractor* reader = remote.GetReader();
    // One second keeps the hang case short, since that case ends only when the limit runs out.
    reader->Connection().SetTimeLimit(1000);
    // Pairs a probe with the failure the connection should record. The caller's error code is the
    // same in every case, so only this value tells the cases apart.
    struct Case
    {
        const char* what;
        EReaderOrder probe;
        EReaderFailure failure;
    };
    std::vector<Case> cases = {
        {"crash", EReaderOrder::ProbeCrash, EReaderFailure::Died},
        {"hang", EReaderOrder::ProbeHang, EReaderFailure::TimedOut},
        {"lie", EReaderOrder::ProbeLie, EReaderFailure::Refused},
    };
    // A sanitizer's runtime may open files.
    if (!kSandboxSanitized)
        cases.push_back({"forbidden call", EReaderOrder::ProbeForbiddenCall, EReaderFailure::Died});
    for (const Case& c : cases) {
        // The process id has to be taken before the probe, because the connection has another
        // reader afterwards.
        const int before = reader->Connection().GetPid();
        ASSERT_TRUE(reader->SetCurrentFile(0));
        CKivMemIO out;
        EXPECT_FALSE(reader->ExtractProbe(c.probe, &out)) << c.what;
        EXPECT_EQ(reader->GetLastErr(), KIV_ERR_READER_FAILED) << c.what;
        EXPECT_EQ(reader->Connection().GetFailure(), c.failure) << c.what;
        // Signal 0 sends nothing and only asks whether the process exists. A child that has ended
        // but was not waited for still exists for this call, so -1 shows that it was reaped too.
        EXPECT_EQ(kill(before, 0), -1) << c.what << ": the reader was not ended";
        // The next order goes to a new reader of the same book.
        EXPECT_EQ(Extract(reader, 0), "first entry") << c.what;
        EXPECT_NE(reader->Connection().GetPid(), before) << c.what;
    }
}

// A stop descriptor that becomes readable, from another thread, ends the
// wait for a hung reader long before its time limit and kills it; one that
// is readable already fails the open and the kind check at once.
TEST(ReaderProcessTest, AStopDescriptorGivesUpTheWait)
{
    ScratchDir dir;
    const std::wstring wide = std::filesystem::path(Book(dir)).wstring();
    int stop[2];
    ASSERT_EQ(pipe(stop), 0);
    CRemoteArchive remote;
    ASSERT_TRUE(remote.Open(wide.c_str(), nullptr, stop[0]));
    CReaderExtractor* reader = remote.GetReader();
    // Open watches the descriptor only while it opens.
    EXPECT_EQ(Extract(reader, 0), "first entry");

    // The descriptor given to Open no longer counts, so it is set again on the connection for the
    // orders that follow.
    reader->Connection().SetStop(stop[0]);
    const int before = reader->Connection().GetPid();
    // Taken before the thread starts, so the measured time includes its 200 ms of sleep.
    const auto start = std::chrono::steady_clock::now();
    // The byte is written while the main thread waits on the hung reader. It has to stay in the
    // pipe: the open and the kind check further down depend on stop[0] still being readable.
    std::thread giver([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(write(stop[1], "x", 1), 1);
    });
    ASSERT_TRUE(reader->SetCurrentFile(0));
    CKivMemIO out;
    EXPECT_FALSE(reader->ExtractProbe(EReaderOrder::ProbeHang, &out));
    giver.join();
    // A generous bound for slow machines: the stop comes after about 0.2 seconds, and the test
    // needs only to show that the wait ended early.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(reader->GetLastErr(), KIV_ERR_READER_FAILED);
    EXPECT_EQ(reader->Connection().GetFailure(), EReaderFailure::Stopped);
    EXPECT_EQ(kill(before, 0), -1) << "the reader was not ended";

    CRemoteArchive stopped;
    EXPECT_FALSE(stopped.Open(wide.c_str(), nullptr, stop[0]));
    EXPECT_EQ(stopped.GetLastError(), KIV_ERR_READER_FAILED);
    EXPECT_EQ(CRemoteArchive::CheckFileFormat(wide.c_str(), stop[0]), KIV_KIND_UNKNOWN);
    // The same file without the stop descriptor is recognised, so the unknown kind just before
    // came from the stop and not from the book.
    EXPECT_EQ(CRemoteArchive::CheckFileFormat(wide.c_str()), KIV_KIND_ZIP);
    close(stop[0]);
    close(stop[1]);
}

// An entry written by the reader into a memfd of ours; "<failed>" when it
// was not.
std::string ExtractInto(CReaderExtractor* reader, int index, uint64_t bound = kReaderMaxEntryBytes,
                        EReaderOrder kind = EReaderOrder::Extract)
{
    // Without MFD_ALLOW_SEALING a memfd starts out sealed against further seals, and the seals
    // expected below could not be added.
    const int into = memfd_create("test-entry", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    long long size = -1;
    std::string bytes = "<failed>";
    if (into >= 0 && reader->SetCurrentFile(index) && reader->ExtractCurrentFileInto(into, bound, size, kind)) {
        bytes.assign(size_t(size), '\0');
        // pread with offset 0 reads from the start wherever the file offset stands; a descriptor
        // passed to another process shares that offset. The seals must match exactly: no writing,
        // growing or shrinking, and no change to the seals themselves.
        if (pread(into, bytes.data(), bytes.size(), 0) != ssize_t(size) ||
            fcntl(into, F_GET_SEALS) != (F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL))
            bytes = "<not sealed>";
    }
    if (into >= 0)
        close(into);
    return bytes;
}

// EntryBytesTaken counts across connections, so the test compares it with a value noted at the
// start instead of with zero.
TEST(ReaderProcessTest, ExtractIntoAMemfdPassesNoBytesHere)
{
    ScratchDir dir;
    const std::wstring wide = std::filesystem::path(Book(dir)).wstring();
    CKivMan local;
    ASSERT_TRUE(local.Open(wide.c_str()));
    CRemoteArchive remote;
    ASSERT_TRUE(remote.Open(wide.c_str()));
    CReaderExtractor* reader = remote.GetReader();
    const uint64_t taken = CReaderConnection::EntryBytesTaken();
    for (int i = 0; i < local.GetFileList()->GetCount(); ++i)
        EXPECT_EQ(ExtractInto(reader, i), Extract(local.GetExtractor(), i)) << i;
    // All the entries were read, over 3 MB in total, and the counter has not moved: the contents
    // reached the memfd without passing through the connection.
    EXPECT_EQ(CReaderConnection::EntryBytesTaken(), taken);
    // An entry beyond the bound fails in the reader, which goes on.
    const int pid = reader->Connection().GetPid();
    // Entry 2 has 3145728 bytes against a bound of 1048576. This is an ordinary write error, not a
    // failed reader, so the process id stays the same.
    EXPECT_EQ(ExtractInto(reader, 2, 1 << 20), "<failed>");
    EXPECT_EQ(reader->GetLastErr(), KIV_ERR_WRITE);
    EXPECT_EQ(reader->Connection().GetPid(), pid);
    // The bound is inclusive: "first entry" is exactly 11 bytes long and still fits.
    EXPECT_EQ(ExtractInto(reader, 0, 11), "first entry");
    // The streaming order still brings its bytes here.
    EXPECT_EQ(Extract(reader, 0), "first entry");
    // The control for the check above: the streaming order adds exactly the 11 bytes of the entry,
    // so the counter does work.
    EXPECT_EQ(CReaderConnection::EntryBytesTaken(), taken + 11);

    // A reader that crashes, hangs or lies on the order fails only it.
    reader->Connection().SetTimeLimit(1000);
    const struct
    {
        EReaderOrder probe;
        EReaderFailure failure;
    } probes[] = {
        {EReaderOrder::ProbeCrash, EReaderFailure::Died},
        {EReaderOrder::ProbeHang, EReaderFailure::TimedOut},
        {EReaderOrder::ProbeLie, EReaderFailure::Refused},
    };
    for (const auto& p : probes) {
        const int before = reader->Connection().GetPid();
        EXPECT_EQ(ExtractInto(reader, 0, kReaderMaxEntryBytes, p.probe), "<failed>") << int(p.probe);
        EXPECT_EQ(reader->GetLastErr(), KIV_ERR_READER_FAILED) << int(p.probe);
        EXPECT_EQ(reader->Connection().GetFailure(), p.failure) << int(p.probe);
        EXPECT_EQ(kill(before, 0), -1) << int(p.probe);
        // Reads another entry than the one the probe was sent for, through the reader that
        // replaced the failed one.
        EXPECT_EQ(ExtractInto(reader, 1), Extract(local.GetExtractor(), 1)) << int(p.probe);
    }
    // An entry that takes longer than the time limit to write is read while
    // the reader says it is still writing and the memfd grows.
    reader->Connection().SetTimeLimit(kReaderWorkingMilliseconds * 5 / 2);
    const int before = reader->Connection().GetPid();
    // The probe delivers 16 letters z of its own in place of entry 0. The unchanged process id
    // below shows that the slow reader was neither ended nor replaced.
    EXPECT_EQ(ExtractInto(reader, 0, kReaderMaxEntryBytes, EReaderOrder::ProbeSlow), std::string(16, 'z'));
    EXPECT_EQ(reader->Connection().GetPid(), before);
}

// A caller that hands the reader a descriptor with the wrong message, none
// with ExtractInto or two: the reader ends without reading on.
TEST(ReaderProcessTest, ReaderTakesOneDescriptorOnlyWithExtractInto)
{
    ScratchDir dir;
    const std::string path = Book(dir);
    // Sends one message with any descriptors attached as SCM_RIGHTS, going round CReaderConnection
    // so that combinations of message and descriptors can be made freely.
    const auto withFds = [](int fd, const std::vector<unsigned char>& m, const std::vector<int>& fds) {
        iovec iov = {const_cast<unsigned char*>(m.data()), m.size()};
        // Room for two descriptors, the most a case passes. The alignment is needed because the
        // CMSG macros treat the buffer as a cmsghdr.
        alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
        msghdr msg = {};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        if (!fds.empty()) {
            msg.msg_control = control;
            msg.msg_controllen = CMSG_SPACE(fds.size() * sizeof(int));
            cmsghdr* c = CMSG_FIRSTHDR(&msg);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            // CMSG_LEN leaves out the trailing padding that CMSG_SPACE includes. On 64-bit Linux
            // one descriptor gives 20 against 24; with 24 here the kernel would read two
            // descriptors.
            c->cmsg_len = CMSG_LEN(fds.size() * sizeof(int));
            memcpy(CMSG_DATA(c), fds.data(), fds.size() * sizeof(int));
        }
        // MSG_NOSIGNAL turns a write to a closed socket into an error instead of a SIGPIPE that
        // would end the test program.
        return sendmsg(fd, &msg, MSG_NOSIGNAL) == ssize_t(m.size());
    };
    const int into = memfd_create("test-entry", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    ASSERT_GE(into, 0);
    const struct
    {
        const char* what;
        std::vector<unsigned char> message;
        std::vector<int> fds;
    } cases[] = {
        {"ExtractInto without a descriptor", WriteReaderExtractInto({2, 0, EReaderOrder::Extract, 100}), {}},
        {"ExtractInto with two", WriteReaderExtractInto({2, 0, EReaderOrder::Extract, 100}), {into, into}},
        {"Extract with one", WriteReaderExtract({2, 0, EReaderOrder::Extract}), {into}},
        {"Password with one", WriteReaderPassword("x"), {into}},
    };
    // A new reader is started for each case, since the previous one has ended.
    for (const auto& c : cases) {
        const int transfer = memfd_create("test-transfer", MFD_CLOEXEC);
        ASSERT_EQ(ftruncate(transfer, off_t(2 * size_t(kReaderSlotBytes))), 0);
        const int book = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        SSpawnedHelper spawned;
        ASSERT_TRUE(SpawnHelper(CReaderConnection::DefaultProgram(), {"--parts", "1", "--quiet", "1"},
                                {transfer, book}, spawned));
        // The reader holds its own copies by now, so these can be closed.
        close(transfer);
        close(book);
        unsigned char buffer[kReaderMaxDatagram];
        // The greeting has to be taken off the socket first, or the later recv would return it
        // instead of the end of the connection.
        const ssize_t hello = recv(spawned.fd, buffer, sizeof buffer, 0);
        ASSERT_TRUE(hello > 0 && ReadReaderHello(buffer, size_t(hello))) << c.what;
        ASSERT_TRUE(withFds(spawned.fd, c.message, c.fds)) << c.what;
        // Ended: the socket closes, with no answer before.
        EXPECT_EQ(recv(spawned.fd, buffer, sizeof buffer, 0), 0) << c.what;
        int status = 0;
        // The helper was spawned directly, with no connection object to reap it, so the test does
        // so itself.
        ASSERT_EQ(waitpid(spawned.pid, &status, 0), spawned.pid);
        // A normal exit with status 2 means the reader chose to stop; a kill by the sandbox or a
        // crash would show as a signal.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << c.what << " status " << status;
        close(spawned.fd);
        // The memfd is still empty, so nothing was written into it before the reader ended.
        EXPECT_EQ(lseek(into, 0, SEEK_END), 0) << c.what;
    }
    close(into);
}

TEST(ReaderProcessTest, SplitSetsPasswordsAndFailures)
{
    ScratchDir dir;
    // A 7z split into parts of 100 KB, read as one through its first part.
    if (ziptest::HasTool("7z")) {
        dir.Write("in/a.bin", ziptest::Noise(250000, 1));
        dir.Write("in/b.txt", "the second entry");
        // -mx=0 stores without compressing, which makes the number of parts predictable: 250000
        // bytes in parts of 102400 fill two and leave about 45200 for a third, the one checked for
        // next.
        ASSERT_EQ(ziptest::Shell("cd " + ziptest::Quote(dir.str() + "/in") + " && 7z a -bd -mx=0 -v100k " +
                                 ziptest::Quote(dir.str() + "/set.7z") + " a.bin b.txt >/dev/null"),
                  0);
        ASSERT_TRUE(std::filesystem::exists(dir.path() / "set.7z.003"));
        CRemoteArchive remote;
        ASSERT_TRUE(remote.Open((dir.path() / "set.7z.001").wstring().c_str()));
        EXPECT_EQ(remote.GetKind(), KIV_KIND_SPLIT);
        ASSERT_EQ(remote.GetFileList()->GetCount(), 2);
        // The later entry is read first, so the reader then has to go back to the start of the
        // set, and entry 0 itself runs across all three parts.
        EXPECT_EQ(Extract(remote.GetExtractor(), 1), "the second entry");
        EXPECT_EQ(Extract(remote.GetExtractor(), 0), ziptest::Noise(250000, 1));
    }
    // An encrypted entry: the password comes after the book opened.
    ziptest::ZArchive zip;
    ziptest::ZEntry secret = ziptest::Stored("secret.txt", "behind a password");
    secret.password = "open sesame";
    zip.entries.push_back(secret);
    const std::wstring locked = dir.Write("locked.zip", zip.Build()).wstring();
    CRemoteArchive remote;
    // Opening succeeds with no password because only the entry's data is encrypted; the lack of
    // one shows up at extraction.
    ASSERT_TRUE(remote.Open(locked.c_str()));
    EXPECT_TRUE(remote.GetExtractor()->IsEncrypted());
    int error = 0;
    EXPECT_EQ(Extract(remote.GetExtractor(), 0, &error), "<failed>");
    EXPECT_EQ(error, KIV_ERR_PASSWORD_NEEDED);
    // The password is given to the archive that is already open, and the same entry is then read
    // without opening it again.
    remote.SetPassword(L"open sesame");
    EXPECT_EQ(Extract(remote.GetExtractor(), 0), "behind a password");

    // Failures of the book itself, with the manager's codes.
    CRemoteArchive none;
    EXPECT_FALSE(none.Open((dir.path() / "missing.zip").wstring().c_str()));
    EXPECT_EQ(none.GetLastError(), KIV_ERR_OPEN_ARCHIVE);
    // The name says comic book but the content is 4000 letters x, so the kind has to come from the
    // bytes. The same object is reused after its failed open, and its error code must be the new
    // one.
    const std::wstring text = dir.Write("notes.cbz", std::string(4000, 'x')).wstring();
    EXPECT_FALSE(none.Open(text.c_str()));
    EXPECT_EQ(none.GetLastError(), KIV_ERR_NOT_ARCHIVE);
    EXPECT_EQ(CRemoteArchive::CheckFileFormat(text.c_str()), KIV_KIND_UNKNOWN);
}

} // namespace
