#include "DecoderSandbox.h"

#include <BondAssert.h>

#include <cerrno>

#include <sched.h>
#include <sys/prctl.h>
#include <seccomp.h>
#include <sys/resource.h>
#include <unistd.h>

#include "DecoderProtocol.h"

namespace {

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
    scmp_filter_ctx ctx = NewSandboxFilter();
    if (ctx == nullptr)
        return false;
    const bool ok = AllowThreads(ctx) && seccomp_load(ctx) == 0;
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
