/*
 * Loads the book header of a ZK8 stream: one chunk is read whole, then its attributes are copied
 * into the info record, the two GUIDs and the `encr` object. One table ties each text attribute to
 * the member that holds it, and construction, clearing and loading all loop over it. An unreadable
 * or wrongly named chunk ends the load, while a missing GUID only prints a diagnostic line.
 */
#include "BondDef_ZK8.h"

#include <cstdlib>
#include <cwchar>

#include "BondAssert.h"

// A text member without an entry here would be neither nulled, freed nor loaded.
const SBondZK8TextAttr g_zk8TextAttrs[11] = {
    {BondFourCC("TITL"), &SBondFileInfo::title, 1},
    {BondFourCC("ISBN"), &SBondFileInfo::isbn, 1},
    {BondFourCC("WRTR"), &SBondFileInfo::writer, 1},
    {BondFourCC("PUBL"), &SBondFileInfo::publisher, 1},
    {BondFourCC("DATE"), &SBondFileInfo::date, 1},
    {BondFourCC("GENR"), &SBondFileInfo::genre, 1},
    {BondFourCC("COPY"), &SBondFileInfo::copyInfo, 1},
    {BondFourCC("LINK"), &SBondFileInfo::link, 1},
    {BondFourCC("MAKR"), &SBondFileInfo::maker, 1},
    {BondFourCC("COMT"), &SBondFileInfo::comment, 1},
    {ZK8_ATTR_OWNR, &SBondFileInfo::owner, 0},
};

SBondFileInfo::SBondFileInfo()
{
    // Init() frees these pointers, so they must be null before its first call.
    for (const SBondZK8TextAttr& t : g_zk8TextAttrs)
        this->*t.field = nullptr;
    Init();
}

SBondFileInfo::~SBondFileInfo()
{
    Init();
}

void SBondFileInfo::Init()
{
    dire = 0;
    hasBookInfo = 0;
    ucrc = 0;
    for (const SBondZK8TextAttr& t : g_zk8TextAttrs) {
        free(this->*t.field);
        this->*t.field = nullptr;
    }
}

int SBondFileInfo::SetText(wchar_t*& field, const wchar_t* text)
{
    // Copying before freeing lets `text` be the field's own string and keeps the old value when
    // memory runs out.
    wchar_t* copy = nullptr;
    if (text && *text) {
        size_t n = wcslen(text) + 1;
        copy = (wchar_t*)malloc(n * sizeof(wchar_t));
        if (!copy) {
            DIAG_ASSERT();
            return 0;
        }
        wmemcpy(copy, text, n);
    }
    free(field);
    field = copy;
    return 1;
}

int LoadBondFileInfoFromZK8Head(IBondIO* io, CBondChunk& chunk, SBondFileInfo& info,
                                GUID& guid, GUID& uuid, CBondEncr& encr)
{
    info.Init();
    if (!chunk.ReadChunk(io)) {
        DIAG_ASSERT();
        return 0;
    }
    if (chunk.GetChunkName() != ZK8_CHUNK_HEAD) {
        DIAG_ASSERT();
        return 0;
    }
    if (!chunk.GetAttribute(ZK8_ATTR_GUID, (unsigned char*)&guid, 16))
        DIAG_ASSERT();
    if (!chunk.GetAttribute(ZK8_ATTR_UUID, (unsigned char*)&uuid, 16))
        DIAG_ASSERT();
    unsigned char ftim[8];
    if (!chunk.GetAttribute(ZK8_ATTR_FTIM, ftim, 8))
        DIAG_ASSERT();
    chunk.GetAttributeDWORD(ZK8_ATTR_DIRE, &info.dire);

    unsigned method = 0;
    if (chunk.GetAttributeDWORD(ZK8_ATTR_ENCR, &method)) {
        // If the UUID attribute was absent, this passes on the value the caller supplied.
        encr.SetUUID(uuid);
        encr.SetEncrMethod((BOND_ENCR_METHOD)method);
    }

    wchar_t* text = (wchar_t*)malloc(ZK8_TEXT_CAPACITY * sizeof(wchar_t));
    if (!text) {
        DIAG_ASSERT();
        return 0;
    }
    for (const SBondZK8TextAttr& t : g_zk8TextAttrs) {
        // At most 4095 characters fit beside the terminator; a longer text is skipped like an
        // absent one.
        if (!chunk.GetAttributeStr(t.id, text, ZK8_TEXT_CAPACITY))
            continue;
        // An empty text leaves the field null, yet its presence still counts for hasBookInfo.
        SBondFileInfo::SetText(info.*t.field, text);
        if (t.counts)
            info.hasBookInfo = 1;
    }
    free(text);

    chunk.GetAttributeDWORD(ZK8_ATTR_UCRC, &info.ucrc);
    return 1;
}
