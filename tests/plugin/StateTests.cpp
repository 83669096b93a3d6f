/*
 * Covers saving and restoring the processor's state as XML inside JUCE's binary wrapper. The tests
 * check a full round trip, migration of states with an old, missing or later version mark, how
 * that mark is parsed, partial states, and data that must be rejected. The helpers convert between
 * the processor and an XmlElement, build older states by rewriting the mark of a fresh save, and
 * read every parameter in its own units so two processors compare position by position.
 * takeRenderRequest both reports and clears a pending render, so a test clears it before checking
 * that a call raised none.
 */
#include "ProcessorFixture.h"

namespace
{
using veltmoor::test::get;
using veltmoor::test::set;

// Returns null when the block does not parse; only RoundTripsEveryParameter checks for that before
// using the result.
std::unique_ptr<juce::XmlElement> savedXml (VeltmoorProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
}

void restoreXml (VeltmoorProcessor& processor, const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

// A saved state as an earlier version wrote it: same parameters, an older or no version mark.
std::unique_ptr<juce::XmlElement> olderState (std::optional<int> version, float model, float stereoInput)
{
    VeltmoorProcessor writer;
    set (writer, "modelversion", model);
    set (writer, "stereoinput", stereoInput);
    auto xml = savedXml (writer);
    // The old mark is removed first, so an empty optional yields a state with no mark at all.
    xml->removeAttribute ("stateVersion");
    if (version)
        xml->setAttribute ("stateVersion", *version);
    return xml;
}

std::vector<float> allValues (VeltmoorProcessor& processor)
{
    std::vector<float> values;
    for (auto* p : processor.getParameters())
        values.push_back (dynamic_cast<juce::RangedAudioParameter*> (p)->convertFrom0to1 (p->getValue()));
    return values;
}

TEST (SavedState, RoundTripsEveryParameter)
{
    VeltmoorProcessor original;
    const auto fresh = savedXml (original);
    ASSERT_NE (fresh, nullptr);
    EXPECT_TRUE (fresh->hasTagName ("VELTMOOR"));
    // A fresh save already carries tag VELTMOOR and version mark 2.
    EXPECT_EQ (fresh->getIntAttribute ("stateVersion"), 2);

    // The changes mix choice indices, negative values and fractional values across the ranges.
    const std::pair<const char*, float> changes[] {
        { "scene", 102 },   { "distance", 0.8f }, { "size", 2.5f },
        { "facing", -45 },  { "mode", 1 },        { "predelaysync", 6 },
        { "freeze", 1 },    { "stereoinput", 1 }, { "sourcedirectivity", 0.4f },
        { "output", -6.5f }
    };
    for (const auto& [id, value] : changes)
        set (original, id, value);

    VeltmoorProcessor restored;
    restoreXml (restored, *savedXml (original));
    EXPECT_EQ (allValues (restored), allValues (original));
    EXPECT_EQ (savedXml (restored)->getIntAttribute ("stateVersion"), 2);
    // A successful restore leaves a render request pending.
    EXPECT_TRUE (VeltmoorProcessorProbe::takeRenderRequest (restored));
}

TEST (SavedState, MigratesOlderStates)
{
    struct Case
    {
        const char* what;
        std::optional<int> version;
        // The saved values are what the older state holds, and the other pair is what must read
        // back after restoring.
        float savedModel, savedStereoInput;
        float model, stereoInput;
    };
    // Below mark 2, stereoinput always becomes 0, and modelversion becomes 1 only when there is no
    // mark. For example, no mark with 0 and 2 gives 1 and 0, while mark 1 with 0 and 1 gives 0 and
    // 0. From mark 2 upward, both values are kept.
    const Case cases[] {
        { "no version: legacy engine, each side to its own ear", std::nullopt, 0, 2, 1, 0 },
        { "no version, folded input", std::nullopt, 0, 1, 1, 0 },
        { "version 1 keeps the engine", 1, 0, 1, 0, 0 },
        { "version 1 with the stage", 1, 1, 2, 1, 0 },
        { "version 0 counts as old", 0, 0, 2, 0, 0 },
        { "version 2 unchanged", 2, 0, 1, 0, 1 },
        { "version 2 legacy unchanged", 2, 1, 2, 1, 2 },
        { "a later version unchanged", 3, 0, 1, 0, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VeltmoorProcessor processor;
        restoreXml (processor, *olderState (c.version, c.savedModel, c.savedStereoInput));
        EXPECT_EQ (get (processor, "modelversion"), c.model);
        EXPECT_EQ (get (processor, "stereoinput"), c.stereoInput);
        // Whatever mark came in, the processor saves again as version 2.
        EXPECT_EQ (savedXml (processor)->getIntAttribute ("stateVersion"), 2);
    }
}

// The version mark is read as an integer: its whole part counts, and a number too long for an
// integer comes from a later version, whose state is taken as it is.
TEST (SavedState, ReadsTheVersionMarkAsAnInteger)
{
    struct Case
    {
        const char* mark;
        float stereoInput;
    };
    // "1.5" and "1.9e3" both read as 1 and migrate, so stereoinput becomes 0; the exponent is not
    // applied. "2.5" reads as 2 and is kept. The huge positive mark is kept and the huge negative
    // one migrates.
    for (const auto& c : { Case { "1.5", 0 }, Case { "1.9e3", 0 }, Case { "2.5", 1 },
                           Case { "99999999999999999999", 1 }, Case { "-99999999999999999999", 0 } })
    {
        SCOPED_TRACE (c.mark);
        // The base is a version-2 state with stereoinput 1, so only the rewritten mark decides
        // whether migration runs.
        auto xml = olderState (2, 0, 1);
        xml->setAttribute ("stateVersion", c.mark);
        VeltmoorProcessor processor;
        restoreXml (processor, *xml);
        EXPECT_EQ (get (processor, "stereoinput"), c.stereoInput);
        // modelversion stays 0 in every case, because a mark is always present.
        EXPECT_EQ (get (processor, "modelversion"), 0.0f);
    }
}

TEST (SavedState, PartialStateRestoresWhatItHolds)
{
    VeltmoorProcessor writer;
    set (writer, "scene", 42);
    set (writer, "decay", 1.5f);
    auto xml = savedXml (writer);
    // next is taken before removal, because removeChildElement with true deletes the child.
    for (auto* child = xml->getFirstChildElement(); child != nullptr;)
    {
        auto* next = child->getNextElement();
        if (child->getStringAttribute ("id") != "scene")
            xml->removeChildElement (child, true);
        child = next;
    }

    VeltmoorProcessor processor;
    restoreXml (processor, *xml);
    EXPECT_EQ (get (processor, "scene"), 42.0f);
    // stereoinput is absent from the trimmed state and reads 2 afterwards. The mark is still 2, so
    // no migration touches it.
    EXPECT_EQ (get (processor, "stereoinput"), 2.0f);
}

TEST (SavedState, ForeignOrBrokenDataChangesNothing)
{
    VeltmoorProcessor processor;
    set (processor, "scene", 42);
    set (processor, "stereoinput", 1);
    const auto before = allValues (processor);
    // Clears the request raised by the set calls, so each check below sees only what
    // setStateInformation raised.
    VeltmoorProcessorProbe::takeRenderRequest (processor);

    // Well-formed XML with the wrong tag, even though it names a real parameter.
    juce::XmlElement foreign ("OTHERPLUGIN");
    foreign.createNewChildElement ("PARAM")->setAttribute ("id", "scene");
    juce::MemoryBlock foreignBlock;
    juce::AudioProcessor::copyXmlToBinary (foreign, foreignBlock);

    const juce::String notXml ("not a state at all, just some bytes");
    juce::MemoryBlock truncated;
    processor.getStateInformation (truncated);
    // Halving the size cuts the binary wrapper mid-stream.
    truncated.setSize (truncated.getSize() / 2);

    // The inputs are foreign XML, plain bytes, a truncated state, a zero length with a valid
    // pointer, and null with zero and with nonzero sizes.
    const std::pair<const void*, int> inputs[] {
        { foreignBlock.getData(), static_cast<int> (foreignBlock.getSize()) },
        { notXml.toRawUTF8(), static_cast<int> (notXml.getNumBytesAsUTF8()) },
        { truncated.getData(), static_cast<int> (truncated.getSize()) },
        { notXml.toRawUTF8(), 0 },
        { nullptr, 0 },
        { nullptr, 64 },
    };
    for (const auto& [data, size] : inputs)
    {
        processor.setStateInformation (data, size);
        EXPECT_EQ (allValues (processor), before);
        EXPECT_FALSE (VeltmoorProcessorProbe::takeRenderRequest (processor));
    }
}

} // namespace
