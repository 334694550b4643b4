/*
 * Builds the window icons and the licence text from the embedded byte arrays; an icon image that
 * fails to decode is left out of the bundle.
 */
#include "AppResources.h"

#include <wx/bitmap.h>
#include <wx/icon.h>

wxIconBundle AppResources_Icons()
{
    wxIconBundle icons;
    for (size_t i = 0; i < g_appIconPngCount; ++i) {
        const wxBitmap bitmap = wxBitmap::NewFromPNGData(g_appIconPngs[i].bytes, g_appIconPngs[i].size);
        if (!bitmap.IsOk())
            continue;
        wxIcon icon;
        icon.CopyFromBitmap(bitmap);
        icons.AddIcon(icon);
    }
    return icons;
}

wxString AppResources_Licence()
{
    // The size is passed explicitly, so the bytes need no terminator.
    return wxString::FromUTF8(reinterpret_cast<const char*>(g_appLicence.bytes), g_appLicence.size);
}
