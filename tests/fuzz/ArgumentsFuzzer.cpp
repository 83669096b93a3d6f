/*
 * Fuzzes the command-line parsers: the input bytes are split at zero bytes into arguments, and the
 * first argument is taken as the command. For "process" and "ir", a parse must either fail with a
 * non-empty error or give options whose block size, bit depth, rate, times and outputs pass
 * require, which aborts on any broken promise. Every accepted parameter setting, timed changes
 * included, goes to requireHeld, which asks the one shared OfflineHost to check the settings and
 * confirms that no parameter value moved.
 */
#include "FuzzCheck.h"
#include "Options.h"

#include <cmath>
#include <cstdint>
#include <string>

// The tool's command lines, one argument per zero-separated field, the first naming the command.
// A command line is either refused with a reason or gives options the engine can take: whole
// block sizes and rates in range, times that are finite, and settings that name a parameter and
// a value it holds. Checking settings changes nothing.

namespace
{
using namespace veltmoor::cli;

// A snapshot of every parameter's current value, taken before and after a check.
std::vector<float> values (VeltmoorProcessor& processor)
{
    std::vector<float> all;
    for (auto* parameter : processor.getParameters())
        all.push_back (parameter->getValue());
    return all;
}

void requireHeld (OfflineHost& host, const std::vector<ParameterSetting>& settings)
{
    const auto before = values (host.processor());
    std::string error;
    // Each accepted setting must name an existing parameter and hold a finite value within its
    // range; a refusal must come with a message.
    if (host.check (settings, error))
        for (const auto& setting : settings)
        {
            const auto* parameter = host.processor().parameters.getParameter (setting.id);
            require (parameter != nullptr, "an accepted setting names a parameter");
            const auto& range = parameter->getNormalisableRange();
            require (std::isfinite (setting.value) && setting.value >= range.start && setting.value <= range.end,
                     "an accepted setting holds a value in its parameter's range");
        }
    else
        require (! error.empty(), "a refused setting says why");
    require (values (host.processor()) == before, "checking settings changes nothing");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Static, so one host serves every input; requireHeld confirms each check leaves it unchanged,
    // so one input cannot affect the next.
    static OfflineHost host;
    Arguments args;
    const std::string text (reinterpret_cast<const char*> (data), size);
    // Using <= keeps a trailing empty field: "a\0" gives "a" and "", and empty input gives one
    // empty argument, so args.front() always exists.
    for (std::size_t start = 0; start <= text.size();)
    {
        const auto end = std::min (text.find ('\0', start), text.size());
        args.push_back (text.substr (start, end - start));
        start = end + 1;
    }
    const auto command = args.front();
    args.erase (args.begin());

    std::string error;
    if (command == "process")
    {
        ProcessOptions options;
        if (! parseProcessOptions (args, options, error))
            return require (! error.empty(), "a refused command line says why"), 0;
        require (options.block >= 1 && options.block <= kLargestBlock, "a block size in range");
        const auto bits = options.audio.bits;
        require (bits == 0 || bits == 16 || bits == 24 || bits == 32, "a sample format the writer has");
        require (! options.inputs.empty() && ! options.output.empty(), "inputs and an output");
        auto settings = options.settings;
        // Timed changes must fall at finite, non-negative seconds, and their settings join the
        // fixed ones so that all are checked together.
        for (const auto& [seconds, setting] : options.changes)
        {
            require (std::isfinite (seconds) && seconds >= 0.0, "a change at a finite time from the start");
            settings.push_back (setting);
        }
        requireHeld (host, settings);
    }
    else if (command == "ir")
    {
        IrOptions options;
        if (! parseIrOptions (args, options, error))
            return require (! error.empty(), "a refused command line says why"), 0;
        // The rate must be a whole number between kLowestRate and kHighestRate.
        require (options.rate == std::floor (options.rate) && options.rate >= kLowestRate
                     && options.rate <= kHighestRate,
                 "a whole rate in range");
        require (! options.output.empty(), "an output to write");
        requireHeld (host, options.settings);
    }
    // Any other command is not checked further.
    return 0;
}
