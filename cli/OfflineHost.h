#pragma once

#include "Commands.h"
#include "PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <optional>
#include <string>
#include <vector>

namespace veltmoor::cli
{
// One parameter value from the command line, "--set ID=VALUE", in the parameter's own units.
struct ParameterSetting
{
    std::string id;
    float value;
};

// Reads "ID=VALUE"; on failure returns nothing and says why in error.
std::optional<ParameterSetting> parseSetting (const std::string& text, std::string& error);

// Takes "--set ID=VALUE" starting at args[i] and leaves i on its value. Returns false, with
// the reason in error, when args[i] is not --set or its value is malformed.
bool takeSetting (const Arguments& args, std::size_t& i, std::vector<ParameterSetting>& settings, std::string& error);

// The processor as a host holds it, with the framework running for as long as it lives.
class OfflineHost
{
public:
    VeltmoorProcessor& processor() { return veltmoor; }

    // Sets each value through its parameter object, as a host would; on an unknown identifier
    // nothing further is set, the result is false and error names it.
    bool apply (const std::vector<ParameterSetting>& settings, std::string& error);

    // Gives the processor a mono input, as a host with a mono track would; before prepare().
    void useMonoInput();

    // Prepares the processor and runs it until its live values and navigation are current:
    // navigation may move the scene, which the next block takes up.
    void prepare (double sampleRate, int blockSize);

private:
    juce::ScopedJuceInitialiser_GUI framework;
    VeltmoorProcessor veltmoor;
};

} // namespace veltmoor::cli
