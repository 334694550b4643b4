#include "EarlyStart.h"

#include "DecoderEngine.h"
#include "Settings.h"

namespace
{
std::unique_ptr<CDecoderEngine> g_decoders;
} // namespace

namespace EarlyStart
{

void Begin()
{
    Settings settings;
    settings.Load(Settings::DefaultPath());
    const int count = settings.GetDecoders() > 0 ? settings.GetDecoders() : CDecoderEngine::DefaultCount();
    g_decoders.reset(new CDecoderEngine);
    if (!g_decoders->Start(count))
        g_decoders.reset();
}

std::unique_ptr<CDecoderEngine> TakeDecoders()
{
    return std::move(g_decoders);
}

} // namespace EarlyStart
