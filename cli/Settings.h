#pragma once

#include "Commands.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veltmoor::cli
{
// The parameters as the command line sees them: identifiers in either case, values in the
// parameter's own units or, for a choice, by name.

// One parameter value from the command line, "--set ID=VALUE", in the parameter's own units.
struct ParameterSetting
{
    std::string id; // as the plug-in spells it
    float value;
    std::string text; // the value as the user wrote it
};

// Sample rates the tool renders and processes at, in whole hertz.
inline constexpr int kLowestRate = 8000;
inline constexpr int kHighestRate = 384000;

// A whole number from lowest to highest, the whole text and nothing else.
bool parseWhole (const std::string& text, int lowest, int highest, int& value);

// The seed random spaces are drawn from unless --seed gives another, so that the same command
// gives the same bytes on every run.
inline constexpr std::uint32_t kDefaultSeed = 1;

// Takes --seed's value after args[i], a whole number from 0 to 4294967295, and leaves i on it.
// Returns false, with the reason in error, when it is missing or malformed.
bool takeSeed (const Arguments& args, std::size_t& i, std::uint32_t& seed, std::string& error);

// What the tool tells about a parameter: the plug-in's own table, plus the unit of its values.
struct ParameterFacts
{
    std::string id, name;
    float start = 0.0f, end = 1.0f, defaultValue = 0.0f;
    bool whole = false;               // choices, switches and counts take whole numbers
    std::vector<std::string> choices; // a choice's items, by number
    std::string unit;                 // "ms", "dB", or what 0 and 1 mean
};

// Every parameter, in the order the host lists them.
const std::vector<ParameterFacts>& parameterFacts();

// The parameter with this identifier, in any case; nothing for none.
const ParameterFacts* parameterWithId (const std::string& id);

// The result of looking a name up among named things (spaces, categories, choice items).
struct NameMatch
{
    int index = -1;              // the one thing named, or -1
    std::vector<int> candidates; // several things the name fits equally, when it is ambiguous
    int nearest = -1;            // when nothing fits, the thing with the closest name, if any is close
};

// Looks a name up in either case, '-' and '_' read as spaces: a thing with exactly that name
// first, then the only one whose name starts with it, then the only one with a word starting
// with it. names holds each thing's names (a space has its own and "Category: Name").
NameMatch matchName (const std::string& query, const std::vector<std::vector<std::string>>& names);

// The spaces' and the categories' names, by number, for matchName.
const std::vector<std::vector<std::string>>& spaceNames();
const std::vector<std::vector<std::string>>& categoryNames();

// The scene a space's name or program name ("Venues: Cathedral") names, as matchName finds it;
// -1 for none or several.
int sceneNamed (const std::string& name);

// Reads "ID=VALUE": the identifier in any case, the value a number or, for a choice (a space, a
// category, a listening mode...), a name. On failure returns nothing and says why in error,
// suggesting the identifier or name meant.
std::optional<ParameterSetting> parseSetting (const std::string& text, std::string& error);

// True when the setting's value is one its parameter holds; otherwise false, with error naming
// the parameter, the value, the range and its unit.
bool checkSetting (const ParameterSetting& setting, std::string& error);

// Takes "--set ID=VALUE" starting at args[i] and leaves i on its value. Returns false, with
// the reason in error, when args[i] is not --set or its value is malformed.
bool takeSetting (const Arguments& args, std::size_t& i, std::vector<ParameterSetting>& settings, std::string& error);

} // namespace veltmoor::cli
