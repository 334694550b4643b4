// zk8-decoder: a decoder process of the viewer and zk8tool, started by their
// decoder engine as "zk8-decoder --fd N [--memory BYTES]".
#include "DecoderProcess.h"

#include <wx/image.h>
#include <wx/init.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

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
