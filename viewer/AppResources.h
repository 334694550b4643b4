#pragma once
// What the program carries from data/: the window icon in every size made
// from data/zk8v.svg, and the licence text for the About box.

#include <cstddef>

#include <wx/iconbndl.h>
#include <wx/string.h>

struct SAppResource
{
    const unsigned char* bytes;
    size_t size;
};
// Made at build time (EmbedResources.cmake).
extern const SAppResource g_appIconPngs[];
extern const size_t g_appIconPngCount;
extern const SAppResource g_appLicence;

// The PNG handler must be registered (wxInitAllImageHandlers).
wxIconBundle AppResources_Icons();
wxString AppResources_Licence();
