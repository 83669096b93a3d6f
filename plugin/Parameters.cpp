#include "Parameters.h"

#include "ParameterIds.h"
#include "PluginProcessor.h"
#include "catalogue/PreDelayDivisions.h"
#include "catalogue/Scenes.h"
#include "synthesis/Room.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
using Text = std::function<juce::String (float)>;

// ---- Number formats ---------------------------------------------------------------------

// Rounded to the nearest integer, halves to even; never prints a negative zero.
juce::String whole (double value)
{
    char text[64];
    std::snprintf (text, sizeof text, "%.0f", std::nearbyint (value) + 0.0);
    return text;
}

// Fixed point with exactly the given number of decimals.
juce::String places (double value, int decimals)
{
    char text[64];
    std::snprintf (text, sizeof text, "%.*f", decimals, value);
    return text;
}

bool isValidScene (int scene) { return scene >= 0 && scene < vmr::kSceneCount; }

const vmr::SceneData& row (int scene) { return vmr::kScenes[static_cast<std::size_t> (scene)]; }

// ---- Physical quantities of the selected space --------------------------------------------

double sourceDistanceMetres (int scene, float distance, float size)
{
    if (! isValidScene (scene))
        return 0.0;
    return vmr::placeInRoom (row (scene), distance, size).distanceMetres();
}

// Mid-band (500 Hz and 1 kHz) reverberation time of the scaled room, times the decay control.
double decaySecondsForScene (int scene, float decay, float size)
{
    if (! isValidScene (scene))
        return 0.0;
    const auto room = vmr::roomForScene (row (scene), size);
    const auto rt = room.rt60Using (vmr::enclosureFactor (room));
    return (rt[3] + rt[4]) * 0.5 * static_cast<double> (decay);
}

juce::String dimensionsForScene (int scene, float size)
{
    if (! isValidScene (scene))
        return {};
    juce::StringArray parts;
    for (auto dimension : row (scene).dimensions)
    {
        const auto scaled = dimension * static_cast<double> (size);
        parts.add (scaled >= 10.0 ? whole (scaled) : places (scaled, 1));
    }
    return parts.joinIntoString (" by ") + " metres";
}

// ---- Texts that read the shared live values -----------------------------------------------

template <typename T>
using Live = std::shared_ptr<std::atomic<T>>;

// Where the listener stands against the critical distance, at which direct and reverberant
// energy are equal (Sabine: rc = 0.057 sqrt(V / T)).
juce::String distanceZone (int scene, float distance, float size, float decay)
{
    constexpr auto directOnly = "direct sound only";
    if (! isValidScene (scene))
        return directOnly;
    const auto decaySeconds = decaySecondsForScene (scene, decay, size);
    if (decaySeconds < 0.05)
        return directOnly;
    const auto& dimensions = row (scene).dimensions;
    const auto s = static_cast<double> (size);
    const auto volume = dimensions[0] * dimensions[1] * dimensions[2] * s * s * s;
    const auto criticalDistance = 0.057 * std::sqrt (volume / decaySeconds);
    if (criticalDistance <= 0.0)
        return directOnly;

    const auto ratio = sourceDistanceMetres (scene, distance, size) / criticalDistance;
    if (ratio < 0.4)
        return "well inside the critical distance";
    if (ratio < 0.8)
        return "inside the critical distance";
    if (ratio < 1.25)
        return "at the critical distance";
    if (ratio < 2.5)
        return "into the reverberant field";
    return "deep in the reverberant field";
}

Text distanceText (Live<int> scene, Live<float> size, Live<float> decay)
{
    return [scene, size, decay] (float v)
    {
        const auto s = scene->load();
        const auto scale = size->load();
        const auto metres = isValidScene (s) ? places (sourceDistanceMetres (s, v, scale), 1) + " m" : juce::String();
        return metres + ", " + distanceZone (s, v, scale, decay->load());
    };
}

Text sizeText (Live<int> scene)
{
    return [scene] (float v) { return whole (v * 100.0) + " percent, " + dimensionsForScene (scene->load(), v); };
}

Text decayText (Live<int> scene, Live<float> size)
{
    return [scene, size] (float v)
    {
        const auto seconds = decaySecondsForScene (scene->load(), v, size->load());
        const auto decay =
            seconds >= 0.1 ? places (seconds, 2) + " second decay" : whole (seconds * 1000.0) + " millisecond decay";
        return whole (v * 100.0) + " percent, " + decay;
    };
}

Text positionText (Live<int> scene)
{
    return [scene] (float v) -> juce::String
    {
        const auto s = scene->load();
        if (! isValidScene (s))
            return {};
        const auto& list = vmr::scenesInCategory (row (s).category);
        const auto count = static_cast<int> (list.size());
        if (v < 0.0f || v >= static_cast<float> (count))
            return "past the end of this category";
        const auto position = static_cast<int> (v);
        return juce::String (position + 1) + " of " + juce::String (count) + ", "
               + row (list[static_cast<std::size_t> (position)]).name;
    };
}

Text roomInfoText (Live<int> scene, Live<float> size)
{
    return [scene, size] (float) -> juce::String
    {
        const auto s = scene->load();
        if (! isValidScene (s))
            return {};
        const auto scale = size->load();
        const auto seconds = decaySecondsForScene (s, 1.0f, scale);
        const auto decay = seconds >= 0.1      ? places (seconds, 2) + " second decay"
                           : seconds >= 0.0005 ? whole (seconds * 1000.0) + " millisecond decay"
                                               : juce::String ("no measurable decay");
        return dimensionsForScene (s, scale) + ", " + decay;
    };
}

Text syncText (Live<float> tempo)
{
    return [tempo] (float v) -> juce::String
    {
        const auto k = static_cast<int> (v);
        // An LV2 host labels the steps once, from the bundle's description: the items' names.
        if (juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_LV2 && k >= 0
            && k < vmr::kPreDelayDivisionCount)
            return vmr::kPreDelayDivisions[static_cast<std::size_t> (k)].name;
        if (k < 1 || k >= vmr::kPreDelayDivisionCount)
            return "free, set in milliseconds";
        const auto& division = vmr::kPreDelayDivisions[static_cast<std::size_t> (k)];
        const auto ms = vmr::divisionMilliseconds (division, std::max (static_cast<double> (tempo->load()), 1.0));
        if (ms > 250.0)
            return juce::String (division.name) + ", held at the maximum";
        return juce::String (division.name) + ", " + places (ms, 1) + " milliseconds";
    };
}

// ---- Texts of the value alone ---------------------------------------------------------------

juce::String facingText (float v)
{
    const auto magnitude = std::abs (v);
    if (magnitude < 0.5f)
        return "facing the source";
    if (magnitude > 179.5f)
        return "facing away";
    return whole (magnitude) + " degrees " + (v > 0.0f ? "left" : "right");
}

juce::String mixText (float v)
{
    if (v <= 0.0f)
        return "dry only, source untouched";
    if (v >= 1.0f)
        return "wet only, impulse response alone";
    return whole (v * 100.0) + " percent wet, source placed in the room";
}

juce::String preDelayText (float v) { return v <= 0.05f ? juce::String ("none") : places (v, 1) + " milliseconds"; }
juce::String widthText (float v) { return v <= 0.0f ? juce::String ("mono") : whole (v * 100.0) + " percent"; }

juce::String lowCutText (float v) { return v <= 20.5f ? juce::String ("off") : whole (v) + " hertz, 12 dB per octave"; }

juce::String highCutText (float v)
{
    return v >= 19500.0f ? juce::String ("off") : places (v / 1000.0, 1) + " kilohertz, 12 dB per octave";
}

juce::String decibelText (float v) { return places (v, 1) + " dB"; }

juce::String characterText (float v)
{
    if (v <= 0.005f)
        return "off, the room is linear";
    if (v > 0.995f && v < 1.005f)
        return "as the room is built";
    return whole (v * 100.0) + " percent";
}

// The tail modulation sweeps a delay of up to 2.5 ms at full depth.
juce::String tailModText (float v)
{
    if (v < 0.05f)
        return "off";
    return whole (v) + " percent, " + places (v * 0.01f * 2.5f, 2) + " milliseconds of movement";
}

juce::String rateText (float v) { return places (v, 2) + " hertz"; }

juce::String crossfeedText (float v)
{
    return v < 0.5f ? juce::String ("off") : whole (v) + " percent into the opposite ear";
}

juce::String duckText (float v) { return v < 0.05f ? juce::String ("off") : places (v, 1) + " dB out of the way"; }

juce::String releaseText (float v)
{
    return v >= 1000.0f ? places (v / 1000.0, 2) + " seconds to return" : whole (v) + " milliseconds to return";
}

// A multiplier around the room's own value, described as the listener hears it.
Text multiplierText (const char* faster, const char* slower)
{
    return [faster, slower] (float v) -> juce::String
    {
        if (v > 0.995f && v < 1.005f)
            return "as the room is built";
        if (v > 1.0f)
            return places (v, 2) + faster;
        return places (1.0 / static_cast<double> (v), 2) + slower;
    };
}

juce::String balanceText (float v)
{
    if (v <= 0.0f)
        return "reflections only, no tail";
    if (v >= 1.0f)
        return "tail only, no reflections";
    if (v > 0.4975f && v < 0.5025f)
        return "even, as the room is built";
    if (v < 0.5f)
        return whole (100.0f - 200.0f * v) + " percent toward the reflections";
    return whole (200.0f * v - 100.0f) + " percent toward the tail";
}

Text offsetText (const char* unchanged)
{
    return [unchanged] (float v) -> juce::String
    {
        if (std::abs (v) < 0.005f)
            return unchanged;
        return v > 0.0f ? places (v, 2) + " metres higher" : places (-v, 2) + " metres lower";
    };
}

// Below zero the space's own directivity applies. The step meant as 0 is stored a hair below
// it, and the request rounds it to 0 (omnidirectional), so the text splits at half a step.
juce::String directivityText (float v)
{
    if (v < -0.005f)
        return "as the space is built";
    if (v < 0.005f)
        return "omnidirectional";
    if (v > 0.995f)
        return "cardioid, aimed at you";
    return whole (v * 100.0) + " percent toward cardioid";
}

// An average head puts the ears 8.75 cm from its centre line.
juce::String headSizeText (float v)
{
    if (v > 0.995f && v < 1.005f)
        return "average, 8.8 centimetre ears apart";
    return places (8.75 * static_cast<double> (v), 1) + " centimetres, "
           + (v > 1.0f ? "wider than average" : "narrower than average");
}

Text switchText (const char* on, const char* off)
{
    return [on, off] (float v) { return juce::String (v > 0.5f ? on : off); };
}

juce::String stageWidthText (float v)
{
    const auto degrees = std::nearbyint (static_cast<double> (v));
    if (degrees == 60.0)
        return "60 degrees, like a pair of speakers";
    if (degrees == 0.0)
        return "0 degrees, both sources in the centre";
    return whole (degrees) + " degrees between the two sources";
}

// ---- Choice lists ---------------------------------------------------------------------------

juce::StringArray sceneItems()
{
    juce::StringArray items;
    for (int i = 0; i < vmr::kSceneCount; ++i)
        items.add (VeltmoorProcessor::sceneItemName (i));
    return items;
}

juce::StringArray categoryItems()
{
    juce::StringArray items;
    for (int c = 0; c < vmr::kCategoryCount; ++c)
        items.add (juce::String (vmr::kCategoryNames[static_cast<std::size_t> (c)]) + ", "
                   + juce::String (static_cast<int> (vmr::scenesInCategory (c).size())) + " spaces");
    return items;
}

juce::StringArray syncItems()
{
    juce::StringArray items;
    for (const auto& division : vmr::kPreDelayDivisions)
        items.add (division.name);
    return items;
}

// ---- The parameter table --------------------------------------------------------------------

enum class Kind
{
    Float,
    Int,
    Bool,
    Choice
};

struct ParameterRow
{
    const char* id;
    const char* name;
    Kind kind;
    float start = 0.0f, end = 1.0f, interval = 0.0f, skew = 1.0f;
    float defaultValue = 0.0f;
    juce::StringArray choices;
    Text text; // empty: the choice item is the text
};

ParameterRow number (const char* id, const char* name, float start, float end, float interval, float skew,
                     float defaultValue, Text text)
{
    return { id, name, Kind::Float, start, end, interval, skew, defaultValue, {}, std::move (text) };
}

ParameterRow choice (const char* id, const char* name, juce::StringArray items, int defaultIndex, Text text = {})
{
    return { id,
             name,
             Kind::Choice,
             0.0f,
             1.0f,
             0.0f,
             1.0f,
             static_cast<float> (defaultIndex),
             std::move (items),
             std::move (text) };
}

ParameterRow integer (const char* id, const char* name, int minimum, int maximum, int defaultValue, Text text)
{
    return { id,
             name,
             Kind::Int,
             static_cast<float> (minimum),
             static_cast<float> (maximum),
             1.0f,
             1.0f,
             static_cast<float> (defaultValue),
             {},
             std::move (text) };
}

ParameterRow toggle (const char* id, const char* name, Text text)
{
    return { id, name, Kind::Bool, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}, std::move (text) };
}

std::unique_ptr<juce::RangedAudioParameter> makeParameter (ParameterRow row)
{
    const juce::ParameterID id { row.id, 1 };
    auto text = std::move (row.text);
    switch (row.kind)
    {
    case Kind::Float:
        return std::make_unique<juce::AudioParameterFloat> (
            id, row.name, juce::NormalisableRange<float> (row.start, row.end, row.interval, row.skew), row.defaultValue,
            juce::AudioParameterFloatAttributes().withStringFromValueFunction ([text] (float v, int)
                                                                               { return text (v); }));
    case Kind::Int:
        return std::make_unique<juce::AudioParameterInt> (
            id, row.name, static_cast<int> (row.start), static_cast<int> (row.end), static_cast<int> (row.defaultValue),
            juce::AudioParameterIntAttributes().withStringFromValueFunction (
                [text] (int v, int) { return text (static_cast<float> (v)); }));
    case Kind::Bool:
        return std::make_unique<juce::AudioParameterBool> (
            id, row.name, row.defaultValue > 0.5f,
            juce::AudioParameterBoolAttributes().withStringFromValueFunction ([text] (bool v, int)
                                                                              { return text (v ? 1.0f : 0.0f); }));
    case Kind::Choice:
        break;
    }
    auto attributes = juce::AudioParameterChoiceAttributes();
    if (text)
        attributes =
            attributes.withStringFromValueFunction ([text] (int v, int) { return text (static_cast<float> (v)); });
    return std::make_unique<juce::AudioParameterChoice> (id, row.name, row.choices, static_cast<int> (row.defaultValue),
                                                         attributes);
}
} // namespace

juce::String VeltmoorProcessor::sceneItemName (int sceneIndex)
{
    if (! isValidScene (sceneIndex))
        return {};
    const auto& scene = row (sceneIndex);
    return juce::String (vmr::kCategoryNames[static_cast<std::size_t> (scene.category)]) + ": " + scene.name;
}

// The host lists the parameters in this order; it is part of every saved project.
std::vector<std::unique_ptr<juce::RangedAudioParameter>> veltmoor::createParameters (const LiveValues& live)
{
    namespace id = veltmoor::ids;
    ParameterRow rows[] {
        choice (id::scene, "Space", sceneItems(), 0),
        number (id::distance, "Distance", 0.0f, 1.0f, 0.0f, 1.0f, 0.35f,
                distanceText (live.scene, live.size, live.decay)),
        number (id::size, "Room size", 0.25f, 4.0f, 0.0f, 0.5f, 1.0f, sizeText (live.scene)),
        number (id::decay, "Decay", 0.15f, 2.0f, 0.0f, 0.6f, 1.0f, decayText (live.scene, live.size)),
        number (id::facing, "Listener angle", -180.0f, 180.0f, 1.0f, 1.0f, 0.0f, facingText),
        choice (id::mode, "Listening mode", { "Speakers", "Binaural headphones" }, 0),
        number (id::mix, "Mix", 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, mixText),
        number (id::predelay, "Pre-delay", 0.0f, 250.0f, 0.1f, 1.0f, 0.0f, preDelayText),
        number (id::width, "Width", 0.0f, 2.0f, 0.01f, 1.0f, 1.0f, widthText),
        number (id::lowcut, "Low cut", 20.0f, 500.0f, 1.0f, 0.4f, 20.0f, lowCutText),
        number (id::highcut, "High cut", 1000.0f, 20000.0f, 1.0f, 0.4f, 20000.0f, highCutText),
        number (id::output, "Output", -24.0f, 12.0f, 0.1f, 1.0f, 0.0f, decibelText),
        choice (id::modelversion, "Model version", { "Current", "Legacy zero point nine" }, 0),
        choice (id::category, "Category", categoryItems(), 0),
        integer (id::categoryposition, "Space in category", 0, vmr::largestCategory() - 1, 0,
                 positionText (live.scene)),
        number (id::roominfo, "Room info", 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, roomInfoText (live.scene, live.size)),
        number (id::character, "Character", 0.0f, 2.0f, 0.01f, 1.0f, 1.0f, characterText),
        choice (id::predelaysync, "Pre-delay sync", syncItems(), 0, syncText (live.tempo)),
        number (id::tailmod, "Tail modulation", 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, tailModText),
        number (id::tailmodrate, "Tail modulation rate", 0.05f, 3.0f, 0.01f, 0.5f, 0.3f, rateText),
        number (id::crossfeed, "Crossfeed", 0.0f, 100.0f, 1.0f, 1.0f, 0.0f, crossfeedText),
        number (id::duck, "Ducking", 0.0f, 24.0f, 0.1f, 1.0f, 0.0f, duckText),
        number (id::duckthreshold, "Ducking threshold", -60.0f, 0.0f, 0.5f, 1.0f, -30.0f, decibelText),
        number (id::duckrelease, "Ducking release", 20.0f, 2000.0f, 1.0f, 0.5f, 300.0f, releaseText),
        number (id::diffusion, "Diffusion", 0.2f, 5.0f, 0.0f, 0.5f, 1.0f,
                multiplierText (" times, reflections give way sooner", " times slower to become a tail")),
        number (id::taildamping, "Tail damping", 0.2f, 5.0f, 0.0f, 0.5f, 1.0f,
                multiplierText (" times, top end dies faster", " times, top end rings longer")),
        number (id::earlylate, "Early late balance", 0.0f, 1.0f, 0.005f, 1.0f, 0.5f, balanceText),
        number (id::listenerheight, "Listener height", -1.5f, 3.0f, 0.01f, 1.0f, 0.0f,
                offsetText ("as the space seats you")),
        number (id::sourceelevation, "Source elevation", -1.5f, 3.0f, 0.01f, 1.0f, 0.0f,
                offsetText ("as the space places it")),
        number (id::sourcedirectivity, "Source directivity", -0.05f, 1.0f, 0.01f, 1.0f, -0.05f, directivityText),
        number (id::headsize, "Head size", 0.6f, 1.6f, 0.01f, 1.0f, 1.0f, headSizeText),
        toggle (id::freeze, "Freeze", switchText ("holding the tail", "off")),
        toggle (id::randomspace, "Random space", switchText ("choosing", "press to jump to a random space")),
        choice (id::stereoinput, "Stereo input",
                { "each side to its own ear, as in 1.0", "folded to one source in the centre",
                  "two sources, left and right on a stage" },
                VeltmoorProcessor::kStereoInputTwoSources),
        number (id::stagewidth, "Stage width", 0.0f, 120.0f, 1.0f, 1.0f, 60.0f, stageWidthText),
    };

    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;
    for (auto& parameterRow : rows)
        parameters.push_back (makeParameter (std::move (parameterRow)));
    return parameters;
}

bool veltmoor::describesSpace (const juce::String& parameterId)
{
    // The texts above that are built on the live scene.
    namespace id = veltmoor::ids;
    for (const auto* spaceId : { id::distance, id::size, id::decay, id::categoryposition, id::roominfo })
        if (parameterId == spaceId)
            return true;
    return false;
}

juce::AudioProcessorValueTreeState::ParameterLayout VeltmoorProcessor::createLayout()
{
    auto list = veltmoor::createParameters (liveValues());
    return { list.begin(), list.end() };
}
