#pragma once
// Colour-managed pages: a decoded picture whose file carries an ICC profile
// is converted from that profile to sRGB (perceptual intent) by Little CMS.
// Pictures without a profile are left as they are, and so is one whose
// profile is damaged, lies about its size or cannot be used: the outcome
// says why, for the status bar.

#include <wx/image.h>

#include <cstddef>
#include <string>
#include <vector>

enum class EColourOutcome
{
    NoProfile, // nothing to do
    Converted,
    Damaged,   // the profile or its container does not hold together
    TooLarge,  // the profile is larger than kMaxProfileBytes
    NotRgb,    // a profile of other colours (CMYK, Lab, ...) than a picture decoded as RGB or grey has
    Refused,   // the colour engine could not make a conversion of the profile
};

// Converts image (RGB, its alpha untouched) from the profile the file's
// bytes carry.
EColourOutcome ConvertToSrgb(wxImage& image, const unsigned char* bytes, size_t size);
// The same with the profile given.
EColourOutcome ConvertProfileToSrgb(wxImage& image, const std::vector<unsigned char>& profile);

// The sentence for the status bar when the picture is shown uncorrected;
// empty for NoProfile and Converted.
std::string ColourOutcomeMessage(EColourOutcome outcome);

// Makes the colour engine's one-time set-up (the sRGB profile, its tables)
// before the decoder's sandbox closes.
void WarmUpColour();
