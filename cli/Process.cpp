#include "AudioInput.h"
#include "Commands.h"
#include "OfflineHost.h"
#include "Options.h"
#include "WavFile.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace veltmoor::cli
{
namespace
{
    constexpr const char* kProcessUsage =
        "usage: veltmoor process IN OUT [--set ID=VALUE]... [--at SECONDS:ID=VALUE]... [--block N]\n"
        "                        [--bits 16|24|32f] [--no-tail] [--quiet]";
    // The same file, whichever way its path is written.
    bool sameFile (const std::string& a, const std::string& b)
    {
        char first[PATH_MAX], second[PATH_MAX];
        return ::realpath (a.c_str(), first) != nullptr && ::realpath (b.c_str(), second) != nullptr
               && std::string (first) == second;
    }

    // Percent, elapsed time and speed against real time, redrawn on one line of standard error.
    class Progress
    {
    public:
        Progress (bool shown, double sampleRate) : visible (shown && ::isatty (STDERR_FILENO)), rate (sampleRate) {}

        void update (std::int64_t done, std::int64_t total)
        {
            if (! visible)
                return;
            const auto elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            const auto share = total > 0 ? static_cast<double> (done) / static_cast<double> (total) : 1.0;
            const auto speed = elapsed > 0.0 ? static_cast<double> (done) / rate / elapsed : 0.0;
            const int width = 30;
            const auto filled = static_cast<int> (share * width);
            std::fprintf (stderr, "\r[%.*s%*s] %3.0f%%  %.1f s  %.1fx real time", filled,
                          "##############################", width - filled, "", 100.0 * share, elapsed, speed);
            std::fflush (stderr);
        }

        void finish()
        {
            if (visible)
                std::fputc ('\n', stderr);
        }

    private:
        bool visible;
        double rate;
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    };

    bool parseChange (const std::string& text, std::pair<double, ParameterSetting>& change, std::string& error)
    {
        const auto colon = text.find (':');
        char* end = nullptr;
        const auto seconds = colon == std::string::npos ? 0.0 : std::strtod (text.c_str(), &end);
        if (colon == std::string::npos || end != text.c_str() + colon || ! std::isfinite (seconds) || seconds < 0.0)
        {
            error = "--at needs SECONDS:ID=VALUE with a time of 0 or more, got '" + text + "'";
            return false;
        }
        const auto setting = parseSetting (text.substr (colon + 1), error);
        if (! setting)
            return false;
        change = { seconds, *setting };
        return true;
    }
} // namespace

bool parseProcessOptions (const Arguments& args, ProcessOptions& options, std::string& error)
{
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const auto hasValue = i + 1 < args.size();
        if (arg == "--no-tail")
            options.tail = false;
        else if (arg == "--quiet")
            options.quiet = true;
        else if (arg == "--block")
        {
            if (! hasValue || ! parseWhole (args[++i], 1, kLargestBlock, options.block))
                return error = "--block needs a whole number of samples from 1 to 65536", false;
        }
        else if (arg == "--bits")
        {
            const auto value = hasValue ? args[++i] : std::string();
            if (value != "16" && value != "24" && value != "32f")
                return error = "--bits takes 16, 24 or 32f", false;
            options.bits = value == "16" ? 16 : (value == "24" ? 24 : 32);
        }
        else if (arg == "--at")
        {
            std::pair<double, ParameterSetting> change;
            if (! hasValue || ! parseChange (args[++i], change, error))
                return error = error.empty() ? "--at needs SECONDS:ID=VALUE" : error, false;
            options.changes.push_back (change);
        }
        else if (arg == "--set")
        {
            if (! takeSetting (args, i, options.settings, error))
                return false;
        }
        else if (! arg.empty() && arg[0] == '-' && arg != "-")
            return error = "unknown option '" + arg + "'", false;
        else
            files.push_back (arg);
    }
    if (files.size() != 2)
        return error = "give one input file and one output file", false;
    options.input = files[0];
    options.output = files[1];
    return true;
}

// Runs a sound file through the plug-in as an offline host would, and writes the result.
int processFile (const Arguments& args)
{
    ProcessOptions options;
    std::string error;
    if (! parseProcessOptions (args, options, error))
    {
        std::fprintf (stderr, "veltmoor process: %s\n%s\n", error.c_str(), kProcessUsage);
        return 2;
    }

    // Everything that needs no audio first: reading a long file only to refuse a typing error
    // wastes the user's time.
    if (sameFile (options.input, options.output))
    {
        std::fprintf (stderr, "veltmoor process: the output would overwrite the input '%s'\n", options.input.c_str());
        return 2;
    }
    OfflineHost host;
    std::vector<ParameterSetting> timed;
    for (const auto& change : options.changes)
        timed.push_back (change.second);
    if (! host.check (options.settings, error) || ! host.check (timed, error))
    {
        std::fprintf (stderr, "veltmoor process: %s\n", error.c_str());
        return 2;
    }

    auto stream = openInput (options.input, error);
    auto read = stream != nullptr ? readAudio (std::move (stream), error) : std::nullopt;
    if (! read)
    {
        std::fprintf (stderr, "veltmoor process: '%s': %s\n", options.input.c_str(), error.c_str());
        return 1;
    }
    const auto& input = read->audio;
    const auto channels = input.getNumChannels();
    const auto rate = read->sampleRate;

    PendingFile output (options.output, error);
    if (! output.isOpen())
    {
        std::fprintf (stderr, "veltmoor process: %s\n", error.c_str());
        return 1;
    }

    std::vector<TimedSetting> changes;
    for (const auto& [seconds, setting] : options.changes)
        changes.push_back ({ std::llround (seconds * rate), setting });

    if (channels == 1)
        host.useMonoInput();
    host.processor().setNonRealtime (true);
    host.prepare (rate, options.block, options.settings);
    Progress progress (! options.quiet, rate);
    const auto result =
        host.run (input, options.block, std::move (changes), options.tail,
                  [&progress] (std::int64_t done, std::int64_t total) { progress.update (done, total); });
    progress.finish();

    if (! writeWav (output, result, rate, options.bits, error))
    {
        std::fprintf (stderr, "veltmoor process: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

} // namespace veltmoor::cli
