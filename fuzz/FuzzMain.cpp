// libFuzzer's entry points for one target, chosen when the binary is built
// (FUZZ_INIT and FUZZ_RUN name its functions in FuzzTargets.h).

#include "FuzzTargets.h"

#ifdef FUZZ_TOOLKIT_DECODERS
// A picture header may claim any size, and the toolkit and the codec then ask
// for that much memory. Requests beyond 256 MB fail as they would on a
// machine short of memory, which tests those roads and keeps this process
// small enough to fork quickly.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=256:quarantine_size_mb=64";
}

// The toolkit's decoders and the JPEG XR codec are not ours and not
// instrumented; they run in the decoding child, which is there because they
// fail on damaged pictures. What the sanitizer's checks of the memory
// functions catch inside them (the XPM reader copies overlapping strings,
// the GIF reader clears 4 GB of stack) is such a failure, contained as
// designed, and is not reported. Our own code stays fully checked.
extern "C" const char* __asan_default_suppressions()
{
    return "interceptor_via_lib:libwx_baseu-3.2.so\n"
           "interceptor_via_lib:libwx_gtk3u_core-3.2.so\n"
           "interceptor_via_lib:libpng16.so\n"
           "interceptor_via_lib:libjpeg.so\n"
           "interceptor_via_lib:libtiff.so\n"
           "interceptor_via_lib:libjpegxr.so\n"
           "interceptor_via_lib:libjxrglue.so\n";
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
