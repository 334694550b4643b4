#pragma once
// A GUID as stored in ZK8 headers: copied as 16 raw bytes.

struct GUID
{
    unsigned Data1;
    unsigned short Data2;
    unsigned short Data3;
    unsigned char Data4[8];
};

static_assert(sizeof(GUID) == 16, "GUID is stored as 16 raw bytes");
