/*
 * Forks a process for work that may crash or hang and joins it to the caller by a pipe. RunInChild
 * arms the alarm in the child and runs one callback on each side. SendPicture and ReceivePicture
 * are the two ends of one format, so a change to the order or width of a field must be made in
 * both. The time limit is shared state: a child uses the value it had at the fork, and later
 * changes do not reach it.
 */
#include "DecodeChild.h"

#include <BondAssert.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::atomic<unsigned> g_decodeSeconds{kDefaultDecodeSeconds};

// In the child: the alarm's default action ends the process at the time
// limit, whatever the decoder is doing. The handler and the mask come from
// the parent, which may have its own use for the signal.
void ArmTimeLimit()
{
    std::signal(SIGALRM, SIG_DFL);
    sigset_t alarmOnly;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    sigprocmask(SIG_UNBLOCK, &alarmOnly, nullptr);
    alarm(g_decodeSeconds.load());
}

} // namespace

void SetDecodeTimeLimit(unsigned seconds)
{
    // alarm(0) would cancel the alarm and leave the child without a limit, so 0 becomes 1.
    g_decodeSeconds = seconds > 0 ? seconds : 1;
}

unsigned DecodeTimeLimit()
{
    return g_decodeSeconds.load();
}

bool WriteAll(int fd, const void* bytes, size_t count)
{
    const char* p = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t n = write(fd, p, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        count -= size_t(n);
    }
    return true;
}

bool ReadAll(int fd, void* bytes, size_t count)
{
    char* p = static_cast<char*>(bytes);
    while (count > 0) {
        const ssize_t n = read(fd, p, count);
        if (n < 0 && errno == EINTR)
            continue;
        // 0 means the write end was closed before count bytes came.
        if (n <= 0)
            return false;
        p += n;
        count -= size_t(n);
    }
    return true;
}

bool SendPicture(int fd, const wxImage& image)
{
    const int32_t header[3] = {image.GetWidth(), image.GetHeight(), image.HasAlpha() ? 1 : 0};
    // A 100 x 50 picture with alpha goes out as 12 header bytes, 15000 of RGB and 5000 of alpha.
    const size_t pixels = size_t(header[0]) * size_t(header[1]);
    return WriteAll(fd, header, sizeof(header)) && WriteAll(fd, image.GetData(), pixels * 3) &&
           (!header[2] || WriteAll(fd, image.GetAlpha(), pixels));
}

bool ReceivePicture(int fd, wxImage& image)
{
    int32_t header[3];
    if (!ReadAll(fd, header, sizeof(header)))
        return false;
    // The picture must fit a wxImage, whose byte count is an int.
    if (header[0] <= 0 || header[1] <= 0 || int64_t(header[0]) * header[1] * 3 > INT_MAX ||
        (header[2] != 0 && header[2] != 1)) {
        DIAG_ASSERT();
        return false;
    }
    const size_t pixels = size_t(header[0]) * size_t(header[1]);
    wxImage received(header[0], header[1], false);
    if (!received.IsOk() || !ReadAll(fd, received.GetData(), pixels * 3)) {
        DIAG_ASSERT();
        return false;
    }
    if (header[2]) {
        received.SetAlpha();
        // SetAlpha() without data allocates the plane; HasAlpha() stays false if that failed.
        if (!received.HasAlpha() || !ReadAll(fd, received.GetAlpha(), pixels)) {
            DIAG_ASSERT();
            return false;
        }
    }
    image = received;
    return true;
}

bool RunInChild(const std::function<bool(int fd)>& child, const std::function<bool(int fd)>& parent)
{
    int fds[2];
    if (pipe(fds) != 0) {
        DIAG_ASSERT();
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        DIAG_ASSERT();
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        ArmTimeLimit();
        // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
        // otherwise run or be flushed a second time.
        _exit(child(fds[1]) ? 0 : 1);
    }
    // If the parent kept this end open, its reads would never see the end of the pipe after the
    // child died.
    close(fds[1]);
    const bool ok = parent(fds[0]);
    // Closed before the wait, so that a child still writing to a full pipe fails at once instead
    // of blocking until its alarm.
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
        DIAG_ASSERT();
    return ok;
}
