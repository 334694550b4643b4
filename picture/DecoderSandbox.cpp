#include "DecoderSandbox.h"

#include <BondAssert.h>

#include <cerrno>
#include <initializer_list>

#include <sched.h>
#include <sys/prctl.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include "DecoderProtocol.h"

namespace {

constexpr bool kAddressSpaceLimitWorks = !kDecoderSanitized;

bool LimitAddressSpace(size_t bytes)
{
    if (bytes == 0 || !kAddressSpaceLimitWorks)
        return true;
    const rlimit limit = {rlim_t(bytes), rlim_t(bytes)};
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

// The answer memory is a file: growing it (ftruncate) or writing past its
// end (pwrite) beyond this limit fails and raises SIGXFSZ, which ends the
// process.
bool LimitFileSize()
{
    const rlimit limit = {rlim_t(kDecoderMaxAnswerBytes), rlim_t(kDecoderMaxAnswerBytes)};
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

// The codecs' decoders run worker threads (libwebp's filter thread, the
// AV1 and JPEG XL decoders' pools): a new thread of this process, never a
// new process. clone3 hides its flags from the filter, so the C library is
// told it is missing and falls back to clone, whose flags are checked.
bool AllowThreads(scmp_filter_ctx ctx)
{
    bool ok = seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1,
                               SCMP_A0(SCMP_CMP_MASKED_EQ, scmp_datum_t(CLONE_THREAD), scmp_datum_t(CLONE_THREAD))) == 0;
    ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0;
    for (const int call : {SCMP_SYS(set_robust_list), SCMP_SYS(rseq), SCMP_SYS(sched_getaffinity)})
        ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ALLOW, call, 0) == 0;
    // A worker names itself, and does nothing else through prctl.
    ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(prctl), 1,
                                SCMP_A0(SCMP_CMP_EQ, scmp_datum_t(PR_SET_NAME))) == 0;
    return ok;
}

bool LoadFilter()
{
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_KILL_PROCESS);
    if (ctx == nullptr)
        return false;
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
    if (kDecoderSanitized)
        for (const int call : kAllowedSanitized)
            ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ALLOW, call, 0) == 0;
    // Memory is never made executable: every library was loaded before the
    // filter, and no codec needs code of its own making.
    for (const int call : {SCMP_SYS(mmap), SCMP_SYS(mprotect)})
        ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ALLOW, call, 1, SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)) == 0;
    ok = ok && AllowThreads(ctx);
    // abort and raise signal the process itself, and no other.
    ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1, SCMP_A0(SCMP_CMP_EQ, scmp_datum_t(getpid()))) == 0;
    // The C library asks for file details when it first buffers a stream;
    // refused, it falls back to its defaults.
    ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(fstat), 0) == 0;
    ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(newfstatat), 0) == 0;
    ok = ok && seccomp_load(ctx) == 0;
    seccomp_release(ctx);
    return ok;
}

} // namespace

bool EnterDecoderSandbox(size_t memoryLimit)
{
    if (!LimitAddressSpace(memoryLimit) || !LimitFileSize()) {
        DIAG_ASSERT();
        return false;
    }
    if (!LoadFilter()) {
        DIAG_ASSERT();
        return false;
    }
    return true;
}
