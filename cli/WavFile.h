#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>
#include <vector>

namespace veltmoor::cli
{
// An output file claimed beside its target before any work starts, so that a path that cannot
// be written is reported at once. The path is used byte for byte. Until commit() the content
// lives in a hidden file in the same folder, removed again if the work fails or is abandoned;
// commit() moves it over the target in one step, so an existing file is never half replaced.
class PendingFile
{
public:
    // Claims the place for path; on failure isOpen() is false and error says why.
    PendingFile (const std::string& path, std::string& error);
    ~PendingFile();
    PendingFile (const PendingFile&) = delete;
    PendingFile& operator= (const PendingFile&) = delete;

    bool isOpen() const { return descriptor >= 0; }

    // Writes the bytes, then replaces the target with them. Returns false with the reason.
    bool commit (const void* bytes, std::size_t size, std::string& error);

private:
    std::string target;
    std::string temporary;
    int descriptor = -1;
};

// Writes the buffer as a WAV of 16 or 24-bit integers or 32-bit floats (values above full scale
// kept) and commits it. Returns false with the reason in error.
bool writeWav (PendingFile& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits,
               std::string& error);

// Writes the channels as a 32-bit float WAV, keeping values above full scale, and commits it.
// The rate must be a whole number of hertz, as the WAV header stores it. Returns false with the
// reason in error.
bool writeFloatWav (PendingFile& file, const std::vector<std::vector<double>>& channels, double sampleRate,
                    std::string& error);

} // namespace veltmoor::cli
