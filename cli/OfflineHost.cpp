#include "OfflineHost.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace veltmoor::cli
{
std::optional<ParameterSetting> parseSetting (const std::string& text, std::string& error)
{
    const auto equals = text.find ('=');
    if (equals == std::string::npos || equals == 0)
    {
        error = "expected ID=VALUE after --set, got '" + text + "'";
        return std::nullopt;
    }

    ParameterSetting setting { text.substr (0, equals), 0.0f };
    const auto valueText = text.substr (equals + 1);
    const char* begin = valueText.c_str();
    char* end = nullptr;
    errno = 0;
    const auto value = std::strtod (begin, &end);
    if (valueText.empty() || end != begin + valueText.size() || errno == ERANGE || ! std::isfinite (value))
    {
        error = "the value '" + valueText + "' of " + setting.id + " is not a number";
        return std::nullopt;
    }
    setting.value = static_cast<float> (value);
    return setting;
}

bool takeSetting (const Arguments& args, std::size_t& i, std::vector<ParameterSetting>& settings, std::string& error)
{
    if (args[i] != "--set")
    {
        error = "unexpected '" + args[i] + "'";
        return false;
    }
    if (i + 1 == args.size())
    {
        error = "--set needs ID=VALUE";
        return false;
    }
    const auto setting = parseSetting (args[++i], error);
    if (! setting)
        return false;
    settings.push_back (*setting);
    return true;
}

bool OfflineHost::apply (const std::vector<ParameterSetting>& settings, std::string& error)
{
    for (const auto& setting : settings)
    {
        auto* parameter = veltmoor.parameters.getParameter (setting.id);
        if (parameter == nullptr)
        {
            error = "unknown parameter '" + setting.id + "'";
            return false;
        }
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (setting.value));
    }
    return true;
}

void OfflineHost::useMonoInput()
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    veltmoor.setBusesLayout (layout);
}

void OfflineHost::prepare (double sampleRate, int blockSize)
{
    veltmoor.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> silence (2, blockSize);
    juce::MidiBuffer midi;
    for (int block = 0; block < 2; ++block)
    {
        silence.clear();
        veltmoor.processBlock (silence, midi);
    }
}

} // namespace veltmoor::cli
