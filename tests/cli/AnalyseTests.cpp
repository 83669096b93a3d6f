/*
 * Runs the built veltmoor executable as a child process on WAV files whose decay is known
 * beforehand, then checks what the analyse, match and plot commands print, exit with and write.
 * writeWav builds the inputs from synthetic responses, and run captures one output stream plus the
 * exit status. readTsv turns the tab-separated report into a map from file path to band to column,
 * so assertions read values by column name.
 */
#include "ToolRun.h"
#include "analysis/SyntheticResponses.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

// `veltmoor analyse` and `veltmoor match` run as a user runs them, on responses of known decay.

namespace
{
const juce::File kTool = tool::kTool;

juce::File workFile (const juce::String& name) { return tool::workFile ("analyse_" + name); }

// At least one channel must be given, and every channel must be as long as the first. The old file
// is removed first, then the samples are written as 32-bit values at the given rate.
void writeWav (const juce::File& file, const std::vector<std::vector<double>>& channels, double rate = synthetic::kRate)
{
    file.deleteFile();
    juce::AudioBuffer<float> audio (static_cast<int> (channels.size()), static_cast<int> (channels.front().size()));
    for (std::size_t c = 0; c < channels.size(); ++c)
        for (std::size_t i = 0; i < channels[c].size(); ++i)
            audio.setSample (static_cast<int> (c), static_cast<int> (i), static_cast<float> (channels[c][i]));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
        file.createOutputStream().release(), rate, static_cast<unsigned> (audio.getNumChannels()), 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

struct Outcome
{
    int status = -1;
    juce::String output; // standard output, or standard error when asked for
};

// Returns status -1 with empty output when the process cannot start. The chosen stream is read to
// its end before waiting, and the wait is capped at 300000 ms, which is five minutes. Setting
// errors captures standard error in place of standard output.
Outcome run (const juce::StringArray& arguments, bool errors = false)
{
    juce::StringArray command { kTool.getFullPathName() };
    command.addArray (arguments);
    juce::ChildProcess child;
    if (! child.start (command, errors ? juce::ChildProcess::wantStdErr : juce::ChildProcess::wantStdOut))
        return {};
    Outcome outcome;
    outcome.output = child.readAllProcessOutput();
    child.waitForProcessToFinish (300000);
    outcome.status = static_cast<int> (child.getExitCode());
    return outcome;
}

// The TSV rows of one file, keyed by band, each a map from column to text.
using Rows = std::map<int, std::map<juce::String, juce::String>>;

// The first line is the header, and each later line becomes a map from header name to field. A
// line shorter than the header gets empty text for the remaining columns, since a JUCE StringArray
// yields an empty string out of range. A repeated file and band pair keeps the last row, and
// trimEnd drops the final newline so that no empty row is read.
std::map<juce::String, Rows> readTsv (const juce::String& text)
{
    auto lines = juce::StringArray::fromLines (text.trimEnd());
    const auto header = juce::StringArray::fromTokens (lines[0], "\t", "");
    std::map<juce::String, Rows> files;
    for (int l = 1; l < lines.size(); ++l)
    {
        const auto fields = juce::StringArray::fromTokens (lines[l], "\t", "");
        std::map<juce::String, juce::String> row;
        for (int f = 0; f < header.size(); ++f)
            row[header[f]] = fields[f];
        files[row["file"]][row["band"].getIntValue()] = row;
    }
    return files;
}

// The tolerance is relative: a measured value is divided by the expected one and must land within
// 1 ± 0.02. A 1.2 s T30 therefore passes anywhere from 1.176 s to 1.224 s.
constexpr double kTolerance = 0.02;

TEST (AnalyseCommand, MeasuresKnownDecaysWithin2PerCent)
{
    const auto single = workFile ("single.wav"), bent = workFile ("bent.wav"), cut = workFile ("cut.wav"),
               noise = workFile ("noise.wav");
    // A single 1.2 s decay above a floor that the report must place near -70 dB.
    writeWav (single, synthetic::toneDecay ({ 1.2 }, -70.0, 3.5));
    // Two slopes, 0.8 and then 2.4, which the report must read back as the early and late slopes.
    writeWav (bent, synthetic::toneDecay ({ 0.8, -20.0, 2.4 }, -90.0, 8.0));
    // A 1.5 s decay falls 60 dB in 1.5 s, so 1.5 × 50 / 60 = 1.25 s of sound covers only 50 dB.
    // The floor is never reached, and noise_reached must be 0.
    writeWav (cut, synthetic::toneDecay ({ 1.5 }, -200.0, 1.5 * 50.0 / 60.0));
    // Noise has no decay, so its reverberant flag must be 0 and EDT, T20 and T30 must be left
    // empty.
    writeWav (noise, synthetic::whiteNoise (2.0));
    const auto outcome = run ({ "analyse", "--tsv", single.getFullPathName(), bent.getFullPathName(),
                                cut.getFullPathName(), noise.getFullPathName() });
    ASSERT_EQ (outcome.status, 0);
    auto files = readTsv (outcome.output);
    ASSERT_EQ (files.size(), 4u);
    for (const auto& [band, row] : files[single.getFullPathName()])
    {
        SCOPED_TRACE (band);
        EXPECT_NEAR (row.at ("t30").getDoubleValue() / 1.2, 1.0, kTolerance);
        EXPECT_EQ (row.at ("noise_reached"), "1");
        EXPECT_NEAR (row.at ("noise_db").getDoubleValue(), -70.0, 4.0);
    }
    for (const auto& [band, row] : files[bent.getFullPathName()])
    {
        SCOPED_TRACE (band);
        EXPECT_NEAR (row.at ("early_slope").getDoubleValue() / 0.8, 1.0, kTolerance);
        EXPECT_NEAR (row.at ("late_slope").getDoubleValue() / 2.4, 1.0, kTolerance);
    }
    for (const auto& [band, row] : files[cut.getFullPathName()])
    {
        SCOPED_TRACE (band);
        EXPECT_NEAR (row.at ("t30").getDoubleValue() / 1.5, 1.0, kTolerance);
        EXPECT_EQ (row.at ("noise_reached"), "0");
    }
    for (const auto& [band, row] : files[noise.getFullPathName()])
    {
        SCOPED_TRACE (band);
        EXPECT_EQ (row.at ("reverberant"), "0");
        EXPECT_TRUE (row.at ("edt").isEmpty() && row.at ("t20").isEmpty() && row.at ("t30").isEmpty());
    }

    // The same figures for machines that read JSON, and per channel when asked.
    const auto json = run ({ "analyse", "--json", "--per-channel", single.getFullPathName() });
    ASSERT_EQ (json.status, 0);
    const auto parsed = juce::JSON::parse (json.output);
    const auto& analyses = parsed["files"][0]["analyses"];
    // Per-channel output lists the mean first and then one entry per channel of the two-channel
    // file, so analyses[1] is the first channel, named "1".
    ASSERT_EQ (analyses.size(), 3); // the mean and each of two channels
    for (int a = 0; a < 3; ++a)
        EXPECT_NEAR (static_cast<double> (analyses[a]["bands"][4]["t30"]) / 1.2, 1.0, kTolerance);
    EXPECT_EQ (analyses[1]["channels"].toString(), "1");

    // And drawn as a space's response is.
    const auto picture = workFile ("single.png");
    picture.deleteFile();
    ASSERT_EQ (run ({ "plot", "--file", single.getFullPathName(), "-o", picture.getFullPathName() }).status, 0);
    juce::MemoryBlock signature;
    ASSERT_TRUE (picture.loadFileAsData (signature));
    ASSERT_GE (signature.getSize(), 8u);
    // The first eight bytes must be the standard PNG file signature.
    EXPECT_EQ (std::memcmp (signature.getData(), "\x89PNG\r\n\x1a\n", 8), 0);
}

// A response the tool renders for a space is closest to that space.
TEST (MatchCommand, ARenderedSpaceMatchesItself)
{
    const auto cache = workFile ("cache");
    // Pointing XDG_CACHE_HOME at a fresh folder makes the cached figures land where the test can
    // count them afterwards.
    cache.deleteRecursively();
    ::setenv ("XDG_CACHE_HOME", cache.getFullPathName().toRawUTF8(), 1);
    // The category is written in lowercase once and capitalised once, so the match must ignore
    // case.
    for (const auto& [scene, name, category] :
         { std::tuple { "3", "Tiled bathroom", "rooms" }, std::tuple { "0", "Bedroom", "Rooms" } })
    {
        const auto response = workFile (juce::String ("space") + scene + ".wav");
        ASSERT_EQ (
            run ({ "ir", "--set", juce::String ("scene=") + scene, "--mono-input", "-o", response.getFullPathName() })
                .status,
            0);
        const auto outcome = run ({ "match", response.getFullPathName(), "--category", category });
        ASSERT_EQ (outcome.status, 0);
        const auto lines = juce::StringArray::fromLines (outcome.output);
        int first = 0;
        // The best match is the line starting "1 ". The line after it must carry the --set
        // argument that reproduces the scene.
        while (first < lines.size() && ! lines[first].startsWith ("1 "))
            ++first;
        ASSERT_LT (first + 1, lines.size()) << outcome.output;
        EXPECT_TRUE (lines[first].contains (name)) << outcome.output;
        EXPECT_TRUE (lines[first + 1].contains (juce::String ("--set scene=") + scene)) << outcome.output;
    }
    // The figures were kept for the next time.
    EXPECT_EQ (cache.getChildFile ("veltmoor").findChildFiles (juce::File::findFiles, false, "space-figures-*").size(),
               1);
}

// Every input that cannot be measured gets one clear line and exit status 2.
TEST (AnalyseCommand, RefusesWhatItCannotMeasure)
{
    const auto text = workFile ("text.wav"), silence = workFile ("silence.wav"), blip = workFile ("blip.wav"),
               seven = workFile ("seven.wav"), noise = workFile ("noise_only.wav");
    text.replaceWithText ("not a sound file at all");
    writeWav (silence, std::vector<std::vector<double>> (2, std::vector<double> (48000, 0.0)));
    writeWav (blip, synthetic::toneDecay ({ 0.01 }, -200.0, 0.05));
    writeWav (seven, std::vector<std::vector<double>> (7, synthetic::toneDecay ({ 0.5 }, -80.0, 1.0)[0]));
    writeWav (noise, synthetic::whiteNoise (2.0));
    // Each unmeasurable input is tried with both analyse and match. Each run must exit with status
    // 2 and print a single error line that starts with the command and the path.
    const std::pair<juce::File, const char*> cases[] {
        { text, "" }, { silence, "silent" }, { blip, "too short" }, { seven, "channels" }
    };
    for (const auto& [file, reason] : cases)
        for (const char* command : { "analyse", "match" })
        {
            SCOPED_TRACE (file.getFileName() + " " + command);
            const auto outcome = run ({ command, file.getFullPathName() }, true);
            EXPECT_EQ (outcome.status, 2);
            EXPECT_TRUE (
                outcome.output.startsWith (juce::String ("veltmoor ") + command + ": " + file.getFullPathName()))
                << outcome.output;
            EXPECT_TRUE (outcome.output.contains (reason)) << outcome.output;
            EXPECT_EQ (juce::StringArray::fromLines (outcome.output.trimEnd()).size(), 1) << outcome.output;
        }
    // Plain noise can be analysed, as the first test shows, but match needs a decay to compare and
    // refuses it.
    const auto outcome = run ({ "match", noise.getFullPathName() }, true);
    EXPECT_EQ (outcome.status, 2);
    EXPECT_TRUE (outcome.output.contains ("no reverberant decay")) << outcome.output;
    EXPECT_EQ (run ({ "match", noise.getFullPathName(), "--category", "Nowhere" }, true).status, 2);
    const auto picture = workFile ("text.png");
    picture.deleteFile();
    EXPECT_EQ (run ({ "plot", "--file", text.getFullPathName(), "-o", picture.getFullPathName() }).status, 2);
    // A failed plot must not leave a picture behind.
    EXPECT_FALSE (picture.exists());
}

} // namespace
