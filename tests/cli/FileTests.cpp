/*
 * Runs veltmoor through the shell and as a child process to check the routes it reads and writes,
 * the sound formats, the levels and clip counts it reports, its refusals, the names it accepts,
 * seeding, and several files processed in one run. Most tests compare against Reference, a
 * one-second noise file plus the tool's plain result for it. The comparison is either byte for
 * byte or sample by sample through readBack. Helpers from the tool namespace, such as run, shell,
 * workFile and bytesOf, drive the executable and read back what it wrote.
 */
#include "AudioFile.h"
#include "ToolRun.h"

#include <sndfile.h>

#include <cmath>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Where `veltmoor` reads from and writes to: standard streams, pipes, devices, links and every
// sound format, the levels it writes and what it says about them.

namespace
{
using namespace tool;

// Paths go through quoted before reaching the shell, so a space or shell character in a work path
// cannot split the command line.
std::string q (const juce::File& file) { return quoted (file.getFullPathName()); }

// Reads with the tool's own openInput and readAudio. On failure it records a test failure and
// returns an empty buffer, which largestDifference then treats as a shape mismatch.
juce::AudioBuffer<float> readBack (const juce::File& file)
{
    std::string error;
    auto stream = veltmoor::cli::openInput (file.getFullPathName().toStdString(), error);
    auto read = stream != nullptr ? veltmoor::cli::readAudio (std::move (stream), error) : std::nullopt;
    EXPECT_TRUE (read.has_value()) << file.getFullPathName() << ": " << error;
    return read ? read->audio : juce::AudioBuffer<float>();
}

// The level of the whole of a buffer in dB, which a lossy coder keeps though not the waveform.
float rmsDecibels (const juce::AudioBuffer<float>& audio)
{
    // Takes the mean square over every sample of every channel, then applies 10·log10. Noise of
    // RMS 0.1 gives 10·log10(0.01) = -20 dB.
    double energy = 0.0;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            energy += std::pow (audio.getSample (ch, i), 2.0);
    return static_cast<float> (10.0 * std::log10 (energy / (audio.getNumChannels() * audio.getNumSamples())));
}

float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // A difference in channel count or length returns infinity, so it fails any tolerance.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return INFINITY;
    float largest = 0.0f;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    return largest;
}

bool isKind (const juce::File& file, mode_t kind, bool followLinks = false)
{
    struct stat status
    {
    };
    const auto path = file.getFullPathName().toRawUTF8();
    // lstat, the default, reports a link itself, so a test can tell that a link was kept rather
    // than replaced by a file. With followLinks, stat reports what the link leads to.
    return (followLinks ? ::stat (path, &status) : ::lstat (path, &status)) == 0 && (status.st_mode & S_IFMT) == kind;
}

// One second of quiet noise and the tool's plain result for it, the reference for every route.
struct Reference
{
    // Built afresh in every test that needs it, so each such test reruns the plain process before
    // its own work.
    juce::File dry = workFile ("route_dry.wav"), wet = workFile ("route_wet.wav");
    Reference()
    {
        // 48000 samples of noise at 0.1, which is one second at 48 kHz.
        writeWav (dry, noise (48000, 0.1f));
        EXPECT_EQ (run ({ "process", dry.getFullPathName(), wet.getFullPathName(), "--no-tail", "--quiet" }), 0);
    }
};

TEST (Files, EveryRouteInAndOutWritesTheSameBytesAndReplacesNothingButRegularFiles)
{
    const Reference reference;
    // Every route below must reproduce these bytes exactly, whether the output is a pipe, a device
    // path, a named pipe or a link.
    const auto expected = bytesOf (reference.wet);
    const auto got = workFile ("route_got.wav");
    const auto in = q (reference.dry);
    const std::string options = " --no-tail --quiet";

    // Standard output into a pipe, standard input from one.
    got.deleteFile();
    // "-" as the output writes to standard output, and "-" as the input reads standard input.
    ASSERT_EQ (shell ("$VELTMOOR process " + in + " -" + options + " | cat > " + q (got)), 0);
    EXPECT_TRUE (bytesOf (got) == expected);
    got.deleteFile();
    ASSERT_EQ (shell ("cat " + in + " | $VELTMOOR process - " + q (got) + options), 0);
    EXPECT_TRUE (bytesOf (got) == expected);

    // /dev/stdout, whatever it leads to.
    got.deleteFile();
    ASSERT_EQ (shell ("$VELTMOOR process " + in + " /dev/stdout" + options + " | cat > " + q (got)), 0);
    EXPECT_TRUE (bytesOf (got) == expected);

    // A named pipe stays a pipe and its reader gets the file.
    const auto fifo = workFile ("route_fifo.wav");
    fifo.deleteFile();
    // cat starts reading the named pipe in the background before process opens it. Saving $? and
    // then waiting keeps the tool's status as the shell's exit status while cat finishes.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    got.deleteFile();
    ASSERT_EQ (shell ("cat " + q (fifo) + " > " + q (got) + " & $VELTMOOR process " + in + " " + q (fifo) + options
                      + "; status=$?; wait; exit $status"),
               0);
    // The named pipe must still be a pipe afterwards, not a regular file put in its place.
    EXPECT_TRUE (isKind (fifo, S_IFIFO));
    EXPECT_TRUE (bytesOf (got) == expected);
    fifo.deleteFile();

    // A device takes the bytes and stays a device.
    ASSERT_EQ (run ({ "process", reference.dry.getFullPathName(), "/dev/null", "--no-tail", "--quiet" }), 0);
    // Writing to /dev/null must succeed and leave it a character device.
    EXPECT_TRUE (isKind (juce::File ("/dev/null"), S_IFCHR));

    // A link keeps pointing where it did; the file it leads to is replaced whole, also when it
    // does not exist yet.
    const auto target = workFile ("route_target.wav"), link = workFile ("route_link.wav");
    // Runs once with an existing target and once with a dangling link. Each time the link must
    // stay a link, and the target must become a regular file holding the expected bytes.
    for (const auto targetExists : { true, false })
    {
        SCOPED_TRACE (targetExists ? "existing target" : "dangling link");
        target.deleteFile();
        link.deleteFile();
        if (targetExists)
            target.replaceWithText ("old");
        ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
        ASSERT_EQ (run ({ "process", reference.dry.getFullPathName(), link.getFullPathName(), "--no-tail", "--quiet" }),
                   0);
        EXPECT_TRUE (isKind (link, S_IFLNK));
        EXPECT_TRUE (isKind (target, S_IFREG));
        EXPECT_TRUE (bytesOf (target) == expected);
    }
    link.deleteFile();
    target.deleteFile();
}

TEST (Files, WhatCannotBeWrittenIsRefusedAndLeftAlone)
{
    const Reference reference;
    const auto in = reference.dry.getFullPathName();
    const auto folder = workFile ("route_folder");
    folder.createDirectory();
    // A folder, and a link to one, are never replaced.
    const auto folderLink = workFile ("route_folder_link");
    folderLink.deleteFile();
    ASSERT_EQ (::symlink (folder.getFullPathName().toRawUTF8(), folderLink.getFullPathName().toRawUTF8()), 0);
    // A folder, or a link to one, given as the output fails with status 1 rather than the status 2
    // of argument refusals, and the folder survives.
    for (const auto& out : { folder, folderLink })
    {
        EXPECT_EQ (run ({ "process", in, out.getFullPathName(), "--quiet" }), 1);
        EXPECT_TRUE (isKind (folder, S_IFDIR));
    }
    EXPECT_TRUE (isKind (folderLink, S_IFLNK));
    folderLink.deleteFile();
    // A folder given as the input also fails with status 1.
    EXPECT_EQ (run ({ "process", folder.getFullPathName(), workFile ("route_x.wav").getFullPathName() }), 1);
}

// A lossless format gives back what was written, to the last bit the sample format holds.
TEST (Formats, EachFormatRoundTrips)
{
    const Reference reference;
    const auto dry = reference.dry.getFullPathName();
    // The float WAV written through the tool is the reference against which each lossless format
    // is compared.
    const auto floatWav = workFile ("format_reference.wav");
    ASSERT_EQ (run ({ "process", dry, floatWav.getFullPathName(), "--no-tail", "--quiet" }), 0);
    const auto expected = readBack (floatWav);
    struct Case
    {
        const char* name;
        const char* bits;
        float tolerance;
    };
    // Each tolerance is one step of the stored sample format: 1/8388608 = 2^-23 for 24 bits,
    // 1/32768 = 2^-15 for 16 bits, and 0 for 32-bit float.
    const Case cases[] {
        { "x.wav", "32f", 0.0f },          { "x.wav", "24", 1.0f / 8388608 }, { "x.wav", "16", 1.0f / 32768 },
        { "x.aiff", "32f", 0.0f },         { "x.aif", "24", 1.0f / 8388608 }, { "x.flac", "24", 1.0f / 8388608 },
        { "x.flac", "16", 1.0f / 32768 },  { "x.w64", "32f", 0.0f },          { "x.rf64", "32f", 0.0f },
        { "x.caf", "24", 1.0f / 8388608 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + " " + (c.bits != nullptr ? c.bits : ""));
        const auto out = workFile (juce::String ("format_") + c.name);
        juce::StringArray arguments { "process", dry, out.getFullPathName(), "--no-tail", "--quiet" };
        if (c.bits != nullptr)
            arguments.addArray ({ "--bits", c.bits });
        ASSERT_EQ (run (arguments), 0);
        EXPECT_LE (largestDifference (readBack (out), expected), c.tolerance);
        out.deleteFile();
    }
    // Ogg Vorbis is lossy: the same length and level.
    const auto ogg = workFile ("format_x.ogg");
    ASSERT_EQ (run ({ "process", dry, ogg.getFullPathName(), "--no-tail", "--quiet" }), 0);
    const auto decoded = readBack (ogg);
    EXPECT_EQ (decoded.getNumSamples(), expected.getNumSamples());
    // Lossy output cannot match sample by sample, so only the length and the overall level are
    // compared, the level within 1.5 dB.
    EXPECT_NEAR (rmsDecibels (decoded), rmsDecibels (expected), 1.5f); // it drops the highest octave
}

// Files written by another program, in the formats only a reader meets.
TEST (Formats, ReadsEveryFormatItIsHanded)
{
    // 4800 samples at 0.25, a tenth of a second at 48 kHz.
    const auto audio = noise (4800, 0.25f);
    struct Case
    {
        const char* name;
        int format;
        float tolerance;
    };
    // A negative tolerance marks a lossy codec. Its decoder may add or drop samples, so only the
    // two channels and at least half of the 4800 written samples are required.
    const Case cases[] {
        { "wavex.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 1.0f / 8388608 },
        { "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1.0f / 32768 },
        { "in.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, -1.0f },
        { "in.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, -1.0f },
        { "in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, -1.0f },
        { "in.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = workFile (juce::String ("foreign_") + c.name);
        SF_INFO info {};
        info.samplerate = 48000;
        info.channels = 2;
        info.format = c.format;
        // libsndfile writes the foreign file and expects interleaved frames, so the loop below
        // places both channels of each sample next to each other.
        auto* sound = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
        ASSERT_NE (sound, nullptr) << sf_strerror (nullptr);
        std::vector<float> interleaved;
        for (int i = 0; i < audio.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                interleaved.push_back (audio.getSample (ch, i));
        sf_writef_float (sound, interleaved.data(), audio.getNumSamples());
        sf_close (sound);

        const auto read = readBack (file);
        ASSERT_EQ (read.getNumChannels(), 2);
        // Lossy coders add their delay and padding; only the lossless formats are compared.
        if (c.tolerance >= 0.0f)
            EXPECT_LE (largestDifference (read, audio), c.tolerance);
        else
            EXPECT_GE (read.getNumSamples(), audio.getNumSamples() / 2);
        const auto wet = workFile ("foreign_wet.wav");
        // Every format must also be accepted as input by the process command.
        EXPECT_EQ (run ({ "process", file.getFullPathName(), wet.getFullPathName(), "--no-tail", "--quiet" }), 0);
        file.deleteFile();
    }
}

// Runs a shell command line and hands back what it printed on standard error.
std::string errorsOf (const std::string& line, int expectedStatus)
{
    const auto errors = workFile ("errors.txt");
    // Standard error is redirected into a work file whose text is returned, and the exit status
    // must equal expectedStatus.
    EXPECT_EQ (shell (line + " 2> " + q (errors)), expectedStatus) << line;
    return errors.loadFileAsString().toStdString();
}

long long clippedIn (const std::string& summary)
{
    std::smatch found;
    // Matches both "1 sample clipped" and "N samples clipped", and returns -1 when the summary has
    // no count.
    EXPECT_TRUE (std::regex_search (summary, found, std::regex ("([0-9]+) samples? clipped"))) << summary;
    return found.empty() ? -1 : std::stoll (found[1]);
}

TEST (Levels, IntegerFilesClipOnlyWhatPassesFullScaleAndSaySoWhileFloatKeepsIt)
{
    // A loud sweep through a small tiled room goes well past full scale.
    const auto dry = workFile ("loud.wav");
    // The phase grows with the square of i, so the frequency rises linearly. The step at sample i
    // is 0.0004·i/48 radians, reaching 0.2 at the last sample, which is about 1528 Hz at 48 kHz.
    juce::AudioBuffer<float> sweep (2, 24000);
    for (int i = 0; i < sweep.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            sweep.setSample (ch, i, static_cast<float> (std::sin (0.0002 * i * i / 48.0)));
    writeWav (dry, sweep);
    const auto asFloat = workFile ("loud_wet.wav"), asInteger = workFile ("loud_wet16.wav");
    const auto command = "$VELTMOOR process " + q (dry) + " --set scene=bathroom --no-tail ";

    // Float output keeps values beyond full scale, so its summary must report 0 clipped while over
    // counts the samples above 1.0.
    const auto floatSummary = errorsOf (command + q (asFloat), 0);
    EXPECT_EQ (clippedIn (floatSummary), 0);
    const auto kept = readWav (asFloat);
    long long over = 0;
    for (int ch = 0; ch < kept.getNumChannels(); ++ch)
        for (int i = 0; i < kept.getNumSamples(); ++i)
            over += std::abs (kept.getSample (ch, i)) > 1.0f ? 1 : 0;
    // If the room pushed nothing past full scale, the clipping checks below would prove nothing.
    ASSERT_GT (over, 0) << "the test needs a result past full scale";
    // The float summary must be one line on standard error giving the format, channels, rate,
    // samples, duration, a peak above 0 dBFS, the clip count and the speed.
    EXPECT_TRUE (
        std::regex_search (floatSummary, std::regex ("^veltmoor process: wrote .*loud_wet.wav \\(32-bit float "
                                                     "WAV, 2 channels, 48000 Hz\\): [0-9]+ samples, [0-9.]+ s, "
                                                     "peak \\+[0-9.]+ dBFS, 0 samples clipped, [0-9.]+x real "
                                                     "time\n$")))
        << floatSummary;

    // The same samples clip at 16 bits, and the summary counts exactly those.
    EXPECT_EQ (clippedIn (errorsOf (command + q (asInteger) + " --bits 16", 0)), over);
    // The 16-bit count above must equal over exactly, and clipping must keep every stored sample
    // at or below full scale.
    const auto clipped = readWav (asInteger);
    EXPECT_LE (clipped.getMagnitude (0, clipped.getNumSamples()), 1.0f);

    // Normalised, nothing clips and the peak is where it was asked to be.
    const auto normalised = errorsOf (command + q (asInteger) + " --bits 16 --normalize=-1", 0);
    // Normalising to -1 dBFS scales the peak to 10^(-1/20), about 0.891, so nothing clips and the
    // summary shows the target.
    EXPECT_EQ (clippedIn (normalised), 0);
    EXPECT_NE (normalised.find ("peak -1.0 dBFS"), std::string::npos) << normalised;
    const auto peak = readWav (asInteger).getMagnitude (0, clipped.getNumSamples());
    EXPECT_NEAR (20.0f * std::log10 (peak), -1.0f, 0.01f);

    // Gain scales every sample.
    ASSERT_EQ (run ({ "process", dry.getFullPathName(), asInteger.getFullPathName(), "--set", "scene=bathroom",
                      "--no-tail", "--gain", "-20", "--quiet" }),
               0);
    const auto quieter = readWav (asInteger);
    // -20 dB is a factor of 10^(-20/20) = 0.1, checked on one sample against the float result.
    EXPECT_NEAR (quieter.getSample (0, 5000), 0.1f * kept.getSample (0, 5000), 1.0e-6f);
}

// The response too takes the level options, and goes to standard output as well as any file.
TEST (Levels, TheResponseIsNormalisedOnStandardOutput)
{
    const auto response = workFile ("normalised_ir.wav");
    response.deleteFile();
    // --normalize=-3 puts the peak at 10^(-3/20), about 0.708. "-o -" sends the response to
    // standard output, which is piped into the file.
    ASSERT_EQ (shell ("$VELTMOOR ir --set scene=0 --set stereoinput=0 --normalize=-3 --bits 24 --quiet -o - | cat > "
                      + q (response)),
               0);
    const auto audio = readBack (response);
    // The peak is the largest magnitude over all channels.
    float peak = 0.0f;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        peak = std::max (peak, audio.getMagnitude (ch, 0, audio.getNumSamples()));
    EXPECT_NEAR (20.0f * std::log10 (peak), -3.0f, 0.01f);
}

TEST (Refusals, EachNamesWhatIsWrongWithExitStatus2AndWritesNothing)
{
    const Reference reference;
    const auto in = q (reference.dry);
    struct Case
    {
        std::string arguments;
        std::string named;
        const char* output = "refused.wav";
    };
    // Each case needs a phrase naming the problem. The one-second input refuses --at times past
    // its end, including 0:01.5, which is 1.5 s, and the output's extension decides which bit
    // depths are allowed.
    const Case cases[] {
        { "--at 10:scene=42", "lasts 1.000 s" },
        { "--at 0:01.5:scene=42", "lasts 1.000 s" },
        { "--set scene=stack", "could be" },
        { "--set scene=cathdral", "did you mean 'Cathedral'" },
        { "--set predelay=300", "0 to 250 ms" },
        { "--set predelai=3", "did you mean 'predelay'" },
        { "--set mode=loud", "no choice is called 'loud'" },
        { "--bits 32f", "16 or 24-bit", "refused.flac" },
        { "--bits 24", "no bit depth", "refused.ogg" },
        { "", "'.mp4'", "refused.mp4" },
        { "--gain 3 --normalize", "give one" },
        { "--gain loud", "--gain" },
        { "--normalize=3", "--normalize" },
        { "--seed -1", "--seed" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments + " " + c.output);
        const auto out = workFile (c.output);
        // The output is deleted first, so its absence afterwards shows that the refusal wrote
        // nothing.
        out.deleteFile();
        const auto errors = errorsOf ("$VELTMOOR process " + in + " " + q (out) + " " + c.arguments, 2);
        EXPECT_NE (errors.find (c.named), std::string::npos) << errors;
        EXPECT_FALSE (out.exists());
    }
}

TEST (Names, SpacesCategoriesAndChoicesAreTakenByName)
{
    struct Case
    {
        const char* setting;
        const char* line;
    };
    // texts prints each parameter as name, tab, value, tab, so every spelling here must land on
    // the same value. "Scene=42" shows that parameter names also ignore case.
    const Case cases[] {
        { "scene=cathedral", "scene\t42\t" },    { "scene=CATH", "scene\t42\t" },
        { "scene=concert-hall", "scene\t35\t" }, { "scene=venues: cathedral", "scene\t42\t" },
        { "Scene=42", "scene\t42\t" },           { "category=venues", "category\t2\t" },
        { "mode=binaural", "mode\t1\t" },        { "stereoinput=folded", "stereoinput\t1\t" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.setting);
        const auto listing = workFile ("texts.txt");
        ASSERT_EQ (shell ("$VELTMOOR texts --set " + quoted (c.setting) + " > " + q (listing)), 0);
        EXPECT_TRUE (listing.loadFileAsString().contains (c.line)) << listing.loadFileAsString();
    }
}

TEST (Seeds, ARandomSpaceIsTheSameForTheSameSeed)
{
    const Reference reference;
    const auto drawn = [&] (const char* seed)
    {
        const auto out = workFile ("random.wav");
        juce::StringArray arguments {
            "process", reference.dry.getFullPathName(), out.getFullPathName(), "--set", "randomspace=1", "--no-tail",
            "--quiet"
        };
        if (seed != nullptr)
            arguments.addArray ({ "--seed", seed });
        EXPECT_EQ (run (arguments), 0);
        return bytesOf (out);
    };
    // Without --seed, two runs must still agree, and the same seed must give the same bytes. Seeds
    // 7 and 8 must give different bytes.
    EXPECT_TRUE (drawn (nullptr) == drawn (nullptr));
    EXPECT_TRUE (drawn ("7") == drawn ("7"));
    EXPECT_FALSE (drawn ("7") == drawn ("8"));
}

TEST (SeveralFiles, EachResultEqualsProcessingThatFileAlone)
{
    const auto folder = workFile ("batch");
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory());
    juce::StringArray arguments { "process" };
    for (int k = 0; k < 3; ++k)
    {
        const auto dry = workFile ("batch_" + juce::String (k) + ".wav");
        // The three inputs are 12000, 15000 and 18000 samples long.
        writeWav (dry, noise (12000 + 3000 * k, 0.1f, k));
        arguments.add (dry.getFullPathName());
    }
    // --at 0.1 switches space 0.1 s into the audio, so in a batch the switch must fall at the same
    // point of each file as when that file runs alone.
    const juce::StringArray options { "--set", "scene=3", "--at", "0.1:scene=cathedral", "--bits", "24", "--quiet" };
    auto together = arguments;
    // The trailing slash marks the -o target as a folder, and each result takes its input's file
    // name there.
    together.addArray ({ "-o", folder.getFullPathName() + "/" });
    together.addArray (options);
    ASSERT_EQ (run (together), 0);
    for (int k = 0; k < 3; ++k)
    {
        const auto alone = workFile ("batch_alone.wav");
        // arguments[0] is "process", so input k sits at index k + 1.
        auto one = juce::StringArray { "process", arguments[k + 1], alone.getFullPathName() };
        one.addArray (options);
        ASSERT_EQ (run (one), 0);
        const auto result = folder.getChildFile (juce::File (arguments[k + 1]).getFileName());
        EXPECT_TRUE (bytesOf (result) == bytesOf (alone)) << result.getFullPathName();
    }
    // Two inputs of one name would write one result over the other.
    EXPECT_EQ (run ({ "process", arguments[1], arguments[1], "-o", folder.getFullPathName() }), 2);
}

} // namespace
