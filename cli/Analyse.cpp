/*
 * Runs the analyse command: it parses the options, measures each response file, and prints
 * per-octave ISO 3382 figures as a readable table, as tab-separated rows or as JSON. analyseFiles
 * first builds one AnalysedFile per path. Each holds a mean measurement over all channels and,
 * with --per-channel on a multichannel file, one measurement per channel. The three printers then
 * only format what was gathered. Shared helpers print an absent or non-finite figure as '-' in the
 * table, as an empty field in TSV and as null in JSON. Any bad option or unreadable file ends the
 * run with status 2.
 */
#include "Analysis.h"
#include "Commands.h"
#include "ResponseFile.h"

#include <cmath>
#include <cstdio>

namespace veltmoor::cli
{
namespace
{
    constexpr const char* kAnalyseUsage = "usage: veltmoor analyse FILE... [--per-channel] [--tsv | --json]";

    // Only one of the non-table formats may be chosen. The table is the default when neither flag
    // is given.
    enum class Format
    {
        table,
        tsv,
        json
    };

    // One set of figures: all the file's channels averaged, or one channel.
    struct Measured
    {
        std::string channels; // "mean" or the channel's number from 1
        vmr::analysis::ResponseFigures figures;
    };

    struct AnalysedFile
    {
        std::string path;
        std::size_t channelCount = 0;
        double sampleRate = 0.0;
        double seconds = 0.0;
        std::vector<Measured> measured;
    };

    // Formats an optional figure with a printf format. An absent or non-finite value gives '-'.
    // snprintf cuts output longer than 31 characters rather than overrunning the buffer.
    std::string number (const std::optional<double>& value, const char* format)
    {
        if (! value || ! std::isfinite (*value))
            return "-";
        char text[32];
        std::snprintf (text, sizeof text, format, *value);
        return text;
    }

    // Only the fitted decay time of a fit is printed; an absent fit stays absent.
    std::optional<double> secondsOf (const std::optional<vmr::analysis::DecayFit>& fit)
    {
        return fit ? std::optional<double> (fit->seconds) : std::nullopt;
    }

    std::string bandName (std::size_t band)
    {
        // Centres at or above 1 kHz are shown in kHz: 2000 gives "2 kHz", 500 gives "500 Hz".
        const auto centre = vmr::analysis::kOctaveCentres[band];
        char text[16];
        std::snprintf (text, sizeof text, centre >= 1000.0 ? "%g kHz" : "%g Hz",
                       centre >= 1000.0 ? centre / 1000.0 : centre);
        return text;
    }

    // The checks run in this order and the first failing one is the note. A band that was not
    // analysed therefore reports only that, whatever its other flags hold.
    std::string noteOf (const vmr::analysis::BandFigures& band)
    {
        if (! band.analysed)
            return "above the file's band limit";
        if (band.fasterThanFilter)
            return "decays faster than the band filter resolves";
        if (! band.reverberant)
            return "no reverberant decay";
        if (! band.noiseReached)
            return "ends before its noise";
        return "";
    }

    void printTable (const AnalysedFile& file)
    {
        std::printf ("%s: %zu channel%s at %.0f Hz, %.2f s\n", file.path.c_str(), file.channelCount,
                     file.channelCount == 1 ? "" : "s", file.sampleRate, file.seconds);
        // A measurement that was refused prints only its reason. Otherwise it prints a heading,
        // two header lines and one row per octave band.
        for (const auto& [channels, figures] : file.measured)
        {
            if (const auto refusal = refusalOf (figures.status); ! refusal.empty())
            {
                std::printf ("channel %s: %s\n", channels.c_str(), refusal.c_str());
                continue;
            }
            // The temporary string built for a channel's label lives until the end of the full
            // printf expression, so its c_str pointer stays valid during the call.
            std::printf ("%s; onset at %.3f s\n",
                         channels == "mean"
                             ? (file.channelCount == 1 ? "the one channel" : "all channels, energies averaged")
                             : ("channel " + channels).c_str(),
                         figures.onsetSeconds);
            std::printf ("%-8s %6s %6s %6s %-16s %6s %6s %5s %6s %7s %6s  %s\n", "band", "EDT", "T20", "T30",
                         "two slopes", "C50", "C80", "D50", "Ts", "noise", "range", "");
            std::printf ("%-8s %6s %6s %6s %-16s %6s %6s %5s %6s %7s %6s\n", "", "(s)", "(s)", "(s)", "(s)", "(dB)",
                         "(dB)", "(%)", "(ms)", "(dB)", "(dB)");
            for (std::size_t b = 0; b < figures.bands.size(); ++b)
            {
                const auto& band = figures.bands[b];
                // A two-slope fit prints as "early then late", with each part formatted on its
                // own. A band without one shows '-'.
                const auto slopes = band.twoSlopes ? number (band.twoSlopes->earlySeconds, "%.2f") + " then "
                                                         + number (band.twoSlopes->lateSeconds, "%.2f")
                                                   : std::string ("-");
                // "<" marks the level where a response ends before reaching its noise.
                auto noise = std::string (band.analysed && ! band.noiseReached ? "<" : "");
                noise += band.analysed ? number (band.noiseFloorDb, "%.0f") : std::string ("-");
                // D50 prints as a percentage and the centre time in milliseconds: a d50 of 0.42
                // shows 42 and 0.085 s shows 85. Bands that were not analysed show '-' for these,
                // for noise and for range.
                std::printf (
                    "%-8s %6s %6s %6s %-16s %6s %6s %5s %6s %7s %6s  %s\n", bandName (b).c_str(),
                    number (secondsOf (band.edt), "%.2f").c_str(), number (secondsOf (band.t20), "%.2f").c_str(),
                    number (secondsOf (band.t30), "%.2f").c_str(), slopes.c_str(), number (band.c50Db, "%.1f").c_str(),
                    number (band.c80Db, "%.1f").c_str(),
                    band.analysed ? number (100.0 * band.d50, "%.0f").c_str() : "-",
                    band.analysed ? number (1000.0 * band.centreTimeSeconds, "%.0f").c_str() : "-", noise.c_str(),
                    band.analysed ? number (band.decayRangeDb, "%.0f").c_str() : "-", noteOf (band).c_str());
            }
        }
        // The legend takes each measure's needed range from rangeNeededDb at the fit's end level
        // (-10, -25, -35 dB), once with the noise reached and once without, so its numbers follow
        // the analysis.
        std::printf ("- : not measurable in the decay range found: EDT needs %.0f dB above the noise, T20 %.0f, T30 "
                     "%.0f (%.0f, %.0f and %.0f where the response ends before its noise). Noise against the band's "
                     "peak; < : the level where the response ends.\n\n",
                     vmr::analysis::rangeNeededDb (-10.0, true), vmr::analysis::rangeNeededDb (-25.0, true),
                     vmr::analysis::rangeNeededDb (-35.0, true), vmr::analysis::rangeNeededDb (-10.0, false),
                     vmr::analysis::rangeNeededDb (-25.0, false), vmr::analysis::rangeNeededDb (-35.0, false));
    }

    // An absent or non-finite value becomes an empty field, so every row keeps the same columns.
    std::string tsvField (const std::optional<double>& value)
    {
        return value && std::isfinite (*value) ? number (value, "%.4f") : std::string();
    }

    // Writes one row per analysed band of each measurement of each file. Bands that were not
    // analysed are left out instead of being written as empty rows.
    void printTsv (const std::vector<AnalysedFile>& files)
    {
        std::printf ("file\tchannels\tband\tedt\tt20\tt30\tearly_slope\tlate_slope\tbend_db\tc50\tc80\td50\tts\t"
                     "noise_db\tnoise_reached\trange_db\treverberant\n");
        for (const auto& file : files)
            for (const auto& [channels, figures] : file.measured)
                for (std::size_t b = 0; b < figures.bands.size(); ++b)
                {
                    const auto& band = figures.bands[b];
                    if (! band.analysed)
                        continue;
                    const auto slopes = band.twoSlopes;
                    // D50, centre time, noise and range go out directly in printf formats, not
                    // through tsvField. The two flags go out as 0 or 1.
                    std::printf ("%s\t%s\t%g\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%.4f\t%.4f\t%.1f\t%d\t%.1f\t%d\n",
                                 file.path.c_str(), channels.c_str(), vmr::analysis::kOctaveCentres[b],
                                 tsvField (secondsOf (band.edt)).c_str(), tsvField (secondsOf (band.t20)).c_str(),
                                 tsvField (secondsOf (band.t30)).c_str(),
                                 tsvField (slopes ? std::optional (slopes->earlySeconds) : std::nullopt).c_str(),
                                 tsvField (slopes ? std::optional (slopes->lateSeconds) : std::nullopt).c_str(),
                                 tsvField (slopes ? std::optional (slopes->bendDb) : std::nullopt).c_str(),
                                 tsvField (band.c50Db).c_str(), tsvField (band.c80Db).c_str(), band.d50,
                                 band.centreTimeSeconds, band.noiseFloorDb, band.noiseReached ? 1 : 0,
                                 band.decayRangeDb, band.reverberant ? 1 : 0);
                }
    }

    std::string jsonString (const std::string& text)
    {
        std::string quoted = "\"";
        for (const auto c : text)
        {
            if (c == '"' || c == '\\')
                quoted += '\\', quoted += c;
            else if (static_cast<unsigned char> (c) < 0x20)
            {
                char escape[8];
                std::snprintf (escape, sizeof escape, "\\u%04x", static_cast<unsigned> (c));
                quoted += escape;
            }
            else
                quoted += c;
        }
        return quoted + "\"";
    }

    // JSON has no NaN or infinity, so such values and absent ones become null. %.6g keeps six
    // significant digits.
    std::string jsonNumber (const std::optional<double>& value)
    {
        return value && std::isfinite (*value) ? number (value, "%.6g") : std::string ("null");
    }

    // A comma goes before each element except the first, so no trailing commas appear. Bands use
    // the `first` flag rather than their index because skipped bands can make the first printed
    // band not band 0.
    void printJson (const std::vector<AnalysedFile>& files)
    {
        std::printf ("{\"files\": [");
        for (std::size_t f = 0; f < files.size(); ++f)
        {
            const auto& file = files[f];
            std::printf (
                "%s\n {\"file\": %s, \"channels\": %zu, \"sampleRate\": %.0f, \"seconds\": %.6g, \"analyses\": [",
                f == 0 ? "" : ",", jsonString (file.path).c_str(), file.channelCount, file.sampleRate, file.seconds);
            for (std::size_t m = 0; m < file.measured.size(); ++m)
            {
                const auto& [channels, figures] = file.measured[m];
                std::printf ("%s\n  {\"channels\": %s, \"onsetSeconds\": %.6g, \"bands\": [", m == 0 ? "" : ",",
                             jsonString (channels).c_str(), figures.onsetSeconds);
                bool first = true;
                for (std::size_t b = 0; b < figures.bands.size(); ++b)
                {
                    const auto& band = figures.bands[b];
                    if (! band.analysed)
                        continue;
                    // A two-slope fit becomes a nested object with early, late and bend values; a
                    // band without one gets null.
                    const auto slopes = band.twoSlopes
                                            ? "{\"early\": " + jsonNumber (band.twoSlopes->earlySeconds)
                                                  + ", \"late\": " + jsonNumber (band.twoSlopes->lateSeconds)
                                                  + ", \"bendDb\": " + jsonNumber (band.twoSlopes->bendDb) + "}"
                                            : std::string ("null");
                    std::printf ("%s\n   {\"band\": %g, \"reverberant\": %s, \"edt\": %s, \"t20\": %s, \"t30\": %s, "
                                 "\"twoSlopes\": %s, \"c50\": %s, \"c80\": %s, \"d50\": %s, \"centreTime\": %s, "
                                 "\"noiseDb\": %s, \"noiseReached\": %s, \"rangeDb\": %s}",
                                 first ? "" : ",", vmr::analysis::kOctaveCentres[b],
                                 band.reverberant ? "true" : "false", jsonNumber (secondsOf (band.edt)).c_str(),
                                 jsonNumber (secondsOf (band.t20)).c_str(), jsonNumber (secondsOf (band.t30)).c_str(),
                                 slopes.c_str(), jsonNumber (band.c50Db).c_str(), jsonNumber (band.c80Db).c_str(),
                                 jsonNumber (band.d50).c_str(), jsonNumber (band.centreTimeSeconds).c_str(),
                                 jsonNumber (band.noiseFloorDb).c_str(), band.noiseReached ? "true" : "false",
                                 jsonNumber (band.decayRangeDb).c_str());
                    first = false;
                }
                std::printf ("]}");
            }
            std::printf ("]}");
        }
        std::printf ("]}\n");
    }
} // namespace

// The ISO 3382 figures of response files, for people or for machines.
int analyseFiles (const Arguments& args)
{
    std::vector<std::string> paths;
    auto format = Format::table;
    bool perChannel = false;
    // Options and paths may come in any order. Any other argument that starts with "--" is refused
    // rather than taken as a file name.
    for (const auto& arg : args)
    {
        if (arg == "--tsv" || arg == "--json")
        {
            // A second --tsv or --json is refused, even when it repeats the first.
            if (format != Format::table)
            {
                std::fprintf (stderr, "veltmoor analyse: give one of --tsv and --json\n%s\n", kAnalyseUsage);
                return 2;
            }
            format = arg == "--tsv" ? Format::tsv : Format::json;
        }
        else if (arg == "--per-channel")
            perChannel = true;
        else if (arg.starts_with ("--"))
        {
            std::fprintf (stderr, "veltmoor analyse: unknown option '%s'\n%s\n", arg.c_str(), kAnalyseUsage);
            return 2;
        }
        else
            paths.push_back (arg);
    }
    if (paths.empty())
    {
        std::fprintf (stderr, "veltmoor analyse: no file given\n%s\n", kAnalyseUsage);
        return 2;
    }

    std::vector<AnalysedFile> files;
    for (const auto& path : paths)
    {
        std::string error;
        // The first file that cannot be measured ends the run before anything is printed, so
        // standard output gets nothing from a failed run.
        const auto measured = measureResponseFile (path, error);
        if (! measured)
        {
            std::fprintf (stderr, "veltmoor analyse: %s: %s\n", path.c_str(), error.c_str());
            return 2;
        }
        const auto& channels = measured->file.channels;
        // The duration comes from the first channel's length, so this relies on a measured file
        // holding at least one channel.
        AnalysedFile file { path,
                            channels.size(),
                            measured->file.sampleRate,
                            static_cast<double> (channels.front().size()) / measured->file.sampleRate,
                            {} };
        // The mean comes first. Per-channel entries, numbered from 1, are added only for files
        // with more than one channel, because a mono file's mean already is its one channel.
        file.measured.push_back ({ "mean", measured->figures });
        if (perChannel && channels.size() > 1)
            for (std::size_t c = 0; c < channels.size(); ++c)
                file.measured.push_back (
                    { std::to_string (c + 1),
                      measureChannels (std::vector<std::vector<float>> { channels[c] }, file.sampleRate) });
        files.push_back (std::move (file));
    }

    // Printing starts only after every file has been measured.
    if (format == Format::tsv)
        printTsv (files);
    else if (format == Format::json)
        printJson (files);
    else
        for (const auto& file : files)
            printTable (file);
    return 0;
}

} // namespace veltmoor::cli
