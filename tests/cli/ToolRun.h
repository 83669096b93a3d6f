#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Running the `veltmoor` tool as a user does, on files the test writes and reads back.

namespace tool
{
inline const juce::File kTool { VELTMOOR_TOOL };

// A folder of this test process's own, gone when it exits: ctest runs tests side by side, and
// another checkout's tests may be running on the same machine.
inline juce::File workFolder()
{
    struct Folder
    {
        juce::File file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getChildFile ("veltmoor_tests_" + juce::String (::getpid()));
        Folder() { file.createDirectory(); }
        ~Folder() { file.deleteRecursively(); }
    };
    static const Folder folder;
    return folder.file;
}

inline juce::File workFile (const juce::String& name) { return workFolder().getChildFile ("veltmoor_process_" + name); }

inline void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate = 48000.0)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
        file.createOutputStream().release(), rate, static_cast<unsigned> (audio.getNumChannels()), 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

inline juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> audio (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

// Runs the tool with the arguments; its exit status.
inline int run (const juce::StringArray& arguments)
{
    juce::StringArray command { kTool.getFullPathName() };
    command.addArray (arguments);
    juce::ChildProcess child;
    if (! child.start (command, juce::ChildProcess::wantStdErr))
        return -1;
    const auto said = child.readAllProcessOutput();
    child.waitForProcessToFinish (120000);
    const auto status = static_cast<int> (child.getExitCode());
    // Exit status 2 is a refused argument, which tests ask for; anything else unexpected shows what the tool said.
    if (status != 0 && status != 2)
        std::cerr << "veltmoor exited with " << status << ": " << said << '\n';
    return status;
}

// A word for the shell, quoted.
inline std::string quoted (const juce::String& word)
{
    std::string text (1, '\'');
    text += word.replace ("'", "'\\''").toStdString();
    return text += '\'';
}

// Runs a shell command line in which VELTMOOR stands for the tool; its exit status.
inline int shell (const std::string& line)
{
    const auto status = std::system (("VELTMOOR=" + quoted (kTool.getFullPathName()) + "; " + line).c_str());
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

inline juce::AudioBuffer<float> impulseAt (int sample, int length, int channels = 2, bool rightToo = true)
{
    juce::AudioBuffer<float> audio (channels, length);
    audio.clear();
    audio.setSample (0, sample, 1.0f);
    if (channels > 1 && rightToo)
        audio.setSample (1, sample, 1.0f);
    return audio;
}

inline juce::AudioBuffer<float> noise (int length, float level, int seed = 5)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> audio (2, length);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            audio.setSample (ch, i, level * (random.nextFloat() * 2.0f - 1.0f));
    return audio;
}

inline juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}
} // namespace tool
