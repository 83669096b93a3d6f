/*
 * Runs the `veltmoor process` command as a child process on WAV files written and read back
 * through the ToolRun.h helpers (writeWav, run, readWav). The tests check that its output matches
 * the tool's own `ir` response, is byte-identical across runs, and sample-for-sample equals a
 * VeltmoorProcessor prepared and played block by block in this process by playedAtOnce. They also
 * check that timed `--at` changes take effect on their exact sample, that mono input reaches both
 * channels, and that damaged files are read only as far as their audio goes. Bad input must fail
 * with a status and leave no output file behind.
 */
#include "PluginProcessor.h"
#include "ToolRun.h"
#include "catalogue/Scenes.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// `veltmoor process` run as a user runs it, on files this test writes and reads back.

namespace
{
using namespace tool;

TEST (ProcessCommand, AnImpulseComesOutAsTheResponseIrWrites)
{
    // An impulse at sample 0 followed by 24000 samples, which is 0.5 s at writeWav's default 48
    // kHz.
    const auto dry = workFile ("impulse.wav"), wet = workFile ("impulse_wet.wav"), ir = workFile ("ir.wav");
    writeWav (dry, impulseAt (0, 24000));
    // Both commands get the same stereoinput setting, so the processed impulse can be compared
    // with the written response.
    ASSERT_EQ (run ({ "process", dry.getFullPathName(), wet.getFullPathName(), "--set", "stereoinput=0", "--set",
                      "character=0", "--quiet" }),
               0);
    ASSERT_EQ (run ({ "ir", "--set", "stereoinput=0", "-o", ir.getFullPathName() }), 0);
    const auto output = readWav (wet), response = readWav (ir);
    ASSERT_EQ (output.getNumChannels(), 2);
    ASSERT_EQ (response.getNumChannels(), 2);
    // The tail runs for the response's own length after the input ends.
    EXPECT_EQ (output.getNumSamples(), 24000 + response.getNumSamples());
    // Only the first response-length samples are compared, and the tolerance allows for float
    // rounding between the two paths.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < response.getNumSamples(); ++i)
            ASSERT_NEAR (output.getSample (ch, i), response.getSample (ch, i), 2.0e-6f) << ch << ", " << i;
}

TEST (ProcessCommand, AMidFileChangeOfSpaceGivesTheSameBytesEveryTime)
{
    const auto dry = workFile ("noise.wav"), first = workFile ("first.wav"), second = workFile ("second.wav");
    // A fixed seed gives reproducible noise, so any difference between the two runs comes from the
    // tool alone.
    juce::Random random (5);
    juce::AudioBuffer<float> noise (2, 48000);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 48000; ++i)
            noise.setSample (ch, i, 0.2f * (random.nextFloat() - 0.5f));
    writeWav (dry, noise);
    // The run starts in scene 3 and switches to scene 4 at 0.4 s, which is sample 19200 at 48 kHz
    // and falls exactly at the start of block 64 with 300-sample blocks.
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
    // 48000 frames × 2 channels × 4 bytes is 384000 bytes, so the equality below cannot pass on
    // two empty or truncated files.
    EXPECT_GT (a.getSize(), 48000u * 8);
    // The whole files are compared, header bytes included.
    EXPECT_TRUE (a == b);
}

// The input through a processor that a minimal host sets, prepares and plays at once.
juce::AudioBuffer<float> playedAtOnce (const juce::AudioBuffer<float>& input,
                                       const std::vector<std::pair<const char*, float>>& settings, int block)
{
    VeltmoorProcessor processor;
    for (const auto& [id, value] : settings)
    {
        // Each value is given in the parameter's own units and converted to the normalised 0..1
        // range before it is set.
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
    processor.setNonRealtime (true);
    // Rate and block size are set before prepareToPlay, as a host would do, so the processor sees
    // the same 512-sample blocks as the tool's `--block 512`.
    processor.setRateAndBufferSizeDetails (48000.0, block);
    processor.prepareToPlay (48000.0, block);
    // The input is processed in place on a copy, so the result has exactly the input's length and
    // channel count.
    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;
    for (int start = 0; start < output.getNumSamples(); start += block)
    {
        // The view aliases output's channels starting at `start`; with 12000 samples and
        // 512-sample blocks this gives 23 full blocks and a final block of 224.
        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, start,
                                       std::min (block, output.getNumSamples() - start));
        processor.processBlock (view, midi);
    }
    processor.releaseResources();
    return output;
}

TEST (ProcessCommand, TheFileMeetsTheProcessorAsAFreshPreparationLeavesIt)
{
    // Nothing may be played before the file: the tail modulation starts at the top of its cycle,
    // and a freeze that is on from the start loops the file's own reverb, never silence.
    const auto dry = workFile ("fresh.wav"), wet = workFile ("fresh_wet.wav");
    juce::Random random (7);
    juce::AudioBuffer<float> noise (2, 12000);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (ch, i, 0.2f * (random.nextFloat() - 0.5f));
    writeWav (dry, noise);

    // A category given on the command line picks its first space, as a host's automation would.
    const auto firstInCategory = static_cast<float> (vmr::scenesInCategory (3).front());
    struct Case
    {
        juce::StringArray tool;
        std::vector<std::pair<const char*, float>> host;
    };
    // Each case pairs the tool's `--set` words with the host settings expected to give identical
    // audio.
    const Case cases[] {
        { { "tailmod=60", "tailmodrate=3" }, { { "tailmod", 60.0f }, { "tailmodrate", 3.0f } } },
        { { "freeze=1" }, { { "freeze", 1.0f } } },
        { { "category=3", "tailmod=60" }, { { "scene", firstInCategory }, { "tailmod", 60.0f } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tool.joinIntoString (" "));
        // `--no-tail` keeps the output at the input's 12000 samples, which is the length
        // playedAtOnce returns.
        juce::StringArray arguments {
            "process", dry.getFullPathName(), wet.getFullPathName(), "--block", "512", "--no-tail", "--quiet"
        };
        for (const auto& setting : c.tool)
            arguments.addArray ({ "--set", setting });
        ASSERT_EQ (run (arguments), 0);
        const auto output = readWav (wet), expected = playedAtOnce (noise, c.host, 512);
        ASSERT_EQ (output.getNumSamples(), expected.getNumSamples());
        // Only exact equality counts as a match; `first` keeps the lowest differing sample index
        // across both channels.
        int differing = 0, first = -1;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < expected.getNumSamples(); ++i)
                if (output.getSample (ch, i) != expected.getSample (ch, i))
                {
                    ++differing;
                    first = first < 0 ? i : std::min (first, i);
                }
        EXPECT_EQ (differing, 0) << "first at sample " << first;
    }
}

TEST (ProcessCommand, AChangeLandsOnItsExactSample)
{
    // A left-only impulse at 0.5 s; folding the input to the centre puts it on the right too,
    // from the sample the change names and not one later.
    const auto dry = workFile ("left.wav"), wet = workFile ("left_wet.wav");
    // The impulse is at sample 24000 on the left only, since rightToo is false.
    writeWav (dry, impulseAt (24000, 30000, 2, false));
    const auto rightAt = [&] (const char* when)
    {
        EXPECT_EQ (run ({ "process", dry.getFullPathName(), wet.getFullPathName(), "--set", "stereoinput=0", "--at",
                          juce::String (when) + ":stereoinput=1", "--no-tail", "--quiet" }),
                   0);
        // This reads the right channel at the impulse's own sample.
        return readWav (wet).getSample (1, 24000);
    };
    EXPECT_NE (rightAt ("0.5"), 0.0f);
    EXPECT_EQ (rightAt ("0.50002"), 0.0f); // sample 24001
}

TEST (ProcessCommand, AMonoFileIsHeardOnBothSides)
{
    const auto dry = workFile ("mono.wav"), wet = workFile ("mono_wet.wav");
    // A one-channel impulse file; `--bits 24` also exercises writing 24-bit output.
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
    // Four bytes, low byte first, which is how WAV chunk sizes are stored.
    const auto littleEndian = [] (std::uint32_t v) {
        return std::string { char (v), char (v >> 8), char (v >> 16), char (v >> 24) };
    };
    struct Case
    {
        const char* what;
        std::function<void (std::string&)> damage;
    };
    // 0x7FFFFFF0 bytes at 8 bytes per stereo float frame is 268435454 frames; the LIST size claims
    // nearly 4 GiB, but only 8 bytes follow it.
    const Case cases[] {
        { "audio chunk claiming 268 million frames",
          [&] (std::string& bytes) { bytes.replace (bytes.find ("data") + 4, 4, littleEndian (0x7FFFFFF0)); } },
        { "list chunk running past the end",
          [&] (std::string& bytes) { bytes += "LIST" + littleEndian (0xFFFFFFF0) + "INFOINAM"; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The file is rewritten for each case, so the damage from one case never carries into the
        // next.
        const auto dry = workFile ("damaged.wav");
        writeWav (dry, impulseAt (0, 480));
        juce::MemoryBlock block;
        ASSERT_TRUE (dry.loadFileAsData (block));
        std::string bytes (static_cast<const char*> (block.getData()), block.getSize());
        c.damage (bytes);
        ASSERT_TRUE (dry.replaceWithData (bytes.data(), bytes.size()));

        ASSERT_EQ (run ({ "process", dry.getFullPathName(), wet.getFullPathName(), "--no-tail", "--quiet" }), 0);
        // The tool should read exactly the 480 frames that were actually written, ignoring both
        // the oversized data size and the LIST chunk.
        EXPECT_EQ (readWav (wet).getNumSamples(), 480);
    }
}

TEST (ProcessCommand, MistakesAreNamedAndLeaveNoFile)
{
    const auto dry = workFile ("ok.wav"), wet = workFile ("refused.wav"), wide = workFile ("wide.wav");
    const auto notAudio = workFile ("notaudio.wav");
    writeWav (dry, impulseAt (0, 4800));
    // A three-channel file, which the tool must refuse.
    writeWav (wide, impulseAt (0, 4800, 3));
    notAudio.replaceWithText ("not a sound file");
    struct Case
    {
        juce::StringArray arguments;
        int status;
    };
    const auto in = dry.getFullPathName(), out = wet.getFullPathName();
    // Status 1 is expected where a file cannot be read or written; status 2 where the command line
    // itself is refused, including giving the same path for input and output.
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
        // The output file is deleted before each case, so the exists check afterwards reflects
        // this run alone.
        wet.deleteFile();
        EXPECT_EQ (run (c.arguments), c.status);
        EXPECT_FALSE (wet.exists());
    }
    EXPECT_TRUE (readWav (dry).getNumSamples() == 4800); // the input is never touched
}

} // namespace
