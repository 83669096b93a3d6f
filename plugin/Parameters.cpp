#include "PluginProcessor.h"

juce::AudioProcessorValueTreeState::ParameterLayout VeltmoorProcessor::createLayout()
{
    return {};
}
