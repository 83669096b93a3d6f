/*
 * Implements the process command, which runs audio files through an OfflineHost and writes the
 * results. processFile parses the arguments with parseProcessOptions, which tries each option as
 * an audio-output option first and then as a process option. It copies every non-file argument
 * into passedOn. With several inputs, processEach starts this same program once per input, passing
 * on those arguments, and returns the worst exit status. With one input, every check that needs no
 * audio runs before the file is read; then the host runs with a Progress bar, and the result is
 * written. Exit status 2 means bad usage, 1 means a failure, and 0 means success.
 */
#include "AudioFile.h"
#include "Commands.h"
#include "OfflineHost.h"
#include "Options.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The process environment, handed to posix_spawn so that each child sees the same environment as
// this process.
extern char** environ;

namespace veltmoor::cli
{
namespace
{
    // Printed after every argument error, together with the reason.
    constexpr const char* kProcessUsage =
        "usage: veltmoor process IN OUT [options]   or   veltmoor process IN... -o DIR/ [options]\n"
        "options: [--set ID=VALUE]... [--at TIME:ID=VALUE]... [--seed N] [--block N] [--no-tail]\n"
        "         [--bits 16|24|32f] [--gain DB] [--normalize[=DBFS]] [--no-progress] [--quiet]";

    // The same file, whichever way its path is written.
    bool sameFile (const std::string& a, const std::string& b)
    {
        // Standard input is never the same file as anything. realpath fails for a path that does
        // not exist yet, so a new output is never taken for the input.
        char first[PATH_MAX], second[PATH_MAX];
        return a != "-" && ::realpath (a.c_str(), first) != nullptr && ::realpath (b.c_str(), second) != nullptr
               && std::string (first) == second;
    }

    bool isFolder (const std::string& path)
    {
        struct stat status
        {
        };
        // An empty path is never a folder, while a trailing slash counts as one even if the folder
        // does not exist yet.
        return ! path.empty()
               && (path.back() == '/' || (::stat (path.c_str(), &status) == 0 && S_ISDIR (status.st_mode)));
    }

    std::string fileName (const std::string& path)
    {
        const auto slash = path.find_last_of ('/');
        // For example, "a/b/c.wav" gives "c.wav", and a path with no slash is returned whole.
        return slash == std::string::npos ? path : path.substr (slash + 1);
    }

    // The name of an input's result in a folder: the input's own, or as WAV when the tool does
    // not write its format (MP3, Opus).
    std::string resultName (const std::string& input)
    {
        auto name = fileName (input);
        std::string unwritable;
        // A bit depth of 0 only asks whether the extension can be written, and the error text is
        // thrown away. "song.mp3" becomes "song.wav", and a name with no dot, such as "take",
        // becomes "take.wav" because substr to npos keeps it whole.
        if (! outputFormatFor (name, 0, unwritable))
            name = name.substr (0, name.find_last_of ('.')) + ".wav";
        return name;
    }

    // Percent, elapsed time and speed against real time, redrawn on one line of standard error
    // at most ten times a second, so that drawing never slows the work.
    class Progress
    {
    public:
        // The bar is drawn only when asked for and when standard error is a terminal, so
        // redirected logs get no carriage-return clutter.
        Progress (bool shown, double sampleRate) : visible (shown && ::isatty (STDERR_FILENO)), rate (sampleRate) {}

        void update (std::int64_t done, std::int64_t total)
        {
            if (! visible)
                return;
            const auto now = std::chrono::steady_clock::now();
            // Redraws closer than 100 ms apart are skipped, except the final call with done ==
            // total, so the bar always ends at 100%.
            if (done < total && now - drawn < std::chrono::milliseconds (100))
                return;
            drawn = now;
            const auto elapsed = std::chrono::duration<double> (now - start).count();
            // A total of zero counts as complete.
            const auto share = total > 0 ? static_cast<double> (done) / static_cast<double> (total) : 1.0;
            // Samples divided by rate give seconds of audio, which are then divided by wall time.
            // For example, 480000 samples at 48000 Hz in 2 s is 10 s of audio, shown as 5.0x.
            const auto speed = elapsed > 0.0 ? static_cast<double> (done) / rate / elapsed : 0.0;
            const int width = 30;
            const auto filled = static_cast<int> (share * width);
            // %.*s takes `filled` hashes from the 30-character run, and %*s pads the rest with
            // spaces. At 50% that is 15 hashes and 15 spaces.
            std::fprintf (stderr, "\r[%.*s%*s] %3.0f%%  %.1f s  %.1fx real time", filled,
                          "##############################", width - filled, "", 100.0 * share, elapsed, speed);
            std::fflush (stderr);
        }

        // Clears the bar, so that the summary takes its line.
        void finish()
        {
            if (visible)
                std::fputs ("\r\033[K", stderr);
        }

    private:
        bool visible;
        double rate;
        // drawn starts at the clock's epoch, so the first update always draws. Elapsed time is
        // counted from construction.
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now(), drawn {};
    };

    bool parseChange (const std::string& text, std::pair<double, ParameterSetting>& change, std::string& error)
    {
        // The identifier ends at the '=' and starts after the last ':' before it, so that the
        // time itself may hold colons.
        const auto equals = text.find ('=');
        // For example, "1:30:mix=0.5" puts the colon at index 4, giving the time "1:30" (90 s) and
        // the setting "mix=0.5".
        const auto colon = text.rfind (':', equals);
        double seconds = 0.0;
        if (equals == std::string::npos || colon == std::string::npos || ! parseTime (text.substr (0, colon), seconds))
        {
            error = "--at needs TIME:ID=VALUE with a time in seconds or minutes:seconds, got '" + text + "'";
            return false;
        }
        // parseSetting fills in its own error for a bad ID or value.
        const auto setting = parseSetting (text.substr (colon + 1), error);
        if (! setting)
            return false;
        change = { seconds, *setting };
        return true;
    }

    // Each input in a process of its own, as many at once as there are cores: each result is the
    // one processing that file alone gives. The worst exit status of them all.
    int processEach (const ProcessOptions& options)
    {
        // Every result name must be unique. Inputs "a/x.wav" and "b/x.wav" would both write into
        // DIR/x.wav, so they are refused before any work starts.
        std::set<std::string> names;
        for (const auto& input : options.inputs)
            if (input == "-" || ! names.insert (resultName (input)).second)
            {
                std::fprintf (stderr, "veltmoor process: %s\n",
                              input == "-" ? "standard input cannot be one of several inputs"
                                           : ("two results would be called '" + resultName (input) + "'").c_str());
                return 2;
            }

        const auto folder = options.output.back() == '/' ? options.output : options.output + "/";
        // hardware_concurrency may return 0, so at least one worker is always used.
        const auto workers = static_cast<std::size_t> (std::max (1u, std::thread::hardware_concurrency()));
        int worst = 0;
        std::map<pid_t, std::string> running;
        // Waits for any child. EINTR returns with nothing changed, and the caller's loop simply
        // waits again. A pid not in running is ignored.
        const auto waitForOne = [&]
        {
            int status = 0;
            const auto child = ::wait (&status);
            if (child < 0 && errno != EINTR)
            {
                // Our children are gone without a word: count them all as failed rather than wait for ever.
                worst = std::max (worst, 1);
                running.clear();
                return;
            }
            const auto work = running.find (child);
            if (work == running.end())
                return;
            // A child that ends on a signal says nothing itself, so say which input it was.
            if (WIFSIGNALED (status))
                std::fprintf (stderr, "veltmoor process: the work on '%s' ended on signal %d\n", work->second.c_str(),
                              WTERMSIG (status));
            // The worst status wins. A child killed by a signal counts as 1.
            worst = std::max (worst, WIFEXITED (status) ? WEXITSTATUS (status) : 1);
            running.erase (work);
        };
        for (const auto& input : options.inputs)
        {
            // Each child re-runs this program through /proc/self/exe with one input and an
            // explicit output path. --no-progress is added because several children would fight
            // over one stderr line, and the passed-on options follow it.
            std::vector<std::string> words { "/proc/self/exe", "process", input, folder + resultName (input),
                                             "--no-progress" };
            words.insert (words.end(), options.passedOn.begin(), options.passedOn.end());
            // argv points into the strings in words, so words must stay alive until posix_spawn
            // returns, which it does within this iteration.
            std::vector<char*> argv;
            for (auto& word : words)
                argv.push_back (word.data());
            argv.push_back (nullptr);
            // Holds the number of children at the worker count by reaping one before starting
            // another.
            while (running.size() >= workers)
                waitForOne();
            pid_t child = 0;
            // A failed start counts as status 1 for that input, and the remaining inputs still
            // run.
            if (::posix_spawn (&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            {
                std::fprintf (stderr, "veltmoor process: cannot start the work on '%s'\n", input.c_str());
                worst = std::max (worst, 1);
                continue;
            }
            running.emplace (child, input);
        }
        // Drains the remaining children, so the function returns only after all of them have been
        // waited for or given up on.
        while (! running.empty())
            waitForOne();
        return worst;
    }
    // The options only process takes, starting at args[i]; false, with the reason, for a
    // malformed or unknown one.
    bool takeProcessOption (const Arguments& args, std::size_t& i, ProcessOptions& options, std::string& error)
    {
        // Options that take a value advance i past it, so the caller's passedOn slice from first
        // to i includes that value.
        const auto& arg = args[i];
        const auto hasValue = i + 1 < args.size();
        if (arg == "--no-tail")
            options.tail = false;
        else if (arg == "--no-progress")
            options.progress = false;
        else if (arg == "--block")
        {
            if (! hasValue || ! parseWhole (args[++i], 1, kLargestBlock, options.block))
                return error = "--block needs a whole number of samples from 1 to 65536", false;
        }
        else if (arg == "--seed")
            return takeSeed (args, i, options.seed, error);
        else if (arg == "--at")
        {
            std::pair<double, ParameterSetting> change;
            if (! hasValue || ! parseChange (args[++i], change, error))
                return error = error.empty() ? "--at needs TIME:ID=VALUE" : error, false;
            options.changes.push_back (change);
        }
        else if (arg == "--set")
        {
            if (! takeSetting (args, i, options.settings, error))
                return false;
        }
        else
            return error = "unknown option '" + arg + "'", false;
        return true;
    }
} // namespace

// For example, "1:02:03.5" gives ((1×60)+2)×60+3.5 = 3723.5 s. "75" alone is 75 s, but "1:75" is
// refused. "1.5:00" is refused because only the last field may have a fraction. A leading sign or
// space, an empty field, or a fourth field also gives false.
bool parseTime (const std::string& text, double& seconds)
{
    // Up to three fields, hours:minutes:seconds; every field but the first below 60.
    seconds = 0.0;
    std::size_t start = 0;
    for (int field = 0; field < 3; ++field)
    {
        const auto colon = text.find (':', start);
        const auto part = text.substr (start, colon == std::string::npos ? std::string::npos : colon - start);
        char* end = nullptr;
        const auto value = part.empty() || ! std::isdigit (static_cast<unsigned char> (part.front()))
                               ? -1.0
                               : std::strtod (part.c_str(), &end);
        const auto last = colon == std::string::npos;
        if (value < 0.0 || end != part.c_str() + part.size() || ! std::isfinite (value) || (field > 0 && value >= 60.0)
            || (! last && value != std::floor (value)))
            return false;
        seconds = seconds * 60.0 + value;
        if (last)
            return std::isfinite (seconds);
        start = colon + 1;
    }
    return false;
}

// Collects file arguments ("-" included), -o, and options in any order.
bool parseProcessOptions (const Arguments& args, ProcessOptions& options, std::string& error)
{
    std::vector<std::string> files;
    std::string folderOrFile;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const auto hasValue = i + 1 < args.size();
        // The index where this option starts, so that passedOn receives the option together with
        // any values it consumed.
        const auto first = i;
        if (arg == "-o")
        {
            if (! hasValue || args[i + 1].empty())
                return error = "-o needs a file or a folder", false;
            folderOrFile = args[++i];
            continue;
        }
        if (arg.empty())
            return error = "a file name is empty", false;
        if (arg[0] != '-' || arg == "-")
        {
            files.push_back (arg);
            continue;
        }

        // Audio-output options are tried first, and only those it does not recognise go to
        // takeProcessOption.
        const auto taken = takeAudioOutputOption (args, i, options.audio, error);
        if (taken == Taken::refused)
            return false;
        if (taken == Taken::no && ! takeProcessOption (args, i, options, error))
            return false;
        // Everything but the files goes on to each file's own run.
        options.passedOn.insert (options.passedOn.end(), args.begin() + static_cast<std::ptrdiff_t> (first),
                                 args.begin() + static_cast<std::ptrdiff_t> (i + 1));
    }

    if (folderOrFile.empty())
    {
        // Without -o, there must be exactly two files: the input and then the output.
        if (files.size() != 2)
            return error = "give one input file and one output file, or inputs and -o DIR/", false;
        options.inputs = { files[0] };
        options.output = files[1];
        return true;
    }
    if (files.empty())
        return error = "give the input files before or after -o", false;
    options.inputs = files;
    // Into a folder each result takes its input's name.
    if (isFolder (folderOrFile))
        options.output = files.size() == 1
                             ? (folderOrFile.back() == '/' ? folderOrFile : folderOrFile + "/") + resultName (files[0])
                             : folderOrFile;
    else if (files.size() > 1)
        return error = "with several inputs, -o names a folder that exists, not '" + folderOrFile + "'", false;
    else
        options.output = folderOrFile;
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
    // Several inputs are handed to child processes, and the exit status is the worst of theirs.
    if (options.inputs.size() > 1)
        return processEach (options);
    const auto& inputPath = options.inputs.front();

    // Everything that needs no audio first: reading a long file only to refuse a typing error
    // wastes the user's time.
    if (sameFile (inputPath, options.output))
    {
        std::fprintf (stderr, "veltmoor process: the output would overwrite the input '%s'\n", inputPath.c_str());
        return 2;
    }
    // Picks the format from the output's extension and --bits. An empty result carries its reason
    // in error.
    const auto format = outputFormatFor (options.output, options.audio.bits, error);
    OfflineHost host;
    std::vector<ParameterSetting> timed;
    // Timed changes are checked like fixed settings, so a bad ID in --at is refused before any
    // audio is read.
    for (const auto& change : options.changes)
        timed.push_back (change.second);
    if (! format || ! host.check (options.settings, error) || ! host.check (timed, error))
    {
        std::fprintf (stderr, "veltmoor process: %s\n", error.c_str());
        return 2;
    }

    auto stream = openInput (inputPath, error);
    // readAudio runs only when the stream opened. Otherwise openInput has already set error.
    auto read = stream != nullptr ? readAudio (std::move (stream), error) : std::nullopt;
    const auto inputName = inputPath == "-" ? std::string ("standard input") : "'" + inputPath + "'";
    if (! read)
    {
        std::fprintf (stderr, "veltmoor process: %s: %s\n", inputName.c_str(), error.c_str());
        return 1;
    }
    const auto& input = read->audio;
    const auto channels = input.getNumChannels();
    const auto rate = read->sampleRate;
    if (read->unusable > 0)
        std::fprintf (stderr, "veltmoor process: %s: %lld samples are not numbers and are read as silence\n",
                      inputName.c_str(), static_cast<long long> (read->unusable));

    // A change after the input's last sample would land in the tail or nowhere.
    const auto inputSeconds = input.getNumSamples() / rate;
    for (const auto& [seconds, setting] : options.changes)
        if (seconds > inputSeconds)
        {
            std::fprintf (stderr, "veltmoor process: --at %g:%s is past the end of %s, which lasts %.3f s\n", seconds,
                          setting.id.c_str(), inputName.c_str(), inputSeconds);
            return 2;
        }

    // The output is opened before the long processing, so an unwritable path fails early.
    PendingFile output (options.output, error);
    if (! output.isOpen())
    {
        std::fprintf (stderr, "veltmoor process: %s\n", error.c_str());
        return 1;
    }

    std::vector<TimedSetting> changes;
    for (const auto& [seconds, setting] : options.changes)
        changes.push_back ({ std::llround (seconds * rate), setting });

    // The mono choice, the seed, and non-realtime mode are all set before prepare, which receives
    // the fixed settings.
    if (channels == 1)
        host.useMonoInput();
    host.drawSpacesFrom (options.seed);
    host.processor().setNonRealtime (true);
    const auto start = std::chrono::steady_clock::now();
    host.prepare (rate, options.block, options.settings);
    Progress progress (options.progress && ! options.audio.quiet, rate);
    auto result = host.run (input, options.block, std::move (changes), options.tail,
                            [&progress] (std::int64_t done, std::int64_t total) { progress.update (done, total); });
    progress.finish();
    // The work time covers prepare and run, but not writing.
    const auto workSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

    const auto written = writeAudio (output, std::move (result), rate, *format, options.audio, error);
    if (! written)
    {
        std::fprintf (stderr, "veltmoor process: %s\n", error.c_str());
        return 1;
    }
    // The summary receives the work time and stays silent under --quiet.
    reportWritten ("process", output, *format, *written, workSeconds, options.audio.quiet);
    return 0;
}

} // namespace veltmoor::cli
