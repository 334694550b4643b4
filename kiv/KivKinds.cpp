#include "KivKinds.h"

const char* Kiv_KindName(int kind)
{
    static const char* const names[] = {"unknown", "ZIP", "ALZ",  "LZH",  "RAR",  "7z", "TAR", "CAB",  "ISO",
                                        "split",   "ZK8", "gzip", "bzip2", "NSIS", "xz", "zstd", "folder"};
    if (kind < 0 || kind >= static_cast<int>(sizeof names / sizeof names[0]))
        return names[0];
    return names[kind];
}
