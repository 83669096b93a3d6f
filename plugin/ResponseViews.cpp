/*
 * Draws a measured response in three stacked panels, or only the waiting text while there is no
 * measurement. show keeps a shared measurement and a pre-delay in milliseconds. It refreshes the
 * accessible description only when the measurement itself changed, and always repaints. paint
 * splits the area from the top down: 36 % for two level plots side by side (the whole response,
 * then the first moments), 45 % of what is left for the band decay curves, and the rest for a
 * table of decay times. Axes maps seconds and dB to pixels for every plot and draws its grid and
 * labels.
 */
#include "ResponseViews.h"

#include <algorithm>
#include <cmath>

namespace veltmoor
{
namespace
{
    // Decay curves stop at their first point below kCurveFloorDb.
    constexpr double kLevelFloorDb = -90.0, kCurveFloorDb = -80.0;
    constexpr double kEarlySeconds = 0.12; // shown after the direct sound in the enlarged view
    constexpr float kHeading = 18.0f;
    const juce::Colour kGrid { 0x40ffffff };

    // Channels past the second reuse the pair by parity, faded: channel 3 takes the second colour
    // at alpha 0.45.
    juce::Colour channelColour (std::size_t channel)
    {
        const juce::Colour pair[] { juce::Colour { 0xff58a6ff }, juce::Colour { 0xffff9f5a } };
        return channel < 2 ? pair[channel] : pair[channel % 2].withAlpha (0.45f);
    }

    juce::Colour bandColour (std::size_t band)
    {
        // Hue runs from 0 for band 0 to 0.75 for band 7.
        return juce::Colour::fromHSV (0.75f * static_cast<float> (band) / 7.0f, 0.65f, 0.95f, 1.0f);
    }

    juce::String bandLabel (std::size_t band)
    {
        // Centres of 1000 Hz and above are divided by 1000 and labelled in kHz.
        const auto centre = vmr::analysis::kOctaveCentres[band];
        return centre >= 1000.0 ? juce::String (centre / 1000.0) + " kHz" : juce::String (centre) + " Hz";
    }

    juce::String secondsText (double seconds) { return juce::String (formatSeconds (seconds)); }

    // A plot's frame: the value axis in dB from 0 at the top to floorDb at the bottom, time in
    // seconds from `from` to `to` along the bottom.
    struct Axes
    {
        juce::Rectangle<float> plot;
        double from, to, floorDb;

        // Both fractions are clamped to 0..1, so times outside from..to and levels above 0 dB or
        // below floorDb are pinned to the edges. For example, -45 dB with a floor of -90 lands
        // halfway down. The 1e-9 keeps an empty time span from dividing by zero.
        juce::Point<float> at (double t, double db) const
        {
            const auto x = (t - from) / std::max (to - from, 1.0e-9);
            return { plot.getX() + static_cast<float> (std::clamp (x, 0.0, 1.0)) * plot.getWidth(),
                     plot.getY() + static_cast<float> (std::clamp (db / floorDb, 0.0, 1.0)) * plot.getHeight() };
        }
        // Only the x of a point at 0 dB is used.
        float xOf (double t) const { return at (t, 0.0).x; }

        void draw (juce::Graphics& g, juce::Colour text) const
        {
            g.setFont (11.0f);
            // One line every 20 dB while at or above the floor: a -90 floor gives 0 down to -80,
            // five lines.
            for (double db = 0.0; db >= floorDb; db -= 20.0)
            {
                const auto y = at (from, db).y;
                g.setColour (kGrid);
                g.drawHorizontalLine (juce::roundToInt (y), plot.getX(), plot.getRight());
                g.setColour (text.withAlpha (0.6f));
                g.drawText (juce::String (juce::roundToInt (db)),
                            juce::Rectangle<float> (plot.getX() - 30.0f, y - 6.0f, 26.0f, 12.0f),
                            juce::Justification::centredRight);
            }
            // About one labelled line per 60 pixels, at 1, 2 or 5 times a power of ten.
            const auto wanted = (to - from) / std::max (1.0, static_cast<double> (plot.getWidth()) / 60.0);
            // Example: 2 s over 600 px gives wanted = 2 / 10 = 0.2 s and power = 0.1. Since 0.2 <=
            // 2 × 0.1, the tick is 0.2 s.
            const auto power = std::pow (10.0, std::floor (std::log10 (std::max (wanted, 1.0e-6))));
            const auto tick = wanted <= power         ? power
                              : wanted <= 2.0 * power ? 2.0 * power
                              : wanted <= 5.0 * power ? 5.0 * power
                                                      : 10.0 * power;
            // Starts at the first multiple of tick at or after from. The 1e-9 slack lets a tick
            // land on `to` despite rounding.
            for (auto t = std::ceil (from / tick) * tick; t <= to + 1.0e-9; t += tick)
            {
                const auto x = xOf (t);
                g.setColour (kGrid);
                g.drawVerticalLine (juce::roundToInt (x), plot.getY(), plot.getBottom());
                g.setColour (text.withAlpha (0.6f));
                // Ticks under 0.1 s are labelled in whole milliseconds; others in seconds, with
                // one decimal below 1 s.
                const auto label = tick < 0.1 ? juce::String (juce::roundToInt (t * 1000.0)) + " ms"
                                              : juce::String (t, tick < 1.0 ? 1 : 0) + " s";
                g.drawText (label, juce::Rectangle<float> (x - 24.0f, plot.getBottom() + 1.0f, 48.0f, 12.0f),
                            juce::Justification::centred);
            }
        }
    };

    // Leaves room for the heading above, 32 px of dB labels on the left and 14 px of time labels
    // below.
    Axes axesIn (juce::Rectangle<float> area, double from, double to, double floorDb)
    {
        return { area.withTrimmedTop (kHeading + 4.0f)
                     .withTrimmedLeft (32.0f)
                     .withTrimmedBottom (14.0f)
                     .withTrimmedRight (6.0f),
                 from, to, floorDb };
    }

    void heading (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, juce::Colour colour)
    {
        g.setColour (colour);
        g.setFont (juce::Font (13.0f, juce::Font::bold));
        g.drawText (text, area.withHeight (kHeading), juce::Justification::centredLeft, true);
    }
} // namespace

ResponseViews::ResponseViews()
{
    setTitle ("Response heard now");
    setWantsKeyboardFocus (true);
    setOpaque (true);
}

void ResponseViews::show (std::shared_ptr<const MeasuredResponse> newMeasured, double newPreDelayMs)
{
    // Compares pointers, not contents: the same measurement with the same pre-delay does nothing.
    if (newMeasured == measured && newPreDelayMs == preDelayMs)
        return;
    const auto changedResponse = newMeasured != measured;
    measured = std::move (newMeasured);
    preDelayMs = newPreDelayMs;
    // A pre-delay change alone only repaints, because describe does not use the pre-delay.
    if (changedResponse)
    {
        setDescription (describe());
        if (auto* handler = getAccessibilityHandler())
            handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
    }
    repaint();
}

void ResponseViews::setWaitingText (const juce::String& text)
{
    if (text == waitingText)
        return;
    waitingText = text;
    // The waiting text is drawn only while there is no measurement, so a repaint is needed only
    // then.
    if (measured == nullptr)
        repaint();
}

juce::String ResponseViews::measuredText (std::size_t band) const
{
    if (measured == nullptr)
        return {};
    // The checks run in order, and the first that holds names the band: not analysed, faster than
    // the filter, then not reverberant. Only a band that passes all three gets its headline
    // measure and decay.
    const auto& figures = measured->figures.bands[band];
    if (! figures.analysed)
        return "above the band limit";
    if (figures.fasterThanFilter)
        return "too fast to read";
    if (! figures.reverberant)
        return "no decay";
    const auto headline = vmr::analysis::headlineOf (figures);
    return juce::String (vmr::analysis::measureName (headline.measure)) + " "
           + describeDecay (headline, figures.decayRangeDb);
}

juce::String ResponseViews::modelText (std::size_t band) const
{
    if (measured == nullptr)
        return {};
    auto text = secondsText (measured->model.seconds[band]);
    // A second slope adds its late time after the first.
    if (measured->model.hasSecondSlope)
        text << ", late " << secondsText (measured->model.lateSeconds[band]);
    return text;
}

juce::String ResponseViews::describe() const
{
    if (measured == nullptr)
        return "The response heard now is being measured";
    juce::String text = "Response heard now, " + secondsText (measured->lengthSeconds) + " long. Decay times: ";
    // Bands are joined by "; ", and the last one ends with a full stop.
    for (std::size_t b = 0; b < measured->figures.bands.size(); ++b)
        text << bandLabel (b) << " measured " << measuredText (b) << ", model " << modelText (b)
             << (b + 1 < measured->figures.bands.size() ? "; " : ".");
    return text;
}

void ResponseViews::paint (juce::Graphics& g)
{
    const auto& lf = getLookAndFeel();
    const auto text = lf.findColour (juce::Label::textColourId);
    g.fillAll (lf.findColour (juce::ResizableWindow::backgroundColourId).darker (0.25f));
    auto area = getLocalBounds().toFloat().reduced (8.0f);
    if (measured == nullptr)
    {
        g.setColour (text.withAlpha (0.7f));
        g.setFont (14.0f);
        g.drawText (waitingText, area, juce::Justification::centred);
        return;
    }
    // The two level plots share the top 36 %: the whole response takes 62 % of the width and the
    // enlarged first moments take the rest, after an 8 px gap.
    auto levels = area.removeFromTop (area.getHeight() * 0.36f);
    paintLevels (g, levels.removeFromLeft (levels.getWidth() * 0.62f), false);
    levels.removeFromLeft (8.0f);
    paintLevels (g, levels, true);
    area.removeFromTop (6.0f);
    paintDecayCurves (g, area.removeFromTop (area.getHeight() * 0.45f));
    area.removeFromTop (6.0f);
    paintDecayTimes (g, area);
}

// The level of each channel; the early view enlarges the gap and the first reflections.
void ResponseViews::paintLevels (juce::Graphics& g, juce::Rectangle<float> area, bool early) const
{
    const auto text = getLookAndFeel().findColour (juce::Label::textColourId);
    // The measurement's times begin at the response. These plots put the pre-delay in front of it,
    // so their axis starts at 0 with the gap shaded.
    const auto gap = preDelayMs * 0.001;
    const auto direct = gap + measured->figures.onsetSeconds;
    // The early view ends 120 ms after the direct sound; the full view ends at the response's
    // length after the gap.
    const auto end = early ? direct + kEarlySeconds : gap + measured->lengthSeconds;
    heading (g, area, early ? "First moments" : "Level over time (dB)", text);
    // The 1e-3 keeps a positive span when end is 0.
    const auto axes = axesIn (area, 0.0, std::max (end, 1.0e-3), kLevelFloorDb);
    axes.draw (g, text);

    // The pre-delay gap, shaded, and the direct sound, marked.
    if (gap > 0.0)
    {
        g.setColour (text.withAlpha (0.12f));
        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (axes.xOf (0.0), axes.plot.getY(), axes.xOf (gap),
                                                                axes.plot.getBottom()));
    }
    g.setColour (juce::Colours::yellow.withAlpha (0.8f));
    g.drawVerticalLine (juce::roundToInt (axes.xOf (direct)), axes.plot.getY(), axes.plot.getBottom());
    g.setFont (11.0f);
    const auto labelX = axes.xOf (direct) + 3.0f;
    g.drawText ("direct", juce::Rectangle<float> (labelX, axes.plot.getY() + 2.0f, 60.0f, 12.0f),
                juce::Justification::centredLeft);
    if (gap > 0.0 && early)
    {
        g.setColour (text.withAlpha (0.8f));
        g.drawText ("pre-delay " + juce::String (juce::roundToInt (preDelayMs)) + " ms",
                    juce::Rectangle<float> (axes.plot.getX() + 2.0f, axes.plot.getBottom() - 14.0f, 110.0f, 12.0f),
                    juce::Justification::centredLeft);
    }

    const auto& levels = early ? measured->earlyLevelDb : measured->levelDb;
    const auto step = early ? measured->earlyStepSeconds : measured->levelStepSeconds;
    // With no step, the heading, axes and markers are still drawn, but no curves.
    if (step <= 0.0)
        return;
    // Enough points for the pixels; later channels underneath.
    const auto visible = (end - gap) / step;
    // Roughly one point per pixel: 2400 visible points over 600 px give a stride of 4.
    const auto stride =
        std::max<std::size_t> (1, static_cast<std::size_t> (visible / std::max (1.0f, axes.plot.getWidth())));
    // Counts down, so channel 0 is stroked last and lies on top.
    for (auto c = levels.size(); c-- > 0;)
    {
        juce::Path path;
        bool started = false;
        for (std::size_t i = 0; i < levels[c].size(); i += stride)
        {
            const auto t = gap + static_cast<double> (i) * step;
            // Only the early view reaches this, since the full view's end is the response's end.
            if (t > end)
                break;
            const auto point = axes.at (t, levels[c][i]);
            started ? path.lineTo (point) : path.startNewSubPath (point);
            started = true;
        }
        g.setColour (channelColour (c));
        g.strokePath (path, juce::PathStrokeType (1.2f));
    }
}

void ResponseViews::paintDecayCurves (juce::Graphics& g, juce::Rectangle<float> area) const
{
    const auto text = getLookAndFeel().findColour (juce::Label::textColourId);
    heading (g, area, "Energy decay per octave band (dB)", text);
    const auto& bands = measured->figures.bands;
    const auto onset = measured->figures.onsetSeconds;
    // Curves start at the onset with no pre-delay added, so this axis is not shifted like the
    // level plots.
    const auto axes = axesIn (area, 0.0, std::max (measured->lengthSeconds, 1.0e-3), kCurveFloorDb);
    axes.draw (g, text);
    for (std::size_t b = 0; b < bands.size(); ++b)
    {
        const auto& curve = bands[b].decayCurveDb;
        if (curve.empty() || bands[b].curveStepSeconds <= 0.0)
            continue;
        // The stride here comes from the whole curve length, not from a visible part.
        const auto stride =
            std::max<std::size_t> (1, curve.size() / static_cast<std::size_t> (std::max (1.0f, axes.plot.getWidth())));
        juce::Path path;
        bool started = false;
        for (std::size_t i = 0; i < curve.size() && curve[i] >= kCurveFloorDb; i += stride)
        {
            const auto point = axes.at (onset + static_cast<double> (i) * bands[b].curveStepSeconds, curve[i]);
            started ? path.lineTo (point) : path.startNewSubPath (point);
            started = true;
        }
        g.setColour (bandColour (b));
        g.strokePath (path, juce::PathStrokeType (1.4f));
    }
}

// A row per band: the measured time named by its measure, the model's, and both as bars.
void ResponseViews::paintDecayTimes (juce::Graphics& g, juce::Rectangle<float> area) const
{
    const auto text = getLookAndFeel().findColour (juce::Label::textColourId);
    // A fixed 50 px band column, 33 % for the measured text and 30 % for the model's; bars fill
    // what remains.
    const auto bandColumn = 50.0f, measuredColumn = area.getWidth() * 0.33f, modelColumn = area.getWidth() * 0.3f;
    heading (g, area, "Decay time per band", text);
    {
        auto columns = area.withTrimmedTop (kHeading).withHeight (14.0f).withTrimmedLeft (bandColumn);
        g.setFont (12.0f);
        g.setColour (text.withAlpha (0.75f));
        g.drawText ("measured", columns.removeFromLeft (measuredColumn), juce::Justification::centredLeft);
        g.drawText ("model", columns.removeFromLeft (modelColumn), juce::Justification::centredLeft);
        g.drawText ("bar measured, line model", columns, juce::Justification::centredLeft);
    }
    auto rows = area.withTrimmedTop (kHeading + 16.0f);
    const auto& bands = measured->figures.bands;
    // Starting at 0.1 s keeps the bar scale finite when every time is zero. All bands share one
    // scale, so bars compare across rows.
    double longest = 0.1;
    for (std::size_t b = 0; b < bands.size(); ++b)
    {
        const auto headline = vmr::analysis::headlineOf (bands[b]);
        longest = std::max ({ longest, headline.seconds, headline.lateSeconds, measured->model.seconds[b],
                              measured->model.lateSeconds[b] });
    }
    // Rows are at least 12 px, and the font at most 13 px and one less than the row.
    const auto rowHeight = std::max (12.0f, rows.getHeight() / static_cast<float> (bands.size()));
    const auto font = juce::Font (std::min (13.0f, rowHeight - 1.0f));
    g.setFont (font);
    for (std::size_t b = 0; b < bands.size(); ++b)
    {
        auto row = rows.removeFromTop (rowHeight);
        g.setColour (bandColour (b));
        g.drawText (bandLabel (b), row.removeFromLeft (bandColumn), juce::Justification::centredLeft);
        g.setColour (text);
        g.drawText (measuredText (b), row.removeFromLeft (measuredColumn), juce::Justification::centredLeft, true);
        g.setColour (text.withAlpha (0.75f));
        g.drawText (modelText (b), row.removeFromLeft (modelColumn), juce::Justification::centredLeft, true);
        const auto scale = row.getWidth() / static_cast<float> (longest);
        const auto headline = vmr::analysis::headlineOf (bands[b]);
        g.setColour (bandColour (b));
        // The measured bar covers the middle half of the row, and the late bar its middle fifth.
        g.fillRect (row.withWidth (static_cast<float> (headline.seconds) * scale).reduced (0.0f, rowHeight * 0.25f));
        if (headline.lateSeconds > 0.0)
            g.fillRect (
                row.withWidth (static_cast<float> (headline.lateSeconds) * scale).reduced (0.0f, rowHeight * 0.4f));
        g.setColour (text);
        // Model times are 2 px upright lines on the same scale; zero times are skipped.
        for (const auto t : { measured->model.seconds[b], measured->model.lateSeconds[b] })
            if (t > 0.0)
            {
                const auto x = row.getX() + static_cast<float> (t) * scale;
                g.drawLine (x, row.getY() + 1.0f, x, row.getBottom() - 1.0f, 2.0f);
            }
    }
}

std::unique_ptr<juce::AccessibilityHandler> ResponseViews::createAccessibilityHandler()
{
    // The role image lets screen readers read the title and the description set in show.
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::image);
}
} // namespace veltmoor
