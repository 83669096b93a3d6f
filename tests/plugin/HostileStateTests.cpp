/*
 * Feeds a VeltmoorProcessor hand-made saved states and checks what each restore leaves behind:
 * defaults with one value rewritten, every value set to NaN, malformed byte blocks, odd but
 * well-formed XML, and randomly damaged copies of a real state. The helpers chain together.
 * stateWith saves a fresh processor's defaults and edits one PARAM, wrapped frames the text in the
 * binary header, and restore passes the bytes to setStateInformation. expectSane then checks every
 * parameter, the current request and a save-and-reopen round trip. Malformed states must change no
 * value and leave takeRenderRequest false, while well-formed ones must leave it true.
 */
#include "ProcessorFixture.h"

#include "service/RequestRenderer.h"

#include <cmath>
#include <random>
#include <string_view>

// Saved states come from project files a host hands over unchecked. Whatever the bytes, a
// restore returns, and leaves a processor that saves, renders and describes itself sanely.

namespace
{
using veltmoor::test::get;
using veltmoor::test::set;

// Bytes as copyXmlToBinary lays them out: "VC2!", the text's length, the text, a zero.
juce::MemoryBlock wrapped (std::string_view text, std::optional<std::uint32_t> statedLength = {})
{
    // statedLength lets a case write a length that disagrees with the text, as the zero,
    // 0xFFFFFFFF and 12 cases in MalformedBytesChangeNothing do.
    juce::MemoryBlock block;
    block.append ("VC2!", 4);
    const auto length = statedLength.value_or (static_cast<std::uint32_t> (text.size()));
    // The length goes in little-endian byte order, so a length of 300 becomes the bytes 0x2C,
    // 0x01, 0, 0.
    const unsigned char le[4] { static_cast<unsigned char> (length), static_cast<unsigned char> (length >> 8),
                                static_cast<unsigned char> (length >> 16), static_cast<unsigned char> (length >> 24) };
    block.append (le, 4);
    block.append (text.data(), text.size());
    // One extra byte from the empty literal is its terminating zero, which ends the text.
    block.append ("", 1);
    return block;
}

void restore (VeltmoorProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

std::string savedText (VeltmoorProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    // The block is decoded back into XML text so tests can search it for ids, "nan" or
    // stateVersion="2".
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()))
        ->toString()
        .toStdString();
}

// A version-2 state of the defaults whose value of one parameter reads valueText.
std::string stateWith (const char* id, const std::string& valueText)
{
    // A fresh processor supplies the defaults, so every parameter except the one edited keeps its
    // default value.
    VeltmoorProcessor writer;
    auto xml = juce::parseXML (savedText (writer));
    // Only children whose id matches get the new value text; an id with no match leaves the state
    // unchanged.
    for (auto* child : xml->getChildIterator())
        if (child->getStringAttribute ("id") == id)
            child->setAttribute ("value", juce::String (valueText));
    return xml->toString (juce::XmlElement::TextFormat().singleLine()).toStdString();
}

std::vector<float> allValues (VeltmoorProcessor& processor)
{
    std::vector<float> values;
    // Values follow the order of getParameters, so comparing two such vectors compares each
    // parameter with its counterpart.
    for (auto* p : processor.getParameters())
        values.push_back (get (processor, dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID().toRawUTF8()));
    return values;
}

// Every parameter finite and in range, every text free of NaN and infinity, the request finite,
// and the state saves as a version-2 state that restores to the same values.
void expectSane (VeltmoorProcessor& processor)
{
    for (auto* p : processor.getParameters())
    {
        auto& ranged = *dynamic_cast<juce::RangedAudioParameter*> (p);
        const auto id = ranged.getParameterID();
        const auto value = get (processor, id.toRawUTF8());
        const auto& range = ranged.getNormalisableRange();
        // The range's start and end are in plain parameter units, the same units get returns, so
        // no normalising is needed.
        EXPECT_TRUE (std::isfinite (value) && value >= range.start && value <= range.end) << id << " = " << value;
        // The text is lowercased first, so "NaN" and "Inf" are caught as well as "nan" and "inf".
        const auto text = ranged.getCurrentValueAsText().toLowerCase();
        EXPECT_FALSE (text.contains ("nan") || text.contains ("inf")) << id << ": " << text;
    }

    const auto r = processor.currentRequest();
    const auto& c = r.controls;
    // The request's float fields are widened to double so one loop covers them together with the
    // double-valued controls.
    for (const double v : { double (r.distance), double (r.size), double (r.decay), double (r.facing),
                            double (r.stageWidth), c.diffusion, c.tailDamping, c.earlyLate, c.listenerHeight,
                            c.sourceElevation, c.sourceDirectivity, c.headSize })
        EXPECT_TRUE (std::isfinite (v));
    // A scene must be a valid index, from 0 up to but not including kSceneCount.
    EXPECT_TRUE (r.scene >= 0 && r.scene < vmr::kSceneCount);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    // Restoring the saved block into a second, fresh processor must reproduce every value exactly,
    // which proves the save holds all of them.
    VeltmoorProcessor reopened;
    restore (reopened, saved);
    EXPECT_EQ (allValues (reopened), allValues (processor));
    EXPECT_NE (savedText (processor).find ("stateVersion=\"2\""), std::string::npos);
}

void expectFiniteRender (VeltmoorProcessor& processor)
{
    // The request is rendered directly, and the first non-finite sample stops the test.
    const auto response = vmr::renderRequest (processor.currentRequest());
    ASSERT_FALSE (response.channels.empty());
    for (const auto& channel : response.channels)
        for (const auto x : channel)
            ASSERT_TRUE (std::isfinite (x));
}

TEST (HostileState, NonFiniteAndAbsurdValuesBecomeDefaultsOrAreClamped)
{
    struct Case
    {
        const char* id;
        const char* stored;
        float restored;
    };
    // Each case gives the text stored and the value expected in parameter units. Unparsable or
    // non-finite text falls back to the default, as with distance nan giving 0.35. mix restores
    // 1.0 from both 1e30 and -1e30, so far-out text is not pulled to the nearer end. Only a small
    // overshoot such as output 12.05 is clamped, here to 12.0.
    const Case cases[] {
        { "distance", "nan", 0.35f },
        { "distance", "NaN", 0.35f },
        { "size", "nan", 1.0f },
        { "decay", "inf", 1.0f },
        { "decay", "-inf", 1.0f },
        { "freeze", "nan", 0.0f },
        { "mix", "1e30", 1.0f },
        { "mix", "-1e30", 1.0f },
        { "scene", "-5", 0.0f },
        { "scene", "1e9", 0.0f },
        { "scene", "nan", 0.0f },
        { "predelay", "twelve", 0.0f },
        { "predelay", "", 0.0f },
        { "predelay", "12abc", 0.0f },
        { "facing", "0x10", 0.0f },
        // A hair outside the range is a rounding on the way to the file: clamped, not reset.
        { "mix", "1.000001", 1.0f },
        { "distance", "-0.0001", 0.0f },
        { "output", "12.05", 12.0f },
        // Ordinary values as the parameter tree writes them still load.
        { "distance", "0.8000000119", 0.8f },
        { "scene", "42.0", 42.0f },
        { "predelay", " 12.5 ", 12.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + "=\"" + c.stored + "\"");
        VeltmoorProcessor processor;
        restore (processor, wrapped (stateWith (c.id, c.stored)));
        // The tolerance absorbs float rounding, as in "0.8000000119" against 0.8f.
        EXPECT_NEAR (get (processor, c.id), c.restored, 1.0e-6f);
        expectSane (processor);
    }
}

TEST (HostileState, EveryValueNaNStillRendersFiniteAudio)
{
    VeltmoorProcessor writer;
    auto xml = juce::parseXML (savedText (writer));
    for (auto* child : xml->getChildIterator())
        child->setAttribute ("value", "nan");

    VeltmoorProcessor processor;
    restore (processor, wrapped (xml->toString (juce::XmlElement::TextFormat().singleLine()).toStdString()));
    expectSane (processor);
    // Even with every value reset from NaN, the render must produce only finite samples.
    expectFiniteRender (processor);
}

TEST (HostileState, MalformedBytesChangeNothing)
{
    // valid carries scene 42, so any case that loaded wrongly would move scene away from the 7 set
    // below.
    const std::string valid = stateWith ("scene", "42");
    std::string invalidUtf8 = stateWith ("scene", "42");
    // The two bytes land inside the first occurrence of the word scene, which sits in an
    // attribute.
    invalidUtf8.insert (invalidUtf8.find ("scene") + 2, "\xC3\x28");
    std::string deep;
    // 100000 unclosed elements, built far deeper than any real state nests.
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
    };
    Case cases[] {
        // An invalid UTF-8 lead byte at the very end once made the framework read past the data.
        { "invalid lead byte at the end", wrapped ("<VELTMOOR>\xFF", 12) },
        { "invalid UTF-8 in an attribute", wrapped (invalidUtf8) },
        { "wrong magic",
          [&]
          {
              auto b = wrapped (valid);
              // Only the first header byte is changed; the length and the text stay valid.
              static_cast<char*> (b.getData())[0] = 'X';
              return b;
          }() },
        { "length of zero", wrapped (valid, 0) },
        { "length far beyond the data", wrapped (valid, 0xFFFFFFFFu) },
        { "truncated text", wrapped (valid.substr (0, valid.size() / 2)) },
        { "not XML", wrapped ("VELTMOOR scene=42") },
        { "another plug-in's state", wrapped ("<OTHER stateVersion=\"2\"><PARAM id=\"scene\" value=\"42\"/></OTHER>") },
        { "nesting far deeper than a state", wrapped ("<VELTMOOR>" + deep) },
        { "entity expansion",
          wrapped ("<!DOCTYPE VELTMOOR [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                   "<VELTMOOR stateVersion=\"2\"><PARAM id=\"scene\" value=\"&b;\"/></VELTMOOR>") },
        { "header only",
          []
          {
              juce::MemoryBlock b;
              // The header states a five-byte text, but no text follows it.
              b.append ("VC2!\x05\0\0\0", 8);
              return b;
          }() },
    };

    VeltmoorProcessor processor;
    // Non-default values, so a restore that reset parameters to defaults would show up as a
    // change.
    set (processor, "scene", 7);
    set (processor, "stereoinput", 1);
    const auto before = allValues (processor);
    // Any render request queued by the two sets is drained first, so the checks below see only
    // what a restore queues.
    VeltmoorProcessorProbe::takeRenderRequest (processor);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        restore (processor, c.bytes);
        // One processor takes every case in turn, so each case must also leave the previous state
        // untouched.
        EXPECT_EQ (allValues (processor), before);
        EXPECT_FALSE (VeltmoorProcessorProbe::takeRenderRequest (processor));
    }
}

TEST (HostileState, OddButWellFormedStatesRestoreWhatTheyHold)
{
    struct Case
    {
        const char* what;
        std::string xml;
        float scene;
    };
    // Each case restores onto scene 3. A state that names no scene keeps 3, while a PARAM with no
    // value attribute resets scene to its default 0.
    const Case cases[] {
        // This one once sent the framework's parser into an endless loop.
        { "processing instruction and text", "<VELTMOOR><?x?>y</VELTMOOR>", 3 },
        { "comments, instructions, CDATA between parameters",
          "<?xml version=\"1.0\"?><VELTMOOR stateVersion=\"2\"><!-- c --><?p q?><![CDATA[<PARAM>]]>"
          "<PARAM id=\"scene\" value=\"42\"/></VELTMOOR>",
          42 },
        { "unknown elements and parameters are ignored",
          "<VELTMOOR stateVersion=\"2\"><EXTRA a=\"1\"><PARAM id=\"scene\" value=\"9\"/></EXTRA>"
          "<PARAM id=\"nosuch\" value=\"nan\"/><PARAM id=\"scene\" value=\"12\"/></VELTMOOR>",
          12 },
        { "the first of two entries wins",
          "<VELTMOOR stateVersion=\"2\"><PARAM id=\"scene\" value=\"30\"/><PARAM id=\"scene\" "
          "value=\"31\"/></VELTMOOR>",
          30 },
        { "a value given as a character reference",
          "<VELTMOOR stateVersion=\"2\"><PARAM id=\"scene\" value=\"&#52;&#50;\"/></VELTMOOR>", 42 },
        { "a parameter without a value takes its default",
          "<VELTMOOR stateVersion=\"2\"><PARAM id=\"scene\"/></VELTMOOR>", 0 },
        { "a huge state version",
          "<VELTMOOR stateVersion=\"99999999999999999999\"><PARAM id=\"scene\" value=\"5\"/></VELTMOOR>", 5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VeltmoorProcessor processor;
        set (processor, "scene", 3);
        restore (processor, wrapped (c.xml));
        EXPECT_EQ (get (processor, "scene"), c.scene);
        // Every well-formed restore must queue a render, even one that leaves scene where it was.
        EXPECT_TRUE (VeltmoorProcessorProbe::takeRenderRequest (processor));
        expectSane (processor);
    }
}

TEST (HostileState, AStateLackingParametersStillSavesThemAll)
{
    VeltmoorProcessor processor;
    set (processor, "decay", 1.5f);
    const auto decay = get (processor, "decay");
    // The state names only scene, so decay must keep the 1.5 set before it rather than fall back
    // to a default.
    restore (processor, wrapped ("<VELTMOOR stateVersion=\"2\"><PARAM id=\"scene\" value=\"42\"/></VELTMOOR>"));
    EXPECT_EQ (get (processor, "scene"), 42.0f);
    EXPECT_EQ (get (processor, "decay"), decay);

    const auto text = savedText (processor);
    for (auto* p : processor.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID().toStdString();
        // The save must still list every parameter id, including those the restored state lacked.
        EXPECT_NE (text.find ("id=\"" + id + "\""), std::string::npos) << id;
    }
}

// A host can write NaN straight into a parameter object; the request and the saved state
// never carry it on.
TEST (HostileState, ANaNFromTheHostNeverReachesTheRequestOrTheSavedState)
{
    VeltmoorProcessor processor;
    for (const auto* id : { "distance", "size", "decay", "scene", "diffusion", "mix" })
        veltmoor::test::parameter (processor, id).setValueNotifyingHost (std::nanf (""));

    const auto request = processor.currentRequest();
    EXPECT_EQ (request.scene, 0);
    EXPECT_EQ (request.distance, 0.34375f);
    EXPECT_EQ (request.decay, 1.0f);
    EXPECT_EQ (request.controls.diffusion, 1.0);
    // A NaN may sit in a parameter, yet the saved text must not contain "nan".
    EXPECT_EQ (savedText (processor).find ("nan"), std::string::npos);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    VeltmoorProcessor reopened;
    restore (reopened, saved);
    expectSane (reopened);
}

// Random damage to a real state: flipped, dropped and inserted bytes. Every restore returns and
// leaves the processor sane.
TEST (HostileState, DamagedStatesNeverLeaveAnInsaneProcessor)
{
    VeltmoorProcessor writer;
    set (writer, "scene", 42);
    set (writer, "distance", 0.8f);
    juce::MemoryBlock original;
    writer.getStateInformation (original);
    // pristine copies the whole block, header included, so edits can damage the header and length
    // as well as the XML.
    const std::string pristine (static_cast<const char*> (original.getData()), original.getSize());

    std::mt19937 random (1234);
    // One processor serves all trials, so each damaged restore lands on whatever the previous
    // trials left.
    VeltmoorProcessor processor;
    for (int trial = 0; trial < 3000; ++trial)
    {
        auto damaged = pristine;
        // Each trial makes one to four edits on a fresh copy of the pristine bytes.
        const auto edits = 1 + static_cast<int> (random() % 4);
        // The empty check keeps the modulo below from dividing by zero once erasures have removed
        // every byte.
        for (int e = 0; e < edits && ! damaged.empty(); ++e)
        {
            const auto at = random() % damaged.size();
            switch (random() % 4)
            {
            case 0:
                damaged[at] = static_cast<char> (random());
                break;
            case 1:
                // Up to 16 bytes go, fewer if the string ends first.
                damaged.erase (at, 1 + random() % 16);
                break;
            case 2:
                damaged.insert (at, 1, static_cast<char> (random()));
                break;
            default:
                // Up to 64 bytes copied from a random position are inserted elsewhere, duplicating
                // existing fragments.
                damaged.insert (at, damaged.substr (random() % damaged.size(), random() % 64));
                break;
            }
        }
        processor.setStateInformation (damaged.data(), static_cast<int> (damaged.size()));
        for (auto* p : processor.getParameters())
        {
            auto& ranged = *dynamic_cast<juce::RangedAudioParameter*> (p);
            const auto value = get (processor, ranged.getParameterID().toRawUTF8());
            const auto& range = ranged.getNormalisableRange();
            // ASSERT stops at the first bad trial, and the message names the trial and the
            // parameter.
            ASSERT_TRUE (std::isfinite (value) && value >= range.start && value <= range.end)
                << "trial " << trial << ": " << ranged.getParameterID() << " = " << value;
        }
    }
    // The full round-trip check runs once, after all 3000 trials have acted on the same processor.
    expectSane (processor);
}

} // namespace
