/*
 * Draws an impulse response as a PNG picture. The response is either the one the plug-in's
 * settings describe, rendered from an OfflineHost's current request, or one read from a response
 * file. pictureOf and pictureOfFile gather a ResponsePicture: samples, channel names, octave-band
 * figures and, for settings only, the model's decay times. writePicture lays out a title, level
 * envelopes, band decay curves and a table of decay times on a fixed-size image, encodes it and
 * commits it to a PendingFile. plotResponse reads the command line and returns 2 for bad arguments
 * or an unreadable response file, and 1 when the output cannot be claimed or written.
 */
#include "Plot.h"

#include "OfflineHost.h"
#include "ParameterIds.h"
#include "ResponseFile.h"
#include "analysis/LevelEnvelope.h"
#include "service/RequestRenderer.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace veltmoor::cli
{
namespace
{
    // The title rows and the envelope panel have fixed heights, so the two lower panels take
    // whatever height is left of this size.
    constexpr int kWidth = 1280, kHeight = 900;
    constexpr float kMargin = 24.0f;
    // Levels below a floor are pinned to the bottom edge: the envelope axis runs from 0 to -90 dB,
    // and the decay curves stop at -80 dB.
    constexpr double kEnvelopeFloorDb = -90.0, kCurveFloorDb = -80.0;
    constexpr double kEnvelopeWindowSeconds = 0.01; // the shortest RMS window of the level envelope
    const juce::Colour kBackground { 0xff10141a }, kGrid { 0xff2a313b }, kText { 0xffe6e9ee };

    // A channel's colour: left blue, right orange, the sources' pairs in paler and deeper shades.
    juce::Colour channelColour (std::size_t channel)
    {
        const juce::Colour pair[] { juce::Colour { 0xff58a6ff }, juce::Colour { 0xffff9f5a } };
        const float brightness[] { 1.0f, 0.7f, 0.45f };
        // Channels 0 and 1 take the plain pair. From channel 2 on, even channels take the first
        // colour and odd channels the second, with the saturation scaled by brightness[(c/2)%3]
        // and brightened by 0.3 per pair: channel 3 gets the second colour at 0.7 saturation,
        // brighter by 0.3.
        const auto colour = pair[channel % 2];
        return channel < 2 ? colour
                           : colour.withMultipliedSaturation (brightness[channel / 2 % 3])
                                 .brighter (0.3f * static_cast<float> (channel / 2));
    }

    juce::Colour bandColour (std::size_t band)
    {
        // Hues spread evenly so that band 7 reaches 0.75 of the colour wheel, stopping short of
        // wrapping round to band 0's hue.
        return juce::Colour::fromHSV (0.75f * static_cast<float> (band) / 7.0f, 0.65f, 0.95f, 1.0f);
    }

    juce::String text (const std::string& utf8) { return juce::String::fromUTF8 (utf8.c_str()); }

    juce::String bandLabel (std::size_t band)
    {
        const auto centre = vmr::analysis::kOctaveCentres[band];
        // Centres of 1000 Hz and above are divided by 1000 and labelled kHz; lower centres keep
        // Hz.
        return centre >= 1000.0 ? juce::String (centre / 1000.0) + " kHz" : juce::String (centre) + " Hz";
    }

    void frame (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& heading)
    {
        g.setColour (kGrid);
        g.drawRect (area, 1.0f);
        g.setColour (kText);
        g.setFont (15.0f);
        // The heading sits in a 22-pixel strip at the top of the frame, which every panel trims
        // off before drawing its plot.
        g.drawText (heading, area.withHeight (22.0f).translated (6.0f, 2.0f), juce::Justification::centredLeft);
    }

    // Grid lines and labels: time in seconds along the bottom, level in dB up the left side.
    void drawAxes (juce::Graphics& g, juce::Rectangle<float> plot, double seconds, double floorDb)
    {
        g.setFont (12.0f);
        for (double db = 0.0; db >= floorDb; db -= 10.0)
        {
            // Each 10 dB line sits at db/floorDb of the height: with a floor of -90, the -30 dB
            // line lands a third of the way down.
            const auto y = plot.getY() + static_cast<float> (db / floorDb) * plot.getHeight();
            g.setColour (kGrid);
            g.drawHorizontalLine (static_cast<int> (y), plot.getX(), plot.getRight());
            g.setColour (kText.withAlpha (0.6f));
            g.drawText (juce::String (static_cast<int> (db)),
                        juce::Rectangle<float> (plot.getX() - 34.0f, y - 7.0f, 30.0f, 14.0f),
                        juce::Justification::centredRight);
        }
        // A step of 1, 2 or 5 times a power of ten giving four to ten ticks.
        auto step = std::pow (10.0, std::floor (std::log10 (std::max (seconds, 1.0e-3))));
        // The step starts at the power of ten at or below the length, and the first factor giving
        // at most ten ticks wins. For 2.5 s the step starts at 1; 0.1 gives 25 ticks, 0.2 gives
        // 12.5 and 0.5 gives 5, so the step is 0.5 s. The 1 ms lower limit keeps log10 away from
        // zero.
        for (const auto factor : { 0.1, 0.2, 0.5, 1.0 })
            if (seconds / (step * factor) <= 10.0)
            {
                step *= factor;
                break;
            }
        // The tiny allowance lets the last tick land on the end even when adding the step again
        // and again falls a hair past it.
        for (double t = 0.0; t <= seconds * (1.0 + 1.0e-9); t += step)
        {
            const auto x = plot.getX() + static_cast<float> (t / seconds) * plot.getWidth();
            g.setColour (kGrid);
            g.drawVerticalLine (static_cast<int> (x), plot.getY(), plot.getBottom());
            g.setColour (kText.withAlpha (0.6f));
            // Labels get two decimals for steps under 0.1 s, one for steps under 1 s, and none
            // otherwise.
            g.drawText (juce::String (t, step < 0.1 ? 2 : (step < 1.0 ? 1 : 0)),
                        juce::Rectangle<float> (x - 30.0f, plot.getBottom() + 2.0f, 60.0f, 14.0f),
                        juce::Justification::centred);
        }
        g.drawText ("time (s)",
                    juce::Rectangle<float> (plot.getRight() - 80.0f, plot.getBottom() + 16.0f, 80.0f, 14.0f),
                    juce::Justification::centredRight);
        g.drawText ("dB", juce::Rectangle<float> (plot.getX() - 34.0f, plot.getY() - 18.0f, 30.0f, 14.0f),
                    juce::Justification::centredRight);
    }

    juce::Point<float> pointAt (juce::Rectangle<float> plot, double t, double seconds, double db, double floorDb)
    {
        // Levels above 0 dB or below the floor are clamped to the top or bottom edge. Time is not
        // clamped here; drawDecayCurves clamps its own.
        return { plot.getX() + static_cast<float> (t / seconds) * plot.getWidth(),
                 plot.getY() + static_cast<float> (std::clamp (db / floorDb, 0.0, 1.0)) * plot.getHeight() };
    }

    double durationOf (const ResponsePicture& picture)
    {
        // The length comes from the first channel and is at least 1 ms, so the axes never divide
        // by zero. With no channels the length is 1 s.
        return picture.channels.empty()
                   ? 1.0
                   : std::max (1.0e-3, static_cast<double> (picture.channels.front().size()) / picture.sampleRate);
    }

    // Each channel's level over time in dB against the loudest moment of any channel.
    void drawEnvelopes (juce::Graphics& g, juce::Rectangle<float> area, const ResponsePicture& picture)
    {
        frame (g, area, "Response level over time (RMS, dB against its peak)");
        // The plot area leaves room for the heading and legend above it, the dB labels on the left
        // and the time labels below.
        auto plot = area.reduced (8.0f).withTrimmedTop (56.0f).withTrimmedLeft (34.0f).withTrimmedBottom (30.0f);
        const auto seconds = durationOf (picture);
        drawAxes (g, plot, seconds, kEnvelopeFloorDb);
        const auto length = picture.channels.empty() ? 0 : picture.channels.front().size();
        const auto columns = static_cast<std::size_t> (plot.getWidth());
        // One level per plot column: 48000 samples across the panel's 1182 columns give a step of
        // 40 samples.
        const auto step = std::max<std::size_t> (1, length / std::max<std::size_t> (1, columns));
        // The RMS window is at least 10 ms, which is 480 samples at 48 kHz, and never shorter than
        // the step, so no sample falls between windows.
        const auto window = std::max (step, static_cast<std::size_t> (kEnvelopeWindowSeconds * picture.sampleRate));
        std::vector<std::vector<double>> levels;
        // The peak is taken over all channels, so every curve is drawn against the same 0 dB.
        double peak = vmr::analysis::kSilentDb;
        for (const auto& channel : picture.channels)
        {
            levels.push_back (vmr::analysis::levelEnvelopeDb (channel.data(), channel.size(), step, window));
            for (const auto level : levels.back())
                peak = std::max (peak, level);
        }
        // Later channels underneath, so that the centre pair stays in front.
        for (auto c = levels.size(); c-- > 0;)
        {
            juce::Path path;
            for (std::size_t i = 0; i < levels[c].size(); ++i)
            {
                const auto point = pointAt (plot, static_cast<double> (i * step) / picture.sampleRate, seconds,
                                            levels[c][i] - peak, kEnvelopeFloorDb);
                // The first level opens the path and each later level extends it, so every channel
                // is one connected line.
                i == 0 ? path.startNewSubPath (point) : path.lineTo (point);
            }
            g.setColour (channelColour (c));
            g.strokePath (path, juce::PathStrokeType (1.3f));
        }
        // The legend: what each channel is.
        auto legend = area.reduced (8.0f).withTrimmedTop (22.0f).withHeight (16.0f);
        g.setFont (13.0f);
        for (std::size_t c = 0; c < picture.channelNames.size(); ++c)
        {
            const auto name = text (picture.channelNames[c]);
            // Each legend item is an 18-pixel swatch, the name's width and some spacing, laid out
            // from left to right in channel order.
            const auto width = 30.0f + juce::Font (13.0f).getStringWidthFloat (name);
            auto item = legend.removeFromLeft (width);
            g.setColour (channelColour (c));
            g.fillRect (item.removeFromLeft (18.0f).reduced (2.0f, 6.0f));
            g.setColour (kText);
            g.drawText (name, item, juce::Justification::centredLeft);
        }
    }

    // The energy-decay curve of each band over time, from the onset to the truncation point.
    void drawDecayCurves (juce::Graphics& g, juce::Rectangle<float> area, const ResponsePicture& picture)
    {
        frame (g, area, "Energy decay per octave band (Schroeder, Lundeby-truncated)");
        auto plot = area.reduced (8.0f).withTrimmedTop (56.0f).withTrimmedLeft (34.0f).withTrimmedBottom (30.0f);
        const auto seconds = durationOf (picture);
        drawAxes (g, plot, seconds, kCurveFloorDb);
        const auto& bands = picture.figures.bands;
        for (std::size_t b = 0; b < bands.size(); ++b)
        {
            const auto& curve = bands[b].decayCurveDb;
            juce::Path path;
            // At most about two points are drawn per pixel column: a curve of 10000 values across
            // 500 pixels takes every tenth value.
            const auto stride =
                std::max<std::size_t> (1, curve.size() / static_cast<std::size_t> (plot.getWidth() * 2.0f));
            // Drawing stops at the first value under the floor, so each curve ends where its decay
            // reaches -80 dB instead of running along the bottom.
            for (std::size_t i = 0; i < curve.size() && curve[i] >= kCurveFloorDb; i += stride)
            {
                // Curves start at the response's onset, with each band's own step between values.
                // A point past the end of the response is pulled back to the right edge.
                const auto t = picture.figures.onsetSeconds + static_cast<double> (i) * bands[b].curveStepSeconds;
                const auto point = pointAt (plot, std::min (t, seconds), seconds, curve[i], kCurveFloorDb);
                i == 0 ? path.startNewSubPath (point) : path.lineTo (point);
            }
            g.setColour (bandColour (b));
            g.strokePath (path, juce::PathStrokeType (1.6f));
        }
        auto legend = area.reduced (8.0f).withTrimmedTop (22.0f).withHeight (16.0f);
        g.setFont (13.0f);
        for (std::size_t b = 0; b < bands.size(); ++b)
        {
            // A band that was not analysed gets no legend item. Each item shown takes the width
            // still left, divided by the bands still to come.
            if (! bands[b].analysed)
                continue;
            auto item = legend.removeFromLeft (legend.getWidth() / static_cast<float> (bands.size() - b));
            g.setColour (bandColour (b));
            g.fillRect (item.removeFromLeft (14.0f).reduced (1.0f, 6.0f));
            g.drawText (bandLabel (b), item, juce::Justification::centredLeft);
        }
    }

    // Per band: the measured decay time, named by its measure, beside the model's, as numbers
    // and as bars against one scale.
    void drawDecayTimes (juce::Graphics& g, juce::Rectangle<float> area, const ResponsePicture& picture)
    {
        frame (g, area,
               picture.model ? "Decay time per band: measured (bar) and model (line)"
                             : "Decay time per band, measured");
        auto rows = area.reduced (10.0f).withTrimmedTop (26.0f);
        const auto& bands = picture.figures.bands;
        // The longest time of any band, measured or modelled, sets one bar scale for all rows. It
        // starts at 0.1 s so the scale is never zero.
        double longest = 0.1;
        for (std::size_t b = 0; b < bands.size(); ++b)
        {
            const auto headline = vmr::analysis::headlineOf (bands[b]);
            longest = std::max ({ longest, headline.seconds, headline.lateSeconds });
            if (picture.model)
                longest = std::max ({ longest, picture.model->seconds[b], picture.model->lateSeconds[b] });
        }
        // The text columns have fixed widths, and the bar takes whatever remains of each row.
        constexpr float kBandColumn = 58.0f, kMeasuredColumn = 196.0f, kModelColumn = 150.0f, kClarityColumn = 56.0f;
        g.setFont (13.0f);
        g.setColour (kText.withAlpha (0.7f));
        {
            auto header = rows.removeFromTop (18.0f);
            g.drawText ("band", header.removeFromLeft (kBandColumn), juce::Justification::centredLeft);
            g.drawText ("measured", header.removeFromLeft (kMeasuredColumn), juce::Justification::centredLeft);
            if (picture.model)
                g.drawText (kModelName, header.removeFromLeft (kModelColumn), juce::Justification::centredLeft);
            g.drawText ("C80", header.removeFromLeft (kClarityColumn), juce::Justification::centredLeft);
        }
        // The height below the header is shared evenly, with one row's worth left at the bottom
        // for the note on how times are measured.
        const auto rowHeight = rows.getHeight() / static_cast<float> (bands.size() + 1);
        for (std::size_t b = 0; b < bands.size(); ++b)
        {
            auto row = rows.removeFromTop (rowHeight).reduced (0.0f, 3.0f);
            const auto& band = bands[b];
            const auto headline = vmr::analysis::headlineOf (band);
            g.setColour (kText);
            g.drawText (bandLabel (b), row.removeFromLeft (kBandColumn), juce::Justification::centredLeft);
            juce::String measured;
            // The reason for a missing figure is chosen in order: a band above the band limit,
            // then a decay too fast for the band filter, then no reverberant decay. Only a band
            // passing all three shows its measure and decay.
            if (! band.analysed)
                measured = "above the band limit";
            else if (band.fasterThanFilter)
                measured = "too fast for the band filter";
            else if (! band.reverberant)
                measured = "no reverberant decay";
            else
                measured = juce::String (measureName (headline.measure)) + " "
                           + text (describeDecay (headline, band.decayRangeDb));
            g.drawText (measured, row.removeFromLeft (kMeasuredColumn), juce::Justification::centredLeft);
            if (picture.model)
            {
                auto model = text (formatSeconds (picture.model->seconds[b]));
                if (picture.model->hasSecondSlope)
                    model += ", late " + text (formatSeconds (picture.model->lateSeconds[b]));
                g.drawText (model, row.removeFromLeft (kModelColumn), juce::Justification::centredLeft);
            }
            // C80 is optional for each band, and a dash is shown where it has no value.
            g.drawText (band.c80Db ? juce::String (*band.c80Db, 1) + " dB" : juce::String ("-"),
                        row.removeFromLeft (kClarityColumn), juce::Justification::centredLeft);
            // The bars share one scale: with a longest time of 2 s and 400 pixels left in the row,
            // 1.5 s draws 300 pixels. A late slope, when there is one, is drawn as a thinner bar
            // over the first.
            const auto scale = row.getWidth() / static_cast<float> (longest);
            g.setColour (bandColour (b));
            g.fillRect (row.withWidth (static_cast<float> (headline.seconds) * scale).reduced (0.0f, 4.0f));
            if (headline.lateSeconds > 0.0)
                g.fillRect (row.withWidth (static_cast<float> (headline.lateSeconds) * scale).reduced (0.0f, 9.0f));
            if (picture.model)
            {
                g.setColour (kText);
                // The model's times are drawn as vertical lines in the text colour over the bars,
                // and a time of zero draws no line.
                for (const auto t : { picture.model->seconds[b], picture.model->lateSeconds[b] })
                    if (t > 0.0)
                    {
                        const auto x = row.getX() + static_cast<float> (t) * scale;
                        g.drawLine (x, row.getY(), x, row.getBottom(), 2.0f);
                    }
            }
        }
        g.setColour (kText.withAlpha (0.7f));
        g.setFont (12.0f);
        g.drawFittedText (
            "Measured: two slopes where the decay bends, else T30, else T20, else EDT, each where the range "
            "above the noise allows it."
                + juce::String (! picture.model ? ""
                                : picture.model->hasSecondSlope
                                    ? " Model: the reverberation time the engine gives the late field, and its slower "
                                      "second slope."
                                    : " Model: the reverberation time the engine gives the late field."),
            rows.toNearestInt(), juce::Justification::topLeft, 3);
    }
} // namespace

bool writePicture (PendingFile& file, const ResponsePicture& picture, std::string& error)
{
    juce::Image image (juce::Image::RGB, kWidth, kHeight, true);
    {
        juce::Graphics g (image);
        g.fillAll (kBackground);
        auto area = image.getBounds().toFloat().reduced (kMargin);
        g.setColour (kText);
        g.setFont (24.0f);
        g.drawText (text (picture.title), area.removeFromTop (32.0f), juce::Justification::centredLeft);
        g.setFont (15.0f);
        g.setColour (kText.withAlpha (0.75f));
        g.drawText (text (picture.subtitle), area.removeFromTop (22.0f), juce::Justification::centredLeft);
        // This line states how the figures were taken and follows the channel count: the one
        // channel, both channels, or all N channels with their energies averaged.
        const auto count = picture.channels.size();
        g.drawText ("Figures to ISO 3382-1 in octave bands, "
                        + (count == 1   ? juce::String ("of the one channel")
                           : count == 2 ? juce::String ("of both channels, energies averaged")
                                        : "of all " + juce::String (count) + " channels, energies averaged"),
                    area.removeFromTop (22.0f), juce::Justification::centredLeft);
        area.removeFromTop (8.0f);
        drawEnvelopes (g, area.removeFromTop (290.0f), picture);
        area.removeFromTop (12.0f);
        // The decay curves take 44% of the width under the envelopes, and the decay times take the
        // rest after a 12-pixel gap.
        drawDecayCurves (g, area.removeFromLeft (area.getWidth() * 0.44f), picture);
        area.removeFromLeft (12.0f);
        drawDecayTimes (g, area, picture);
    }
    // The image is encoded in memory first, so a failed encoding leaves the output untouched.
    // commit then writes the whole PNG at once.
    juce::MemoryOutputStream png;
    juce::PNGImageFormat format;
    if (! format.writeImageToStream (image, png))
    {
        error = "encoding the PNG failed";
        return false;
    }
    return file.commit (png.getData(), png.getDataSize(), error);
}

// With more than two channels, the pairs are prefixed in turn with centre pair, left source and
// right source: channel 3 of 6 on speakers is "left source, right speaker". With one or two
// channels only the side is named.
std::vector<std::string> channelNamesOf (std::size_t channelCount, bool binaural)
{
    const std::string sides[] { binaural ? "left ear" : "left speaker", binaural ? "right ear" : "right speaker" };
    const char* pairs[] { "centre pair, ", "left source, ", "right source, " };
    std::vector<std::string> names;
    for (std::size_t c = 0; c < channelCount; ++c)
        names.push_back ((channelCount > 2 ? pairs[c / 2 % 3] : "") + sides[c % 2]);
    return names;
}

ResponsePicture pictureOf (OfflineHost& host, const std::vector<std::vector<double>>& response)
{
    auto& processor = host.processor();
    // The title and subtitle come from the processor's current request and its parameter text, so
    // the host must already be prepared with the settings.
    const auto request = processor.currentRequest();
    ResponsePicture picture;
    picture.title = VeltmoorProcessor::sceneItemName (request.scene).toStdString();
    const auto textOf = [&] (const char* id)
    { return processor.parameters.getParameter (id)->getCurrentValueAsText().toStdString(); };
    picture.subtitle = "distance " + textOf (ids::distance) + "; size " + textOf (ids::size) + "; "
                       + (request.binaural ? "binaural headphones" : "speakers")
                       + (request.twoSources ? "; two sources" : "")
                       + (request.modelVersion == 1 ? "; legacy engine" : "");
    picture.sampleRate = request.sampleRate;
    for (const auto& channel : response)
        picture.channels.emplace_back (channel.begin(), channel.end());
    // The figures are measured from the rendered samples, and the model's decay is kept beside
    // them for comparison.
    picture.channelNames = channelNamesOf (response.size(), request.binaural);
    picture.figures = measureChannels (response, picture.sampleRate);
    picture.model = modelDecayOf (request);
    return picture;
}

} // namespace veltmoor::cli

namespace veltmoor::cli
{
namespace
{
    constexpr const char* kPlotUsage = "usage: veltmoor plot [--set ID=VALUE]... [--rate HZ] -o FILE.png\n"
                                       "       veltmoor plot --file RESPONSE -o FILE.png";

    // A response file drawn as a space's response is, without the model beside it.
    std::optional<ResponsePicture> pictureOfFile (const std::string& path, std::string& error)
    {
        // On failure error already holds the reason, and the caller adds the path in front of it.
        auto measured = measureResponseFile (path, error);
        if (! measured)
            return std::nullopt;
        ResponsePicture picture;
        picture.title = std::filesystem::path (path).filename().string();
        const auto count = measured->file.channels.size();
        char subtitle[128];
        std::snprintf (subtitle, sizeof subtitle, "response file: %zu channel%s at %.0f Hz, %.2f s", count,
                       count == 1 ? "" : "s", measured->file.sampleRate,
                       static_cast<double> (measured->file.channels.front().size()) / measured->file.sampleRate);
        picture.subtitle = subtitle;
        for (std::size_t c = 0; c < count; ++c)
            picture.channelNames.push_back ("channel " + std::to_string (c + 1)
                                            + (count == 2 ? (c == 0 ? " (left)" : " (right)") : ""));
        picture.sampleRate = measured->file.sampleRate;
        picture.channels = std::move (measured->file.channels);
        picture.figures = measured->figures;
        return picture;
    }
} // namespace

// Draws the response the settings describe, or a response file: level envelopes, band decay
// curves and decay times.
int plotResponse (const Arguments& args)
{
    std::vector<ParameterSetting> settings;
    std::string output, error, input;
    int rate = 48000;
    // An option that takes a value consumes the next argument, and anything else is handed to
    // takeSetting. The loop stops at the first error, so the message names that argument.
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const auto hasValue = i + 1 < args.size();
        if (args[i] == "-o" && hasValue)
            output = args[++i];
        else if (args[i] == "--file" && hasValue)
            input = args[++i];
        else if (args[i] == "--rate" && hasValue)
        {
            if (! parseWhole (args[++i], kLowestRate, kHighestRate, rate))
                error = "--rate needs a whole number of hertz from 8000 to 384000";
        }
        else if (! takeSetting (args, i, settings, error))
            break;
        if (! error.empty())
            break;
    }
    if (error.empty() && output.empty())
        error = "no output file: give -o FILE.png";
    // A file and settings together are refused, since a file's response cannot take settings.
    if (error.empty() && ! input.empty() && ! settings.empty())
        error = "a file's response has no settings: give either --file or --set";
    if (! input.empty())
    {
        // Reading errors get the file's path in front of them and, like bad options, end with
        // status 2.
        std::optional<ResponsePicture> picture;
        if (error.empty())
        {
            picture = pictureOfFile (input, error);
            if (! error.empty())
                error = input + ": " + error;
        }
        if (! picture)
        {
            std::fprintf (stderr, "veltmoor plot: %s\n%s\n", error.c_str(), kPlotUsage);
            return 2;
        }
        PendingFile file (output, error);
        if (! file.isOpen() || ! writePicture (file, *picture, error))
        {
            std::fprintf (stderr, "veltmoor plot: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    OfflineHost host;
    // check fills error when a setting is unknown or out of range. Its result is not needed here,
    // because error is tested right after.
    if (error.empty())
        host.check (settings, error);
    if (! error.empty())
    {
        std::fprintf (stderr, "veltmoor plot: %s\n%s\n", error.c_str(), kPlotUsage);
        return 2;
    }
    // The output is claimed before any rendering, so a path that cannot be written fails before
    // the costly work.
    PendingFile file (output, error);
    if (! file.isOpen())
    {
        std::fprintf (stderr, "veltmoor plot: %s\n", error.c_str());
        return 1;
    }
    // The 512-sample block only sizes the settling blocks. release stops the render thread,
    // because the response is rendered straight from the current request instead of by playing
    // audio through the host.
    host.prepare (rate, 512, settings);
    host.release();
    const auto response = vmr::renderRequest (host.processor().currentRequest());
    if (response.channels.empty() || ! writePicture (file, pictureOf (host, response.channels), error))
    {
        // An empty render reports "nothing to draw"; a failed write reports its own error.
        std::fprintf (stderr, "veltmoor plot: %s\n", error.empty() ? "nothing to draw" : error.c_str());
        return 1;
    }
    return 0;
}

} // namespace veltmoor::cli
