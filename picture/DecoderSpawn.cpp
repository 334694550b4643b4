#include "DecoderSpawn.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef ZK8_DECODER_BUILD_PATH
#define ZK8_DECODER_BUILD_PATH ""
#endif
#ifndef ZK8_BUILD_DIR
#define ZK8_BUILD_DIR ""
#endif

extern char** environ;

namespace {

const char* const kDecoderName = "zk8-decoder";

bool IsProgram(const std::string& path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool HasPrefix(const std::string& text, const char* prefix)
{
    return text.compare(0, strlen(prefix), prefix) == 0;
}

// The decoders' environment: nothing of ours (no loader or library
// settings, no paths) but the C library's tunables and the sanitizers'
// options of test builds, with the C library's heap asking for huge pages.
// A decoder writes whole pictures into fresh heap memory; faulting it in
// 4 KiB at a time costs more than the decode on some machines, most of all
// for the first picture after start.
std::vector<std::string> DecoderEnvironment()
{
    const std::string tunable = "glibc.malloc.hugetlb=1";
    std::vector<std::string> env;
    bool merged = false;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string entry = *e;
        if (HasPrefix(entry, "GLIBC_TUNABLES=")) {
            entry += (entry.size() > 15 ? ":" : "") + tunable;
            merged = true;
        } else if (!HasPrefix(entry, "ASAN_OPTIONS=") && !HasPrefix(entry, "UBSAN_OPTIONS=") &&
                   !HasPrefix(entry, "LSAN_OPTIONS=")) {
            continue;
        }
        env.push_back(entry);
    }
    if (!merged)
        env.push_back("GLIBC_TUNABLES=" + tunable);
    return env;
}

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

std::string RunningProgramFolder()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return std::string();
    const std::string exe(path, size_t(n));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

} // namespace

std::string FindInstalledProgram(const std::string& name)
{
    const std::string dir = RunningProgramFolder();
    if (dir.empty())
        return std::string();
    for (const std::string& candidate : {dir + "/" + name, dir + "/../libexec/zk8v/" + name}) {
        if (IsProgram(candidate))
            return candidate;
    }
    return std::string();
}

std::string FindDecoderProgram()
{
    if (const char* given = getenv("ZK8_DECODER"); given != nullptr && *given != '\0')
        return given;
    if (const std::string found = FindInstalledProgram(kDecoderName); !found.empty())
        return found;
    // Programs in the build tree use the decoder built beside them.
    const std::string dir = RunningProgramFolder();
    const std::string buildDir = ZK8_BUILD_DIR;
    if (!dir.empty() && !buildDir.empty() && dir.compare(0, buildDir.size(), buildDir) == 0 &&
        IsProgram(ZK8_DECODER_BUILD_PATH))
        return ZK8_DECODER_BUILD_PATH;
    return kDecoderName;
}

bool SpawnDecoder(const std::string& program, size_t memoryLimit, size_t warmBytes, SSpawnedDecoder& out)
{
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0)
        return false;
    // The decoder gets its end of the socket as descriptor 3 and nothing
    // else of ours but standard error; standard input and output are
    // /dev/null. Signal handlers and masks start from the defaults.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, sv[1], 3);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::vector<std::string> args = {program, "--fd", "3", "--memory", std::to_string(memoryLimit)};
    if (warmBytes > 0) {
        args.push_back("--warm");
        args.push_back(std::to_string(warmBytes));
    }
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = DecoderEnvironment();
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(sv[1]);
    if (rc != 0) {
        close(sv[0]);
        return false;
    }
    out.pid = pid;
    out.fd = sv[0];
    return true;
}

bool HandOverDecoder(const SSpawnedDecoder& decoder)
{
    char value[64];
    snprintf(value, sizeof(value), "%d:%d", decoder.pid, decoder.fd);
    const int flags = fcntl(decoder.fd, F_GETFD);
    return flags >= 0 && fcntl(decoder.fd, F_SETFD, flags & ~FD_CLOEXEC) == 0 &&
           setenv(kDecoderHandOverVariable, value, 1) == 0;
}

bool TakeHandedOverDecoder(SSpawnedDecoder& out)
{
    const char* value = getenv(kDecoderHandOverVariable);
    if (value == nullptr)
        return false;
    const std::string text = value;
    // Nothing of it goes further: not to the decoders, not to programs
    // the viewer may start.
    unsetenv(kDecoderHandOverVariable);
    const char* p = text.c_str();
    long pid = 0;
    long fd = 0;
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
    if (waitpid(pid_t(pid), &status, WNOHANG) != 0)
        return false;
    if (fcntl(int(fd), F_SETFD, FD_CLOEXEC) != 0)
        return false;
    out.pid = int(pid);
    out.fd = int(fd);
    return true;
}
