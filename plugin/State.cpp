#include "PluginProcessor.h"

#include "ParameterIds.h"
#include "StateXml.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace
{
// Version 1 added the current engine (earlier states used the legacy one); version 2 added
// the two-source stage for stereo input (earlier states kept each side on its own ear).
const juce::Identifier kStateVersion { "stateVersion" };
constexpr int kCurrentStateVersion = 2;
constexpr float kLegacyModel = 1.0f;
constexpr float kEachSideToItsOwnEar = 0.0f;

// How the parameter tree writes each parameter: <PARAM id="…" value="…"/>.
const juce::Identifier kParamTag { "PARAM" };
const juce::Identifier kIdAttribute { "id" };
const juce::Identifier kValueAttribute { "value" };

// A value rounded on its way to the file may land a hair outside its range; further out it was
// never written by us.
constexpr double kRoundingSlack = 0.01;

// The stored text as a finite number, or nothing; the whole text must be the number.
std::optional<double> storedNumber (const juce::String& text)
{
    const auto trimmed = text.trim().toStdString();
    const auto* begin = trimmed.data();
    const auto* end = begin + trimmed.size();
    if (begin != end && *begin == '+')
        ++begin;
    double value = 0.0;
    const auto [stop, error] = std::from_chars (begin, end, value);
    if (begin == end || error != std::errc() || stop != end || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

// The plain value a parameter takes from a stored one: the stored value when the parameter can
// hold it, clamped when it is just outside the range, otherwise the parameter's default.
float trustedValue (const juce::RangedAudioParameter& parameter, std::optional<double> stored)
{
    const auto& range = parameter.getNormalisableRange();
    const double start = range.start, end = range.end;
    const auto slack = kRoundingSlack * (end - start);
    if (! stored || *stored < start - slack || *stored > end + slack)
        return parameter.convertFrom0to1 (parameter.getDefaultValue());
    return static_cast<float> (std::clamp (*stored, start, end));
}

// The version mark read as an integer: its whole part; a number too long for an integer is the
// furthest version of its sign, and a mark that is no number reads 0.
int storedVersion (const juce::String& text)
{
    const auto trimmed = text.trim().toStdString();
    const auto* begin = trimmed.data();
    const auto* end = begin + trimmed.size();
    if (begin != end && *begin == '+')
        ++begin;
    long long value = 0;
    const auto error = std::from_chars (begin, end, value).ec;
    if (error == std::errc::result_out_of_range)
        return *begin == '-' ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
    if (error != std::errc())
        return 0;
    return static_cast<int> (
        std::clamp<long long> (value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

const juce::XmlElement* storedParameter (const juce::XmlElement& xml, const juce::String& id)
{
    for (const auto* child : xml.getChildWithTagNameIterator (kParamTag.toString()))
        if (child->getStringAttribute (kIdAttribute.toString()) == id)
            return child;
    return nullptr;
}
} // namespace

void VeltmoorProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    announceWriteBacks(); // the tree holds what the audio thread wrote back only once announced
    auto state = parameters.copyState();
    state.setProperty (kStateVersion, kCurrentStateVersion, nullptr);
    // A NaN a host wrote into a parameter is saved as the default: the number formatting cannot
    // write it, and no later restore would take it.
    for (auto entry : state)
        if (const auto value = static_cast<double> (entry[kValueAttribute]); ! std::isfinite (value))
            if (const auto* parameter = parameters.getParameter (entry[kIdAttribute].toString()))
                entry.setProperty (kValueAttribute, trustedValue (*parameter, std::nullopt), nullptr);
    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

// The parameter tree rebuilt from a saved state, one entry per parameter of ours and nothing
// else: a stored value that cannot be trusted becomes the default, and a parameter the state
// lacks keeps its current value, so the next save still holds every parameter.
juce::ValueTree VeltmoorProcessor::trustedState (const juce::XmlElement& xml) const
{
    juce::ValueTree tree (parameters.state.getType());
    for (auto* parameter : getParameters())
    {
        const auto& ranged = *static_cast<const juce::RangedAudioParameter*> (parameter);
        const auto& id = ranged.getParameterID();
        float value = parameters.getRawParameterValue (id)->load();
        if (const auto* stored = storedParameter (xml, id))
            value = trustedValue (ranged, storedNumber (stored->getStringAttribute (kValueAttribute.toString())));

        juce::ValueTree entry (kParamTag);
        entry.setProperty (kIdAttribute, id, nullptr);
        entry.setProperty (kValueAttribute, value, nullptr);
        tree.appendChild (entry, nullptr);
    }
    return tree;
}

void VeltmoorProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = veltmoor::readStateXml (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType().toString()))
        return;

    const auto hadVersion = xml->hasAttribute (kStateVersion.toString());
    const auto version = storedVersion (xml->getStringAttribute (kStateVersion.toString()));
    // The tree takes a restored value only where it differs from its own copy, which learns of
    // the audio thread's write-backs when they are announced.
    announceWriteBacks();
    parameters.replaceState (trustedState (*xml));

    if (! hadVersion)
        setParameterValue (veltmoor::ids::modelversion, kLegacyModel);
    if (version <= 1)
        setParameterValue (veltmoor::ids::stereoinput, kEachSideToItsOwnEar);

    navigationRestart = true;
    // Prepared and not yet playing (a host that restores after preparing): rendered and installed
    // here, as the preparation does, so the first block plays the restored space.
    auto expected = Playback::notStarted;
    if (playback.compare_exchange_strong (expected, Playback::restoring))
    {
        stopRenderThread();
        startRenderService();
        playback = Playback::notStarted;
        return;
    }
    requestRender();
}
