#include "DecoderEngine.h"
#include "DecoderSpawn.h"
#include "PictureTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/mstream.h>

namespace {

bool CloseOnExec(int fd)
{
    const int flags = fcntl(fd, F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC) != 0;
}

void EndDecoder(const SSpawnedDecoder& d)
{
    close(d.fd);
    kill(d.pid, SIGKILL);
    waitpid(d.pid, nullptr, 0);
}

} // namespace

// What the environment hands over is taken only when it names a running
// child of ours on a socket of the decoders' kind; the variable is gone
// after every attempt.
TEST(DecoderSpawn, OnlyARunningChildOnADecoderSocketIsTakenOver)
{
    SSpawnedDecoder child;
    ASSERT_TRUE(SpawnDecoder(FindDecoderProgram(), kDecoderDefaultMemoryLimit, 0, child));
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    int streamFds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, streamFds), 0);
    const std::string pid = std::to_string(child.pid);
    const std::string fd = std::to_string(child.fd);
    struct SCase
    {
        std::string value;
        bool taken;
    };
    const SCase cases[] = {
        {"", false},
        {"garbage", false},
        {pid + ":", false},
        {pid + ":" + fd + "x", false},
        {":" + fd, false},
        {"-1:" + fd, false},
        {pid + ":2", false},                                   // not above the standard descriptors
        {pid + ":" + std::to_string(pipeFds[0]), false},       // not a socket
        {pid + ":" + std::to_string(streamFds[0]), false},     // a socket of another kind
        {std::to_string(getppid()) + ":" + fd, false},         // not our child
        {std::to_string(getpid()) + ":" + fd, false},
        {pid + ":" + fd, true},
    };
    for (const SCase& c : cases) {
        ASSERT_EQ(setenv(kDecoderHandOverVariable, c.value.c_str(), 1), 0);
        SSpawnedDecoder taken;
        EXPECT_EQ(TakeHandedOverDecoder(taken), c.taken) << c.value;
        EXPECT_EQ(getenv(kDecoderHandOverVariable), nullptr) << c.value;
        if (c.taken) {
            EXPECT_EQ(taken.pid, child.pid);
            EXPECT_EQ(taken.fd, child.fd);
        }
    }
    SSpawnedDecoder none;
    EXPECT_FALSE(TakeHandedOverDecoder(none));
    close(pipeFds[0]);
    close(pipeFds[1]);
    close(streamFds[0]);
    close(streamFds[1]);
    EndDecoder(child);

    // One that has ended is no decoder either.
    SSpawnedDecoder ended;
    ASSERT_TRUE(SpawnDecoder(FindDecoderProgram(), kDecoderDefaultMemoryLimit, 0, ended));
    kill(ended.pid, SIGKILL);
    siginfo_t info = {};
    ASSERT_EQ(waitid(P_PID, id_t(ended.pid), &info, WEXITED | WNOWAIT), 0);
    ASSERT_TRUE(HandOverDecoder(ended));
    SSpawnedDecoder taken;
    EXPECT_FALSE(TakeHandedOverDecoder(taken));
    close(ended.fd);
    waitpid(ended.pid, nullptr, WNOHANG);
}

// A decoder started ahead, with memory made ready, handed over and taken
// over by an engine: it decodes as one the engine started, and the engine
// starts the others when asked.
TEST(DecoderSpawn, HandedOverDecoderWorksForTheEngine)
{
    SSpawnedDecoder started;
    ASSERT_TRUE(SpawnDecoder(FindDecoderProgram(), kDecoderDefaultMemoryLimit, size_t(8) << 20, started));
    ASSERT_TRUE(CloseOnExec(started.fd));
    ASSERT_TRUE(HandOverDecoder(started));
    EXPECT_FALSE(CloseOnExec(started.fd)); // it must reach the program executed next
    SSpawnedDecoder taken;
    ASSERT_TRUE(TakeHandedOverDecoder(taken));
    EXPECT_TRUE(CloseOnExec(taken.fd));

    CDecoderEngine engine;
    ASSERT_TRUE(engine.TakeOver(taken, 2));
    EXPECT_EQ(engine.GetDecoderPids(), std::vector<int>{taken.pid});
    const wxImage source = ToImage(NoisePicture(64, 48, 5));
    wxMemoryOutputStream out;
    ASSERT_TRUE(source.SaveFile(out, wxBITMAP_TYPE_PNG));
    std::vector<unsigned char> bytes(out.GetLength());
    out.CopyTo(bytes.data(), bytes.size());
    SDecodeOrder order;
    order.tag = 1;
    order.bytes = bytes.data();
    order.size = bytes.size();
    SDecodeAnswer answer;
    ASSERT_TRUE(engine.DecodeNow(order, answer));
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.decoderPid, taken.pid);
    ASSERT_TRUE(answer.image.IsOk());
    EXPECT_EQ(memcmp(answer.image.GetData(), source.GetData(), 64 * 48 * 3), 0);
    engine.StartAll();
    EXPECT_EQ(engine.GetDecoderCount(), 2);
}
