// An entry in a sealed memfd: sealed against every change whoever else holds
// it, refused when it cannot be sealed or is larger than a decoder takes, and
// handed to the decoders as it is.
#include "DecoderEngine.h"
#include "EntryMemory.h"
#include "PictureTestSupport.h"

#include <gtest/gtest.h>

#include <wx/mstream.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

constexpr int kAllSeals = F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL;

std::string Contents(const EntryMemory& memory)
{
    std::string bytes(memory.Size(), '\0');
    return pread(memory.Fd(), bytes.data(), bytes.size(), 0) == ssize_t(bytes.size()) ? bytes : "<short>";
}

TEST(EntryMemory, SealsWhatItTakesAndRefusesWhatItCannot)
{
    struct Case
    {
        const char* what;
        // Makes the memfd handed to Seal; -1 for none.
        std::function<int()> make;
        bool sealed;
        std::string bytes;
    };
    const Case cases[] = {
        {"written, unsealed", [] {
             const int fd = EntryMemory::NewFile();
             EXPECT_EQ(write(fd, "entry", 5), 5);
             return fd;
         }, true, "entry"},
        {"sealed already", [] {
             const int fd = EntryMemory::NewFile();
             EXPECT_EQ(write(fd, "entry", 5), 5);
             EXPECT_EQ(fcntl(fd, F_ADD_SEALS, kAllSeals), 0);
             return fd;
         }, true, "entry"},
        {"empty", [] { return EntryMemory::NewFile(); }, true, ""},
        {"partly sealed, then closed to seals", [] {
             const int fd = EntryMemory::NewFile();
             EXPECT_EQ(fcntl(fd, F_ADD_SEALS, F_SEAL_GROW | F_SEAL_SEAL), 0);
             return fd;
         }, false, ""},
        {"made without sealing", [] { return memfd_create("test", MFD_CLOEXEC); }, false, ""},
        {"mapped for writing", [] {
             const int fd = EntryMemory::NewFile();
             EXPECT_EQ(ftruncate(fd, 4096), 0);
             EXPECT_NE(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0), MAP_FAILED);
             return fd;
         }, false, ""},
        {"larger than a decoder takes", [] {
             const int fd = EntryMemory::NewFile();
             EXPECT_EQ(ftruncate(fd, off_t(kDecoderMaxBytes) + 1), 0);
             return fd;
         }, false, ""},
        {"none", [] { return -1; }, false, ""},
    };
    for (const Case& c : cases) {
        const std::shared_ptr<const EntryMemory> memory = EntryMemory::Seal(c.make());
        ASSERT_EQ(memory != nullptr, c.sealed) << c.what;
        if (!memory)
            continue;
        EXPECT_EQ(Contents(*memory), c.bytes) << c.what;
        EXPECT_EQ(fcntl(memory->Fd(), F_GET_SEALS) & kAllSeals, kAllSeals) << c.what;
        EXPECT_EQ(pwrite(memory->Fd(), "x", 1, 0), -1) << c.what;
        EXPECT_NE(ftruncate(memory->Fd(), 1 << 20), 0) << c.what;
    }
    const std::string bytes = "a copy of the bytes";
    const auto copy = EntryMemory::Copy(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Contents(*copy), bytes);
    EXPECT_EQ(EntryMemory::Copy(nullptr, 3), nullptr);
}

// An order carrying an entry in memory decodes from it, and its answer brings
// back the same entry for the orders that follow; bytes and an entry at once
// are refused.
TEST(EntryMemory, DecodersTakeItAsItIs)
{
    const wxImage source = ToImage(NoisePicture(64, 48, 3));
    wxMemoryOutputStream out;
    ASSERT_TRUE(source.SaveFile(out, wxBITMAP_TYPE_PNG));
    std::vector<unsigned char> bytes(out.GetSize());
    out.CopyTo(bytes.data(), bytes.size());
    const auto entry = EntryMemory::Copy(bytes.data(), bytes.size());
    ASSERT_NE(entry, nullptr);
    CDecoderEngine engine;
    ASSERT_TRUE(engine.Start(1));
    SDecodeOrder order;
    order.tag = 7;
    order.entry = entry;
    order.wantImage = true;
    SDecodeAnswer answer;
    ASSERT_TRUE(engine.DecodeNow(order, answer));
    EXPECT_EQ(answer.size, wxSize(64, 48));
    EXPECT_EQ(answer.entry, entry);
    order.bytes = bytes.data();
    order.size = bytes.size();
    EXPECT_FALSE(engine.Submit(order));
}

} // namespace
