#pragma once
// The kinds of archive the library tells apart, by number and name.

enum
{
    KIV_KIND_UNKNOWN = 0,
    KIV_KIND_ZIP = 1,
    KIV_KIND_ALZ = 2,
    KIV_KIND_LZH = 3,
    KIV_KIND_RAR = 4,
    KIV_KIND_7Z = 5,
    KIV_KIND_TAR = 6,
    KIV_KIND_CAB = 7,
    KIV_KIND_ISO = 8,
    KIV_KIND_SPLIT = 9,
    KIV_KIND_ZK8 = 10,
    KIV_KIND_GZIP = 11,
    KIV_KIND_BZIP2 = 12,
    KIV_KIND_NSIS = 13,
    KIV_KIND_XZ = 14,
    KIV_KIND_ZSTD = 15,
    // Not a file: a folder of pictures opened as a book.
    KIV_KIND_FOLDER = 16,
};

// "ZIP" for 1, "unknown" for 0 and anything out of range.
const char* Kiv_KindName(int kind);
