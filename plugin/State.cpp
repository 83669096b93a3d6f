#include "PluginProcessor.h"

#include "ParameterIds.h"

namespace
{
// Version 1 added the current engine (earlier states used the legacy one); version 2 added
// the two-source stage for stereo input (earlier states kept each side on its own ear).
const juce::Identifier kStateVersion { "stateVersion" };
constexpr int kCurrentStateVersion = 2;
constexpr float kLegacyModel = 1.0f;
constexpr float kEachSideToItsOwnEar = 0.0f;
} // namespace

void VeltmoorProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    state.setProperty (kStateVersion, kCurrentStateVersion, nullptr);
    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void VeltmoorProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;
    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;

    const auto hadVersion = xml->hasAttribute (kStateVersion.toString());
    const auto version = xml->getIntAttribute (kStateVersion.toString(), 0);
    parameters.replaceState (juce::ValueTree::fromXml (*xml));

    if (! hadVersion)
        setParameterValue (veltmoor::ids::modelversion, kLegacyModel);
    if (version <= 1)
        setParameterValue (veltmoor::ids::stereoinput, kEachSideToItsOwnEar);

    requestRender();
}
