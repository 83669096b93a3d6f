/*
 * Turns command-line text into parameter settings, checked against the plug-in's own parameter
 * table. parameterFacts builds that table once from createParameters and adds each parameter's
 * unit. parameterWithId and parseSetting look identifiers up in folded form. parseSetting reads a
 * value as a number or, for a choice, as a name through matchName; unmatched turns a failed lookup
 * into a message naming candidates or the nearest name. checkSetting tests range and wholeness
 * separately, so parsing and checking are two steps the caller runs in turn. spaceNames and
 * categoryNames are cached name lists that matchName searches.
 */
#include "Settings.h"

#include "ParameterIds.h"
#include "Parameters.h"
#include "PluginProcessor.h"
#include "catalogue/Scenes.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace veltmoor::cli
{
namespace
{
    // What a parameter's numbers mean, where its value text alone does not say it.
    const std::map<std::string, std::string>& kUnits()
    {
        namespace id = veltmoor::ids;
        // Built on the first call and kept; an identifier without an entry gets an empty unit when
        // the table is built.
        static const std::map<std::string, std::string> units {
            { id::distance, "(0 closest, 1 farthest)" },
            { id::size, "times the space's size" },
            { id::decay, "times the space's decay" },
            { id::facing, "degrees (positive turns left)" },
            { id::mix, "wet share (0 dry only, 1 wet only)" },
            { id::predelay, "ms" },
            { id::width, "(0 mono, 1 as rendered, 2 wider)" },
            { id::lowcut, "Hz" },
            { id::highcut, "Hz" },
            { id::output, "dB" },
            { id::categoryposition, "(0 is the category's first space)" },
            { id::roominfo, "(shows the space, changes nothing)" },
            { id::character, "times the room's own (0 linear)" },
            { id::tailmod, "percent" },
            { id::tailmodrate, "Hz" },
            { id::crossfeed, "percent" },
            { id::duck, "dB" },
            { id::duckthreshold, "dB" },
            { id::duckrelease, "ms" },
            { id::diffusion, "times the room's own" },
            { id::taildamping, "times the room's own" },
            { id::earlylate, "(0 reflections only, 1 tail only)" },
            { id::listenerheight, "metres" },
            { id::sourceelevation, "metres" },
            { id::sourcedirectivity, "(below 0 as built, 0 omnidirectional, 1 cardioid)" },
            { id::headsize, "times an average head" },
            { id::freeze, "(0 off, 1 on)" },
            { id::randomspace, "(1 jumps to a space drawn from --seed)" },
            { id::stagewidth, "degrees" },
        };
        return units;
    }

    // Lower case, '-' and '_' as spaces, runs of spaces as one: the form names are compared in.
    std::string folded (const std::string& text)
    {
        std::string out;
        for (const auto c : text)
        {
            const auto lower =
                (c == '-' || c == '_') ? ' ' : static_cast<char> (std::tolower (static_cast<unsigned char> (c)));
            // A space is added only after a non-space, so leading spaces and repeats are dropped.
            // For example, "Grand--Hall_" becomes "grand hall " here, and the loop below strips
            // the trailing space to give "grand hall".
            if (lower != ' ' || (! out.empty() && out.back() != ' '))
                out += lower;
        }
        while (! out.empty() && out.back() == ' ')
            out.pop_back();
        return out;
    }

    // Letters to add, remove or change to turn one text into the other (Levenshtein).
    std::size_t editDistance (const std::string& a, const std::string& b)
    {
        // One rolling row: after pass i, row[j] is the distance between the first i letters of a
        // and the first j of b. diagonal keeps the previous row's row[j-1] before it is
        // overwritten. For example, "hal" against "hall" gives 1.
        std::vector<std::size_t> row (b.size() + 1);
        for (std::size_t j = 0; j <= b.size(); ++j)
            row[j] = j;
        for (std::size_t i = 1; i <= a.size(); ++i)
        {
            auto diagonal = row[0];
            row[0] = i;
            for (std::size_t j = 1; j <= b.size(); ++j)
            {
                const auto above = row[j];
                row[j] = std::min ({ row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1) });
                diagonal = above;
            }
        }
        return row[b.size()];
    }

    // Close enough to be the one meant: a slip of about a letter in three.
    bool isClose (std::size_t distance, const std::string& query)
    {
        // The allowance never drops below 2. A 4-letter query may be 2 edits away, and a 12-letter
        // one 4.
        return distance <= std::max<std::size_t> (2, query.size() / 3);
    }

    std::string numbered (int index, const std::string& name) { return std::to_string (index) + " " + name; }

    // "'hall' could be 35 Concert hall, 38 Village hall, ... (12 in all)".
    std::string listCandidates (const std::string& query, const NameMatch& match,
                                const std::vector<std::vector<std::string>>& names)
    {
        // At most eight candidates are named, each by its number and its first name; the total is
        // added only when some are left out.
        constexpr std::size_t kShown = 8;
        std::string text = "'" + query + "' could be ";
        for (std::size_t k = 0; k < std::min (kShown, match.candidates.size()); ++k)
        {
            const auto index = match.candidates[k];
            text += (k > 0 ? ", " : "") + numbered (index, names[static_cast<std::size_t> (index)].front());
        }
        if (match.candidates.size() > kShown)
            text += ", ... (" + std::to_string (match.candidates.size()) + " in all)";
        return text;
    }

    // Why a name names nothing, or several things, in one line.
    std::string unmatched (const char* what, const char* listing, const std::string& query, const NameMatch& match,
                           const std::vector<std::vector<std::string>>& names)
    {
        // Ambiguity wins over a suggestion: candidates are listed whenever there are any, and
        // nearest is only consulted when nothing fitted.
        if (! match.candidates.empty())
            return listCandidates (query, match, names) + "; give more of the name or the number";
        auto text = std::string ("no ") + what + " is called '" + query + "'";
        if (match.nearest >= 0)
            text += "; did you mean '" + names[static_cast<std::size_t> (match.nearest)].front() + "'?";
        return text + " (" + listing + " lists them)";
    }

    // The names a choice's items go by: a space's and a category's own names too.
    std::vector<std::vector<std::string>> choiceNames (const ParameterFacts& facts)
    {
        // Scenes and categories use the fuller name lists, so a space can also be named by its
        // program name. Other choices get one name per item, and the item's position is its
        // number.
        if (facts.id == veltmoor::ids::scene)
            return spaceNames();
        if (facts.id == veltmoor::ids::category)
            return categoryNames();
        std::vector<std::vector<std::string>> items;
        for (const auto& item : facts.choices)
            items.push_back ({ item });
        return items;
    }
} // namespace

bool parseWhole (const std::string& text, int lowest, int highest, int& value)
{
    const auto* end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars (text.data(), end, value);
    // The whole text must be digits, optionally led by '-'; from_chars takes no '+' or spaces, and
    // stop == end rejects trailing text such as "48000Hz". Both bounds are inclusive.
    return ! text.empty() && failure == std::errc() && stop == end && value >= lowest && value <= highest;
}

bool takeSeed (const Arguments& args, std::size_t& i, std::uint32_t& seed, std::string& error)
{
    // When --seed is the last argument, the text is empty and the error below is given; i moves
    // only when a value exists.
    const auto& text = i + 1 < args.size() ? args[++i] : std::string();
    const auto* end = text.data() + text.size();
    // Parsing into a uint32 rejects negative numbers and anything above 4294967295 as out of
    // range.
    const auto [stop, failure] = std::from_chars (text.data(), end, seed);
    if (! text.empty() && failure == std::errc() && stop == end)
        return true;
    error = "--seed needs a whole number from 0 to 4294967295";
    return false;
}

const std::vector<ParameterFacts>& parameterFacts()
{
    // The lambda runs once, on the first call; later calls return the same vector, in the order
    // createParameters yields.
    static const auto facts = []
    {
        // The plug-in's own parameter table; the texts it would show are never asked for here.
        const veltmoor::LiveValues live { std::make_shared<std::atomic<int>> (0),
                                          std::make_shared<std::atomic<float>> (1.0f),
                                          std::make_shared<std::atomic<float>> (1.0f),
                                          std::make_shared<std::atomic<float>> (120.0f) };
        std::vector<ParameterFacts> all;
        for (const auto& parameter : veltmoor::createParameters (live))
        {
            ParameterFacts row;
            row.id = parameter->getParameterID().toStdString();
            row.name = parameter->getName (64).toStdString();
            const auto& range = parameter->getNormalisableRange();
            row.start = range.start;
            row.end = range.end;
            // The default is kept normalised to 0..1, so it is converted back to the parameter's
            // own units.
            row.defaultValue = parameter->convertFrom0to1 (parameter->getDefaultValue());
            // Every parameter that is not an AudioParameterFloat (choices, switches, counts) is
            // marked whole, so checkSetting requires an integral value for it.
            row.whole = dynamic_cast<const juce::AudioParameterFloat*> (parameter.get()) == nullptr;
            if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (parameter.get()))
                for (const auto& item : choice->choices)
                    row.choices.push_back (item.toStdString());
            const auto unit = kUnits().find (row.id);
            row.unit = unit != kUnits().end() ? unit->second : std::string();
            all.push_back (std::move (row));
        }
        return all;
    }();
    return facts;
}

const ParameterFacts* parameterWithId (const std::string& id)
{
    const auto& all = parameterFacts();
    const auto found = std::find_if (
        all.begin(), all.end(), [&] (const ParameterFacts& p) { return folded (p.id) == folded (id) && ! id.empty(); });
    return found != all.end() ? &*found : nullptr;
}

NameMatch matchName (const std::string& query, const std::vector<std::vector<std::string>>& names)
{
    NameMatch match;
    const auto wanted = folded (query);
    // A query that folds to nothing (empty, or only spaces, '-' and '_') fits nothing and gets no
    // nearest name.
    if (wanted.empty())
        return match;
    // Each rule in turn; the first that fits anything decides.
    const auto fits = [&] (auto&& rule)
    {
        std::vector<int> found;
        for (std::size_t i = 0; i < names.size(); ++i)
            if (std::any_of (names[i].begin(), names[i].end(),
                             [&] (const std::string& n) { return rule (folded (n)); }))
                found.push_back (static_cast<int> (i));
        return found;
    };
    // The rules run in order: exact, prefix, then word prefix. The third puts a space in front of
    // both, so "hall" fits "concert hall" at a word start but not "shall".
    for (const auto& found :
         { fits ([&] (const std::string& n) { return n == wanted; }),
           fits ([&] (const std::string& n) { return n.rfind (wanted, 0) == 0; }),
           fits ([&] (const std::string& n) { return (" " + n).find (" " + wanted) != std::string::npos; }) })
    {
        // One hit sets index. Several hits become candidates and end the search, so a looser rule
        // is never tried once a stricter one has found anything.
        if (found.size() == 1)
            return match.index = found.front(), match;
        if (! found.empty())
            return match.candidates = found, match;
    }

    // Reached only when no rule fitted. The name with the smallest edit distance that also passes
    // isClose wins; the strict < keeps the earliest thing on a tie.
    auto best = std::string::npos;
    for (std::size_t i = 0; i < names.size(); ++i)
        for (const auto& name : names[i])
        {
            const auto distance = editDistance (wanted, folded (name));
            if (distance < best && isClose (distance, wanted))
            {
                best = distance;
                match.nearest = static_cast<int> (i);
            }
        }
    return match;
}

// Each space carries its catalogue name and the processor's item name, and matchName accepts
// either.
const std::vector<std::vector<std::string>>& spaceNames()
{
    static const auto names = []
    {
        std::vector<std::vector<std::string>> all;
        for (int s = 0; s < vmr::kSceneCount; ++s)
            all.push_back ({ vmr::kScenes[static_cast<std::size_t> (s)].name,
                             VeltmoorProcessor::sceneItemName (s).toStdString() });
        return all;
    }();
    return names;
}

const std::vector<std::vector<std::string>>& categoryNames()
{
    static const auto names = []
    {
        std::vector<std::vector<std::string>> all;
        for (const auto* name : vmr::kCategoryNames)
            all.push_back ({ name });
        return all;
    }();
    return names;
}

// Several candidates leave index at -1, so an ambiguous name gives -1 just as an unknown one does.
int sceneNamed (const std::string& name) { return matchName (name, spaceNames()).index; }

std::optional<ParameterSetting> parseSetting (const std::string& text, std::string& error)
{
    const auto equals = text.find ('=');
    // Only a missing '=' or an empty identifier is rejected here; an empty value is caught below.
    if (equals == std::string::npos || equals == 0)
    {
        error = "expected ID=VALUE after --set, got '" + text + "'";
        return std::nullopt;
    }
    // The text splits at the first '=', so the value may itself contain '='.
    const auto id = text.substr (0, equals), valueText = text.substr (equals + 1);
    const auto* parameter = parameterWithId (id);
    if (parameter == nullptr)
    {
        std::vector<std::vector<std::string>> ids;
        for (const auto& p : parameterFacts())
            ids.push_back ({ p.id });
        const auto nearest = matchName (id, ids).nearest;
        error = "unknown parameter '" + id + "'"
                + (nearest >= 0 ? "; did you mean '" + ids[static_cast<std::size_t> (nearest)].front() + "'?"
                                : std::string())
                + " (veltmoor params lists them)";
        return std::nullopt;
    }

    // The identifier is stored as the table spells it, not as typed; text keeps the value as
    // written, for later messages.
    ParameterSetting setting { parameter->id, 0.0f, valueText };
    const char* begin = valueText.c_str();
    char* end = nullptr;
    // errno is cleared because strtod sets ERANGE on overflow but does not clear it otherwise. The
    // whole text must be consumed, and isfinite rejects "inf" and "nan", which then go on to the
    // name lookup. A number is accepted for a choice too, and its range is left to checkSetting.
    errno = 0;
    const auto value = std::strtod (begin, &end);
    if (! valueText.empty() && end == begin + valueText.size() && errno != ERANGE && std::isfinite (value))
    {
        setting.value = static_cast<float> (value);
        return setting;
    }
    // Non-choice parameters stop here; only choices may be given by name.
    if (parameter->choices.empty())
    {
        error = "the value '" + valueText + "' of " + setting.id + " is not a number";
        return std::nullopt;
    }

    // A choice may be given by name, as the host's list names it.
    const auto names = choiceNames (*parameter);
    const auto match = matchName (valueText, names);
    if (match.index >= 0)
    {
        // The matched position is the choice's item number, stored as the value.
        setting.value = static_cast<float> (match.index);
        return setting;
    }
    const auto isScene = setting.id == veltmoor::ids::scene, isCategory = setting.id == veltmoor::ids::category;
    // The message names the kind of thing looked for and the command that lists them: spaces and
    // categories point to "veltmoor spaces", other choices to "veltmoor params".
    error = setting.id + ": "
            + unmatched (isScene ? "space" : (isCategory ? "category" : "choice"),
                         isScene || isCategory ? "veltmoor spaces" : "veltmoor params", valueText, match, names);
    return std::nullopt;
}

bool checkSetting (const ParameterSetting& setting, std::string& error)
{
    const auto* parameter = parameterWithId (setting.id);
    if (parameter == nullptr)
    {
        error = "unknown parameter '" + setting.id + "'";
        return false;
    }
    // Both bounds are inclusive. A whole parameter also needs an integral value, so 2.5 fails even
    // inside the range 0 to 5.
    const auto within = setting.value >= parameter->start && setting.value <= parameter->end;
    if (within && (! parameter->whole || setting.value == std::trunc (setting.value)))
        return true;
    // %g prints bounds compactly, such as "8000" or "0.5".
    char bounds[96];
    std::snprintf (bounds, sizeof bounds, "%s %g to %g", parameter->whole ? "a whole number from" : "a value from",
                   static_cast<double> (parameter->start), static_cast<double> (parameter->end));
    error = setting.id + "=" + setting.text + " is not accepted: " + setting.id + " takes " + bounds
            + (parameter->unit.empty() ? std::string() : " " + parameter->unit);
    return false;
}

bool takeSetting (const Arguments& args, std::size_t& i, std::vector<ParameterSetting>& settings, std::string& error)
{
    // Any argument other than --set is reported as unexpected, so callers handle their other
    // options before calling this.
    if (args[i] != "--set")
    {
        error = "unexpected '" + args[i] + "'";
        return false;
    }
    if (i + 1 == args.size())
    {
        error = "--set needs ID=VALUE";
        return false;
    }
    // i is moved onto the value, and the caller's loop increment steps past it.
    const auto setting = parseSetting (args[++i], error);
    if (! setting)
        return false;
    settings.push_back (*setting);
    return true;
}

} // namespace veltmoor::cli
