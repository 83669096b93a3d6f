#pragma once

#include "HeardResponse.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace veltmoor
{
// The response heard now, measured: its level over time with the pre-delay gap and the direct
// sound marked (the whole response, and its first moments enlarged), the energy decay of each
// octave band, and each band's measured decay time beside the model's.
class ResponseViews : public juce::Component
{
public:
    ResponseViews();

    // Shows a measurement (null: none yet) after a pre-delay of preDelayMs; repaints only when
    // either changed.
    void show (std::shared_ptr<const MeasuredResponse> measured, double preDelayMs);
    // What the view says while it has no measurement to show.
    void setWaitingText (const juce::String& text);

    const std::shared_ptr<const MeasuredResponse>& shownMeasurement() const { return measured; }

    // The decay times in words, as screen readers read them.
    juce::String describe() const;
    // A band's measured decay time as the tool prints it, and the model's.
    juce::String measuredText (std::size_t band) const;
    juce::String modelText (std::size_t band) const;

    void paint (juce::Graphics& g) override;

    // Screen readers meet the view as a picture with its title and description.
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    void paintLevels (juce::Graphics& g, juce::Rectangle<float> area, bool early) const;
    void paintDecayCurves (juce::Graphics& g, juce::Rectangle<float> area) const;
    void paintDecayTimes (juce::Graphics& g, juce::Rectangle<float> area) const;

    std::shared_ptr<const MeasuredResponse> measured;
    double preDelayMs = 0.0;
    juce::String waitingText { "Measuring the response heard now..." };
};
} // namespace veltmoor
