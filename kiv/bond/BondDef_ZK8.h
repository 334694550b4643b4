#pragma once
// ZK8 layout: a root chunk "ZK80" at offset 0 (attributes "VERS", "FSIZ");
// its first sub-chunk is the header "HEAD" (book information, GUIDs,
// scrambling method) holding the entry table "LIST" of "FINF" records; each
// record's "POS4" is the file offset of the entry's data chunk, whose data
// block holds the scrambled content.

#include "BondChunk.h"
#include "BondEncr.h"
#include "BondGuid.h"

constexpr unsigned ZK8_CHUNK_ROOT = BondFourCC("ZK80");
constexpr unsigned ZK8_CHUNK_HEAD = BondFourCC("HEAD");
constexpr unsigned ZK8_CHUNK_LIST = BondFourCC("LIST");
constexpr unsigned ZK8_CHUNK_FINF = BondFourCC("FINF");
// Name the writer gives entry data chunks; readers do not look at it.
constexpr unsigned ZK8_CHUNK_DATA = BondFourCC("DATA");

constexpr unsigned ZK8_ATTR_VERS = BondFourCC("VERS");
constexpr unsigned ZK8_ATTR_FSIZ = BondFourCC("FSIZ");

constexpr unsigned ZK8_ATTR_GUID = BondFourCC("GUID");
constexpr unsigned ZK8_ATTR_UUID = BondFourCC("UUID");
constexpr unsigned ZK8_ATTR_FTIM = BondFourCC("FTIM");
constexpr unsigned ZK8_ATTR_DIRE = BondFourCC("DIRE");
constexpr unsigned ZK8_ATTR_ENCR = BondFourCC("ENCR");
constexpr unsigned ZK8_ATTR_OWNR = BondFourCC("OWNR");
constexpr unsigned ZK8_ATTR_UCRC = BondFourCC("UCRC");

constexpr unsigned ZK8_ATTR_POS4 = BondFourCC("POS4");
constexpr unsigned ZK8_ATTR_NAME = BondFourCC("NAME");
constexpr unsigned ZK8_ATTR_SIZE = BondFourCC("SIZE");
constexpr unsigned ZK8_ATTR_CRC3 = BondFourCC("CRC3");
constexpr unsigned ZK8_ATTR_COMP = BondFourCC("COMP");
constexpr unsigned ZK8_ATTR_PSWD = BondFourCC("PSWD");
constexpr unsigned ZK8_ATTR_MTIM = BondFourCC("MTIM");

// Newest format version readers accept, and the one the writer stores.
constexpr unsigned ZK8_VERSION = 0x20090113;
// Book texts longer than this (in characters) are not taken from a header.
constexpr unsigned ZK8_TEXT_CAPACITY = 4096;

struct SBondFileInfo
{
    unsigned dire;
    int hasBookInfo;  // any of the texts before `owner` was present
    // Owned (malloc); null when absent.
    wchar_t* title;
    wchar_t* isbn;
    wchar_t* writer;
    wchar_t* publisher;
    wchar_t* date;
    wchar_t* genre;
    wchar_t* copyInfo;
    wchar_t* link;
    wchar_t* maker;
    wchar_t* comment;
    wchar_t* owner;
    unsigned ucrc;

    SBondFileInfo();
    ~SBondFileInfo();
    SBondFileInfo(const SBondFileInfo&) = delete;
    SBondFileInfo& operator=(const SBondFileInfo&) = delete;

    void Init();
    // Stores a copy of `text` (null or empty clears the field); 0 when out
    // of memory.
    static int SetText(wchar_t*& field, const wchar_t* text);
};

// The text attributes of "HEAD" in header order; `counts` tells whether the
// text sets hasBookInfo.
struct SBondZK8TextAttr
{
    unsigned id;
    wchar_t* SBondFileInfo::*field;
    int counts;
};
extern const SBondZK8TextAttr g_zk8TextAttrs[11];

// Reads the chunk at the stream's position, which must be "HEAD", into
// `chunk`, and takes the book information, the GUIDs (left as they were when
// absent) and, when "ENCR" is present, the UUID and method for `encr`.
int LoadBondFileInfoFromZK8Head(IBondIO* io, CBondChunk& chunk, SBondFileInfo& info,
                                GUID& guid, GUID& uuid, CBondEncr& encr);
