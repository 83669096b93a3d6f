/*
 * Prints every parameter the command line can set, read from parameterFacts(), either as an
 * aligned table for people or, with --tsv, as tab-separated rows for other tools. listParams
 * checks the arguments and picks one of the two printers. Both printers format their numbers
 * through the same %g form, so ranges and defaults read alike in either output.
 */
#include "Commands.h"
#include "Settings.h"

#include "ParameterIds.h"

#include <cstdio>

namespace veltmoor::cli
{
namespace
{
    constexpr const char* kParamsUsage = "usage: veltmoor params [--tsv]";

    // %g drops trailing zeros and switches to an exponent past six digits: 0.5 gives "0.5", 20000
    // gives "20000" and 1000000 gives "1e+06".
    std::string number (float value)
    {
        char text[32];
        std::snprintf (text, sizeof text, "%g", static_cast<double> (value));
        return text;
    }

    // A start of 0 and an end of 10 on a whole-number parameter with no unit reads "0 to 10
    // whole". The word "whole" is left out for a choice, which is shown by its items, and the unit
    // follows only when there is one.
    std::string range (const ParameterFacts& p)
    {
        return number (p.start) + " to " + number (p.end) + (p.whole && p.choices.empty() ? " whole" : "")
               + (p.unit.empty() ? std::string() : " " + p.unit);
    }

    // The spaces are too many to list here; `spaces` lists them with their numbers.
    bool listsItems (const ParameterFacts& p) { return p.id != veltmoor::ids::scene; }

    void printTable()
    {
        std::printf ("%-18s  %-22s  %-58s  %s\n", "id", "name", "range", "default");
        for (const auto& p : parameterFacts())
        {
            auto shownDefault = number (p.defaultValue);
            // The default of a choice is an item number, so it also indexes the item's name: a
            // default of 2 shows as "2" followed by the third item in brackets.
            if (! p.choices.empty())
                shownDefault += " (" + p.choices[static_cast<std::size_t> (p.defaultValue)] + ")";
            // A choice shows its numbers from 0 to its end. The scene alone, whose items are not
            // listed below, points to the spaces command instead.
            const auto shownRange =
                p.choices.empty() ? range (p)
                                  : "choice 0 to " + number (p.end)
                                        + (listsItems (p) ? "" : ", by number or name: veltmoor spaces lists them");
            std::printf ("%-18s  %-22s  %-58s  %s\n", p.id.c_str(), p.name.c_str(), shownRange.c_str(),
                         shownDefault.c_str());
            if (listsItems (p))
                for (std::size_t k = 0; k < p.choices.size(); ++k)
                    std::printf ("%-18s    %2zu  %s\n", "", k, p.choices[k].c_str());
        }
        std::puts ("\nSet one with --set ID=VALUE; a choice also by name (scene=cathedral, mode=binaural).");
    }

    void printTsv()
    {
        std::printf ("id\tname\tminimum\tmaximum\twhole\tunit\tdefault\tchoices\n");
        for (const auto& p : parameterFacts())
        {
            std::string choices;
            for (std::size_t k = 0; k < p.choices.size(); ++k)
            {
                // Items are joined as number=name with "|" between them, for example "0=a|1=b", so
                // a single field holds the whole list.
                choices += k > 0 ? "|" : "";
                choices += std::to_string (k) + "=" + p.choices[k];
            }
            std::printf ("%s\t%s\t%s\t%s\t%d\t%s\t%s\t%s\n", p.id.c_str(), p.name.c_str(), number (p.start).c_str(),
                         number (p.end).c_str(), p.whole ? 1 : 0, p.unit.c_str(), number (p.defaultValue).c_str(),
                         choices.c_str());
        }
    }
} // namespace

// Every parameter the command line can set: identifier, name, range with its unit, default, and
// the items of a choice with their numbers.
int listParams (const Arguments& args)
{
    bool tsv = false;
    // Every argument must be --tsv, and a repeat is accepted. Anything else is a usage error with
    // status 2, and it is reported before anything is printed.
    for (const auto& arg : args)
    {
        if (arg != "--tsv")
        {
            std::fprintf (stderr, "veltmoor params: unknown option '%s' (%s)\n", arg.c_str(), kParamsUsage);
            return 2;
        }
        tsv = true;
    }
    if (tsv)
        printTsv();
    else
        printTable();
    return 0;
}

} // namespace veltmoor::cli
