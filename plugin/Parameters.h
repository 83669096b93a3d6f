#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

namespace veltmoor
{
// What the value texts read besides their own parameter: the selected space, its room-size
// factor, the decay control and the host tempo. The audio thread writes them once per block;
// the texts hold them shared, so they live as long as any parameter object does.
struct LiveValues
{
    std::shared_ptr<std::atomic<int>> scene;
    std::shared_ptr<std::atomic<float>> size;
    std::shared_ptr<std::atomic<float>> decay;
    std::shared_ptr<std::atomic<float>> tempo;
};

// The 35 parameters in the order the host lists them, their texts reading `live`.
std::vector<std::unique_ptr<juce::RangedAudioParameter>> createParameters (const LiveValues& live);

// True for the parameters whose texts describe the selected space, and so change with the scene
// and the room size.
bool describesSpace (const juce::String& parameterId);
} // namespace veltmoor
