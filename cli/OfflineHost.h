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
    std::string text; // the value as the user wrote it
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

    // True when every setting names a parameter and a value it can hold; otherwise false, with
    // error naming the parameter, the value and the range. Changes nothing.
    bool check (const std::vector<ParameterSetting>& settings, std::string& error);

    // Gives the processor a mono input, as a host with a mono track would; before prepare().
    void useMonoInput();

    // Prepares the processor and runs one block, so that navigation is in step with the scene.
    void prepare (double sampleRate, int blockSize);

    // Sets each checked value through its parameter object in order, with a block after each as
    // a host's automation would arrive, so a category or position picks its space; then one
    // more block, so that the live values show the last change. After prepare().
    void apply (const std::vector<ParameterSetting>& settings);

private:
    void runBlock();

    juce::ScopedJuceInitialiser_GUI framework;
    int blockSize = 0;
    VeltmoorProcessor veltmoor;
};

} // namespace veltmoor::cli
