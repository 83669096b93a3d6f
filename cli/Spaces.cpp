/*
 * Lists the catalogue's spaces: listSpaces reads --tsv and --category, then prints every scene, or
 * only one category's, as an aligned table or as tab-separated rows. The category goes through
 * parseSetting and checkSetting for the category parameter, so it takes a name or a number exactly
 * as category= does. Both printers filter with shown, print the device through deviceKey and
 * evaluate each listed scene's decay model.
 */
#include "Analysis.h"
#include "Commands.h"
#include "Settings.h"

#include "catalogue/Devices.h"
#include "catalogue/Scenes.h"
#include "synthesis/Room.h"

#include <cstdio>

namespace veltmoor::cli
{
namespace
{
    const char* deviceKey (const vmr::SceneData& scene)
    {
        // A scene whose device is not playable prints "none" rather than indexing the device
        // table.
        return vmr::isPlayableDevice (scene.device) ? vmr::kDevices[static_cast<std::size_t> (scene.device)].key
                                                    : "none";
    }

    // Every space, or only those of one category.
    bool shown (int scene, int category)
    {
        // A category of -1 means no filter.
        return category < 0 || vmr::kScenes[static_cast<std::size_t> (scene)].category == category;
    }

    // "2 Venues": the number category=... takes, and the name.
    std::string numberedCategory (int category)
    {
        return std::to_string (category) + " " + vmr::kCategoryNames[static_cast<std::size_t> (category)];
    }

    void printTable (int category)
    {
        // The header widths match the row format below, so columns line up unless a value is
        // longer than its width.
        std::printf ("%5s  %-18s  %-27s  %-22s  %-18s  %s\n", "index", "category", "name", "dimensions (m)", "device",
                     "model T mid");
        for (int i = 0; i < vmr::kSceneCount; ++i)
        {
            if (! shown (i, category))
                continue;
            const auto& scene = vmr::kScenes[static_cast<std::size_t> (i)];
            char dimensions[64];
            std::snprintf (dimensions, sizeof dimensions, "%g x %g x %g", scene.dimensions[0], scene.dimensions[1],
                           scene.dimensions[2]);
            std::printf ("%5d  %-18s  %-27s  %-22s  %-18s  %s\n", i, numberedCategory (scene.category).c_str(),
                         scene.name, dimensions, deviceKey (scene), describeModelMid (modelDecayOf (i)).c_str());
        }
    }

    void printTsv (int category)
    {
        std::printf ("index\tcategory\tname\twidth\tdepth\theight\tdevice");
        // One model column per band, each named after the band's value.
        for (auto band : vmr::kBands)
            std::printf ("\tmodel_t_%g", band);
        std::printf ("\tmodel_t_mid\tmodel_late_t_mid\n");

        for (int i = 0; i < vmr::kSceneCount; ++i)
        {
            if (! shown (i, category))
                continue;
            const auto& scene = vmr::kScenes[static_cast<std::size_t> (i)];
            const auto model = modelDecayOf (i);
            std::printf ("%d\t%s\t%s\t%g\t%g\t%g\t%s", i,
                         vmr::kCategoryNames[static_cast<std::size_t> (scene.category)], scene.name,
                         scene.dimensions[0], scene.dimensions[1], scene.dimensions[2], deviceKey (scene));
            for (auto t : model.seconds)
                std::printf ("\t%.4f", t);
            // When there is no second slope the late-decay field is left empty, but its tab is
            // still printed, so every row has the same number of columns.
            std::printf ("\t%.4f\t", midBand (model.seconds));
            if (model.hasSecondSlope)
                std::printf ("%.4f", midBand (model.lateSeconds));
            std::printf ("\n");
        }
    }
} // namespace

int listSpaces (const Arguments& args)
{
    constexpr const char* kSpacesUsage = "usage: veltmoor spaces [--tsv] [--category NAME]";
    bool tsv = false;
    int category = -1;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        if (arg == "--tsv")
            tsv = true;
        else if (arg == "--category" && i + 1 < args.size())
        {
            // By name or by number, as category= takes it.
            std::string error;
            // The "category=" prefix lets the parameter's own parsing decide whether the argument
            // is a name or a number.
            const auto setting = parseSetting ("category=" + args[++i], error);
            if (! setting || ! checkSetting (*setting, error))
            {
                std::fprintf (stderr, "veltmoor spaces: %s\n", error.c_str());
                // Usage errors exit with 2; success returns 0.
                return 2;
            }
            // checkSetting has confirmed a whole number within the category range, so the cast is
            // exact.
            category = static_cast<int> (setting->value);
        }
        else
        {
            std::fprintf (stderr, "veltmoor spaces: unknown option '%s' (%s)\n", arg.c_str(), kSpacesUsage);
            return 2;
        }
    }

    if (tsv)
        printTsv (category);
    else
        printTable (category);
    return 0;
}

} // namespace veltmoor::cli
