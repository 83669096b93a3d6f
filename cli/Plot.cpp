#include "Plot.h"

#include "OfflineHost.h"
#include "ParameterIds.h"
#include "legacy/Legacy.h"
#include "service/RequestRenderer.h"
#include "synthesis/GenerateIr.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdio>

namespace veltmoor::cli
{
namespace
{
    constexpr int kWidth = 1200, kHeight = 820;
    constexpr float kMargin = 24.0f;
    constexpr double kFloorDb = -70.0;
    const juce::Colour kBackground { 0xff10141a }, kGrid { 0xff2a313b }, kText { 0xffe6e9ee };
    const juce::Colour kLeft { 0xff58a6ff }, kRight { 0xffff9f5a };

    juce::Colour bandColour (std::size_t band)
    {
        return juce::Colour::fromHSV (0.75f * static_cast<float> (band) / 7.0f, 0.65f, 0.95f, 1.0f);
    }

    juce::String seconds (double value) { return juce::String (value, value < 1.0 ? 2 : 1) + " s"; }

    void frame (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& heading)
    {
        g.setColour (kGrid);
        g.drawRect (area, 1.0f);
        g.setColour (kText);
        g.setFont (15.0f);
        g.drawText (heading, area.withHeight (22.0f).translated (6.0f, 2.0f), juce::Justification::centredLeft);
    }

    // Both ears' responses, the left above the axis in blue and the right below in orange.
    void drawWaveform (juce::Graphics& g, juce::Rectangle<float> area, const ResponsePicture& picture)
    {
        frame (g, area, "Response, both ears (left blue, right orange)");
        const auto plot = area.reduced (8.0f).withTrimmedTop (22.0f);
        const auto length = picture.ears.empty() ? 0 : picture.ears.front().size();
        float peak = 1.0e-9f;
        for (const auto& ear : picture.ears)
            for (auto x : ear)
                peak = std::max (peak, std::abs (x));
        const auto columns = static_cast<std::size_t> (plot.getWidth());
        for (std::size_t e = 0; e < std::min<std::size_t> (picture.ears.size(), 2); ++e)
        {
            const auto half = plot.getHeight() / 4.0f;
            const auto centre = plot.getY() + half * (e == 0 ? 1.0f : 3.0f);
            g.setColour (e == 0 ? kLeft : kRight);
            for (std::size_t c = 0; c < columns && length > 0; ++c)
            {
                const auto from = c * length / columns, to = std::max (from + 1, (c + 1) * length / columns);
                float low = 0.0f, high = 0.0f;
                for (auto i = from; i < std::min (to, length); ++i)
                    low = std::min (low, picture.ears[e][i]), high = std::max (high, picture.ears[e][i]);
                const auto x = plot.getX() + static_cast<float> (c);
                g.drawVerticalLine (static_cast<int> (x), centre - high / peak * half,
                                    centre - low / peak * half + 1.0f);
            }
        }
        g.setColour (kText.withAlpha (0.7f));
        g.setFont (13.0f);
        g.drawText (seconds (static_cast<double> (length) / picture.sampleRate), plot,
                    juce::Justification::bottomRight);
    }

    // The energy-decay curve of each band in dB over time.
    void drawDecayCurves (juce::Graphics& g, juce::Rectangle<float> area, const ResponsePicture& picture)
    {
        frame (g, area, "Energy decay per octave band (dB)");
        const auto plot = area.reduced (8.0f).withTrimmedTop (22.0f).withTrimmedLeft (30.0f);
        const auto duration =
            picture.ears.empty() ? 1.0 : static_cast<double> (picture.ears.front().size()) / picture.sampleRate;
        g.setFont (12.0f);
        for (double db = 0.0; db >= kFloorDb; db -= 10.0)
        {
            const auto y = plot.getY() + static_cast<float> (db / kFloorDb) * plot.getHeight();
            g.setColour (kGrid);
            g.drawHorizontalLine (static_cast<int> (y), plot.getX(), plot.getRight());
            g.setColour (kText.withAlpha (0.6f));
            g.drawText (juce::String (static_cast<int> (db)),
                        juce::Rectangle<float> (plot.getX() - 32.0f, y - 7.0f, 28.0f, 14.0f),
                        juce::Justification::centredRight);
        }
        for (std::size_t b = 0; b < picture.decays.size(); ++b)
        {
            const auto& curve = picture.decays[b].curveDb;
            juce::Path path;
            const auto step = std::max<std::size_t> (1, curve.size() / static_cast<std::size_t> (plot.getWidth() * 2));
            for (std::size_t i = 0; i < curve.size(); i += step)
            {
                const auto t = static_cast<double> (i) / picture.sampleRate / duration;
                if (t > 1.0 || curve[i] < kFloorDb)
                    break;
                const juce::Point<float> point { plot.getX() + static_cast<float> (t) * plot.getWidth(),
                                                 plot.getY()
                                                     + static_cast<float> (curve[i] / kFloorDb) * plot.getHeight() };
                i == 0 ? path.startNewSubPath (point) : path.lineTo (point);
            }
            g.setColour (bandColour (b));
            g.strokePath (path, juce::PathStrokeType (1.6f));
        }
    }

    // Per band: the measured decay time beside the model's, as numbers and paired bars.
    void drawDecayTimes (juce::Graphics& g, juce::Rectangle<float> area, const ResponsePicture& picture)
    {
        frame (g, area, "Decay time per band: measured (bar) / model (line)");
        auto rows = area.reduced (10.0f).withTrimmedTop (26.0f);
        double longest = 0.1;
        for (std::size_t b = 0; b < vmr::kBandCount; ++b)
            longest = std::max ({ longest, picture.modelSeconds[b], picture.decays[b].seconds.value_or (0.0) });
        const auto rowHeight = rows.getHeight() / static_cast<float> (vmr::kBandCount);
        g.setFont (13.0f);
        for (std::size_t b = 0; b < vmr::kBandCount; ++b)
        {
            auto row = rows.removeFromTop (rowHeight).reduced (0.0f, 3.0f);
            const auto centre = vmr::kBands[b];
            const auto label =
                (centre >= 1000.0 ? juce::String (centre / 1000.0) + " kHz" : juce::String (centre) + " Hz");
            g.setColour (kText);
            g.drawText (label, row.removeFromLeft (62.0f), juce::Justification::centredLeft);
            const auto& measured = picture.decays[b];
            const auto numbers =
                (measured.seconds ? seconds (*measured.seconds) + (measured.fromT20 ? " (T20)" : " (T30)")
                                  : juce::String ("no decay"))
                + " / " + seconds (picture.modelSeconds[b]);
            g.drawText (numbers, row.removeFromRight (190.0f), juce::Justification::centredRight);
            const auto scale = row.getWidth() / static_cast<float> (longest);
            g.setColour (bandColour (b));
            g.fillRect (
                row.withWidth (static_cast<float> (measured.seconds.value_or (0.0)) * scale).reduced (0.0f, 4.0f));
            g.setColour (kText);
            const auto x = row.getX() + static_cast<float> (picture.modelSeconds[b]) * scale;
            g.drawLine (x, row.getY(), x, row.getBottom(), 2.0f);
        }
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
        g.drawText (juce::String::fromUTF8 (picture.title.c_str()), area.removeFromTop (32.0f),
                    juce::Justification::centredLeft);
        g.setFont (15.0f);
        g.setColour (kText.withAlpha (0.75f));
        g.drawText (juce::String::fromUTF8 (picture.subtitle.c_str()), area.removeFromTop (24.0f),
                    juce::Justification::centredLeft);
        area.removeFromTop (8.0f);
        drawWaveform (g, area.removeFromTop (250.0f), picture);
        area.removeFromTop (12.0f);
        drawDecayCurves (g, area.removeFromLeft (area.getWidth() * 0.55f), picture);
        area.removeFromLeft (12.0f);
        drawDecayTimes (g, area, picture);
    }
    juce::MemoryOutputStream png;
    juce::PNGImageFormat format;
    if (! format.writeImageToStream (image, png))
    {
        error = "encoding the PNG failed";
        return false;
    }
    return file.commit (png.getData(), png.getDataSize(), error);
}

ResponsePicture pictureOf (OfflineHost& host, const std::vector<std::vector<double>>& response)
{
    auto& processor = host.processor();
    const auto request = processor.currentRequest();
    ResponsePicture picture;
    picture.title = VeltmoorProcessor::sceneItemName (request.scene).toStdString();
    const auto textOf = [&] (const char* id)
    { return processor.parameters.getParameter (id)->getCurrentValueAsText().toStdString(); };
    picture.subtitle = "distance " + textOf (ids::distance) + "; size " + textOf (ids::size) + "; "
                       + (request.binaural ? "binaural headphones" : "speakers")
                       + (request.modelVersion == 1 ? "; legacy engine" : "");
    picture.sampleRate = request.sampleRate;
    for (std::size_t e = 0; e < std::min<std::size_t> (2, response.size()); ++e)
        picture.ears.emplace_back (response[e].begin(), response[e].end());
    picture.decays = measureDecay (picture.ears, picture.sampleRate);

    // The model's own times for this request, from the engine's set-up.
    const auto legacy = request.modelVersion == 1;
    const auto row =
        legacy ? vmr::v09::sceneFor09 (request.scene) : vmr::kScenes[static_cast<std::size_t> (request.scene)];
    const auto room = vmr::roomForScene (row, request.size);
    const auto placement = vmr::placeInRoom (row, request.distance, request.size);
    const auto setUp = vmr::detail::setUpIr (
        room, placement.source.data(), placement.listener.data(), request.sampleRate, 0.0, request.decay,
        legacy ? 0.0 : row.secondDecayLevel, legacy ? 1.0 : row.secondDecayRatio,
        legacy ? vmr::RenderControls { 1.0, 1.0, 0.5, 0.0, 0.0, -1.0, 1.0, 0.0 } : request.controls,
        legacy ? vmr::detail::kLegacyModel : vmr::detail::kCurrentModel);
    picture.modelSeconds = setUp.rt60;
    return picture;
}

} // namespace veltmoor::cli

namespace veltmoor::cli
{
// Draws the response the settings describe: waveform, band decay curves and decay times.
int plotResponse (const Arguments& args)
{
    constexpr const char* kPlotUsage = "usage: veltmoor plot [--set ID=VALUE]... [--rate HZ] -o FILE.png";
    std::vector<ParameterSetting> settings;
    std::string output, error;
    int rate = 48000;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const auto hasValue = i + 1 < args.size();
        if (args[i] == "-o" && hasValue)
            output = args[++i];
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
    OfflineHost host;
    if (error.empty())
        host.check (settings, error);
    if (! error.empty())
    {
        std::fprintf (stderr, "veltmoor plot: %s\n%s\n", error.c_str(), kPlotUsage);
        return 2;
    }
    PendingFile file (output, error);
    if (! file.isOpen())
    {
        std::fprintf (stderr, "veltmoor plot: %s\n", error.c_str());
        return 1;
    }
    host.prepare (rate, 512, settings);
    host.release();
    const auto response = vmr::renderRequest (host.processor().currentRequest());
    if (response.channels.empty() || ! writePicture (file, pictureOf (host, response.channels), error))
    {
        std::fprintf (stderr, "veltmoor plot: %s\n", error.empty() ? "nothing to draw" : error.c_str());
        return 1;
    }
    return 0;
}

} // namespace veltmoor::cli
