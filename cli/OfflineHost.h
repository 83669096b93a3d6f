#pragma once

#include "Commands.h"
#include "PluginProcessor.h"
#include "Settings.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace veltmoor::cli
{
// A parameter change at an exact sample of the input.
struct TimedSetting
{
    std::int64_t sample;
    ParameterSetting setting;
};

// The processor as a host holds it, with the framework running for as long as it lives.
class OfflineHost
{
public:
    VeltmoorProcessor& processor() { return veltmoor; }

    // True when every setting names a parameter and a value it can hold; otherwise false, with
    // error naming the parameter, the value and the range. Changes nothing.
    bool check (const std::vector<ParameterSetting>& settings, std::string& error);

    // Gives the processor a mono input, as a host with a mono track would; before prepare().
    void useMonoInput();

    // Where "randomspace=1" lands: the tool draws the space from this seed instead of the
    // plug-in's clock-seeded draw; before prepare().
    void drawSpacesFrom (std::uint32_t seed) { spaceDraws.setSeed (static_cast<juce::int64> (seed)); }

    // Sets the checked values, brings navigation and the live values up to date, and prepares
    // the processor, which renders the space they describe; the first block played after this
    // meets the state a fresh preparation leaves. Once per host.
    void prepare (double sampleRate, int blockSize, const std::vector<ParameterSetting>& settings);

    // Runs the input (one or two channels) through the prepared processor in blocks of at most
    // blockSize, each change applied on its exact sample, then the reverb's tail unless tail is
    // false. Reports progress as (samples done, samples in all). Releases the processor after.
    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& input, int blockSize,
                                  std::vector<TimedSetting> changes, bool tail,
                                  const std::function<void (std::int64_t, std::int64_t)>& progress);

    // Stops the processor's render thread, for commands that only read its parameters: nothing
    // is rendered ahead for a session that is about to end.
    void release() { veltmoor.releaseResources(); }

    // Sets one checked value through its parameter object, as a host's automation does.
    void set (const ParameterSetting& setting);

private:
    // Blocks of silence through the processor before its preparation. The first block derives
    // category and position from the scene, so when either was given the values are set again
    // in order with a block after each, as a host's automation would arrive, and they pick
    // their space.
    void settleNavigation (const std::vector<ParameterSetting>& settings);
    void runBlock();

    juce::ScopedJuceInitialiser_GUI framework;
    int blockSize = 0;
    juce::Random spaceDraws { kDefaultSeed };
    VeltmoorProcessor veltmoor;
};

} // namespace veltmoor::cli
