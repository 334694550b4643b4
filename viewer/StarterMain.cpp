// zk8v, the command users run: starts the window program, zk8v-window,
// installed beside the decoder. When a book is given, the decoder for its
// first page starts here first. The window program spends tens of
// milliseconds loading the toolkit's libraries before its first line runs;
// the decoder loads its own meanwhile, on the other core, makes its memory
// ready for a large page, and is handed over. The starter links no toolkit,
// so it costs about a millisecond.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "DecoderSpawn.h"

namespace {

const char* const kWindowProgram = "zk8v-window";
// About what a 12-megapixel page takes to decode and fit.
constexpr size_t kWarmBytes = size_t(48) << 20;

// Only a book on the command line has a first page to decode; help,
// version and mistakes need no decoder.
bool GivesBook(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-')
            return false;
    return argc > 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string window = FindInstalledProgram(kWindowProgram);
    if (window.empty()) {
        fprintf(stderr, "zk8v: the window program %s is missing\n", kWindowProgram);
        return 127;
    }
    SSpawnedDecoder decoder;
    if (GivesBook(argc, argv) && SpawnDecoder(FindDecoderProgram(), kDecoderDefaultMemoryLimit, kWarmBytes, decoder) &&
        !HandOverDecoder(decoder))
        close(decoder.fd); // it ends on its own
    // The same arguments, the user's name for the program included.
    execv(window.c_str(), argv);
    fprintf(stderr, "zk8v: cannot start %s: %s\n", window.c_str(), strerror(errno));
    return 127;
}
