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
bool OfflineHost::check (const std::vector<ParameterSetting>& settings, std::string& error)
{
    return std::all_of (settings.begin(), settings.end(),
                        [&error] (const ParameterSetting& setting) { return checkSetting (setting, error); });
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
    // The plug-in draws a random space from the clock; the tool draws it from its seed, so that
    // a command gives the same result on every run.
    if (setting.id == veltmoor::ids::randomspace && setting.value > 0.5f)
    {
        const auto current = static_cast<int> (veltmoor.parameters.getRawParameterValue (veltmoor::ids::scene)->load());
        auto drawn = current;
        while (drawn == current)
            drawn = spaceDraws.nextInt (vmr::kSceneCount);
        set ({ veltmoor::ids::scene, static_cast<float> (drawn), std::to_string (drawn) });
        return;
    }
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
