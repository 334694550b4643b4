// libFuzzer's entry points for one target, chosen when the binary is built
// (FUZZ_INIT and FUZZ_RUN name its functions in FuzzTargets.h).

#include "FuzzTargets.h"

#ifdef FUZZ_TOOLKIT_DECODERS
// A picture header may claim any size, and the toolkit and the codec then ask
// for that much memory. Requests beyond 1 GiB fail as they would on a machine
// short of memory instead of counting as the fuzzer's out-of-memory finding.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=1024";
}

// Faults of the toolkit's own decoders that nothing of ours takes part in and
// only a newer toolkit can fix: its XPM reader copies overlapping strings,
// its GIF reader leaks a frame it gives up on.
extern "C" const char* __asan_default_suppressions()
{
    return "interceptor_via_fun:wxXPMDecoder::ReadFile\n";
}

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:wxGIFDecoder::LoadGIF\n";
}
#endif

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return FUZZ_INIT();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FUZZ_RUN(data, size);
}
