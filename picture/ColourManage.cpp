#include "ColourManage.h"

#include "ByteCursor.h"
#include "EmbeddedProfile.h"

#include <memory>
#include <type_traits>

#include <lcms2.h>

namespace {

// The engine keeps at most this many tags (its own limit); a profile with
// more is one it refuses to open.
constexpr uint64_t kMaxTags = 100;
constexpr size_t kIccHeader = 128;

using ProfilePtr = std::unique_ptr<std::remove_pointer_t<cmsHPROFILE>, cmsBool (*)(cmsHPROFILE)>;
using TransformPtr = std::unique_ptr<std::remove_pointer_t<cmsHTRANSFORM>, void (*)(cmsHTRANSFORM)>;

// The header and the tag table, read before the engine sees the profile: a
// size it claims beyond its bytes, a tag outside it or a table that does not
// fit makes it damaged.
EColourOutcome CheckProfile(const std::vector<unsigned char>& profile)
{
    CByteCursor c(profile.data(), profile.size());
    const uint64_t declared = c.U32();
    c.Skip(32);
    if (!c.Ok() || declared < kIccHeader + 4 || declared > profile.size() || !c.Match("acsp", 4))
        return EColourOutcome::Damaged;
    CByteCursor tags(profile.data() + kIccHeader, size_t(declared) - kIccHeader);
    const uint64_t count = tags.U32();
    if (count == 0 || count > kMaxTags)
        return EColourOutcome::Damaged;
    for (uint64_t i = 0; i < count; ++i) {
        tags.Skip(4);
        const uint64_t offset = tags.U32();
        const uint64_t size = tags.U32();
        if (!tags.Ok() || offset < kIccHeader || offset > declared || size > declared - offset)
            return EColourOutcome::Damaged;
    }
    return EColourOutcome::Converted;
}

cmsHPROFILE Srgb()
{
    // Made once, before the sandbox; only read afterwards.
    static cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    return srgb;
}

// Grey profiles read the red of the picture's grey, which the decoders
// spread over the three channels, and step over the other two.
constexpr cmsUInt32Number kGreyInRgb = COLORSPACE_SH(PT_GRAY) | EXTRA_SH(2) | CHANNELS_SH(1) | BYTES_SH(1);

} // namespace

EColourOutcome ConvertProfileToSrgb(wxImage& image, const std::vector<unsigned char>& profile)
{
    if (profile.empty())
        return EColourOutcome::NoProfile;
    if (profile.size() > kMaxProfileBytes)
        return EColourOutcome::TooLarge;
    const EColourOutcome checked = CheckProfile(profile);
    if (checked != EColourOutcome::Converted)
        return checked;
    if (!image.IsOk() || Srgb() == nullptr)
        return EColourOutcome::Refused;
    ProfilePtr in(cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size())), cmsCloseProfile);
    if (!in)
        return EColourOutcome::Damaged;
    const cmsProfileClassSignature kind = cmsGetDeviceClass(in.get());
    if (kind == cmsSigLinkClass || kind == cmsSigAbstractClass || kind == cmsSigNamedColorClass)
        return EColourOutcome::NotRgb;
    cmsUInt32Number format;
    switch (cmsGetColorSpace(in.get())) {
    case cmsSigRgbData:
        format = TYPE_RGB_8;
        break;
    case cmsSigGrayData:
        format = kGreyInRgb;
        break;
    default:
        return EColourOutcome::NotRgb;
    }
    TransformPtr transform(cmsCreateTransform(in.get(), format, Srgb(), TYPE_RGB_8, INTENT_PERCEPTUAL, 0),
                           cmsDeleteTransform);
    if (!transform)
        return EColourOutcome::Refused;
    const int width = image.GetWidth();
    unsigned char* row = image.GetData();
    // Row by row, in place: both sides take three bytes a pixel.
    for (int y = 0; y < image.GetHeight(); ++y, row += size_t(width) * 3)
        cmsDoTransform(transform.get(), row, row, cmsUInt32Number(width));
    return EColourOutcome::Converted;
}

EColourOutcome ConvertToSrgb(wxImage& image, const unsigned char* bytes, size_t size)
{
    std::vector<unsigned char> profile;
    switch (FindEmbeddedProfile(bytes, size, profile)) {
    case EProfileFind::None:
        return EColourOutcome::NoProfile;
    case EProfileFind::Damaged:
        return EColourOutcome::Damaged;
    case EProfileFind::TooLarge:
        return EColourOutcome::TooLarge;
    case EProfileFind::Found:
        break;
    }
    return ConvertProfileToSrgb(image, profile);
}

std::string ColourOutcomeMessage(EColourOutcome outcome)
{
    switch (outcome) {
    case EColourOutcome::NoProfile:
    case EColourOutcome::Converted:
        return std::string();
    case EColourOutcome::Damaged:
        return "colours not corrected: the page's colour profile is damaged";
    case EColourOutcome::TooLarge:
        return "colours not corrected: the page's colour profile is too large";
    case EColourOutcome::NotRgb:
        return "colours not corrected: the page's colour profile is not for RGB or grey pictures";
    case EColourOutcome::Refused:
        return "colours not corrected: the page's colour profile cannot be used";
    }
    return std::string();
}

void WarmUpColour()
{
    // A conversion from sRGB itself makes the engine build its tables.
    cmsHPROFILE srgb = Srgb();
    if (srgb == nullptr)
        return;
    cmsHTRANSFORM transform = cmsCreateTransform(srgb, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    if (transform == nullptr)
        return;
    unsigned char pixel[3] = {1, 2, 3};
    cmsDoTransform(transform, pixel, pixel, 1);
    cmsDeleteTransform(transform);
}
