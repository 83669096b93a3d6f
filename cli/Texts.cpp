#include "Commands.h"
#include "OfflineHost.h"

#include <cstdio>

namespace veltmoor::cli
{
namespace
{
    constexpr const char* kTextsUsage = "usage: veltmoor texts [--set ID=VALUE]... [--seed N]";
    constexpr double kSampleRate = 48000.0;
    constexpr int kBlockSize = 64;
} // namespace

// Prints each parameter as the host shows it: identifier, plain value and value text.
int printTexts (const Arguments& args)
{
    std::vector<ParameterSetting> settings;
    std::uint32_t seed = kDefaultSeed;
    std::string error;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const auto taken =
            args[i] == "--seed" ? takeSeed (args, i, seed, error) : takeSetting (args, i, settings, error);
        if (! taken)
        {
            std::fprintf (stderr, "veltmoor texts: %s (%s)\n", error.c_str(), kTextsUsage);
            return 2;
        }
    }

    OfflineHost host;
    if (! host.check (settings, error))
    {
        std::fprintf (stderr, "veltmoor texts: %s\n", error.c_str());
        return 2;
    }
    host.drawSpacesFrom (seed);
    host.prepare (kSampleRate, kBlockSize, settings);
    host.release();

    auto& processor = host.processor();
    for (auto* parameter : processor.getParameters())
    {
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;
        const auto& id = ranged->getParameterID();
        std::printf ("%s\t%g\t%s\n", id.toRawUTF8(),
                     // The parameter's own value, as its text reads it: navigation the audio
                     // thread wrote back reaches the tree only when announced.
                     static_cast<double> (ranged->convertFrom0to1 (ranged->getValue())),
                     ranged->getCurrentValueAsText().toRawUTF8());
    }
    return 0;
}

} // namespace veltmoor::cli
