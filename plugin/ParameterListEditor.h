#pragma once

#include "Parameters.h"
#include "ResponseViews.h"
#include "RoomView.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <vector>

class VeltmoorProcessor;

namespace veltmoor
{
// The plug-in's window: beside the views of the space (the room to scale, the response heard now,
// measured), every parameter in host order as a row of name, control and value text, in the
// framework's components and colours. The text column is measured with the font, so the
// descriptive texts are shown whole; one that still does not fit is the row's tooltip.
//
// It reads the parameters and the heard response on a timer and never listens to them, so the
// audio thread (which moves the navigation parameters) never calls into the window. It repaints
// a view only when what it shows has changed.
class ParameterListEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit ParameterListEditor (VeltmoorProcessor& owner);
    ~ParameterListEditor() override;

    // Lets go of every parameter; the processor calls this when it is destroyed before its window.
    // Message thread only, as hosts destroy processors.
    void processorIsGoing();

    // Brings controls and texts up to date, measuring the texts again when the space or another
    // value they read has changed. The timer does this; tests call it directly.
    void refresh();

    RoomView& room() { return roomView; }
    ResponseViews& response() { return responseViews; }

    // The font of the names and value texts.
    static juce::Font textFont();

    void paint (juce::Graphics& g) override;
    void resized() override;
    int getControlParameterIndex (juce::Component& component) override;

private:
    class Row;

    void timerCallback() override;
    int textWidthNeeded() const;
    int contentHeight() const;
    void layOutRows();
    void refreshViews();
    void stopWatching();

    VeltmoorProcessor& shell;
    LiveValues live;
    std::array<float, 4> measuredFor; // the live values the rows were last measured for
    juce::Component list;
    std::vector<std::unique_ptr<Row>> rows;
    juce::Viewport viewport;
    RoomView roomView;
    ResponseViews responseViews;
    bool watching = false;
    juce::TooltipWindow tooltipWindow { this };

    int nameColumn = 0;
    int preferredControlWidth; // a slider's width, or more for a drop-down list beside a text
    int spanWidth = 0;         // for the controls that show their text themselves
    int laidOutTextWidth = 0;
    bool processorGone = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterListEditor)
};
} // namespace veltmoor
