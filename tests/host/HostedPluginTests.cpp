#include "plugin/ProcessorFixture.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <thread>

// The plug-in as a DAW meets it: the built VST3 and LV2 bundles loaded through the framework's own
// hosting, and what the host sees compared with the processor built into this program.

namespace
{
// What each format carries from the plug-in to a host.
struct Format
{
    const char* name;       // the framework's name for the format
    bool negotiatesLayouts; // an LV2 bundle fixes its ports in its description
    bool reportsTail;       // LV2 has no call for the tail length
    bool ownScaleAndTexts;  // an LV2 host spreads the plain range evenly, labels steps only and shows
                            // other values as plain numbers
    bool keepsOrder;        // LV2 parameters and presets are found by URI and come in the host's order
    bool scansByUri;        // an LV2 host scans folders of bundles and takes the first with a plug-in's URI
};

void PrintTo (const Format& format, std::ostream* out) { *out << format.name; }

const Format kFormats[] { { "VST3", true, true, true, true, false }, { "LV2", false, false, false, false, true } };

constexpr double kRate = 44100.0;
constexpr int kBlockSize = 512;

juce::File bundleOf (const Format& format)
{
    if (format.scansByUri)
        return juce::File (VELTMOOR_LV2_BUNDLE);
    // The VST3 binary sits in Contents/<architecture>/ inside its bundle.
    return juce::File (VELTMOOR_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

const juce::RangedAudioParameter& ranged (const juce::AudioProcessorParameter& parameter)
{
    return dynamic_cast<const juce::RangedAudioParameter&> (parameter);
}

// A VST3 host moves through the plug-in's own normalised scale; an LV2 host spreads the plain
// range evenly, skew or not.
float plainValue (const Format& format, const juce::RangedAudioParameter& ours, float hostValue)
{
    if (format.ownScaleAndTexts)
        return ours.convertFrom0to1 (hostValue);
    const auto& range = ours.getNormalisableRange();
    return juce::jmap (hostValue, range.start, range.end);
}

float hostValue (const Format& format, const juce::RangedAudioParameter& ours, float plain)
{
    if (format.ownScaleAndTexts)
        return ours.convertTo0to1 (plain);
    const auto& range = ours.getNormalisableRange();
    return juce::jmap (plain, range.start, range.end, 0.0f, 1.0f);
}

// Half a step of the parameter, or a ten-thousandth of a continuous range, in plain units.
float plainTolerance (const juce::RangedAudioParameter& ours)
{
    const auto& range = ours.getNormalisableRange();
    return std::max (range.interval * 0.5f, (range.end - range.start) * 1.0e-4f);
}

void prepare (juce::AudioPluginInstance& plugin, double rate, int blockSize,
              const juce::AudioChannelSet& input = juce::AudioChannelSet::stereo())
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (plugin.setBusesLayout (layout)) << input.getDescription();
    plugin.prepareToPlay (rate, blockSize);
}

void processSilence (juce::AudioPluginInstance& plugin, int blocks, int blockSize = kBlockSize)
{
    juce::AudioBuffer<float> buffer (std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()),
                                     blockSize);
    juce::MidiBuffer midi;
    for (int i = 0; i < blocks; ++i)
    {
        buffer.clear();
        plugin.processBlock (buffer, midi);
    }
}

double rms (const juce::AudioBuffer<float>& buffer, int channel, int start, int length)
{
    double sum = 0.0;
    for (int i = start; i < start + length; ++i)
        sum += std::pow (static_cast<double> (buffer.getSample (channel, i)), 2.0);
    return std::sqrt (sum / length);
}

// What came out for a 50 ms burst of noise on every input followed by silence: the quietest
// output channel's level just after the burst and two seconds on.
struct Ringing
{
    bool finite = true;
    double justAfter = 0.0;
    double twoSecondsOn = 0.0;
};

Ringing listen (juce::AudioPluginInstance& plugin, double rate, int blockSize)
{
    const auto burst = static_cast<int> (0.05 * rate);
    const auto window = static_cast<int> (0.2 * rate);
    const auto length = burst + static_cast<int> (2.5 * rate);
    const auto inputs = plugin.getTotalNumInputChannels();
    const auto outputs = plugin.getTotalNumOutputChannels();

    juce::Random random (7);
    juce::AudioBuffer<float> audio (std::max (inputs, outputs), length);
    audio.clear();
    for (int ch = 0; ch < inputs; ++ch)
        for (int i = 0; i < burst; ++i)
            audio.setSample (ch, i, random.nextFloat() - 0.5f);

    juce::MidiBuffer midi;
    for (int start = 0; start + blockSize <= length; start += blockSize)
    {
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, blockSize);
        plugin.processBlock (block, midi);
    }

    Ringing result;
    result.justAfter = result.twoSecondsOn = 1.0e30;
    for (int ch = 0; ch < outputs; ++ch)
    {
        for (int i = 0; i < length; ++i)
            result.finite = result.finite && std::isfinite (audio.getSample (ch, i));
        result.justAfter = std::min (result.justAfter, rms (audio, ch, burst + static_cast<int> (0.05 * rate), window));
        result.twoSecondsOn =
            std::min (result.twoSecondsOn, rms (audio, ch, burst + static_cast<int> (2.0 * rate), window));
    }
    return result;
}

// About -80 dBFS: far below the first room's tail 50 ms after a burst at about -11 dBFS.
constexpr double kAudible = 1.0e-4;

// The response is synthesised on the plug-in's own thread, so the burst is sent again until
// the output rings or twenty seconds have passed.
Ringing ringOut (juce::AudioPluginInstance& plugin, double rate, int blockSize)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    for (;;)
    {
        const auto heard = listen (plugin, rate, blockSize);
        if (! heard.finite || heard.justAfter > kAudible || std::chrono::steady_clock::now() > deadline)
            return heard;
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
}

class HostedPlugin : public ::testing::TestWithParam<Format>
{
public:
    // Each bundle is scanned once, as a host scans when it starts; each test loads its own instances.
    static void SetUpTestSuite()
    {
        formats = std::make_unique<juce::AudioPluginFormatManager>();
        formats->addFormat (new juce::VST3PluginFormat());
        formats->addFormat (new juce::LV2PluginFormat());

        for (const auto& format : kFormats)
        {
            auto* pluginFormat = formatNamed (format.name);
            // A VST3 host scans the bundle itself; an LV2 host scans the folder holding bundles
            // and knows each plug-in by its URI.
            const auto bundle = bundleOf (format);
            // The scan also finds every other bundle installed on the machine's LV2 path, so
            // ours is taken by its URI.
            juce::StringArray identifiers { bundle.getFullPathName() };
            if (format.scansByUri)
            {
                const auto scanned = pluginFormat->searchPathsForPlugins (
                    juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false);
                identifiers = scanned.contains (JucePlugin_LV2URI) ? juce::StringArray { JucePlugin_LV2URI }
                                                                   : juce::StringArray {};
            }
            for (const auto& identifier : identifiers)
                pluginFormat->findAllTypesForFile (found[format.name], identifier);

            // The folders where plug-ins are installed come first, so an installed copy would be
            // tested in place of this build.
            const auto installedIn = pluginFormat->getDefaultLocationsToSearch();
            for (int i = 0; format.scansByUri && i < installedIn.getNumPaths(); ++i)
                if (const auto installed = installedIn[i].getChildFile (bundle.getFileName()); installed.exists())
                    shadowing[format.name] = installed.getFullPathName();
        }
    }

    static void TearDownTestSuite()
    {
        found.clear();
        shadowing.clear();
        formats.reset();
    }

protected:
    const Format& format = GetParam();
    VeltmoorProcessor reference;
    const juce::Array<juce::AudioProcessorParameter*>& ours = reference.getParameters();

    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        if (shadowing.count (format.name) != 0)
        {
            ADD_FAILURE() << shadowing[format.name] << " is loaded instead of the bundle built here";
            return nullptr;
        }
        const auto& descriptions = found[format.name];
        if (descriptions.size() != 1)
        {
            ADD_FAILURE() << descriptions.size() << " plug-ins found in " << bundleOf (format).getFullPathName();
            return nullptr;
        }
        juce::String error;
        auto plugin = formats->createPluginInstance (*descriptions[0], kRate, kBlockSize, error);
        if (plugin == nullptr)
            ADD_FAILURE() << "could not load " << bundleOf (format).getFullPathName() << ": " << error;
        return plugin;
    }

    // The host's parameter standing for one of ours: at our position, or by its URI.
    juce::AudioProcessorParameter* hosted (juce::AudioPluginInstance& plugin, int index)
    {
        if (format.keepsOrder)
            return plugin.getParameters()[index];
        const auto uriEnd = ":" + ranged (*ours[index]).getParameterID();
        for (auto* parameter : plugin.getParameters())
            if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
                if (withId->getParameterID().endsWith (uriEnd))
                    return parameter;
        return nullptr;
    }

    int indexOf (const char* id) const
    {
        for (int i = 0; i < ours.size(); ++i)
            if (ranged (*ours[i]).getParameterID() == id)
                return i;
        throw std::runtime_error (std::string ("no parameter ") + id);
    }

    // The state of an instance left on a space chosen by program, each input side on its own ear.
    juce::MemoryBlock stateOnSpace (int scene);
    // Sets one of our parameters to a plain value through the host's parameter.
    void setPlain (juce::AudioPluginInstance& plugin, const char* id, float plain);
    // The plain value of one of our parameters as the host's parameter holds it.
    float plainOf (juce::AudioPluginInstance& plugin, const char* id);

    // The host's program of that name.
    static int programNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
    {
        for (int i = 0; i < plugin.getNumPrograms(); ++i)
            if (plugin.getProgramName (i) == name)
                return i;
        return -1;
    }

private:
    static juce::AudioPluginFormat* formatNamed (const juce::String& name)
    {
        for (auto* candidate : formats->getFormats())
            if (candidate->getName() == name)
                return candidate;
        return nullptr;
    }

    static inline std::unique_ptr<juce::AudioPluginFormatManager> formats;
    static inline std::map<std::string, juce::OwnedArray<juce::PluginDescription>> found;
    static inline std::map<std::string, juce::String> shadowing;
};

TEST_P (HostedPlugin, LoadsByNameWithStereoOutput)
{
    const auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "Veltmoor");

    // Stereo out from stereo or mono in, as far as the format can say so; nothing else.
    using Set = juce::AudioChannelSet;
    const struct
    {
        Set input, output;
        bool accepted;
    } layouts[] { { Set::stereo(), Set::stereo(), true },
                  { Set::mono(), Set::stereo(), format.negotiatesLayouts },
                  { Set::mono(), Set::mono(), false },
                  { Set::stereo(), Set::mono(), false } };
    for (const auto& layout : layouts)
    {
        juce::AudioProcessor::BusesLayout buses;
        buses.inputBuses.add (layout.input);
        buses.outputBuses.add (layout.output);
        EXPECT_EQ (plugin->checkBusesLayoutSupported (buses), layout.accepted)
            << layout.input.getDescription() << " in, " << layout.output.getDescription() << " out";
    }
}

TEST_P (HostedPlugin, ShowsEveryParameterWithItsNameDefaultAndTexts)
{
    const auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    ASSERT_GE (plugin->getParameters().size(), ours.size());

    for (int i = 0; i < ours.size(); ++i)
    {
        const auto& expected = ranged (*ours[i]);
        SCOPED_TRACE (expected.getParameterID());
        const auto* seen = hosted (*plugin, i);
        ASSERT_NE (seen, nullptr);
        EXPECT_EQ (seen->getName (1024), expected.getName (1024));
        EXPECT_NEAR (plainValue (format, expected, seen->getDefaultValue()),
                     expected.convertFrom0to1 (expected.getDefaultValue()), plainTolerance (expected));
        if (expected.isDiscrete())
        {
            EXPECT_EQ (seen->getNumSteps(), expected.getNumSteps());
        }

        // Every step of a stepped parameter, and a spread of values along the others.
        std::vector<float> values { 0.0f, 0.1f, 0.25f, 0.5f, 0.7f, 0.9f, 1.0f, seen->getDefaultValue() };
        if (expected.isDiscrete())
        {
            values.clear();
            for (int step = 0; step < expected.getNumSteps(); ++step)
                values.push_back (static_cast<float> (step) / static_cast<float> (expected.getNumSteps() - 1));
        }
        for (const auto value : values)
        {
            const auto plain = plainValue (format, expected, value);
            // An LV2 host labels the synced pre-delay's steps by the items' own names.
            const auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&expected);
            if (! format.ownScaleAndTexts && choice != nullptr && choice->getParameterID() == "predelaysync")
            {
                EXPECT_EQ (seen->getText (value, 1024), choice->choices[static_cast<int> (plain)]) << "at " << value;
            }
            else if (format.ownScaleAndTexts || expected.isDiscrete())
            {
                EXPECT_EQ (seen->getText (value, 1024), expected.getText (expected.convertTo0to1 (plain), 1024))
                    << "at " << value;
            }
            else
            {
                EXPECT_NEAR (seen->getText (value, 1024).getFloatValue(), plain, plainTolerance (expected))
                    << "at " << value;
            }
        }
    }
}

TEST_P (HostedPlugin, ListsOneProgramPerSpace)
{
    const auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    juce::StringArray shown, expected;
    for (int i = 0; i < plugin->getNumPrograms(); ++i)
        shown.add (plugin->getProgramName (i));
    for (int i = 0; i < reference.getNumPrograms(); ++i)
        expected.add (reference.getProgramName (i));
    if (! format.keepsOrder)
    {
        shown.sortNatural();
        expected.sortNatural();
    }
    EXPECT_EQ (shown, expected);
}

TEST_P (HostedPlugin, RingsOnAfterABurstFromEveryInputLayoutItTakes)
{
    const auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    std::vector<juce::AudioChannelSet> inputs { juce::AudioChannelSet::stereo() };
    if (format.negotiatesLayouts)
        inputs.push_back (juce::AudioChannelSet::mono());

    for (const auto& input : inputs)
    {
        SCOPED_TRACE (input.getDescription());
        prepare (*plugin, kRate, kBlockSize, input);
        const auto heard = ringOut (*plugin, kRate, kBlockSize);
        EXPECT_TRUE (heard.finite);
        EXPECT_GT (heard.justAfter, kAudible);
        EXPECT_LT (heard.twoSecondsOn, heard.justAfter) << "the tail should die away";
        if (format.reportsTail)
        {
            EXPECT_GT (plugin->getTailLengthSeconds(), 0.0);
        }
        plugin->releaseResources();
    }
}

TEST_P (HostedPlugin, RingsAgainWhenPreparedAtAnotherRateAndBlockSize)
{
    const auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    const struct
    {
        double rate;
        int blockSize;
    } settings[] { { 44100.0, 512 }, { 96000.0, 1152 } };
    for (const auto& setting : settings)
    {
        SCOPED_TRACE (setting.rate);
        prepare (*plugin, setting.rate, setting.blockSize);
        const auto heard = ringOut (*plugin, setting.rate, setting.blockSize);
        EXPECT_TRUE (heard.finite);
        EXPECT_GT (heard.justAfter, kAudible);
        plugin->releaseResources();
    }
}

// A project saved after choosing a space by program and moving a few controls, reopened in a
// fresh instance, holds what the same edits give the processor built here.
TEST_P (HostedPlugin, AFreshInstanceTakesTheStateSavedByAnother)
{
    const auto saved = load();
    const auto restored = load();
    ASSERT_NE (saved, nullptr);
    ASSERT_NE (restored, nullptr);
    prepare (*saved, kRate, kBlockSize);
    prepare (*restored, kRate, kBlockSize);

    constexpr int kScene = 57;
    const std::pair<const char*, float> changes[] {
        { "decay", 1.6f },           { "mode", 1.0f },        { "predelay", 42.5f }, { "lowcut", 120.0f },
        { "duckthreshold", -12.0f }, { "stereoinput", 1.0f }, { "headsize", 1.3f },  { "freeze", 1.0f },
    };

    const auto program = programNamed (*saved, reference.getProgramName (kScene));
    ASSERT_GE (program, 0);
    saved->setCurrentProgram (program);
    processSilence (*saved, 4);
    for (const auto& [id, plain] : changes)
    {
        const auto index = indexOf (id);
        hosted (*saved, index)->setValueNotifyingHost (hostValue (format, ranged (*ours[index]), plain));
    }
    processSilence (*saved, 4);

    reference.setCurrentProgram (kScene);
    for (const auto& [id, plain] : changes)
    {
        auto& parameter = *reference.parameters.getParameter (id);
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (plain));
    }
    reference.followNavigation();

    juce::MemoryBlock state;
    saved->getStateInformation (state);
    restored->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    processSilence (*restored, 4);

    for (int i = 0; i < ours.size(); ++i)
    {
        const auto& expected = ranged (*ours[i]);
        EXPECT_NEAR (plainValue (format, expected, hosted (*restored, i)->getValue()),
                     expected.convertFrom0to1 (expected.getValue()), plainTolerance (expected))
            << expected.getParameterID();
    }
}

// The state of an instance left on a space chosen by program, each input side on its own ear.
juce::MemoryBlock HostedPlugin::stateOnSpace (int scene)
{
    const auto source = load();
    if (source == nullptr)
        return {};
    prepare (*source, kRate, kBlockSize);
    source->setCurrentProgram (programNamed (*source, reference.getProgramName (scene)));
    setPlain (*source, "stereoinput", 0.0f);
    processSilence (*source, 4);
    juce::MemoryBlock state;
    source->getStateInformation (state);
    return state;
}

void HostedPlugin::setPlain (juce::AudioPluginInstance& plugin, const char* id, float plain)
{
    const auto index = indexOf (id);
    hosted (plugin, index)->setValueNotifyingHost (hostValue (format, ranged (*ours[index]), plain));
}

float HostedPlugin::plainOf (juce::AudioPluginInstance& plugin, const char* id)
{
    const auto index = indexOf (id);
    return plainValue (format, ranged (*ours[index]), hosted (plugin, index)->getValue());
}

constexpr int kConcertHall = 35; // rings for about 3.5 s; the first space for 0.7 s
// About -120 dBFS: the concert hall two seconds after a burst lies far above, the first space's
// tail far below.
constexpr double kStillRinging = 1.0e-6;

// A state restored while the host's audio thread plays (a preset, an undo, a compare): the
// restored space is heard once rendered, and the host is told its tail.
TEST_P (HostedPlugin, AStateRestoredDuringPlaybackIsHeard)
{
    const auto state = stateOnSpace (kConcertHall);
    const auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    prepare (*plugin, kRate, kBlockSize);

    std::atomic<bool> playing { true };
    std::thread audioThread (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, kBlockSize);
            juce::MidiBuffer midi;
            while (playing)
            {
                buffer.clear();
                plugin->processBlock (buffer, midi);
                std::this_thread::sleep_for (std::chrono::milliseconds (11)); // a block's time
            }
        });
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    std::this_thread::sleep_for (std::chrono::seconds (2));
    playing = false;
    audioThread.join();

    if (format.reportsTail)
    {
        EXPECT_GT (plugin->getTailLengthSeconds(), 3.0);
    }
    EXPECT_GT (listen (*plugin, kRate, kBlockSize).twoSecondsOn, kStillRinging);
}

// A host that prepares and then restores a project (an LV2 host, a VST3 host restoring while
// active): the first block already rings in the restored space.
TEST_P (HostedPlugin, AStateRestoredBeforeTheFirstBlockIsHeardFromIt)
{
    const auto state = stateOnSpace (kConcertHall);
    const auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    prepare (*plugin, kRate, kBlockSize);
    plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    EXPECT_GT (listen (*plugin, kRate, kBlockSize).twoSecondsOn, kStillRinging);
}

// Moving by category writes the scene back from the audio thread; with the host's message loop
// running in between, a save still holds it and the project reopens on that space.
TEST_P (HostedPlugin, AMoveByCategoryIsSavedAndReopened)
{
    const auto plugin = load();
    const auto reopened = load();
    ASSERT_NE (plugin, nullptr);
    ASSERT_NE (reopened, nullptr);
    prepare (*plugin, kRate, kBlockSize);
    prepare (*reopened, kRate, kBlockSize);
    processSilence (*plugin, 2);
    veltmoor::test::runMessageLoop (60);

    setPlain (*plugin, "category", 2.0f); // "Venues": its first space is the jazz club
    processSilence (*plugin, 2);
    veltmoor::test::runMessageLoop (60);
    juce::MemoryBlock state;
    plugin->getStateInformation (state);

    reopened->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    processSilence (*reopened, 2);
    EXPECT_NEAR (plainOf (*reopened, "scene"), 28.0f, 0.5f);
    EXPECT_NEAR (plainOf (*reopened, "category"), 2.0f, 0.5f);
}

// An export run twice, the space changed on the way, gives the same bytes: offline, every
// response is rendered before the block that asks for it.
TEST_P (HostedPlugin, AnOfflineBounceTwiceGivesTheSameBytes)
{
    const auto bounce = [&]
    {
        juce::AudioBuffer<float> audio (2, kBlockSize * 120);
        const auto plugin = load();
        if (plugin == nullptr)
            return audio;
        plugin->setNonRealtime (true);
        prepare (*plugin, kRate, kBlockSize);
        setPlain (*plugin, "stereoinput", 0.0f);
        juce::Random random (11);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (ch, i, (random.nextFloat() - 0.5f) * (i < kBlockSize * 20 ? 1.0f : 0.0f));
        juce::MidiBuffer midi;
        for (int block = 0; block < 120; ++block)
        {
            if (block == 10)
                setPlain (*plugin, "scene", static_cast<float> (kConcertHall));
            juce::AudioBuffer<float> piece (audio.getArrayOfWritePointers(), 2, block * kBlockSize, kBlockSize);
            plugin->processBlock (piece, midi);
        }
        return audio;
    };
    const auto first = bounce();
    const auto second = bounce();
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (first.getReadPointer (ch), second.getReadPointer (ch),
                                sizeof (float) * static_cast<std::size_t> (first.getNumSamples())),
                   0);
    EXPECT_GT (rms (first, 0, kBlockSize * 100, kBlockSize * 10), kAudible); // the hall rings on
}

// Bypassed with a mono input, the dry input is heard on both sides.
TEST_P (HostedPlugin, BypassIsDryOnBothSidesOfAMonoInput)
{
    if (! format.negotiatesLayouts)
        GTEST_SKIP() << "an LV2 bundle describes stereo ports only";
    const auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    prepare (*plugin, kRate, kBlockSize, juce::AudioChannelSet::mono());
    juce::MidiBuffer midi;
    juce::Random random (3);
    for (int block = 0; block < 8; ++block)
    {
        juce::AudioBuffer<float> buffer (2, kBlockSize);
        buffer.clear();
        for (int i = 0; i < kBlockSize; ++i)
            buffer.setSample (0, i, random.nextFloat() - 0.5f);
        const auto input = buffer;
        plugin->processBlockBypassed (buffer, midi);
        if (block < 2)
            continue; // the fade to dry
        for (int i = 0; i < kBlockSize; ++i)
        {
            ASSERT_NEAR (buffer.getSample (0, i), input.getSample (0, i), 1.0e-6f) << block << " " << i;
            ASSERT_NEAR (buffer.getSample (1, i), input.getSample (0, i), 1.0e-6f) << block << " " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedPlugin, ::testing::ValuesIn (kFormats),
                          [] (const auto& formatInfo) { return std::string (formatInfo.param.name); });

} // namespace
