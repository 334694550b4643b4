// libFuzzer's entry points for one target, chosen when the binary is built
// (FUZZ_INIT and FUZZ_RUN name its functions in FuzzTargets.h).

#include "FuzzTargets.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return FUZZ_INIT();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FUZZ_RUN(data, size);
}
