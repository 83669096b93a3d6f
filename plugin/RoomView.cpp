/*
 * Draws the requested space as a plan seen from above and a section cut along its depth, with a
 * title and a three-line caption. show rebuilds the geometry and the source positions from a
 * request only when something drawn differs, then updates the accessible description and repaints.
 * Surfaces are numbered 0 to 5 in the order of kSurfaceNames and room.surfaceMaterials. surfaceAt
 * maps the pointer to one of them; the hovered index then highlights it in both drawings and fills
 * the tooltip and the last caption line. planArea and sectionArea keep one metre equally long
 * across and down, and onPlan mirrors x.
 */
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
    constexpr float kLabelRoom = 22.0f;     // beside the plan for the dimension labels
    constexpr float kSectionWidth = 120.0f; // the section beside the plan
    constexpr float kSmallestGlyph = 5.0f;
    // Indexed by surface: 0 floor, 1 ceiling, 2 and 3 the side walls, 4 front, 5 back. surfaceAt,
    // paintPlan and paintSection rely on this order.
    const char* const kSurfaceNames[] { "Floor",
                                        "Ceiling",
                                        "Side wall at x = 0",
                                        "Side wall at x = width",
                                        "Front wall (y = 0)",
                                        "Back wall (y = depth)" };
    const juce::Colour kSourceColour { 0xffff9f5a }, kListenerColour { 0xff58a6ff };

    // Mean absorption over the bands that carry most of a room's character, 250 Hz to 4 kHz.
    double meanAbsorption (int material)
    {
        const auto& a = vmr::absorptionOf (material);
        // Five bands are weighted equally: 0.05, 0.1, 0.15, 0.2 and 0.25 average to 0.15.
        return (a[2] + a[3] + a[4] + a[5] + a[6]) / 5.0;
    }

    const char* characterOf (int material)
    {
        if (material == vmr::kOpenSurface)
            return "open: nothing comes back";
        const auto a = meanAbsorption (material);
        // For example, a mean of 0.15 reads "partly absorbent", and exactly 0.3 reads "absorbent".
        return a < 0.1   ? "hard and reflective"
               : a < 0.3 ? "partly absorbent"
               : a < 0.6 ? "absorbent"
                         : "very absorbent";
    }

    // Reflective surfaces light, absorbent ones dark and warm.
    juce::Colour surfaceColour (int material)
    {
        // A mean of 0 gives the light colour, 1 the dark one, and values between blend linearly.
        const auto a = static_cast<float> (std::clamp (meanAbsorption (material), 0.0, 1.0));
        return juce::Colour (0xffe8e2d0).interpolatedWith (juce::Colour (0xff7a5238), a);
    }

    juce::String metres (double m)
    {
        // 12.4 reads "12 m" and 3.25 is shown with one decimal.
        return m >= 10.0 ? juce::String (juce::roundToInt (m)) + " m" : juce::String (m, 1) + " m";
    }

    juce::String percent (double fraction) { return juce::String (juce::roundToInt (fraction * 100.0)) + " %"; }

    juce::String deviceName (int device)
    {
        // Empty for a device that is not playable; underscores in the key become spaces.
        return vmr::isPlayableDevice (device)
                   ? juce::String (vmr::kDevices[static_cast<std::size_t> (device)].key).replace ("_", " ")
                   : juce::String();
    }

    // A surface of the box as a line on screen: solid by its absorption, dashed where open.
    void drawSurface (juce::Graphics& g, juce::Line<float> line, int material, bool highlighted, juce::Colour text)
    {
        if (material == vmr::kOpenSurface)
        {
            const float dashes[] { 6.0f, 5.0f };
            g.setColour (text.withAlpha (highlighted ? 0.9f : 0.45f));
            // Highlighted open surfaces are brighter and thicker; solid ones turn white and widen
            // from 4 to 6 px.
            g.drawDashedLine (line, dashes, 2, highlighted ? 2.5f : 1.5f);
            return;
        }
        g.setColour (highlighted ? juce::Colours::white : surfaceColour (material));
        g.drawLine (line, highlighted ? 6.0f : 4.0f);
    }

    bool isInTable (const vmr::SpaceRequest& request) { return request.scene >= 0 && request.scene < vmr::kSceneCount; }
} // namespace

RoomView::RoomView()
{
    setTitle ("Room plan");
    setWantsKeyboardFocus (true);
    setOpaque (true);
}

void RoomView::show (const vmr::SpaceRequest& request, const juce::String& distanceText)
{
    // Besides request equality, this also compares the facing, stage width, source count and mode
    // that the drawing uses, and the distance text. hasRequest makes the first call always
    // rebuild.
    if (hasRequest && request == shown && request.facing == shown.facing && request.stageWidth == shown.stageWidth
        && request.twoSources == shown.twoSources && request.binaural == shown.binaural
        && distanceText == shownDistance)
        return;
    shown = request;
    shownDistance = distanceText;
    hasRequest = true;
    // A scene outside the table leaves no geometry; describe and paint then show "No space".
    geometry.reset();
    sources.clear();
    if (isInTable (request))
    {
        // The sources where the engine puts them: a stage turns the scene's source half its
        // width to either side of the listener.
        geometry = geometryOf (request);
        if (request.twoSources)
        {
            // The width is capped at 180, so each source sits at most 90 degrees off: a width of
            // 120 gives -60 and +60.
            const auto half = static_cast<double> (std::min (request.stageWidth, 180.0f)) * 0.5;
            for (const auto side : { -half, half })
                sources.push_back (geometryOf (request, side).setUp.source);
        }
        else
            sources.push_back (geometry->setUp.source);
    }
    setDescription (describe());
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
    repaint();
}

juce::String RoomView::describe() const
{
    if (! geometry)
        return "No space";
    const auto& room = geometry->room;
    juce::String text = juce::String (geometry->row.name) + ", " + metres (room.dimensions[0]) + " wide, "
                        + metres (room.dimensions[1]) + " deep, " + metres (room.dimensions[2]) + " high";
    if (room.openArea() > 0.0)
        text << ", open on " << (room.surfaceMaterials[1] == vmr::kOpenSurface ? "top" : "some sides");
    // The device is named only for model 0.
    if (const auto device = deviceName (geometry->row.device); device.isNotEmpty() && shown.modelVersion == 0)
        text << ", heard through a " << device;
    text << ". " << (shown.binaural ? "A head" : "A pair of speakers") << " listening, "
         << (shown.twoSources ? "two sources on a stage" : "one source") << ", distance " << shownDistance << ".";
    return text;
}

juce::Rectangle<float> RoomView::planArea() const
{
    auto area = getLocalBounds().toFloat().reduced (8.0f);
    area.removeFromTop (kTitleHeight + 8.0f); // and the width's label above the plan
    area.removeFromBottom (kCaptionHeight);
    area.removeFromRight (kSectionWidth);
    // Takes kLabelRoom off each side and half of it off the top and bottom, then half again off
    // the left for the rotated depth label.
    area = area.reduced (kLabelRoom, kLabelRoom * 0.5f).withTrimmedLeft (kLabelRoom * 0.5f);
    if (! geometry || area.isEmpty())
        return area;
    // To scale: one metre is as long across as down.
    const auto w = geometry->room.dimensions[0], l = geometry->room.dimensions[1];
    // Example: a 400 × 300 px area and a room 10 m wide and 20 m deep give min (40, 15) = 15 px/m,
    // so a 150 × 300 plan, centred.
    const auto scale = std::min (area.getWidth() / w, area.getHeight() / l);
    return area.withSizeKeepingCentre (static_cast<float> (w * scale), static_cast<float> (l * scale));
}

juce::Rectangle<float> RoomView::sectionArea() const
{
    auto area = getLocalBounds().toFloat().reduced (8.0f);
    area.removeFromTop (kTitleHeight + 8.0f);
    area.removeFromBottom (kCaptionHeight);
    area = area.removeFromRight (kSectionWidth).reduced (8.0f, 24.0f);
    if (! geometry || area.isEmpty())
        return area;
    const auto l = geometry->room.dimensions[1], h = geometry->room.dimensions[2];
    // The same fitting, with depth across and height up.
    const auto scale = std::min (area.getWidth() / l, area.getHeight() / h);
    return area.withSizeKeepingCentre (static_cast<float> (l * scale), static_cast<float> (h * scale));
}

// Seen from above with the front of the room at the top, x grows to the left: the room's axes
// (x and y along the floor, z up) are right-handed, and the ears' sides follow them.
juce::Point<float> RoomView::onPlan (const vmr::detail::Vec3& at) const
{
    const auto plan = planArea();
    const auto& d = geometry->room.dimensions;
    // x = 0 lands on the right edge and x = width on the left; y = 0, the front, is at the top.
    return { plan.getRight() - static_cast<float> (at.x / std::max (d[0], 1.0e-9)) * plan.getWidth(),
             plan.getY() + static_cast<float> (at.y / std::max (d[1], 1.0e-9)) * plan.getHeight() };
}

int RoomView::surfaceAt (juce::Point<float> point) const
{
    if (! geometry)
        return -1;
    constexpr float reach = 7.0f;
    const auto plan = planArea();
    if (! plan.expanded (reach).contains (point))
        return -1;
    // The order gives surface nearest + 2: the right edge is wall 2 (x = 0), the left edge wall 3,
    // the top the front (4) and the bottom the back (5). A point 3 px below the top edge is
    // surface 4.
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
    // Any index outside 0..5, such as -1 for nothing hovered, gives empty text.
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
    // The tooltip is cleared when there is no geometry or no surface under the pointer.
    setTooltip (geometry && surface >= 0
                    ? describeSurface (surface, geometry->room.surfaceMaterials[static_cast<std::size_t> (surface)])
                    : juce::String());
    repaint();
}

void RoomView::mouseMove (const juce::MouseEvent& e) { setHovered (surfaceAt (e.position)); }
void RoomView::mouseExit (const juce::MouseEvent&) { setHovered (-1); }

void RoomView::paint (juce::Graphics& g)
{
    const auto& lf = getLookAndFeel();
    const auto textColour = lf.findColour (juce::Label::textColourId);
    g.fillAll (lf.findColour (juce::ResizableWindow::backgroundColourId).darker (0.25f));
    auto bounds = getLocalBounds().toFloat().reduced (8.0f);
    g.setColour (textColour);
    g.setFont (juce::Font (15.0f, juce::Font::bold));
    if (! geometry)
    {
        g.drawText ("No space", bounds, juce::Justification::centred);
        return;
    }
    // As in describe, the device is shown only for model 0.
    const auto device = shown.modelVersion == 0 ? deviceName (geometry->row.device) : juce::String();
    g.drawText (juce::String (geometry->row.name)
                    + (device.isNotEmpty() ? ", heard through a " + device : juce::String()),
                bounds.removeFromTop (kTitleHeight), juce::Justification::centredLeft, true);
    // Both drawings work out their own areas, and both assume a geometry, which the early return
    // above ensures.
    paintPlan (g);
    paintSection (g);

    // Caption: the distance and its judgement, the height, what is above and below.
    const auto& materials = geometry->room.surfaceMaterials;
    // The caption takes the same kCaptionHeight that planArea and sectionArea leave out.
    auto caption = bounds.removeFromBottom (kCaptionHeight);
    g.setColour (textColour);
    g.setFont (13.0f);
    g.drawText ("Distance " + shownDistance, caption.removeFromTop (17.0f), juce::Justification::centredLeft, true);
    const auto above = materials[1] == vmr::kOpenSurface ? juce::String ("open sky")
                                                         : "ceiling " + juce::String (characterOf (materials[1]));
    // "furnished" is added whenever the room has any contents.
    g.drawText (metres (geometry->room.dimensions[2]) + " high; " + above + "; floor " + characterOf (materials[0])
                    + (geometry->room.contents.empty() ? juce::String() : "; furnished"),
                caption.removeFromTop (17.0f), juce::Justification::centredLeft, true);
    g.setColour (textColour.withAlpha (0.6f));
    g.drawText (hovered >= 0 ? describeSurface (hovered, materials[static_cast<std::size_t> (hovered)])
                             : juce::String ("Point at a wall, the floor or the ceiling to see its material"),
                caption.removeFromTop (17.0f), juce::Justification::centredLeft, true);
}

void RoomView::paintPlan (juce::Graphics& g) const
{
    const auto textColour = getLookAndFeel().findColour (juce::Label::textColourId);
    const auto& room = geometry->room;
    const auto& materials = room.surfaceMaterials;
    const auto& setUp = geometry->setUp;

    // The floor, then each wall along its side.
    const auto plan = planArea();
    // An open floor is left unfilled.
    if (materials[0] != vmr::kOpenSurface)
    {
        g.setColour (surfaceColour (materials[0]).withAlpha (0.22f));
        g.fillRect (plan);
    }
    // Walls in surface order 2 to 5: the right edge is x = 0, the left x = width, the top the
    // front, the bottom the back.
    const juce::Line<float> walls[] { { plan.getTopRight(), plan.getBottomRight() },
                                      { plan.getTopLeft(), plan.getBottomLeft() },
                                      { plan.getTopLeft(), plan.getTopRight() },
                                      { plan.getBottomLeft(), plan.getBottomRight() } };
    for (int w = 0; w < 4; ++w)
    {
        const auto material = materials[static_cast<std::size_t> (w + 2)];
        drawSurface (g, walls[w], material, hovered == w + 2, textColour);
        if (material == vmr::kOpenSurface)
        {
            g.setFont (12.0f);
            g.drawText (
                "open",
                juce::Rectangle<float> (40.0f, 14.0f).withCentre (walls[w].getPointAlongLineProportionally (0.5f)),
                juce::Justification::centred);
        }
    }
    if (hovered == 0 || hovered == 1)
    {
        g.setColour (juce::Colours::white.withAlpha (0.12f));
        // The floor lights the whole plan and the ceiling its inner half, matching surfaceAt.
        g.fillRect (hovered == 0 ? plan : plan.reduced (plan.getWidth() * 0.25f, plan.getHeight() * 0.25f));
    }

    // Dimensions along the top and the left side.
    g.setColour (textColour.withAlpha (0.85f));
    g.setFont (13.0f);
    g.drawText (metres (room.dimensions[0]) + " wide", plan.withY (plan.getY() - 21.0f).withHeight (14.0f),
                juce::Justification::centred);
    {
        // Restores the transform after the rotated depth label, so later drawing is not turned.
        juce::Graphics::ScopedSaveState saved (g);
        const auto centre = juce::Point<float> (plan.getX() - 14.0f, plan.getCentreY());
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, centre.x, centre.y));
        g.drawText (metres (room.dimensions[1]) + " deep", juce::Rectangle<float> (160.0f, 14.0f).withCentre (centre),
                    juce::Justification::centred);
    }

    // Glyphs keep a readable size in a stadium and fit inside a shoebox for a telephone.
    const auto pixelsPerMetre = plan.getWidth() / static_cast<float> (std::max (room.dimensions[0], 1.0e-6));
    // A glyph is 0.35 m on screen, kept between 5 and 11 px: a 20 m room on 400 px gives 20 px/m
    // and 7 px.
    const auto glyph = std::max (kSmallestGlyph, std::min (0.35f * pixelsPerMetre, 11.0f));
    const auto listener = onPlan (setUp.listener);

    // The distance, each source to the listener; sources as discs, named on a stage.
    const float dashes[] { 4.0f, 4.0f };
    for (std::size_t i = 0; i < sources.size(); ++i)
    {
        const auto at = onPlan (sources[i]);
        g.setColour (textColour.withAlpha (0.6f));
        g.drawDashedLine ({ at, listener }, dashes, 2, 1.2f);
        g.setColour (kSourceColour);
        g.fillEllipse (juce::Rectangle<float> (glyph * 1.6f, glyph * 1.6f).withCentre (at));
        // L and R are labelled only on a stage, above each disc.
        if (sources.size() == 2)
        {
            g.setFont (12.0f);
            g.drawText (i == 0 ? "L" : "R",
                        juce::Rectangle<float> (16.0f, 14.0f).withCentre (at.translated (0.0f, -glyph * 1.8f)),
                        juce::Justification::centred);
        }
    }

    // The listener faces the scene's source, turned by the listener angle. On the mirrored plan
    // an angle a in the room is drawn as pi - a.
    const auto facing = setUp.sourceBearing + static_cast<double> (shown.facing) * std::numbers::pi / 180.0;
    const auto drawnAngle = static_cast<float> (std::numbers::pi - facing);
    // The figure is built facing up, toward negative y. It is turned by drawnAngle plus a quarter
    // turn, then moved to the listener.
    const auto turn = juce::AffineTransform::rotation (drawnAngle + juce::MathConstants<float>::halfPi)
                          .translated (listener.x, listener.y);
    juce::Path figure;
    if (shown.binaural)
    {
        // A head seen from above: the skull, the nose ahead and an ear either side.
        figure.addEllipse (-glyph, -glyph, 2.0f * glyph, 2.0f * glyph);
        // The nose is a triangle ahead of the skull, reaching 1.5 glyphs up.
        figure.addTriangle (-0.35f * glyph, -0.9f * glyph, 0.35f * glyph, -0.9f * glyph, 0.0f, -1.5f * glyph);
        figure.addEllipse (-1.3f * glyph, -0.35f * glyph, 0.5f * glyph, 0.7f * glyph);
        figure.addEllipse (0.8f * glyph, -0.35f * glyph, 0.5f * glyph, 0.7f * glyph);
    }
    else
    {
        // Two speakers side by side, their fronts toward the way the listener faces.
        for (const auto side : { -1.0f, 1.0f })
        {
            const auto x = side * 1.5f * glyph;
            // Each speaker is a box 1.5 glyphs to one side with a triangle on its front edge.
            figure.addRectangle (x - 0.55f * glyph, -0.6f * glyph, 1.1f * glyph, 1.2f * glyph);
            figure.addTriangle (x - 0.5f * glyph, -0.6f * glyph, x + 0.5f * glyph, -0.6f * glyph, x, -1.2f * glyph);
        }
        // A small disc between the speakers marks the listening point.
        figure.addEllipse (-0.3f * glyph, -0.3f * glyph, 0.6f * glyph, 0.6f * glyph);
    }
    g.setColour (kListenerColour);
    g.fillPath (figure, turn);
}

// The room cut along its depth: front on the left, floor below, ceiling or sky above, and the
// heights of the source and the listener.
void RoomView::paintSection (juce::Graphics& g) const
{
    const auto textColour = getLookAndFeel().findColour (juce::Label::textColourId);
    const auto& room = geometry->room;
    const auto& materials = room.surfaceMaterials;
    const auto section = sectionArea();
    // The 1e-9 floors keep a flat room from dividing by zero.
    const auto l = std::max (room.dimensions[1], 1.0e-9), h = std::max (room.dimensions[2], 1.0e-9);
    const auto at = [&] (const vmr::detail::Vec3& p)
    {
        // Depth (y) runs left to right and height (z) up from the bottom edge.
        return juce::Point<float> (section.getX() + static_cast<float> (p.y / l) * section.getWidth(),
                                   section.getBottom() - static_cast<float> (p.z / h) * section.getHeight());
    };
    // Only the floor, ceiling, front (4) and back (5) appear in the section; the side walls 2 and
    // 3 lie along the cut.
    drawSurface (g, { section.getBottomLeft(), section.getBottomRight() }, materials[0], hovered == 0, textColour);
    drawSurface (g, { section.getTopLeft(), section.getTopRight() }, materials[1], hovered == 1, textColour);
    drawSurface (g, { section.getTopLeft(), section.getBottomLeft() }, materials[4], hovered == 4, textColour);
    drawSurface (g, { section.getTopRight(), section.getBottomRight() }, materials[5], hovered == 5, textColour);
    constexpr float dot = 6.0f;
    g.setColour (kSourceColour);
    for (const auto& source : sources)
        g.fillEllipse (juce::Rectangle<float> (dot, dot).withCentre (at (source)));
    g.setColour (kListenerColour);
    g.fillEllipse (juce::Rectangle<float> (dot, dot).withCentre (at (geometry->setUp.listener)));
    g.setColour (textColour.withAlpha (0.85f));
    g.setFont (12.0f);
    // Both labels sit above the section, widened by 20 px each side so the text fits past a narrow
    // section.
    g.drawText ("section", section.withY (section.getY() - 30.0f).withHeight (14.0f).expanded (20.0f, 0.0f),
                juce::Justification::centred);
    g.drawText (metres (room.dimensions[2]) + " high",
                section.withY (section.getY() - 16.0f).withHeight (14.0f).expanded (20.0f, 0.0f),
                juce::Justification::centred);
}

std::unique_ptr<juce::AccessibilityHandler> RoomView::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::image);
}
} // namespace veltmoor
