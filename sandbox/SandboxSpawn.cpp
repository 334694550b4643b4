#include "SandboxSpawn.h"

#include <climits>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace {

bool IsProgram(const std::string& path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool HasPrefix(const std::string& text, const char* prefix)
{
    return text.compare(0, strlen(prefix), prefix) == 0;
}

// Nothing of ours (no loader or library settings, no paths) but the C
// library's tunables, the time zone (entry times are local times) and the
// sanitizers' options of test builds, with the C library's heap asking for
// huge pages. A helper writes whole pictures and
// entries into fresh heap memory; faulting it in 4 KiB at a time costs more
// than the work itself on some machines, most of all right after start.
std::vector<std::string> HelperEnvironment()
{
    const std::string tunable = "glibc.malloc.hugetlb=1";
    std::vector<std::string> env;
    bool merged = false;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string entry = *e;
        if (HasPrefix(entry, "GLIBC_TUNABLES=")) {
            entry += (entry.size() > 15 ? ":" : "") + tunable;
            merged = true;
        } else if (!HasPrefix(entry, "TZ=") && !HasPrefix(entry, "ASAN_OPTIONS=") && !HasPrefix(entry, "UBSAN_OPTIONS=") &&
                   !HasPrefix(entry, "LSAN_OPTIONS=")) {
            continue;
        }
        env.push_back(entry);
    }
    if (!merged)
        env.push_back("GLIBC_TUNABLES=" + tunable);
    return env;
}

std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

void CloseAll(const std::vector<int>& fds)
{
    for (const int fd : fds)
        if (fd >= 0)
            close(fd);
}

} // namespace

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

std::string FindHelperProgram(const char* variable, const std::string& name, const std::string& buildPath,
                              const std::string& buildDir)
{
    if (const char* given = getenv(variable); given != nullptr && *given != '\0')
        return given;
    if (const std::string found = FindInstalledProgram(name); !found.empty())
        return found;
    // Programs in the build tree use the helper built beside them.
    const std::string dir = RunningProgramFolder();
    if (!dir.empty() && !buildDir.empty() && dir.compare(0, buildDir.size(), buildDir) == 0 && IsProgram(buildPath))
        return buildPath;
    return name;
}

bool SpawnHelper(const std::string& program, const std::vector<std::string>& args, const std::vector<int>& handed,
                 SSpawnedHelper& out)
{
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0)
        return false;
    // Copies above every number the helper's descriptors take, so that no
    // move below overwrites a descriptor still to be moved.
    const int first = 4;
    const int end = first + int(handed.size());
    std::vector<int> copies;
    for (const int fd : handed) {
        const int copy = fcntl(fd, F_DUPFD_CLOEXEC, end);
        if (copy < 0) {
            CloseAll(copies);
            close(sv[0]);
            close(sv[1]);
            return false;
        }
        copies.push_back(copy);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, sv[1], 3);
    for (size_t i = 0; i < copies.size(); ++i)
        posix_spawn_file_actions_adddup2(&actions, copies[i], first + int(i));
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, end);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::vector<std::string> argTexts = {program};
    argTexts.insert(argTexts.end(), args.begin(), args.end());
    std::vector<char*> argv = Pointers(argTexts);
    std::vector<std::string> env = HelperEnvironment();
    std::vector<char*> envp = Pointers(env);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(sv[1]);
    CloseAll(copies);
    if (rc != 0) {
        close(sv[0]);
        return false;
    }
    out.pid = pid;
    out.fd = sv[0];
    return true;
}
