// zk8-reader: an archive reader process of the viewer and zk8tool, started
// by them as "zk8-reader --parts N [--memory BYTES] [--quiet 0|1]" with the socket as
// descriptor 3, the transfer memory as 4 and the book's N parts from 5 on.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "BondAssert.h"
#include "ReaderProcess.h"

// Only read when the program is built with AddressSanitizer (tests, fuzzing):
// an archive may claim any size; requests beyond 1 GB fail as they would
// under the address-space limit, which the sanitizer cannot run with. A
// crash is what the process is there to contain, and the caller reports it.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=1024:handle_segv=0:handle_sigbus=0:"
           "handle_abort=0:handle_sigfpe=0:handle_sigill=0:exitcode=77:symbolize=0";
}

int main(int argc, char** argv)
{
    const int kFirstPart = 5;
    const unsigned long long kMaxParts = 1000;
    SReaderOptions options;
    options.fd = 3;
    options.memoryFd = 4;
    unsigned long long parts = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        char* end = nullptr;
        const unsigned long long value = strtoull(argv[i + 1], &end, 10);
        if (end == argv[i + 1] || *end != '\0') {
            fprintf(stderr, "zk8-reader: bad value for %s\n", argv[i]);
            return 2;
        }
        if (strcmp(argv[i], "--parts") == 0 && value >= 1 && value <= kMaxParts)
            parts = value;
        else if (strcmp(argv[i], "--memory") == 0)
            options.memoryLimit = size_t(value);
        else if (strcmp(argv[i], "--quiet") == 0 && value <= 1)
            g_diagQuiet = value == 1;
        else {
            fprintf(stderr, "zk8-reader: started by the viewer and zk8tool, not by hand\n");
            return 2;
        }
    }
    if (parts == 0) {
        fprintf(stderr, "zk8-reader: started by the viewer and zk8tool, not by hand\n");
        return 2;
    }
    for (unsigned long long i = 0; i < parts; ++i)
        options.parts.push_back(kFirstPart + int(i));
    // Straight out: clean-up at exit (a sanitizer's leak check) would make
    // calls the sandbox does not allow.
    _exit(RunReaderProcess(options));
}
