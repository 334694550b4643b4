// zk8-decoder: a decoder process of the viewer and zk8tool, started by their
// decoder engine as "zk8-decoder --fd N [--memory BYTES]".
#include "DecoderProcess.h"

#include <wx/image.h>
#include <wx/init.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

// Only read when the program is built with AddressSanitizer (tests, fuzzing).
// A picture header may claim any size: requests beyond 256 MB fail as they
// would under the address-space limit, which the sanitizer cannot run with.
// Signals are left alone: a crash of the uninstrumented toolkit or codec is
// what the decoder process is there to contain, and the engine reports it.
// A report of the sanitizer's own ends the process with status 77; it is not
// symbolised, as the sandbox lets no symboliser start.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=256:handle_segv=0:handle_sigbus=0:"
           "handle_abort=0:handle_sigfpe=0:handle_sigill=0:exitcode=77:symbolize=0";
}

// The toolkit's decoders and the codec libraries are not ours and not
// instrumented. What the sanitizer's checks of the memory functions catch
// inside them (the XPM reader copies overlapping strings, the GIF reader
// clears 4 GB of stack) is such a failure, contained as designed, and is not
// reported. Our own code stays fully checked.
extern "C" const char* __asan_default_suppressions()
{
    return "interceptor_via_lib:libwx_baseu-3.2.so\n"
           "interceptor_via_lib:libwx_gtk3u_core-3.2.so\n"
           "interceptor_via_lib:libpng16.so\n"
           "interceptor_via_lib:libjpeg.so\n"
           "interceptor_via_lib:libturbojpeg.so\n"
           "interceptor_via_lib:libtiff.so\n"
           "interceptor_via_lib:libjpegxr.so\n"
           "interceptor_via_lib:libjxrglue.so\n"
           "interceptor_via_lib:libwebp.so\n"
           "interceptor_via_lib:libwebpdemux.so\n"
           "interceptor_via_lib:libavif.so\n"
           "interceptor_via_lib:libdav1d.so\n"
           "interceptor_via_lib:libjxl.so\n"
           "interceptor_via_lib:libjxl_threads.so\n"
           "interceptor_via_lib:libheif.so\n"
           "interceptor_via_lib:libde265.so\n"
           "interceptor_via_lib:libopenjp2.so\n";
}

int main(int argc, char** argv)
{
    SDecoderOptions options;
    for (int i = 1; i + 1 < argc; i += 2) {
        char* end = nullptr;
        const unsigned long long value = strtoull(argv[i + 1], &end, 10);
        if (end == argv[i + 1] || *end != '\0') {
            fprintf(stderr, "zk8-decoder: bad value for %s\n", argv[i]);
            return 2;
        }
        if (strcmp(argv[i], "--fd") == 0 && value <= 1024)
            options.fd = int(value);
        else if (strcmp(argv[i], "--memory") == 0)
            options.memoryLimit = size_t(value);
        else if (strcmp(argv[i], "--warm") == 0)
            options.warmBytes = size_t(std::min<unsigned long long>(value, kDecoderMaxWarmBytes));
        else {
            fprintf(stderr, "zk8-decoder: started by the viewer, not by hand\n");
            return 2;
        }
    }
    if (options.fd < 0) {
        fprintf(stderr, "zk8-decoder: started by the viewer, not by hand\n");
        return 2;
    }
    wxInitializer initializer;
    if (!initializer.IsOk())
        return 1;
    wxInitAllImageHandlers();
    // Straight out: clean-up at exit (the toolkit's, a sanitizer's leak
    // check) would make calls the sandbox does not allow.
    _exit(RunDecoderProcess(options));
}
