/*
 * Measures one response file and turns its figures into a per-band fingerprint of decay time and
 * C80. It then ranks every space in both listening modes, or those of one category, by a weighted
 * distance from that fingerprint, and prints the closest five with the settings that reproduce
 * each. The spaces' fingerprints come from a tab-separated cache whose file name holds a hash of
 * the catalogue's tables and a revision number, so a changed catalogue simply reads as a
 * different, empty cache. Spaces missing from the cache are rendered with mono input and measured,
 * and the whole map is written back. A file with no decay in any band is refused with status 2.
 */
#include "Analysis.h"
#include "Commands.h"
#include "OfflineHost.h"
#include "ResponseFile.h"
#include "OutputFile.h"

#include "catalogue/Scenes.h"
#include "service/RequestRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace veltmoor::cli
{
namespace
{
    constexpr const char* kMatchUsage = "usage: veltmoor match FILE [--category NAME]";
    // The number of ranked spaces printed; fewer appear when the category holds fewer
    // scene-and-mode pairs.
    constexpr std::size_t kShown = 5;
    constexpr double kMatchRate = 48000.0;
    constexpr int kModes = 2; // speakers, binaural headphones

    // The distance between two responses: the mean absolute natural log of the ratio of their
    // decay times per band, weighted to the mid bands, plus a twentieth of the difference of
    // their mid-band C80 in dB (so that 1 dB of clarity weighs as a 5 % difference of decay).
    // A band that decays in one and not in the other counts as a ratio of 4, the most any band
    // can count.
    constexpr std::array<double, vmr::analysis::kOctaveCount> kBandWeights { 0.5, 1.0, 1.5, 2.0, 2.0, 1.5, 1.0, 0.5 };
    constexpr double kClarityWeightPerDb = 0.05;
    // ln 4 ≈ 1.386 is both the cap on any one band's term and the whole distance when no band can
    // be compared at all.
    const double kMostLogRatio = std::log (4.0);

    // What a response is compared by: its decay time per band (none where it has no decay)
    // and its C80 per band.
    struct Fingerprint
    {
        // A band with no usable fit is left empty; C80 is likewise empty where the analysis gave
        // none.
        std::array<std::optional<double>, vmr::analysis::kOctaveCount> seconds;
        std::array<std::optional<double>, vmr::analysis::kOctaveCount> c80;
    };

    Fingerprint fingerprintOf (const vmr::analysis::ResponseFigures& figures)
    {
        Fingerprint print;
        for (std::size_t b = 0; b < figures.bands.size(); ++b)
        {
            // One straight fit on both sides, even where a curve bends, so that like is compared
            // with like.
            const auto& band = figures.bands[b];
            // T30 is taken first, then T20, then EDT, because the check on print.seconds[b] lets
            // only the first fit that exists set the value.
            for (const auto* fit : { &band.t30, &band.t20, &band.edt })
                if (*fit && ! print.seconds[b])
                    print.seconds[b] = (*fit)->seconds;
            print.c80[b] = figures.bands[b].c80Db;
        }
        return print;
    }

    std::optional<double> midClarity (const Fingerprint& print)
    {
        // Indices 3 and 4 are the bands the printed note calls 500 Hz and 1 kHz. If either lacks a
        // C80 there is no mid clarity, and the clarity term is dropped from the distance.
        if (! print.c80[3] || ! print.c80[4])
            return std::nullopt;
        return 0.5 * (*print.c80[3] + *print.c80[4]);
    }

    double distanceBetween (const Fingerprint& file, const Fingerprint& space)
    {
        double sum = 0.0, weights = 0.0;
        for (std::size_t b = 0; b < kBandWeights.size(); ++b)
        {
            // A band with no decay on either side is skipped, and its weight does not count, so
            // two responses that both lack a band are not penalised for it.
            if (! file.seconds[b] && ! space.seconds[b])
                continue;
            // For example, 2.0 s against 1.0 s gives |ln 2| ≈ 0.693, and 0.5 s against 1.0 s gives
            // the same, so longer and shorter count alike. 10 s against 1 s would give ln 10 ≈
            // 2.30, but it is capped at ln 4 ≈ 1.386.
            const auto ratio =
                file.seconds[b] && space.seconds[b]
                    ? std::min (kMostLogRatio, std::abs (std::log (*file.seconds[b] / *space.seconds[b])))
                    : kMostLogRatio;
            sum += kBandWeights[b] * ratio;
            weights += kBandWeights[b];
        }
        // A weighted mean: with two bands compared, one of weight 2 at 0.693 and one of weight 1
        // at 0, the result is 1.386 / 3 ≈ 0.462.
        auto distance = weights > 0.0 ? sum / weights : kMostLogRatio;
        // Mid clarities of 2 dB and 6 dB add 0.05 × 4 = 0.2 to the distance.
        if (const auto a = midClarity (file), b = midClarity (space); a && b)
            distance += kClarityWeightPerDb * std::abs (*a - *b);
        return distance;
    }

    // The spaces' figures depend on the catalogue, the engine and the analysis: the cache file's
    // name holds a fingerprint of the catalogue's tables and a number raised whenever the engine's
    // sound or the analysis changes.
    constexpr int kFiguresRevision = 2;

    std::uint64_t catalogueFingerprint()
    {
        // FNV-1a over every byte of the catalogue fields listed below; a change to any of them
        // gives a different hash, and so a different cache file name.
        std::uint64_t hash = 1469598103934665603ull; // FNV-1a
        const auto add = [&hash] (const void* bytes, std::size_t size)
        {
            for (std::size_t i = 0; i < size; ++i)
                hash = (hash ^ static_cast<const unsigned char*> (bytes)[i]) * 1099511628211ull;
        };
        for (const auto& scene : vmr::kScenes)
        {
            // Only the name's characters are hashed, not its terminating zero; the other fields
            // are hashed as their raw in-memory bytes.
            add (scene.name, std::strlen (scene.name));
            add (&scene.category, sizeof scene.category);
            add (scene.dimensions.data(), sizeof scene.dimensions);
            add (scene.surfaceMaterials.data(), sizeof scene.surfaceMaterials);
            add (&scene.irregularity, sizeof scene.irregularity);
            add (&scene.contentCount, sizeof scene.contentCount);
            add (scene.contentAreas.data(), sizeof scene.contentAreas);
            add (scene.contentMaterials.data(), sizeof scene.contentMaterials);
            add (scene.sourcePosition.data(), sizeof scene.sourcePosition);
            add (scene.listenerNear.data(), sizeof scene.listenerNear);
            add (scene.listenerFar.data(), sizeof scene.listenerFar);
            add (&scene.device, sizeof scene.device);
            add (&scene.defaultDirectivity, sizeof scene.defaultDirectivity);
            add (&scene.secondDecayLevel, sizeof scene.secondDecayLevel);
            add (&scene.secondDecayRatio, sizeof scene.secondDecayRatio);
            add (&scene.characterDrive, sizeof scene.characterDrive);
        }
        // The absorption tables are hashed as well, since the spaces' figures depend on them as
        // much as on the scenes.
        for (const auto& material : vmr::kAbsorption)
            add (material.data(), sizeof material);
        return hash;
    }

    // Under $XDG_CACHE_HOME, else ~/.cache; empty when neither is known.
    std::string cachePath()
    {
        std::filesystem::path folder;
        // Only an absolute XDG_CACHE_HOME is used. An empty or relative one falls back to HOME,
        // and when HOME is not absolute either there is no cache at all.
        if (const auto* xdg = std::getenv ("XDG_CACHE_HOME"); xdg != nullptr && *xdg == '/')
            folder = xdg;
        else if (const auto* home = std::getenv ("HOME"); home != nullptr && *home == '/')
            folder = std::filesystem::path (home) / ".cache";
        else
            return {};
        char name[96];
        // The name holds 16 hex digits of the hash and the revision, as in space-figures-<16 hex
        // digits>-2.tsv, well within 96 bytes.
        std::snprintf (name, sizeof name, "space-figures-%016llx-%d.tsv",
                       static_cast<unsigned long long> (catalogueFingerprint()), kFiguresRevision);
        return (folder / "veltmoor" / name).string();
    }

    using SpaceKey = std::pair<int, int>; // scene, mode

    // One line per space and mode: scene, mode, then the decay time and C80 of each band, empty
    // where there is none. Lines that do not read back whole are left out and measured again.
    std::map<SpaceKey, Fingerprint> loadFigures (const std::string& path)
    {
        // A missing or unreadable file yields an empty map, so every wanted space is measured.
        std::map<SpaceKey, Fingerprint> figures;
        std::ifstream in (path);
        std::string line;
        while (std::getline (in, line))
        {
            std::vector<std::string> fields;
            std::stringstream stream (line);
            for (std::string field; std::getline (stream, field, '\t');)
                fields.push_back (field);
            // getline with a delimiter gives no field after a final tab, so a line whose last band
            // has no C80 would otherwise come up one field short and be dropped.
            if (line.ends_with ('\t'))
                fields.emplace_back();
            // The expected count is two key fields plus one decay time and one C80 per band; any
            // other count, such as a truncated last line, skips the line.
            if (fields.size() != 2 + 2 * vmr::analysis::kOctaveCount)
                continue;
            int scene = -1, mode = -1;
            // Keys outside the catalogue's scenes or the two modes are skipped, so every key in
            // the map is one the ranking can look up.
            if (! parseWhole (fields[0], 0, vmr::kSceneCount - 1, scene)
                || ! parseWhole (fields[1], 0, kModes - 1, mode))
                continue;
            Fingerprint print;
            bool whole = true;
            const auto read = [&whole] (const std::string& text, std::optional<double>& value)
            {
                if (text.empty())
                    return;
                char* end = nullptr;
                const auto number = std::strtod (text.c_str(), &end);
                // A value must use up its whole field and be finite. Text such as "1.2x" or "inf"
                // marks the line as not whole, and the line is then dropped rather than kept with
                // a hole.
                if (end != text.c_str() + text.size() || ! std::isfinite (number))
                    whole = false;
                else
                    value = number;
            };
            for (std::size_t b = 0; b < vmr::analysis::kOctaveCount; ++b)
            {
                read (fields[2 + b], print.seconds[b]);
                read (fields[2 + vmr::analysis::kOctaveCount + b], print.c80[b]);
            }
            if (whole)
                figures[{ scene, mode }] = print;
        }
        return figures;
    }

    bool saveFigures (const std::string& path, const std::map<SpaceKey, Fingerprint>& figures)
    {
        std::error_code failure;
        // A failure to make the folder is not reported here; it shows up below as the file not
        // opening.
        std::filesystem::create_directories (std::filesystem::path (path).parent_path(), failure);
        std::string text;
        char field[32];
        const auto add = [&] (const std::optional<double>& value)
        {
            text += '\t';
            if (value)
            {
                // %.6g keeps six significant digits, so 1.2345678 s is cached as 1.23457, and
                // figures read back differ from freshly measured ones by that rounding.
                std::snprintf (field, sizeof field, "%.6g", *value);
                text += field;
            }
        };
        // Every entry is written, including those loaded for other categories, so running with
        // --category does not discard the rest of the cache.
        for (const auto& [key, print] : figures)
        {
            text += std::to_string (key.first) + '\t' + std::to_string (key.second);
            for (const auto& value : print.seconds)
                add (value);
            for (const auto& value : print.c80)
                add (value);
            text += '\n';
        }
        std::string error;
        PendingFile file (path, error);
        return file.isOpen() && file.commit (text.data(), text.size(), error);
    }

    std::optional<int> categoryNamed (const std::string& name)
    {
        // The comparison ignores case, so any capitalisation of a category's name matches; the
        // first match wins.
        for (int c = 0; c < vmr::kCategoryCount; ++c)
            if (juce::String (vmr::kCategoryNames[static_cast<std::size_t> (c)])
                    .equalsIgnoreCase (juce::String::fromUTF8 (name.c_str())))
                return c;
        return std::nullopt;
    }

    std::string cell (const std::optional<double>& value, const char* format)
    {
        if (! value)
            return "-";
        char text[32];
        std::snprintf (text, sizeof text, format, *value);
        return text;
    }

    // The column widths here must stay in step with the header lines printed in matchFile.
    void printRow (const char* rank, const std::string& name, const char* mode, const std::string& distance,
                   const Fingerprint& print)
    {
        std::printf ("%-4s %-38s %-9s %8s ", rank, name.c_str(), mode, distance.c_str());
        for (const auto& seconds : print.seconds)
            std::printf (" %5s", cell (seconds, "%.2f").c_str());
        std::printf ("  %6s\n", cell (midClarity (print), "%.1f").c_str());
    }
} // namespace

// Ranks the spaces by how close their decay per band and clarity come to a measured response.
int matchFile (const Arguments& args)
{
    std::string path, error;
    std::optional<int> category;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        // --category with no following word falls to the next branch and is reported as
        // unexpected.
        if (args[i] == "--category" && i + 1 < args.size())
        {
            category = categoryNamed (args[++i]);
            if (! category)
            {
                std::string names;
                for (const auto* name : vmr::kCategoryNames)
                    names += std::string (names.empty() ? "" : ", ") + name;
                std::fprintf (stderr, "veltmoor match: no category is called '%s'; the categories are %s\n",
                              args[i].c_str(), names.c_str());
                return 2;
            }
        }
        else if (args[i].starts_with ("--") || ! path.empty())
        {
            std::fprintf (stderr, "veltmoor match: unexpected '%s'\n%s\n", args[i].c_str(), kMatchUsage);
            return 2;
        }
        else
            path = args[i];
    }
    if (path.empty())
    {
        std::fprintf (stderr, "veltmoor match: no file given\n%s\n", kMatchUsage);
        return 2;
    }
    const auto measured = measureResponseFile (path, error);
    if (! measured)
    {
        std::fprintf (stderr, "veltmoor match: %s: %s\n", path.c_str(), error.c_str());
        return 2;
    }
    const auto target = fingerprintOf (measured->figures);
    // Without a decay time in at least one band, every distance would be the fixed ln 4, plus at
    // most the clarity term, so such a file is refused.
    if (std::none_of (target.seconds.begin(), target.seconds.end(), [] (const auto& s) { return s.has_value(); }))
    {
        std::fprintf (stderr, "veltmoor match: %s: the response has no reverberant decay to match\n", path.c_str());
        return 2;
    }

    // The spaces' figures: from the cache where they are, measured on a render where not.
    const auto cache = cachePath();
    // With no home folder the cache starts empty and everything is measured, but nothing is saved.
    auto figures = cache.empty() ? std::map<SpaceKey, Fingerprint> {} : loadFigures (cache);
    std::vector<SpaceKey> wanted;
    // Every scene of the chosen category, or every scene when no category is given, is taken in
    // both modes, so each scene gives two keys.
    for (int scene = 0; scene < vmr::kSceneCount; ++scene)
        if (! category || vmr::kScenes[static_cast<std::size_t> (scene)].category == *category)
            for (int mode = 0; mode < kModes; ++mode)
                wanted.push_back ({ scene, mode });
    const auto missing =
        std::count_if (wanted.begin(), wanted.end(), [&] (const auto& key) { return ! figures.contains (key); });
    if (missing > 0)
    {
        std::fprintf (stderr, "measuring %ld space%s once, for the cache in %s\n", static_cast<long> (missing),
                      missing == 1 ? "" : "s", cache.empty() ? "(none: no home folder)" : cache.c_str());
        OfflineHost host;
        host.useMonoInput();
        // One host is prepared once with defaults, and after that only its scene and mode change
        // per space, so every other parameter stays at its default.
        host.prepare (kMatchRate, 512, {});
        host.release();
        for (const auto& [scene, mode] : wanted)
        {
            if (figures.contains ({ scene, mode }))
                continue;
            host.set ({ "scene", static_cast<float> (scene), std::to_string (scene) });
            host.set ({ "mode", static_cast<float> (mode), std::to_string (mode) });
            const auto response = vmr::renderRequest (host.processor().currentRequest());
            // The response is measured at kMatchRate, the rate the host was prepared at.
            figures[{ scene, mode }] = fingerprintOf (measureChannels (response.channels, kMatchRate));
        }
        // A failed save is only a warning; the ranking goes on with the figures already in memory.
        if (! cache.empty() && ! saveFigures (cache, figures))
            std::fprintf (stderr, "veltmoor match: could not write the cache %s; going on without it\n", cache.c_str());
    }

    std::vector<std::pair<double, SpaceKey>> ranked;
    for (const auto& key : wanted)
        ranked.push_back ({ distanceBetween (target, figures.at (key)), key });
    // The pairs sort by distance first, then by scene and mode, so at equal distances the lower
    // scene number comes first.
    std::sort (ranked.begin(), ranked.end());

    std::printf ("%-4s %-38s %-9s %8s ", "", "", "", "");
    std::printf (" %-41s  %6s\n", "decay time per band (s)", "C80");
    std::printf ("%-4s %-38s %-9s %8s ", "rank", "space", "mode", "distance");
    for (const auto centre : vmr::analysis::kOctaveCentres)
        std::printf (" %5s", (centre >= 1000.0 ? std::to_string (static_cast<int> (centre / 1000.0)) + "k"
                                               : std::to_string (static_cast<int> (centre)))
                                 .c_str());
    std::printf ("  %6s\n", "(dB)");
    // A path longer than the 38-character column keeps its last 35 characters behind "...", which
    // exactly fills the column; the file's own row has no rank and no distance.
    printRow ("", path.size() > 38 ? "..." + path.substr (path.size() - 35) : path, "file", "", target);
    for (std::size_t r = 0; r < std::min (kShown, ranked.size()); ++r)
    {
        const auto [distance, key] = ranked[r];
        const auto& [scene, mode] = key;
        char number[16];
        std::snprintf (number, sizeof number, "%.3f", distance);
        // Mode 0 prints as speakers and mode 1 as binaural, the two modes kModes counts.
        printRow (std::to_string (r + 1).c_str(), VeltmoorProcessor::sceneItemName (scene).toStdString(),
                  mode == 0 ? "speakers" : "binaural", number, figures.at (key));
        // The printed --set pair reproduces that space at its defaults in the other commands.
        std::printf ("     settings: --set scene=%d --set mode=%d\n", scene, mode);
    }
    std::printf ("\nDecay time per band: T30, else T20, else EDT (- : none). C80: mean of 500 Hz and 1 kHz. Distance: "
                 "mean |ln| of the decay-time ratios, weighted "
                 "to the mid bands, plus %.2f per dB of C80. Spaces at their defaults, one source, measured at %.0f "
                 "Hz.\n",
                 kClarityWeightPerDb, kMatchRate);
    return 0;
}

} // namespace veltmoor::cli
