#include "FuzzCheck.h"
#include "PluginProcessor.h"
#include "StateXml.h"

#include <cmath>
#include <cstdint>
#include <vector>

// A saved state comes from a project file that may be damaged or hostile. Whatever the bytes, a
// restore returns, leaves every parameter finite and in range, changes nothing when it rejects
// the bytes, and leaves a state that saves and restores to itself.

namespace
{
struct Session
{
    juce::ScopedJuceInitialiser_GUI framework;
    VeltmoorProcessor processor;
    VeltmoorProcessor reopened;
    juce::MemoryBlock baseline; // restored before each input, so that no input depends on the last

    Session()
    {
        for (const auto& [id, value] : { std::pair { "scene", 42.0f }, { "distance", 0.8f }, { "freeze", 1.0f } })
        {
            auto* parameter = processor.parameters.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }
        processor.getStateInformation (baseline);
    }
};

std::vector<float> values (VeltmoorProcessor& processor)
{
    std::vector<float> all;
    for (auto* parameter : processor.getParameters())
    {
        auto& ranged = *dynamic_cast<juce::RangedAudioParameter*> (parameter);
        const auto value = processor.parameters.getRawParameterValue (ranged.getParameterID())->load();
        const auto& range = ranged.getNormalisableRange();
        require (std::isfinite (value) && value >= range.start && value <= range.end,
                 "every parameter finite and in range");
        all.push_back (value);
    }
    return all;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static Session session;
    auto& processor = session.processor;
    processor.setStateInformation (session.baseline.getData(), static_cast<int> (session.baseline.getSize()));
    const auto before = values (processor);

    processor.setStateInformation (data, static_cast<int> (size));
    const auto after = values (processor);
    if (veltmoor::readStateXml (data, static_cast<int> (size)) == nullptr)
        require (after == before, "rejected bytes change nothing");

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    session.reopened.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    require (values (session.reopened) == after, "the state saves and restores to itself");
    return 0;
}
