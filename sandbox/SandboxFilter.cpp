#include "SandboxFilter.h"

#include <cerrno>
#include <initializer_list>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

bool LimitAddressSpace(size_t bytes)
{
    if (bytes == 0 || kSandboxSanitized)
        return true;
    // Never above what the caller's own limit allows (a thumbnailer run
    // under a memory limit): that cannot be raised.
    rlimit current;
    if (getrlimit(RLIMIT_AS, &current) != 0)
        return false;
    const rlim_t wanted = current.rlim_max != RLIM_INFINITY && current.rlim_max < rlim_t(bytes) ? current.rlim_max
                                                                                             : rlim_t(bytes);
    const rlimit limit = {wanted, wanted};
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

scmp_filter_ctx NewSandboxFilter()
{
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_KILL_PROCESS);
    if (ctx == nullptr)
        return nullptr;
    static const int kAllowed[] = {
        // its descriptors: the socket, the shared memory handed over, stderr
        SCMP_SYS(read), SCMP_SYS(pread64), SCMP_SYS(write), SCMP_SYS(pwrite64), SCMP_SYS(readv), SCMP_SYS(writev),
        SCMP_SYS(recvmsg), SCMP_SYS(sendmsg), SCMP_SYS(sendto), SCMP_SYS(recvfrom), SCMP_SYS(close), SCMP_SYS(ftruncate),
        SCMP_SYS(lseek),
        // memory (mapped and protected below)
        SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(madvise), SCMP_SYS(brk),
        // futexes, clocks, waiting
        SCMP_SYS(futex), SCMP_SYS(poll), SCMP_SYS(ppoll), SCMP_SYS(clock_gettime), SCMP_SYS(gettimeofday), SCMP_SYS(time), SCMP_SYS(pause),
        SCMP_SYS(nanosleep), SCMP_SYS(clock_nanosleep), SCMP_SYS(sched_yield), SCMP_SYS(restart_syscall),
        // signals to itself (abort, raise) and the way out
        SCMP_SYS(rt_sigreturn), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigaction), SCMP_SYS(getpid),
        SCMP_SYS(gettid), SCMP_SYS(exit), SCMP_SYS(exit_group),
    };
    // A sanitizer's report reads the process's memory map and checks memory
    // through a pipe; test builds let it, so that its reports come through.
    static const int kAllowedSanitized[] = {
        SCMP_SYS(open), SCMP_SYS(openat), SCMP_SYS(readlink), SCMP_SYS(pipe), SCMP_SYS(pipe2),
        SCMP_SYS(getrlimit), SCMP_SYS(prlimit64), SCMP_SYS(sigaltstack), SCMP_SYS(sched_getaffinity),
        SCMP_SYS(getppid),
    };
    bool ok = true;
    for (const int call : kAllowed)
        ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ALLOW, call, 0) == 0;
    if (kSandboxSanitized)
        for (const int call : kAllowedSanitized)
            ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ALLOW, call, 0) == 0;
    // Memory is never made executable: every library was loaded before the
    // filter, and no helper needs code of its own making.
    for (const int call : {SCMP_SYS(mmap), SCMP_SYS(mprotect)})
        ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ALLOW, call, 1, SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)) == 0;
    // abort and raise signal the process itself, and no other.
    ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1, SCMP_A0(SCMP_CMP_EQ, scmp_datum_t(getpid()))) == 0;
    // The C library asks for file details when it first buffers a stream;
    // refused, it falls back to its defaults.
    ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(fstat), 0) == 0;
    ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(newfstatat), 0) == 0;
    if (!ok) {
        seccomp_release(ctx);
        return nullptr;
    }
    return ctx;
}
