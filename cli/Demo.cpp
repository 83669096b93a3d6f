/*
 * Runs a fixed synthetic dry phrase through six named spaces, one fresh offline host per space,
 * and for each writes the wet audio as a WAV, a picture of the space's rendered response as a PNG,
 * and a row of a table to standard output. Each host is prepared with only the scene setting, and
 * that is when the space is rendered. The request the processor then holds is rendered again on
 * its own, for the picture and the measured figures. Both output files are claimed before any
 * rendering. Any failure stops the whole run with status 1.
 */
#include "Commands.h"
#include "OfflineHost.h"
#include "Plot.h"

#include "catalogue/Scenes.h"
#include "service/RequestRenderer.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace veltmoor::cli
{
namespace
{
    // The phrase, every host and the speed figure all use this one rate; the phrase's length is
    // counted in samples at it.
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 512;
    // Each name must be one sceneNamed finds, or the run stops at that space with status 1; this
    // order is the order of the table's rows.
    constexpr const char* kSpaces[] { "Vocal booth", "Tiled bathroom",     "Concert hall",
                                      "Cathedral",   "Telephone earpiece", "Open field" };

    // Wall-clock seconds since start, as a double, taken from the steady clock so that changes to
    // the system clock cannot skew the timings.
    double since (std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    // A short dry phrase made here, so nothing is bundled: three percussive hits, then a voiced
    // vowel with its formants, then silence for the space to answer.
    juce::AudioBuffer<float> dryPhrase()
    {
        // 2.5 s at 48 kHz is 120000 samples, in two channels.
        const auto length = static_cast<int> (2.5 * kRate);
        juce::AudioBuffer<float> phrase (2, length);
        phrase.clear();
        // A fixed seed makes the noise of the hits, and so every output file, the same on each
        // run.
        juce::Random random (2024);
        auto* out = phrase.getWritePointer (0);
        // Each hit is 0.2 s (9600 samples) of white noise at 0.6 peak, falling by a factor e every
        // 0.015 s (720 samples); the last one ends at 0.95 s, well before the vowel starts at 1.15
        // s.
        for (const auto start : { 0.05, 0.4, 0.75 })
        {
            const auto first = static_cast<int> (start * kRate);
            for (int i = 0; i < static_cast<int> (0.2 * kRate); ++i)
                out[first + i] += 0.6f * (random.nextFloat() * 2.0f - 1.0f)
                                  * std::exp (-static_cast<float> (i) / (0.015f * 48000.0f));
        }
        // A vowel "ah": harmonics of 140 Hz weighted by formants near 700, 1100 and 2500 Hz.
        const auto first = static_cast<int> (1.15 * kRate), voiced = static_cast<int> (0.5 * kRate);
        const double formants[][2] { { 700.0, 1.0 }, { 1100.0, 0.6 }, { 2500.0, 0.25 } };
        for (int harmonic = 1; harmonic <= 35; ++harmonic)
        {
            const auto frequency = 140.0 * harmonic;
            double weight = 0.0;
            // Each formant adds a Gaussian bump 180 Hz wide. Harmonic 5 sits on 700 Hz and gets a
            // weight of about 1.0. Harmonic 10, at 1400 Hz, gets about 0.6·e^(−2.78) ≈ 0.04 from
            // the 1100 Hz formant and almost nothing from the others.
            for (const auto& [centre, level] : formants)
                weight += level * std::exp (-std::pow ((frequency - centre) / 180.0, 2.0));
            for (int i = 0; i < voiced; ++i)
            {
                const auto t = static_cast<double> (i) / kRate;
                // A 20 ms linear attack and a 100 ms linear release that reaches zero at 0.5 s: at
                // t = 0.45 s the envelope is (0.5 − 0.45)/0.1 = 0.5. The vowel spans 1.15 s to
                // 1.65 s, which leaves 0.85 s of silence at the end.
                const auto envelope = std::min ({ 1.0, t / 0.02, (0.5 - t) / 0.1 });
                out[first + i] += static_cast<float> (0.12 * weight * envelope * std::sin (2.0 * M_PI * frequency * t));
            }
        }
        // The right channel is an exact copy of the left, so the dry phrase is mono in stereo
        // form.
        phrase.copyFrom (1, 0, phrase, 0, 0, length);
        return phrase;
    }

    // Lower-cases letters and digits and turns every other byte into '_', so "Tiled bathroom"
    // gives "tiled_bathroom".
    std::string fileStem (const char* name)
    {
        std::string stem;
        for (const char* c = name; *c != '\0'; ++c)
            stem += std::isalnum (static_cast<unsigned char> (*c)) ? static_cast<char> (std::tolower (*c)) : '_';
        return stem;
    }

} // namespace

// Six contrasting spaces on one dry phrase: a WAV and a picture of each, and a table.
int runDemo (const Arguments& args)
{
    std::string folder = "out/demo";
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        // Only -o followed by a value is taken; a bare trailing -o falls through to the error
        // branch like any other word.
        if (args[i] == "-o" && i + 1 < args.size())
            folder = args[++i];
        else
        {
            std::fprintf (stderr, "veltmoor demo: unexpected '%s'\nusage: veltmoor demo [-o DIR]\n", args[i].c_str());
            return 2;
        }
    }
    std::error_code failure;
    std::filesystem::create_directories (folder, failure);
    if (failure)
    {
        std::fprintf (stderr, "veltmoor demo: cannot make the folder '%s': %s\n", folder.c_str(),
                      failure.message().c_str());
        return 1;
    }

    const auto phrase = dryPhrase();
    const auto phraseSeconds = phrase.getNumSamples() / kRate;
    // Mid-band decay: the model's, and as measured on the rendered response (not on the wet
    // phrase, whose decay is the phrase's as much as the space's); render time for the space, and
    // processing speed against real time.
    std::printf ("%-20s %-24s %-24s %-10s %11s %8s\n", "space", "model T mid", "measured mid", "measure", "render (ms)",
                 "speed");
    for (const auto* name : kSpaces)
    {
        const auto scene = sceneNamed (name);
        if (scene < 0)
        {
            std::fprintf (stderr, "veltmoor demo: no space is called '%s'\n", name);
            return 1;
        }
        const auto stem = folder + "/" + fileStem (name);
        std::string error;
        // Both files are claimed before rendering, so an unwritable folder fails before any time
        // is spent; they share one error string, which is printed when either one is not open.
        PendingFile wav (stem + ".wav", error), png (stem + ".png", error);
        if (! wav.isOpen() || ! png.isOpen())
        {
            std::fprintf (stderr, "veltmoor demo: %s\n", error.c_str());
            return 1;
        }

        OfflineHost host;
        host.processor().setNonRealtime (true);
        const std::vector<ParameterSetting> settings { { "scene", static_cast<float> (scene),
                                                         std::to_string (scene) } };
        // The timer covers prepare alone, since that is where the space is rendered.
        auto start = std::chrono::steady_clock::now();
        host.prepare (kRate, kBlock, settings); // renders the space
        const auto renderSeconds = since (start);
        const auto request = host.processor().currentRequest();

        start = std::chrono::steady_clock::now();
        const auto wet = host.run (phrase, kBlock, {}, true, {});
        // The real-time factor is seconds of wet output over wall seconds spent: 5 s of output
        // produced in 0.1 s prints as 50.0x.
        const auto speed = (wet.getNumSamples() / kRate) / since (start);

        const auto response = vmr::renderRequest (request);
        const auto picture = pictureOf (host, response.channels);
        if (! writeWav (wav, wet, kRate, 32, error) || ! writePicture (png, picture, error))
        {
            std::fprintf (stderr, "veltmoor demo: %s\n", error.c_str());
            return 1;
        }
        std::printf ("%-20s %-24s %-24s %-10s %11.0f %7.1fx\n", name, describeModelMid (*picture.model).c_str(),
                     describeMeasuredMid (picture.figures).c_str(),
                     vmr::analysis::measureName (midHeadline (picture.figures).measure), renderSeconds * 1e3, speed);
    }
    std::printf ("\nmodel T: the reverberation time the engine gives the late field (late: its second slope); "
                 "measured: on each space's response to ISO 3382-1, by the measure named; mid: the mean of the "
                 "500 Hz and 1 kHz bands.\n%.1f s of dry phrase through each space; WAV and PNG files in %s\n",
                 phraseSeconds, folder.c_str());
    return 0;
}

} // namespace veltmoor::cli
