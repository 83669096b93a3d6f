/*
 * Checks the parameter set a host sees on a freshly built, unprepared processor. Each parameter's
 * id, name, class, range, skew and default is compared with a fixed table, row by row in host
 * order. The choice parameters' item lists and the text shown for a chosen index are also checked,
 * along with the pre-delay divisions' lengths in quarter notes. kExpected drives the main test,
 * and kindOf turns each host parameter into a Kind so the table's class column can be compared.
 * Every test builds its own processor, so the values read are the ones construction leaves.
 */
#include "ProcessorFixture.h"

#include "catalogue/PreDelayDivisions.h"
#include "catalogue/Scenes.h"

namespace
{
using veltmoor::test::get;

// The parameter class a table row expects; kindOf maps a host parameter onto one of these four.
enum class Kind
{
    Float,
    Int,
    Bool,
    Choice
};

// One row of the host-visible contract: start, end, interval and skew are compared with the
// parameter's normalisable range, and defaultValue is in plain units, not normalised.
struct Expected
{
    const char* id;
    const char* name;
    Kind kind;
    // An interval of 0 marks a continuous range; skew is only read for Float rows, so the 1 in the
    // other rows is never compared.
    float start, end, interval, skew, defaultValue;
};

// What the host must see, in order: every saved project and automation lane depends on it.
constexpr Expected kExpected[] {
    { "scene", "Space", Kind::Choice, 0, 189, 1, 1, 0 },
    { "distance", "Distance", Kind::Float, 0, 1, 0, 1, 0.35f },
    { "size", "Room size", Kind::Float, 0.25f, 4, 0, 0.5f, 1 },
    { "decay", "Decay", Kind::Float, 0.15f, 2, 0, 0.6f, 1 },
    { "facing", "Listener angle", Kind::Float, -180, 180, 1, 1, 0 },
    { "mode", "Listening mode", Kind::Choice, 0, 1, 1, 1, 0 },
    { "mix", "Mix", Kind::Float, 0, 1, 0, 1, 1 },
    { "predelay", "Pre-delay", Kind::Float, 0, 250, 0.1f, 1, 0 },
    { "width", "Width", Kind::Float, 0, 2, 0.01f, 1, 1 },
    { "lowcut", "Low cut", Kind::Float, 20, 500, 1, 0.4f, 20 },
    { "highcut", "High cut", Kind::Float, 1000, 20000, 1, 0.4f, 20000 },
    { "output", "Output", Kind::Float, -24, 12, 0.1f, 1, 0 },
    { "modelversion", "Model version", Kind::Choice, 0, 1, 1, 1, 0 },
    { "category", "Category", Kind::Choice, 0, 7, 1, 1, 0 },
    { "categoryposition", "Space in category", Kind::Int, 0, 47, 1, 1, 0 },
    { "roominfo", "Room info", Kind::Float, 0, 1, 0, 1, 0 },
    { "character", "Character", Kind::Float, 0, 2, 0.01f, 1, 1 },
    { "predelaysync", "Pre-delay sync", Kind::Choice, 0, 16, 1, 1, 0 },
    { "tailmod", "Tail modulation", Kind::Float, 0, 100, 0.1f, 1, 0 },
    { "tailmodrate", "Tail modulation rate", Kind::Float, 0.05f, 3, 0.01f, 0.5f, 0.3f },
    { "crossfeed", "Crossfeed", Kind::Float, 0, 100, 1, 1, 0 },
    { "duck", "Ducking", Kind::Float, 0, 24, 0.1f, 1, 0 },
    { "duckthreshold", "Ducking threshold", Kind::Float, -60, 0, 0.5f, 1, -30 },
    { "duckrelease", "Ducking release", Kind::Float, 20, 2000, 1, 0.5f, 300 },
    { "diffusion", "Diffusion", Kind::Float, 0.2f, 5, 0, 0.5f, 1 },
    { "taildamping", "Tail damping", Kind::Float, 0.2f, 5, 0, 0.5f, 1 },
    { "earlylate", "Early late balance", Kind::Float, 0, 1, 0.005f, 1, 0.5f },
    { "listenerheight", "Listener height", Kind::Float, -1.5f, 3, 0.01f, 1, 0 },
    { "sourceelevation", "Source elevation", Kind::Float, -1.5f, 3, 0.01f, 1, 0 },
    { "sourcedirectivity", "Source directivity", Kind::Float, -0.05f, 1, 0.01f, 1, -0.05f },
    { "headsize", "Head size", Kind::Float, 0.6f, 1.6f, 0.01f, 1, 1 },
    { "freeze", "Freeze", Kind::Bool, 0, 1, 1, 1, 0 },
    { "randomspace", "Random space", Kind::Bool, 0, 1, 1, 1, 0 },
    { "stereoinput", "Stereo input", Kind::Choice, 0, 2, 1, 1, 2 },
    { "stagewidth", "Stage width", Kind::Float, 0, 120, 1, 1, 60 },
};

// Tries the three concrete JUCE classes in turn and reports anything else as Choice, so a Choice
// row passes for any parameter that is none of float, int or bool; the choice tests below cast to
// AudioParameterChoice themselves.
Kind kindOf (juce::AudioProcessorParameter* p)
{
    if (dynamic_cast<juce::AudioParameterFloat*> (p) != nullptr)
        return Kind::Float;
    if (dynamic_cast<juce::AudioParameterInt*> (p) != nullptr)
        return Kind::Int;
    if (dynamic_cast<juce::AudioParameterBool*> (p) != nullptr)
        return Kind::Bool;
    return Kind::Choice;
}

TEST (ParameterSet, HostSeesTheTableInOrder)
{
    VeltmoorProcessor processor;
    const auto& all = processor.getParameters();
    // The loop indexes kExpected by host index, so the count must match the table's 35 rows before
    // the loop starts.
    ASSERT_EQ (all.size(), 35);

    for (int i = 0; i < all.size(); ++i)
    {
        const auto& expected = kExpected[i];
        SCOPED_TRACE (expected.id);
        // The cast gives access to the id, range and version hint; ASSERT ends this test at a
        // parameter that is not ranged instead of dereferencing null below.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (all[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), expected.id);
        EXPECT_EQ (p->getVersionHint(), 1);
        // A length limit of 100 is larger than any name in the table, so the full name is compared
        // rather than a shortened one.
        EXPECT_EQ (p->getName (100), expected.name);
        EXPECT_EQ (p->getLabel(), "");
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_FALSE (p->isOrientationInverted());
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_EQ (kindOf (p), expected.kind);

        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, expected.start);
        EXPECT_FLOAT_EQ (range.end, expected.end);
        EXPECT_FLOAT_EQ (range.interval, expected.interval);
        // Only continuous float ranges are checked for skew; a skew of 0.5 or 0.4 on a Float row
        // must be one-sided, not symmetric about the centre.
        if (expected.kind == Kind::Float)
        {
            EXPECT_FLOAT_EQ (range.skew, expected.skew);
            EXPECT_FALSE (range.symmetricSkew);
        }

        // Defaults as the host reads them and as the parameter holds them.
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), expected.defaultValue);
        // get reads the parameter's current value, so this also proves construction leaves every
        // parameter at its default.
        EXPECT_FLOAT_EQ (get (processor, expected.id), expected.defaultValue);
    }
}

// The largest category holds 48 spaces, so the position runs 0 to 47: 48 values, and a range end
// of 47 matching the table's categoryposition row.
TEST (ParameterSet, CategoryPositionSpansTheLargestCategory)
{
    VeltmoorProcessor processor;
    auto& position = veltmoor::test::parameter (processor, "categoryposition");
    EXPECT_EQ (vmr::largestCategory(), 48);
    EXPECT_EQ (position.getNumSteps(), 48);
    EXPECT_FLOAT_EQ (position.getNormalisableRange().end, static_cast<float> (vmr::largestCategory() - 1));
}

// Returns the items of a choice parameter, or an empty list when the id names another class, so a
// comparison fails instead of crashing; an unknown id throws from parameter.
juce::StringArray choicesOf (VeltmoorProcessor& processor, const char* id)
{
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&veltmoor::test::parameter (processor, id));
    return choice == nullptr ? juce::StringArray() : choice->choices;
}

TEST (ParameterSet, ChoiceLists)
{
    VeltmoorProcessor processor;

    const auto scenes = choicesOf (processor, "scene");
    ASSERT_EQ (scenes.size(), 190);
    EXPECT_EQ (scenes[0], "Rooms: Bedroom");
    EXPECT_EQ (scenes[5], "Rooms: Hallway");
    EXPECT_EQ (scenes[102], "Through a speaker: Telephone earpiece");
    // Each scene item must equal the program name of the same index, which keeps the scene
    // parameter and the host's program list in step.
    for (int i = 0; i < 190; ++i)
        EXPECT_EQ (scenes[i], processor.getProgramName (i));

    // Each label carries its category's count, and the counts add up to the 190 scenes:
    // 26+15+23+25+20+21+48+12 = 190.
    EXPECT_EQ (choicesOf (processor, "category"),
               juce::StringArray ({ "Rooms, 26 spaces", "Studio, 15 spaces", "Venues, 23 spaces",
                                    "Large indoor, 25 spaces", "Enclosed, 20 spaces", "Outdoor, 21 spaces",
                                    "Through a speaker, 48 spaces", "Unusual, 12 spaces" }));
    EXPECT_EQ (choicesOf (processor, "mode"), juce::StringArray ({ "Speakers", "Binaural headphones" }));
    EXPECT_EQ (choicesOf (processor, "modelversion"), juce::StringArray ({ "Current", "Legacy zero point nine" }));
    EXPECT_EQ (choicesOf (processor, "stereoinput"),
               juce::StringArray ({ "each side to its own ear, as in 1.0", "folded to one source in the centre",
                                    "two sources, left and right on a stage" }));
    // The 17 items match the table's 0 to 16 range for predelaysync and the 17 entries of
    // kPreDelayDivisions.
    EXPECT_EQ (
        choicesOf (processor, "predelaysync"),
        juce::StringArray ({ "Free", "Sixty-fourth note", "Thirty-second triplet", "Thirty-second note",
                             "Sixteenth triplet", "Dotted thirty-second note", "Sixteenth note", "Eighth triplet",
                             "Dotted sixteenth note", "Eighth note", "Quarter triplet", "Dotted eighth note",
                             "Quarter note", "Half triplet", "Dotted quarter note", "Half note", "Whole note" }));
}

TEST (ParameterSet, ChoiceParametersShowTheirItems)
{
    VeltmoorProcessor processor;
    using veltmoor::test::text;
    // text converts the plain index to a normalised value and asks the parameter for its text, so
    // index 42 shows its item rather than a number.
    EXPECT_EQ (text (processor, "scene", 42), "Venues: Cathedral");
    EXPECT_EQ (text (processor, "mode", 1), "Binaural headphones");
    EXPECT_EQ (text (processor, "modelversion", 1), "Legacy zero point nine");
    EXPECT_EQ (text (processor, "category", 6), "Through a speaker, 48 spaces");
    EXPECT_EQ (text (processor, "stereoinput", 2), "two sources, left and right on a stage");
}

TEST (PreDelayDivisions, LengthsInQuarterNotes)
{
    ASSERT_EQ (vmr::kPreDelayDivisions.size(), 17u);
    // One length per division, in choice order; a triplet is two thirds of the straight note, for
    // example 1/3 for the eighth triplet against 0.5 for the eighth note.
    const double quarters[] { 0,   0.0625,  1.0 / 12, 0.125, 1.0 / 6, 0.1875, 0.25, 1.0 / 3, 0.375,
                              0.5, 2.0 / 3, 0.75,     1,     4.0 / 3, 1.5,    2,    4 };
    for (std::size_t k = 0; k < vmr::kPreDelayDivisions.size(); ++k)
        EXPECT_EQ (vmr::kPreDelayDivisions[k].quarterNotes, quarters[k]) << vmr::kPreDelayDivisions[k].name;
    // Entry 6 is the sixteenth note, 0.25 quarter notes; at 120 bpm a quarter lasts 500 ms, so it
    // lasts 125 ms.
    EXPECT_DOUBLE_EQ (vmr::divisionMilliseconds (vmr::kPreDelayDivisions[6], 120.0), 125.0);
}

} // namespace
