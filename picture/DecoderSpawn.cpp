/*
 * Starts decoder processes and carries a running one across an exec. SpawnDecoder turns the limits
 * into arguments and leaves the start to SpawnHelper. For a hand-over, HandOverDecoder runs before
 * the exec and TakeHandedOverDecoder after it; this works because exec keeps the process's id, its
 * children and the descriptors not marked close-on-exec.
 */
#include "DecoderSpawn.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef ZK8_DECODER_BUILD_PATH
#define ZK8_DECODER_BUILD_PATH ""
#endif
#ifndef ZK8_BUILD_DIR
#define ZK8_BUILD_DIR ""
#endif

namespace {

const char* const kDecoderName = "zk8-decoder";

// Moves text past the number only on success. errno is cleared first because strtol leaves an old
// value standing.
bool ParseNumber(const char*& text, long& value)
{
    char* end = nullptr;
    errno = 0;
    value = strtol(text, &end, 10);
    if (end == text || errno != 0)
        return false;
    text = end;
    return true;
}

} // namespace

std::string FindDecoderProgram()
{
    return FindHelperProgram("ZK8_DECODER", kDecoderName, ZK8_DECODER_BUILD_PATH, ZK8_BUILD_DIR);
}

bool SpawnDecoder(const std::string& program, size_t memoryLimit, size_t warmBytes, SSpawnedDecoder& out)
{
    std::vector<std::string> args = {"--fd", "3", "--memory", std::to_string(memoryLimit)};
    if (warmBytes > 0) {
        args.push_back("--warm");
        args.push_back(std::to_string(warmBytes));
    }
    SSpawnedHelper spawned;
    if (!SpawnHelper(program, args, {}, spawned))
        return false;
    out.pid = spawned.pid;
    out.fd = spawned.fd;
    return true;
}

bool HandOverDecoder(const SSpawnedDecoder& decoder)
{
    char value[64];
    snprintf(value, sizeof(value), "%d:%d", decoder.pid, decoder.fd);
    // Without clearing FD_CLOEXEC the exec would close the socket and the variable would name a
    // dead descriptor.
    const int flags = fcntl(decoder.fd, F_GETFD);
    return flags >= 0 && fcntl(decoder.fd, F_SETFD, flags & ~FD_CLOEXEC) == 0 &&
           setenv(kDecoderHandOverVariable, value, 1) == 0;
}

bool TakeHandedOverDecoder(SSpawnedDecoder& out)
{
    const char* value = getenv(kDecoderHandOverVariable);
    if (value == nullptr)
        return false;
    // Copied because the pointer from getenv may not outlive unsetenv.
    const std::string text = value;
    // Nothing of it goes further: not to the decoders, not to programs
    // the viewer may start.
    unsetenv(kDecoderHandOverVariable);
    const char* p = text.c_str();
    long pid = 0;
    long fd = 0;
    // Takes "1234:5" and nothing after it; descriptors below 3 are the standard streams.
    if (!ParseNumber(p, pid) || *p++ != ':' || !ParseNumber(p, fd) || *p != '\0' || pid <= 0 || pid > INT_MAX ||
        fd < 3 || fd > INT_MAX)
        return false;
    int type = 0;
    socklen_t length = sizeof(type);
    sockaddr_storage address = {};
    socklen_t addressLength = sizeof(address);
    if (getsockopt(int(fd), SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_SEQPACKET ||
        getsockname(int(fd), reinterpret_cast<sockaddr*>(&address), &addressLength) != 0 ||
        address.ss_family != AF_UNIX)
        return false;
    // A child still running: waitpid would reap one that has ended, which
    // is then no decoder to take.
    int status = 0;
    // Only 0 means a running child; a process that is not our child gives -1.
    if (waitpid(pid_t(pid), &status, WNOHANG) != 0)
        return false;
    // Puts back the flag HandOverDecoder cleared, so programs started later do not inherit the
    // socket.
    if (fcntl(int(fd), F_SETFD, FD_CLOEXEC) != 0)
        return false;
    out.pid = int(pid);
    out.fd = int(fd);
    return true;
}
