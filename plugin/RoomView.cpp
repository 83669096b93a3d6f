#include "RoomView.h"

#include "catalogue/Devices.h"
#include "catalogue/Scenes.h"
#include "synthesis/Room.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace veltmoor
{
namespace
{
    constexpr float kTitleHeight = 20.0f;
    constexpr float kCaptionHeight = 52.0f;
    constexpr float kLabelRoom = 22.0f; // beside the plan for the dimension labels
    constexpr float kSmallestGlyph = 5.0f;
    const char* const kSurfaceNames[] { "Floor",
                                        "Ceiling",
                                        "Side wall at x = 0",
                                        "Side wall at x = width",
                                        "Front wall (y = 0)",
                                        "Back wall (y = depth)" };

    const vmr::SceneData* rowOf (const vmr::SpaceRequest& request)
    {
        return request.scene >= 0 && request.scene < vmr::kSceneCount
                   ? &vmr::kScenes[static_cast<std::size_t> (request.scene)]
                   : nullptr;
    }

    // Mean absorption over the bands that carry most of a room's character, 250 Hz to 4 kHz.
    double meanAbsorption (int material)
    {
        const auto& a = vmr::absorptionOf (material);
        return (a[2] + a[3] + a[4] + a[5] + a[6]) / 5.0;
    }

    const char* characterOf (int material)
    {
        if (material == vmr::kOpenSurface)
            return "open: nothing comes back";
        const auto a = meanAbsorption (material);
        return a < 0.1   ? "hard and reflective"
               : a < 0.3 ? "partly absorbent"
               : a < 0.6 ? "absorbent"
                         : "very absorbent";
    }

    // Reflective surfaces light, absorbent ones dark and warm.
    juce::Colour surfaceColour (int material)
    {
        const auto a = static_cast<float> (std::clamp (meanAbsorption (material), 0.0, 1.0));
        return juce::Colour (0xffe8e2d0).interpolatedWith (juce::Colour (0xff7a5238), a);
    }

    juce::String metres (double m)
    {
        return m >= 10.0 ? juce::String (juce::roundToInt (m)) + " m" : juce::String (m, 1) + " m";
    }

    juce::String percent (double fraction) { return juce::String (juce::roundToInt (fraction * 100.0)) + " %"; }

    juce::String deviceName (int device)
    {
        return vmr::isPlayableDevice (device)
                   ? juce::String (vmr::kDevices[static_cast<std::size_t> (device)].key).replace ("_", " ")
                   : juce::String();
    }

    // Where a source of the stage stands: the scene's source turned about the listener, as the
    // renderer turns it, kept inside the walls.
    std::array<double, 2> turnedSource (const vmr::Placement& p, double degrees)
    {
        const auto w = p.extents[0], l = p.extents[1];
        const auto dx = (p.source[0] - p.listener[0]) * w, dy = (p.source[1] - p.listener[1]) * l;
        const auto theta = degrees * std::numbers::pi / 180.0;
        const auto c = std::cos (theta), s = std::sin (theta);
        const auto x = std::clamp (p.listener[0] * w + dx * c + dy * s, 0.0, w);
        const auto y = std::clamp (p.listener[1] * l - dx * s + dy * c, 0.0, l);
        return { x / std::max (w, 1.0e-9), y / std::max (l, 1.0e-9) };
    }
} // namespace

RoomView::RoomView()
{
    setTitle ("Room plan");
    setWantsKeyboardFocus (true);
    setOpaque (true);
}

void RoomView::show (const vmr::SpaceRequest& request, const juce::String& distanceText)
{
    if (hasRequest && request == shown && request.facing == shown.facing && request.stageWidth == shown.stageWidth
        && request.twoSources == shown.twoSources && request.binaural == shown.binaural
        && distanceText == shownDistance)
        return;
    shown = request;
    shownDistance = distanceText;
    hasRequest = true;
    setDescription (describe());
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
    repaint();
}

juce::String RoomView::describe() const
{
    const auto* row = rowOf (shown);
    if (! hasRequest || row == nullptr)
        return "No space";
    const auto room = vmr::roomForScene (*row, shown.size);
    juce::String text = juce::String (row->name) + ", " + metres (room.dimensions[0]) + " wide, "
                        + metres (room.dimensions[1]) + " deep, " + metres (room.dimensions[2]) + " high";
    if (room.openArea() > 0.0)
        text << ", open on " << (room.surfaceMaterials[1] == vmr::kOpenSurface ? "top" : "some sides");
    if (const auto device = deviceName (row->device); device.isNotEmpty() && shown.modelVersion == 0)
        text << ", heard through a " << device;
    text << ". " << (shown.binaural ? "A head" : "A pair of speakers") << " listening, "
         << (shown.twoSources ? "two sources on a stage" : "one source") << ", distance " << shownDistance << ".";
    return text;
}

juce::Rectangle<float> RoomView::planArea() const
{
    const auto* row = rowOf (shown);
    auto area = getLocalBounds().toFloat().reduced (8.0f);
    area.removeFromTop (kTitleHeight + 8.0f); // and the width's label above the plan
    area.removeFromBottom (kCaptionHeight);
    area = area.reduced (kLabelRoom, kLabelRoom * 0.5f).withTrimmedLeft (kLabelRoom * 0.5f);
    if (row == nullptr || area.isEmpty())
        return area;
    // To scale: one metre is as long across as down.
    const auto w = row->dimensions[0], l = row->dimensions[1];
    const auto scale = std::min (area.getWidth() / w, area.getHeight() / l);
    return area.withSizeKeepingCentre (static_cast<float> (w * scale), static_cast<float> (l * scale));
}

juce::Point<float> RoomView::toScreen (double xFraction, double yFraction) const
{
    // Seen from above, with the front of the room at the top: x grows to the left, as the room's
    // axes (x, y along the floor, z up) are right-handed and the ears' sides follow them.
    const auto plan = planArea();
    return { plan.getRight() - static_cast<float> (xFraction) * plan.getWidth(),
             plan.getY() + static_cast<float> (yFraction) * plan.getHeight() };
}

int RoomView::surfaceAt (juce::Point<float> point) const
{
    if (rowOf (shown) == nullptr)
        return -1;
    constexpr float reach = 7.0f;
    const auto plan = planArea();
    if (! plan.expanded (reach).contains (point))
        return -1;
    const float distances[] { std::abs (point.x - plan.getRight()), std::abs (point.x - plan.getX()),
                              std::abs (point.y - plan.getY()), std::abs (point.y - plan.getBottom()) };
    const auto nearest = static_cast<int> (std::min_element (std::begin (distances), std::end (distances)) - distances);
    if (distances[nearest] <= reach)
        return 2 + nearest;
    // Inside: the floor, or the ceiling over the inner part of the room.
    return plan.reduced (plan.getWidth() * 0.25f, plan.getHeight() * 0.25f).contains (point) ? 1 : 0;
}

juce::String RoomView::describeSurface (int surface, int material)
{
    if (surface < 0 || surface > 5)
        return {};
    juce::String text = juce::String (kSurfaceNames[surface]) + ": ";
    if (material == vmr::kOpenSurface)
        return text + (surface == 1 ? "open sky" : "open side") + ", nothing comes back";
    const auto& a = vmr::absorptionOf (material);
    return text + "material " + juce::String (material) + ", " + characterOf (material) + " (absorbs " + percent (a[1])
           + " at 125 Hz, " + percent (a[3]) + " at 500 Hz, " + percent (a[6]) + " at 4 kHz)";
}

void RoomView::setHovered (int surface)
{
    if (surface == hovered)
        return;
    hovered = surface;
    const auto* row = rowOf (shown);
    setTooltip (row != nullptr && surface >= 0
                    ? describeSurface (surface, row->surfaceMaterials[static_cast<std::size_t> (surface)])
                    : juce::String());
    repaint();
}

void RoomView::mouseMove (const juce::MouseEvent& e) { setHovered (surfaceAt (e.position)); }
void RoomView::mouseExit (const juce::MouseEvent&) { setHovered (-1); }

void RoomView::paint (juce::Graphics& g)
{
    const auto& lf = getLookAndFeel();
    const auto background = lf.findColour (juce::ResizableWindow::backgroundColourId);
    const auto textColour = lf.findColour (juce::Label::textColourId);
    g.fillAll (background.darker (0.25f));
    auto bounds = getLocalBounds().toFloat().reduced (8.0f);
    const auto* row = rowOf (shown);
    g.setColour (textColour);
    g.setFont (juce::Font (15.0f, juce::Font::bold));
    if (! hasRequest || row == nullptr)
    {
        g.drawText ("No space", bounds, juce::Justification::centred);
        return;
    }
    const auto room = vmr::roomForScene (*row, shown.size);
    const auto placement = vmr::placeInRoom (*row, shown.distance, shown.size);
    const auto& materials = room.surfaceMaterials;
    const auto device = shown.modelVersion == 0 ? deviceName (row->device) : juce::String();
    g.drawText (juce::String (row->name) + (device.isNotEmpty() ? ", heard through a " + device : juce::String()),
                bounds.removeFromTop (kTitleHeight), juce::Justification::centredLeft, true);

    // The floor, then each wall along its side: solid by its absorption, dashed where open.
    const auto plan = planArea();
    const auto floorMaterial = materials[0];
    g.setColour (floorMaterial == vmr::kOpenSurface ? background : surfaceColour (floorMaterial).withAlpha (0.22f));
    g.fillRect (plan);
    const juce::Line<float> walls[] { { plan.getTopRight(), plan.getBottomRight() },
                                      { plan.getTopLeft(), plan.getBottomLeft() },
                                      { plan.getTopLeft(), plan.getTopRight() },
                                      { plan.getBottomLeft(), plan.getBottomRight() } };
    for (int w = 0; w < 4; ++w)
    {
        const auto material = materials[static_cast<std::size_t> (w + 2)];
        const auto highlighted = hovered == w + 2;
        if (material == vmr::kOpenSurface)
        {
            const float dashes[] { 6.0f, 5.0f };
            g.setColour (textColour.withAlpha (highlighted ? 0.9f : 0.45f));
            g.drawDashedLine (walls[w], dashes, 2, highlighted ? 2.5f : 1.5f);
            const auto centre = walls[w].getPointAlongLineProportionally (0.5f);
            g.setFont (12.0f);
            g.drawText ("open", juce::Rectangle<float> (40.0f, 14.0f).withCentre (centre),
                        juce::Justification::centred);
        }
        else
        {
            g.setColour (highlighted ? juce::Colours::white : surfaceColour (material));
            g.drawLine (walls[w], highlighted ? 6.0f : 4.0f);
        }
    }
    if (hovered == 0 || hovered == 1)
    {
        g.setColour (juce::Colours::white.withAlpha (0.12f));
        g.fillRect (hovered == 0 ? plan : plan.reduced (plan.getWidth() * 0.25f, plan.getHeight() * 0.25f));
    }

    // Dimensions along the top and the left side.
    g.setColour (textColour.withAlpha (0.85f));
    g.setFont (13.0f);
    g.drawText (metres (room.dimensions[0]) + " wide", plan.withY (plan.getY() - 21.0f).withHeight (14.0f),
                juce::Justification::centred);
    {
        juce::Graphics::ScopedSaveState saved (g);
        const auto centre = juce::Point<float> (plan.getX() - 14.0f, plan.getCentreY());
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, centre.x, centre.y));
        g.drawText (metres (room.dimensions[1]) + " deep", juce::Rectangle<float> (160.0f, 14.0f).withCentre (centre),
                    juce::Justification::centred);
    }

    // Glyphs keep a readable size in a stadium and fit inside a shoebox for a telephone.
    const auto pixelsPerMetre = plan.getWidth() / static_cast<float> (std::max (room.dimensions[0], 1.0e-6));
    const auto glyph = std::max (kSmallestGlyph, std::min (0.35f * pixelsPerMetre, 11.0f));

    const auto listener = toScreen (placement.listener[0], placement.listener[1]);
    std::vector<juce::Point<float>> sources;
    if (shown.twoSources)
    {
        const auto half = std::min (shown.stageWidth, 180.0f) * 0.5;
        for (const auto side : { -half, half })
        {
            const auto at = turnedSource (placement, shown.controls.sourceAzimuth + side);
            sources.push_back (toScreen (at[0], at[1]));
        }
    }
    else
    {
        const auto at = turnedSource (placement, shown.controls.sourceAzimuth);
        sources.push_back (toScreen (at[0], at[1]));
    }

    // The distance, source to listener.
    const float dashes[] { 4.0f, 4.0f };
    g.setColour (textColour.withAlpha (0.6f));
    for (const auto& s : sources)
        g.drawDashedLine ({ s, listener }, dashes, 2, 1.2f);

    // Sources: filled discs, named on a stage.
    const auto sourceColour = juce::Colour (0xffff9f5a);
    for (std::size_t i = 0; i < sources.size(); ++i)
    {
        g.setColour (sourceColour);
        g.fillEllipse (juce::Rectangle<float> (glyph * 1.6f, glyph * 1.6f).withCentre (sources[i]));
        if (sources.size() == 2)
        {
            g.setFont (12.0f);
            g.drawText (i == 0 ? "L" : "R",
                        juce::Rectangle<float> (16.0f, 14.0f).withCentre (sources[i].translated (0.0f, -glyph * 1.6f)),
                        juce::Justification::centred);
        }
    }

    // The listener faces the scene's source, turned by the listener angle; on screen x is
    // mirrored, so an angle in the room is pi minus the angle drawn.
    const auto bearing = std::atan2 ((placement.source[1] - placement.listener[1]) * room.dimensions[1],
                                     (placement.source[0] - placement.listener[0]) * room.dimensions[0])
                         + static_cast<double> (shown.facing) * std::numbers::pi / 180.0;
    const auto facingAngle = static_cast<float> (std::numbers::pi - bearing);
    const auto turn = juce::AffineTransform::rotation (facingAngle + juce::MathConstants<float>::halfPi)
                          .translated (listener.x, listener.y);
    const auto listenerColour = juce::Colour (0xff58a6ff);
    g.setColour (listenerColour);
    juce::Path figure;
    if (shown.binaural)
    {
        // A head seen from above: the skull, the nose ahead and an ear either side.
        figure.addEllipse (-glyph, -glyph, 2.0f * glyph, 2.0f * glyph);
        figure.addTriangle (-0.35f * glyph, -0.9f * glyph, 0.35f * glyph, -0.9f * glyph, 0.0f, -1.5f * glyph);
        figure.addEllipse (-1.3f * glyph, -0.35f * glyph, 0.5f * glyph, 0.7f * glyph);
        figure.addEllipse (0.8f * glyph, -0.35f * glyph, 0.5f * glyph, 0.7f * glyph);
    }
    else
    {
        // Two speakers side by side, their fronts toward the way the listener faces.
        for (const auto side : { -1.0f, 1.0f })
        {
            figure.addRectangle (side * 1.5f * glyph - 0.55f * glyph, -0.6f * glyph, 1.1f * glyph, 1.2f * glyph);
            figure.addTriangle (side * 1.5f * glyph - 0.5f * glyph, -0.6f * glyph, side * 1.5f * glyph + 0.5f * glyph,
                                -0.6f * glyph, side * 1.5f * glyph, -1.2f * glyph);
        }
        figure.addEllipse (-0.3f * glyph, -0.3f * glyph, 0.6f * glyph, 0.6f * glyph);
    }
    g.fillPath (figure, turn);

    // Caption: the distance and its judgement, the height, what is above and below.
    auto caption = getLocalBounds().toFloat().reduced (8.0f).removeFromBottom (kCaptionHeight);
    g.setColour (textColour);
    g.setFont (13.0f);
    g.drawText ("Distance " + shownDistance, caption.removeFromTop (17.0f), juce::Justification::centredLeft, true);
    const auto above = materials[1] == vmr::kOpenSurface ? juce::String ("open sky")
                                                         : "ceiling " + juce::String (characterOf (materials[1]));
    g.drawText (metres (room.dimensions[2]) + " high; " + above + "; floor " + characterOf (materials[0])
                    + (room.contents.empty() ? juce::String() : "; furnished"),
                caption.removeFromTop (17.0f), juce::Justification::centredLeft, true);
    g.setColour (textColour.withAlpha (0.6f));
    g.drawText (hovered >= 0 ? describeSurface (hovered, materials[static_cast<std::size_t> (hovered)])
                             : juce::String ("Point at a wall, the floor or the ceiling to see its material"),
                caption.removeFromTop (17.0f), juce::Justification::centredLeft, true);
}

std::unique_ptr<juce::AccessibilityHandler> RoomView::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::image);
}
} // namespace veltmoor
