#pragma once

#include "DecayFigures.h"
#include "finishing/SpaceRequest.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

namespace veltmoor
{
// The room a request describes, drawn to scale as a plan seen from above and a section beside
// it: the shoebox after the size control, its surfaces shaded by how much they absorb (open sides
// dashed), the listener as a speaker pair or a head turned by the listener angle, the source or
// the two sources of a stage where the engine puts them, and the distance with its judgement.
// Hovering a wall, the floor or the ceiling names its material.
class RoomView : public juce::Component, public juce::SettableTooltipClient
{
public:
    RoomView();

    // Shows a request's room; distanceText is the distance control's text (metres and judgement).
    // Repaints only when something drawn changed.
    void show (const vmr::SpaceRequest& request, const juce::String& distanceText);

    // What the plan shows, in words: for tooltips and screen readers.
    juce::String describe() const;
    // The surface under a point of the view: 0 floor, 1 ceiling, 2..5 the walls, -1 none.
    int surfaceAt (juce::Point<float> point) const;
    static juce::String describeSurface (int surface, int material);

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

    // Screen readers meet the view as a picture with its title and description.
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    juce::Rectangle<float> planArea() const;    // the room's outline on screen
    juce::Rectangle<float> sectionArea() const; // the section's outline
    juce::Point<float> onPlan (const vmr::detail::Vec3& metres) const;
    void paintPlan (juce::Graphics& g) const;
    void paintSection (juce::Graphics& g) const;
    void setHovered (int surface);

    vmr::SpaceRequest shown;
    std::optional<SpaceGeometry> geometry;  // of the scene's own source, or the stage's centre
    std::vector<vmr::detail::Vec3> sources; // where each source stands
    juce::String shownDistance;
    bool hasRequest = false;
    int hovered = -1;
};
} // namespace veltmoor
