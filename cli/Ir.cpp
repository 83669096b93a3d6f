/*
 * Parses the ir command's options, checks the settings and the output format, and claims the
 * output file. It then prepares an offline host with those settings to obtain the processor's
 * current request, and renders that request or, with --raw, only synthesises it. The channels are
 * written in the format the output's name selects. Usage errors return 2 before any file is
 * touched; a file that cannot be opened or written, or an empty render, returns 1. Only the render
 * or synthesis itself is timed for the report.
 */
#include "AudioFile.h"
#include "Commands.h"
#include "OfflineHost.h"
#include "Options.h"

#include "service/RequestRenderer.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace veltmoor::cli
{
namespace
{
    constexpr const char* kIrUsage =
        "usage: veltmoor ir [--set ID=VALUE]... [--seed N] [--rate HZ] [--mono-input] [--raw] [--bits 16|24|32f]\n"
        "                   [--gain DB] [--normalize[=DBFS]] [--quiet] -o FILE";
    constexpr int kBlockSize = 512;

    // A whole number of hertz, as a WAV header holds it.
    bool parseRate (const std::string& text, double& rate)
    {
        int hertz = 0;
        if (! parseWhole (text, kLowestRate, kHighestRate, hertz))
            return false;
        rate = hertz;
        return true;
    }

    double secondsSince (std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }
} // namespace

bool parseIrOptions (const Arguments& args, IrOptions& options, std::string& error)
{
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const auto hasValue = i + 1 < args.size();
        // Shared output options are offered first. A result of refused means the option was
        // recognised but its value was not, and error is already set.
        const auto taken = takeAudioOutputOption (args, i, options.audio, error);
        if (taken == Taken::refused)
            return false;
        if (taken == Taken::yes)
            continue;
        if (arg == "--mono-input")
            options.monoInput = true;
        else if (arg == "--raw")
            options.raw = true;
        else if (arg == "--rate")
        {
            if (! hasValue || ! parseRate (args[++i], options.rate))
            {
                error = "--rate needs a whole number of hertz from 8000 to 384000";
                return false;
            }
        }
        else if (arg == "--seed")
        {
            if (! takeSeed (args, i, options.seed, error))
                return false;
        }
        else if (arg == "-o")
        {
            if (! hasValue)
            {
                error = "-o needs a file name";
                return false;
            }
            options.output = args[++i];
        }
        else if (! takeSetting (args, i, options.settings, error))
            return false;
    }
    // The output is the only required option; every other field keeps its default.
    if (options.output.empty())
    {
        error = "no output file: give -o FILE";
        return false;
    }
    return true;
}

// Renders the response the plug-in would ask for with these settings and writes it.
int renderIr (const Arguments& args)
{
    IrOptions options;
    std::string error;
    if (! parseIrOptions (args, options, error))
    {
        std::fprintf (stderr, "veltmoor ir: %s (%s)\n", error.c_str(), kIrUsage);
        return 2;
    }

    OfflineHost host;
    const auto format = outputFormatFor (options.output, options.audio.bits, error);
    // Both of these failures come from the user's input, so they exit with 2, as a parse error
    // does.
    if (! format || ! host.check (options.settings, error))
    {
        std::fprintf (stderr, "veltmoor ir: %s\n", error.c_str());
        return 2;
    }
    // Claimed before the render, so that a path that cannot be written costs no waiting.
    PendingFile output (options.output, error);
    if (! output.isOpen())
    {
        std::fprintf (stderr, "veltmoor ir: %s\n", error.c_str());
        return 1;
    }

    if (options.monoInput)
        host.useMonoInput();
    host.drawSpacesFrom (options.seed);
    host.prepare (options.rate, kBlockSize, options.settings);
    // prepare applies the mono-input choice, the seed and the settings; the request is read from
    // the processor only after all of that.
    host.release();
    const auto request = host.processor().currentRequest();

    const auto start = std::chrono::steady_clock::now();
    std::vector<std::vector<double>> channels;
    double directDelay = 0.0;
    // --raw takes the synthesised channels together with their direct-sound delay; otherwise the
    // full render is used, and no direct delay is reported.
    if (options.raw)
    {
        auto raw = vmr::synthesiseRequest (request);
        channels = std::move (raw.channels);
        directDelay = raw.directDelay;
    }
    else
        channels = vmr::renderRequest (request).channels;
    const auto renderSeconds = secondsSince (start);

    if (channels.empty())
    {
        std::fprintf (stderr, "veltmoor ir: nothing to render for space %d at %g Hz\n",
                      static_cast<int> (request.scene), request.sampleRate);
        return 1;
    }
    const auto written = writeAudio (output, channels, request.sampleRate, *format, options.audio, error);
    if (! written)
    {
        std::fprintf (stderr, "veltmoor ir: %s\n", error.c_str());
        return 1;
    }
    // The suffix passed to reportWritten is empty unless --raw is given, and then reads like ",
    // direct sound at 0.004167 s"; snprintf truncates rather than overflows if the text would not
    // fit.
    char more[64] = "";
    if (options.raw)
        std::snprintf (more, sizeof more, ", direct sound at %.6f s", directDelay);
    reportWritten ("ir", output, *format, *written, renderSeconds, options.audio.quiet, more);
    return 0;
}

} // namespace veltmoor::cli
