/*
 * Writes output files by replacement: PendingFile checks the target path and creates a hidden
 * temporary file beside it with mkstemp. commit writes every byte, gives the file ordinary
 * permissions, syncs and closes it, then renames it over the target. The destructor removes the
 * temporary if it is still open. writeWav encodes a buffer into memory as WAV before handing the
 * bytes to commit, and writeFloatWav copies double channels into a float buffer for a 32-bit WAV.
 * A failed constructor reports only through error.
 */
#include "WavFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltmoor::cli
{
namespace
{
    std::string reason() { return std::strerror (errno); }

    // The folder part of a path, byte for byte; "." for a bare name.
    std::string folderOf (const std::string& path)
    {
        const auto slash = path.find_last_of ('/');
        if (slash == std::string::npos)
            return ".";
        // For example, "b.wav" gives ".", "a/b.wav" gives "a", and "/b.wav" gives "/".
        return slash == 0 ? "/" : path.substr (0, slash);
    }
} // namespace

PendingFile::PendingFile (const std::string& path, std::string& error) : target (path)
{
    struct stat status
    {
    };
    // An empty path, a trailing '/' or an existing folder is refused before the parent folder is
    // examined.
    if (path.empty() || path.back() == '/' || (::stat (path.c_str(), &status) == 0 && S_ISDIR (status.st_mode)))
    {
        error = "'" + path + "' is a folder";
        return;
    }
    const auto folder = folderOf (path);
    // The parent must already exist and be a folder; nothing is created here.
    if (::stat (folder.c_str(), &status) != 0 || ! S_ISDIR (status.st_mode))
    {
        error = "the folder of '" + path + "' does not exist";
        return;
    }

    // Hidden, and unique in that folder; mkstemp opens it for us alone (mode 0600 until commit).
    const auto slash = path.find_last_of ('/');
    const auto name = slash == std::string::npos ? path : path.substr (slash + 1);
    // For example, "mix.wav" gives ".mix.wav.partial.XXXXXX" in the working folder, and
    // "out/mix.wav" gives "out/.mix.wav.partial.XXXXXX". Keeping it in the target's folder lets
    // the later rename stay on one file system.
    auto pattern =
        (folder == "." && slash == std::string::npos ? std::string() : folder + "/") + "." + name + ".partial.XXXXXX";
    // mkstemp replaces the X's in place, so pattern holds the real name once it succeeds.
    descriptor = ::mkstemp (pattern.data());
    if (descriptor < 0)
    {
        error = "cannot write in the folder of '" + path + "': " + reason();
        return;
    }
    temporary = pattern;
}

PendingFile::~PendingFile()
{
    // commit sets descriptor to -1 whenever it closes the file itself, so only an uncommitted or
    // failed write is cleaned up here.
    if (descriptor >= 0)
    {
        ::close (descriptor);
        ::unlink (temporary.c_str());
    }
}

bool PendingFile::commit (const void* bytes, std::size_t size, std::string& error)
{
    const auto* next = static_cast<const char*> (bytes);
    for (auto left = size; left > 0;)
    {
        // Short writes loop until everything is written, and interrupted writes are retried. A
        // zero-byte write counts as a failure, so the loop cannot spin forever.
        const auto written = ::write (descriptor, next, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            error = "writing '" + target + "' failed: " + reason();
            return false;
        }
        next += written;
        left -= static_cast<std::size_t> (written);
    }

    // An ordinary file's permissions, as if it had been created directly.
    const auto mask = ::umask (0);
    ::umask (mask);
    // fsync comes before the rename, so the target name appears only for data that has been
    // flushed.
    if (::fchmod (descriptor, 0666 & ~mask) != 0 || ::fsync (descriptor) != 0)
    {
        error = "writing '" + target + "' failed: " + reason();
        return false;
    }
    if (::close (descriptor) != 0)
    {
        // A failed close is not retried. descriptor becomes -1 so the destructor will not close it
        // again, and the temporary file is removed here.
        descriptor = -1;
        ::unlink (temporary.c_str());
        error = "writing '" + target + "' failed: " + reason();
        return false;
    }
    descriptor = -1;
    // rename replaces any existing target in one step, so readers see either the old file or the
    // complete new one.
    if (::rename (temporary.c_str(), target.c_str()) != 0)
    {
        error = "cannot replace '" + target + "': " + reason();
        ::unlink (temporary.c_str());
        return false;
    }
    return true;
}

bool writeWav (PendingFile& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits,
               std::string& error)
{
    juce::MemoryBlock wavBytes;
    {
        // The writer takes ownership of the stream only when createWriterFor succeeds; on failure
        // it is deleted below.
        auto* stream = new juce::MemoryOutputStream (wavBytes, false);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream, sampleRate, static_cast<unsigned> (audio.getNumChannels()), bits, {}, 0));
        if (writer == nullptr)
        {
            delete stream;
            error = "cannot write a " + std::to_string (audio.getNumChannels()) + "-channel WAV at this rate";
            return false;
        }
        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
        {
            error = "encoding the WAV failed";
            return false;
        }
    } // the writer finishes the header and releases the stream here
    // The bytes are committed only after the writer is destroyed, so the header's sizes are final.
    return file.commit (wavBytes.getData(), wavBytes.getSize(), error);
}

bool writeFloatWav (PendingFile& file, const std::vector<std::vector<double>>& channels, double sampleRate,
                    std::string& error)
{
    const auto numChannels = static_cast<int> (channels.size());
    // The first channel's length is used for all of them, so each channel must hold at least that
    // many samples; no channels gives an empty buffer.
    const auto length = channels.empty() ? 0 : static_cast<int> (channels.front().size());
    juce::AudioBuffer<float> buffer (numChannels, length);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < length; ++i)
            buffer.setSample (
                ch, i, static_cast<float> (channels[static_cast<std::size_t> (ch)][static_cast<std::size_t> (i)]));
    constexpr int kFloatBits = 32;
    return writeWav (file, buffer, sampleRate, kFloatBits, error);
}

} // namespace veltmoor::cli
