// The benchmarks run without a display: wxBase is initialised and every image
// handler registered, as in the viewer.
#include <cstdlib>

#include <benchmark/benchmark.h>

#include <wx/image.h>
#include <wx/init.h>

#include "BenchSupport.h"

int main(int argc, char** argv)
{
    // Settings and a list of books read lately of the run's own: the toolkit
    // reads that list again whenever a book is opened, and the user's (or
    // one grown by every test run) would weigh on the GUI thread's measures.
    const std::string& scratch = bench::ScratchDir();
    if (!scratch.empty()) {
        setenv("XDG_CONFIG_HOME", (scratch + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (scratch + "/data").c_str(), 1);
    }
    wxInitializer initializer;
    if (!initializer.IsOk())
        return 1;
    wxInitAllImageHandlers();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
