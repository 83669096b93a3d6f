#include "ToolRun.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

// `veltmoor process` run as a user runs it, on files this test writes and reads back.

namespace
{
using namespace tool;

TEST (ProcessCommand, AnImpulseComesOutAsTheResponseIrWrites)
{
    const auto dry = workFile ("impulse.wav"), wet = workFile ("impulse_wet.wav"), ir = workFile ("ir.wav");
    writeWav (dry, impulseAt (0, 24000));
    ASSERT_EQ (run ({ "process", dry.getFullPathName(), wet.getFullPathName(), "--set", "stereoinput=0", "--set",
                      "character=0", "--quiet" }),
               0);
    ASSERT_EQ (run ({ "ir", "--set", "stereoinput=0", "-o", ir.getFullPathName() }), 0);
    const auto output = readWav (wet), response = readWav (ir);
    ASSERT_EQ (output.getNumChannels(), 2);
    ASSERT_EQ (response.getNumChannels(), 2);
    // The tail runs for the response's own length after the input ends.
    EXPECT_EQ (output.getNumSamples(), 24000 + response.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < response.getNumSamples(); ++i)
            ASSERT_NEAR (output.getSample (ch, i), response.getSample (ch, i), 2.0e-6f) << ch << ", " << i;
}

TEST (ProcessCommand, AMidFileChangeOfSpaceGivesTheSameBytesEveryTime)
{
    const auto dry = workFile ("noise.wav"), first = workFile ("first.wav"), second = workFile ("second.wav");
    juce::Random random (5);
    juce::AudioBuffer<float> noise (2, 48000);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 48000; ++i)
            noise.setSample (ch, i, 0.2f * (random.nextFloat() - 0.5f));
    writeWav (dry, noise);
    const juce::StringArray arguments { "--set", "scene=3", "--at", "0.4:scene=4", "--block", "300", "--quiet" };
    auto once = juce::StringArray { "process", dry.getFullPathName(), first.getFullPathName() };
    once.addArray (arguments);
    auto again = juce::StringArray { "process", dry.getFullPathName(), second.getFullPathName() };
    again.addArray (arguments);
    ASSERT_EQ (run (once), 0);
    ASSERT_EQ (run (again), 0);
    juce::MemoryBlock a, b;
    first.loadFileAsData (a);
    second.loadFileAsData (b);
    EXPECT_GT (a.getSize(), 48000u * 8);
    EXPECT_TRUE (a == b);
}

TEST (ProcessCommand, AChangeLandsOnItsExactSample)
{
    // A left-only impulse at 0.5 s; folding the input to the centre puts it on the right too,
    // from the sample the change names and not one later.
    const auto dry = workFile ("left.wav"), wet = workFile ("left_wet.wav");
    writeWav (dry, impulseAt (24000, 30000, 2, false));
    const auto rightAt = [&] (const char* when)
    {
        EXPECT_EQ (run ({ "process", dry.getFullPathName(), wet.getFullPathName(), "--set", "stereoinput=0", "--at",
                          juce::String (when) + ":stereoinput=1", "--no-tail", "--quiet" }),
                   0);
        return readWav (wet).getSample (1, 24000);
    };
    EXPECT_NE (rightAt ("0.5"), 0.0f);
    EXPECT_EQ (rightAt ("0.50002"), 0.0f); // sample 24001
}

TEST (ProcessCommand, AMonoFileIsHeardOnBothSides)
{
    const auto dry = workFile ("mono.wav"), wet = workFile ("mono_wet.wav");
    writeWav (dry, impulseAt (100, 4800, 1));
    ASSERT_EQ (run ({ "process", dry.getFullPathName(), wet.getFullPathName(), "--bits", "24", "--quiet" }), 0);
    const auto output = readWav (wet);
    ASSERT_EQ (output.getNumChannels(), 2);
    EXPECT_GT (output.getMagnitude (0, 0, output.getNumSamples()), 0.0f);
    EXPECT_GT (output.getMagnitude (1, 0, output.getNumSamples()), 0.0f);
}

// Damaged files: a half-written file may claim far more audio than it holds, or a chunk may run
// past the end. Only the audio is read, as far as it goes.
TEST (ProcessCommand, DamagedFilesAreReadAsFarAsTheirAudioGoes)
{
    const auto wet = workFile ("damaged-out.wav");
    const auto littleEndian = [] (std::uint32_t v) {
        return std::string { char (v), char (v >> 8), char (v >> 16), char (v >> 24) };
    };
    struct Case
    {
        const char* what;
        std::function<void (std::string&)> damage;
    };
    const Case cases[] {
        { "audio chunk claiming 268 million frames",
          [&] (std::string& bytes) { bytes.replace (bytes.find ("data") + 4, 4, littleEndian (0x7FFFFFF0)); } },
        { "list chunk running past the end",
          [&] (std::string& bytes) { bytes += "LIST" + littleEndian (0xFFFFFFF0) + "INFOINAM"; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto dry = workFile ("damaged.wav");
        writeWav (dry, impulseAt (0, 480));
        juce::MemoryBlock block;
        ASSERT_TRUE (dry.loadFileAsData (block));
        std::string bytes (static_cast<const char*> (block.getData()), block.getSize());
        c.damage (bytes);
        ASSERT_TRUE (dry.replaceWithData (bytes.data(), bytes.size()));

        ASSERT_EQ (run ({ "process", dry.getFullPathName(), wet.getFullPathName(), "--no-tail", "--quiet" }), 0);
        EXPECT_EQ (readWav (wet).getNumSamples(), 480);
    }
}

TEST (ProcessCommand, MistakesAreNamedAndLeaveNoFile)
{
    const auto dry = workFile ("ok.wav"), wet = workFile ("refused.wav"), wide = workFile ("wide.wav");
    const auto notAudio = workFile ("notaudio.wav");
    writeWav (dry, impulseAt (0, 4800));
    writeWav (wide, impulseAt (0, 4800, 3));
    notAudio.replaceWithText ("not a sound file");
    struct Case
    {
        juce::StringArray arguments;
        int status;
    };
    const auto in = dry.getFullPathName(), out = wet.getFullPathName();
    const Case cases[] {
        { { "process", workFile ("missing.wav").getFullPathName(), out }, 1 },
        { { "process", notAudio.getFullPathName(), out }, 1 },
        { { "process", wide.getFullPathName(), out }, 1 },
        { { "process", in, in }, 2 },
        { { "process", in, "/nonexistent/folder/x.wav" }, 1 },
        { { "process", in, out, "--at", "soon:scene=3" }, 2 },
        { { "process", in, out, "--at", "0.1:scene=999" }, 2 },
        { { "process", in, out, "--set", "nosuch=1" }, 2 },
        { { "process", in, out, "--bits", "12" }, 2 },
        { { "process", in, out, "--loud" }, 2 },
        { { "process", in }, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        wet.deleteFile();
        EXPECT_EQ (run (c.arguments), c.status);
        EXPECT_FALSE (wet.exists());
    }
    EXPECT_TRUE (readWav (dry).getNumSamples() == 4800); // the input is never touched
}

} // namespace
