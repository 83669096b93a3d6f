#include "OfflineHost.h"

#include "ParameterIds.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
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

    ParameterSetting setting { text.substr (0, equals), 0.0f, text.substr (equals + 1) };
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

bool OfflineHost::check (const std::vector<ParameterSetting>& settings, std::string& error)
{
    for (const auto& setting : settings)
    {
        const auto* parameter = veltmoor.parameters.getParameter (setting.id);
        if (parameter == nullptr)
        {
            error = "unknown parameter '" + setting.id + "'";
            return false;
        }
        const auto& range = parameter->getNormalisableRange();
        // Choices, switches and counts take whole numbers; a float parameter snaps like a host's.
        const auto whole = dynamic_cast<const juce::AudioParameterFloat*> (parameter) == nullptr;
        const auto within = setting.value >= range.start && setting.value <= range.end;
        if (! within || (whole && setting.value != std::trunc (setting.value)))
        {
            char bounds[96];
            std::snprintf (bounds, sizeof bounds, "%s %g to %g", whole ? "a whole number from" : "a value from",
                           static_cast<double> (range.start), static_cast<double> (range.end));
            error = setting.id + "=" + setting.text + " is not accepted: " + setting.id + " takes " + bounds;
            return false;
        }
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

void OfflineHost::prepare (double sampleRate, int maximumBlockSize, const std::vector<ParameterSetting>& settings)
{
    for (const auto& setting : settings)
        set (setting);
    blockSize = maximumBlockSize;
    veltmoor.prepareToPlay (sampleRate, blockSize);
    runBlock();

    const auto navigates = [] (const ParameterSetting& s)
    { return s.id == veltmoor::ids::category || s.id == veltmoor::ids::categoryposition; };
    if (std::any_of (settings.begin(), settings.end(), navigates))
        for (const auto& setting : settings)
        {
            set (setting);
            runBlock();
        }
    runBlock();
}

void OfflineHost::set (const ParameterSetting& setting)
{
    auto* parameter = veltmoor.parameters.getParameter (setting.id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (setting.value));
}

void OfflineHost::runBlock()
{
    juce::AudioBuffer<float> silence (2, blockSize);
    silence.clear();
    juce::MidiBuffer midi;
    veltmoor.processBlock (silence, midi);
}

} // namespace veltmoor::cli
