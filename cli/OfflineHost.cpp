#include "OfflineHost.h"

#include "ParameterIds.h"
#include "catalogue/Scenes.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace veltmoor::cli
{
bool parseWhole (const std::string& text, int lowest, int highest, int& value)
{
    const auto* end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars (text.data(), end, value);
    return ! text.empty() && failure == std::errc() && stop == end && value >= lowest && value <= highest;
}

int sceneNamed (const std::string& name)
{
    // The framework's string conversion overruns its buffer on malformed UTF-8.
    if (name.size() > 1024 || ! juce::CharPointer_UTF8::isValidString (name.c_str(), static_cast<int> (name.size())))
        return -1;
    for (int s = 0; s < vmr::kSceneCount; ++s)
    {
        const juce::String row (vmr::kScenes[static_cast<std::size_t> (s)].name);
        if (row.equalsIgnoreCase (juce::String::fromUTF8 (name.c_str()))
            || VeltmoorProcessor::sceneItemName (s).equalsIgnoreCase (juce::String::fromUTF8 (name.c_str())))
            return s;
    }
    return -1;
}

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
        // A space may also be named, as the program list names it.
        if (setting.id == ids::scene)
        {
            const auto named = sceneNamed (valueText);
            if (named >= 0)
            {
                setting.value = static_cast<float> (named);
                return setting;
            }
            error = "no space is called '" + valueText + "' (veltmoor spaces lists them)";
            return std::nullopt;
        }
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
    veltmoor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    settleNavigation (settings);
    veltmoor.prepareToPlay (sampleRate, blockSize);
}

void OfflineHost::settleNavigation (const std::vector<ParameterSetting>& settings)
{
    // Unprepared, the processor hands blocks back untouched and only keeps its parameters in
    // step, so nothing that carries audio moves before the first sample. Offline it would render
    // a newly picked space within the block, into engines not yet prepared; the preparation after
    // this renders the space navigation settles on.
    const auto offline = veltmoor.isNonRealtime();
    veltmoor.setNonRealtime (false);
    runBlock();
    const auto navigates = [] (const ParameterSetting& s)
    { return s.id == veltmoor::ids::category || s.id == veltmoor::ids::categoryposition; };
    if (std::any_of (settings.begin(), settings.end(), navigates))
        for (const auto& setting : settings)
        {
            set (setting);
            runBlock();
        }
    // The live values are read at the start of a block, before navigation moves the scene.
    runBlock();
    veltmoor.setNonRealtime (offline);
}

juce::AudioBuffer<float> OfflineHost::run (const juce::AudioBuffer<float>& input, int maximumBlock,
                                           std::vector<TimedSetting> changes, bool tail,
                                           const std::function<void (std::int64_t, std::int64_t)>& progress)
{
    std::stable_sort (changes.begin(), changes.end(),
                      [] (const TimedSetting& a, const TimedSetting& b) { return a.sample < b.sample; });
    const std::int64_t length = input.getNumSamples();
    const auto rate = veltmoor.getSampleRate();
    // A frozen loop reports an endless tail; the tool then stops with its input.
    const auto tailSamples = [&]
    {
        const auto seconds = veltmoor.getTailLengthSeconds();
        return tail && std::isfinite (seconds) ? static_cast<std::int64_t> (std::ceil (seconds * rate)) : 0;
    };

    juce::AudioBuffer<float> block (2, maximumBlock);
    juce::AudioBuffer<float> result (2, static_cast<int> (length));
    juce::MidiBuffer midi;
    std::int64_t position = 0;
    std::size_t next = 0;
    for (;;)
    {
        while (next < changes.size() && changes[next].sample <= position)
            set (changes[next++].setting);
        // The tail follows the response playing now, which a change may just have replaced.
        const auto total = length + tailSamples();
        if (position >= total)
            break;
        // A block ends early where the next change falls, so that it lands on its exact sample.
        auto n = static_cast<int> (std::min<std::int64_t> (maximumBlock, total - position));
        if (next < changes.size())
            n = static_cast<int> (std::min<std::int64_t> (n, changes[next].sample - position));

        block.clear();
        for (int ch = 0; ch < std::min (input.getNumChannels(), 2) && position < length; ++ch)
            block.copyFrom (ch, 0, input, ch, static_cast<int> (position),
                            static_cast<int> (std::min<std::int64_t> (n, length - position)));
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, 0, n);
        veltmoor.processBlock (view, midi);

        if (result.getNumSamples() < position + n)
            result.setSize (2, static_cast<int> (std::max<std::int64_t> (position + n, 2 * result.getNumSamples())),
                            true, true, true);
        for (int ch = 0; ch < 2; ++ch)
            result.copyFrom (ch, static_cast<int> (position), view, ch, 0, n);
        position += n;
        if (progress)
            progress (position, total);
    }
    veltmoor.releaseResources();
    result.setSize (2, static_cast<int> (position), true, false, false);
    return result;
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
