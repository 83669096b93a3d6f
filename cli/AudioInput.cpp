/*
 * Opens sound files by raw descriptor and decodes WAV and AIFF audio into memory. openInput turns
 * a path into a DescriptorStream over a regular file, and readAudio hands that stream to
 * essentialChunks. essentialChunks walks the chunk list and rebuilds a SplicedStream: a new
 * in-memory header made from the first description chunks and the audio chunk's header, followed
 * by the audio bytes read from the original stream. The framework's reader then decodes that
 * rebuilt stream. The frame count is capped by the audio bytes that are actually present, so a
 * header's claimed length is never trusted beyond them.
 */
#include "AudioInput.h"

#include "OfflineHost.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace veltmoor::cli
{
namespace
{
    // A file read through its descriptor, so that a path is never converted on the way.
    class DescriptorStream final : public juce::InputStream
    {
    public:
        // Takes ownership of the descriptor and closes it on destruction; the length is fixed
        // here, so growth of the file after opening is never seen.
        DescriptorStream (int fileDescriptor, juce::int64 bytes) : descriptor (fileDescriptor), length (bytes) {}
        ~DescriptorStream() override { ::close (descriptor); }

        juce::int64 getTotalLength() override { return length; }
        bool isExhausted() override { return position >= length; }
        juce::int64 getPosition() override { return position; }

        bool setPosition (juce::int64 newPosition) override
        {
            // Clamping still reports success, so setPosition (-5) lands at 0 and a seek past the
            // end lands at length.
            position = std::clamp<juce::int64> (newPosition, 0, length);
            return true;
        }

        int read (void* destination, int bytes) override
        {
            // Negative requests become zero and no more than the remaining bytes are asked for:
            // with length 100, position 90 and bytes 50, ten bytes are wanted. pread takes its
            // offset explicitly, so the descriptor's own offset is never used.
            const auto wanted = std::min<juce::int64> (std::max (bytes, 0), length - position);
            const auto got = ::pread (descriptor, destination, static_cast<std::size_t> (wanted), position);
            // An error or end of file returns 0 and leaves position where it was.
            if (got <= 0)
                return 0;
            position += got;
            return static_cast<int> (got);
        }

    private:
        int descriptor;
        juce::int64 length, position = 0;
    };

    // A header held in memory followed by a stretch of another stream: a sound file with only the
    // chunks the reader needs.
    class SplicedStream final : public juce::InputStream
    {
    public:
        // Position 0 is the header's first byte; positions past the header map to source bytes
        // from start onward, for bytes bytes.
        SplicedStream (juce::MemoryBlock header, std::unique_ptr<juce::InputStream> source, juce::int64 start,
                       juce::int64 bytes)
            : head (std::move (header)),
              body (std::move (source)),
              bodyStart (start),
              bodyLength (bytes)
        {
        }

        juce::int64 getTotalLength() override { return static_cast<juce::int64> (head.getSize()) + bodyLength; }
        bool isExhausted() override { return position >= getTotalLength(); }
        juce::int64 getPosition() override { return position; }

        bool setPosition (juce::int64 newPosition) override
        {
            position = std::clamp<juce::int64> (newPosition, 0, getTotalLength());
            return true;
        }

        int read (void* destination, int bytes) override
        {
            auto* out = static_cast<char*> (destination);
            const auto headSize = static_cast<juce::int64> (head.getSize());
            int done = 0;
            while (done < bytes && position < getTotalLength())
            {
                // One pass copies from whichever part position is in, so a read that starts in the
                // header continues into the body on the next pass.
                const auto left = static_cast<juce::int64> (bytes - done);
                juce::int64 got = 0;
                if (position < headSize)
                {
                    got = std::min (left, headSize - position);
                    std::memcpy (out + done, static_cast<const char*> (head.getData()) + position,
                                 static_cast<std::size_t> (got));
                }
                else
                {
                    // The body is seeked before every read: with a 46-byte head, bodyStart 1000
                    // and position 50, the body is read from byte 1004.
                    body->setPosition (bodyStart + position - headSize);
                    // The request is limited to the spliced length, so source bytes past the
                    // audio's stretch never appear.
                    got = body->read (out + done, static_cast<int> (std::min (left, getTotalLength() - position)));
                    // A short or failed body read ends the loop, and the bytes copied so far are
                    // returned.
                    if (got <= 0)
                        break;
                }
                position += got;
                done += static_cast<int> (got);
            }
            return done;
        }

    private:
        juce::MemoryBlock head;
        std::unique_ptr<juce::InputStream> body;
        juce::int64 bodyStart, bodyLength, position = 0;
    };

    // Chunk sizes are 32-bit, big-endian in AIFF and little-endian in RIFF.
    juce::uint32 readSize (const unsigned char* bytes, bool bigEndian)
    {
        return bigEndian ? juce::ByteOrder::bigEndianInt (bytes) : juce::ByteOrder::littleEndianInt (bytes);
    }

    // The chunks describing the audio are a few dozen bytes; anything larger is damage.
    constexpr juce::int64 kLargestDescription = 1024;

    // The stream rebuilt from its form's description chunks (the first of each kind) and its
    // audio chunk alone, and the bytes of audio it holds. Nothing when it is neither WAV nor
    // AIFF, or lacks either part.
    struct Essentials
    {
        std::unique_ptr<juce::InputStream> stream;
        juce::int64 audioBytes = 0;
    };

    Essentials essentialChunks (std::unique_ptr<juce::InputStream> stream)
    {
        const auto total = stream->getTotalLength();
        std::array<unsigned char, 12> form {};
        // The 12-byte form header is a container id, a size that is ignored here, and a form type.
        if (total < 12 || stream->read (form.data(), 12) != 12)
            return {};
        const auto id = [] (const unsigned char* bytes)
        { return std::string (reinterpret_cast<const char*> (bytes), 4); };
        const auto container = id (form.data()), type = id (form.data() + 8);
        const auto riff = (container == "RIFF" || container == "RF64") && type == "WAVE";
        const auto aiff = container == "FORM" && (type == "AIFF" || type == "AIFC");
        if (! riff && ! aiff)
            return {};
        const auto described = riff ? std::vector<std::string> { "fmt ", "ds64" } : std::vector<std::string> { "COMM" };
        const std::string audioChunk = riff ? "data" : "SSND";

        std::vector<std::pair<std::string, juce::MemoryBlock>> descriptions;
        juce::int64 audioStart = -1, audioBytes = 0, rf64AudioBytes = -1;
        // Each chunk is an 8-byte id-and-size header followed by its content; the walk stops once
        // a full header no longer fits.
        for (juce::int64 at = 12; at + 8 <= total;)
        {
            std::array<unsigned char, 8> chunk {};
            if (! stream->setPosition (at) || stream->read (chunk.data(), 8) != 8)
                break;
            const auto name = id (chunk.data());
            // The size is read unsigned, so it can reach 0xFFFFFFFF, and the skip below then jumps
            // past the end and ends the walk.
            const auto stated = static_cast<juce::int64> (readSize (chunk.data() + 4, aiff));
            if (std::find (described.begin(), described.end(), name) != described.end())
            {
                juce::MemoryBlock content;
                // A description chunk that is too large or cut short rejects the whole file rather
                // than skipping it.
                if (stated > kLargestDescription
                    || stream->readIntoMemoryBlock (content, stated) != static_cast<std::size_t> (stated))
                    return {};
                // In ds64, bytes 8 to 15 hold the 64-bit audio size; it is known only if ds64
                // comes before the audio chunk, and otherwise claimed is -1 and clamps to 0.
                if (name == "ds64" && stated >= 16)
                    rf64AudioBytes = static_cast<juce::int64> (
                        juce::ByteOrder::littleEndianInt64 (static_cast<const char*> (content.getData()) + 8));
                // A second description contradicting the first is damage the readers handle badly.
                if (std::none_of (descriptions.begin(), descriptions.end(),
                                  [&] (const auto& d) { return d.first == name; }))
                    descriptions.emplace_back (name, std::move (content));
            }
            else if (name == audioChunk && audioStart < 0)
            {
                // Only the first audio chunk is used; any later one is skipped like any other
                // chunk.
                audioStart = at + 8;
                // An RF64 file states its audio's size in its ds64 chunk.
                const auto claimed = container == "RF64" && stated == 0xFFFFFFFF ? rf64AudioBytes : stated;
                // Capped by the bytes that are present: a chunk stating 1,000,000 bytes with 5,000
                // left in the file gives 5,000.
                audioBytes = std::clamp<juce::int64> (claimed, 0, total - audioStart);
            }
            // Odd sizes are padded to even, so a 7-byte chunk at 12 puts the next one at 28.
            at += 8 + stated + (stated % 2);
        }
        const auto hasDescription = std::any_of (descriptions.begin(), descriptions.end(),
                                                 [&] (const auto& d) { return d.first == described[0]; });
        // The first description kind (fmt or COMM) and an audio chunk are required; ds64 is
        // optional.
        if (! hasDescription || audioStart < 0)
            return {};

        // The description chunks, then the audio chunk's header with the size the stream can
        // honour (in ds64 too).
        const auto putSize = [aiff] (juce::uint64 size, unsigned char* out, int bytes)
        {
            // Writes the low bytes of size, most significant first for AIFF and least significant
            // first for RIFF.
            for (int i = 0; i < bytes; ++i)
                out[aiff ? bytes - 1 - i : i] = static_cast<unsigned char> (size >> (8 * i));
        };
        juce::MemoryOutputStream header;
        header.write (form.data(), 12);
        for (auto& [name, content] : descriptions)
        {
            // The ds64 size is rewritten to the clamped byte count so it agrees with what the
            // splice can deliver.
            if (name == "ds64" && content.getSize() >= 16)
                putSize (static_cast<juce::uint64> (audioBytes), static_cast<unsigned char*> (content.getData()) + 8,
                         8);
            std::array<unsigned char, 8> chunk {};
            std::memcpy (chunk.data(), name.data(), 4);
            putSize (content.getSize(), chunk.data() + 4, 4);
            header.write (chunk.data(), 8);
            header << content;
            if (content.getSize() % 2 != 0)
                header.writeByte (0);
        }
        std::array<unsigned char, 8> chunk {};
        std::memcpy (chunk.data(), audioChunk.data(), 4);
        // RF64 keeps the 0xFFFFFFFF marker that points readers to ds64; other forms are capped at
        // 0xFFFFFFFE.
        putSize (container == "RF64" ? 0xFFFFFFFF
                                     : static_cast<juce::uint64> (std::min<juce::int64> (audioBytes, 0xFFFFFFFE)),
                 chunk.data() + 4, 4);
        header.write (chunk.data(), 8);

        // The container's size as rebuilt: an AIFF reader stops at the end it states.
        auto block = header.getMemoryBlock();
        // The size field counts everything after its own 8 bytes: a 46-byte header with 1,000
        // audio bytes gives 1,038.
        const auto containerSize = static_cast<juce::uint64> (
            std::min<juce::int64> (static_cast<juce::int64> (block.getSize()) - 8 + audioBytes, 0xFFFFFFFF));
        putSize (container == "RF64" ? 0xFFFFFFFF : containerSize, static_cast<unsigned char*> (block.getData()) + 4,
                 4);
        // The spliced stream takes ownership of the original, so the descriptor stays open until
        // decoding ends.
        return { std::make_unique<SplicedStream> (std::move (block), std::move (stream), audioStart, audioBytes),
                 audioBytes };
    }
} // namespace

std::unique_ptr<juce::InputStream> openInput (const std::string& path, std::string& error)
{
    // The path's bytes go straight to open with no conversion; O_CLOEXEC keeps the descriptor from
    // child processes.
    const auto descriptor = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
    {
        error = "cannot open it: " + std::string (std::strerror (errno));
        return nullptr;
    }
    struct stat status
    {
    };
    // Only regular files pass, since the stream's length comes from st_size and reads rely on
    // pread at offsets.
    if (::fstat (descriptor, &status) != 0 || ! S_ISREG (status.st_mode))
    {
        ::close (descriptor);
        error = "it is not a file";
        return nullptr;
    }
    return std::make_unique<DescriptorStream> (descriptor, static_cast<juce::int64> (status.st_size));
}

std::optional<InputAudio> readAudio (std::unique_ptr<juce::InputStream> stream, std::string& error)
{
    auto essentials = essentialChunks (std::move (stream));
    juce::AudioFormatManager formats;
    // Several formats are registered, but only a stream rebuilt from WAV or AIFF ever reaches
    // createReaderFor.
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (
        essentials.stream != nullptr ? formats.createReaderFor (std::move (essentials.stream)) : nullptr);
    if (reader == nullptr)
        return error = "cannot read it as WAV or AIFF", std::nullopt;

    const auto channels = static_cast<int> (reader->numChannels);
    if (channels < 1 || channels > 2)
        return error = "it has " + std::to_string (channels) + " channels; mono or stereo only", std::nullopt;
    // The framework reads whole bytes per sample and divides by them.
    const auto bits = reader->bitsPerSample;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32 && bits != 64)
        return error = "it has " + std::to_string (bits) + "-bit samples; 8, 16, 24, 32 or 64 only", std::nullopt;
    // The reader's length, believed only as far as the audio chunk's bytes go, whatever else the
    // description claims.
    const auto bytesPerFrame = channels * static_cast<int> (bits / 8);
    // With stereo 24-bit audio a frame is 6 bytes, so 6,000 audio bytes allow at most 1,000 frames
    // even if the reader claims more.
    const auto length = std::min<juce::int64> (reader->lengthInSamples, essentials.audioBytes / bytesPerFrame);
    const auto rate = reader->sampleRate;
    // The test is negated so that a NaN rate fails it; the length has to fit in int because the
    // buffer's size is an int.
    if (! (rate >= kLowestRate && rate <= kHighestRate) || length <= 0 || length > std::numeric_limits<int>::max())
        return error = "it has an unusable rate or length", std::nullopt;

    InputAudio input;
    try
    {
        // A huge but plausible length is turned into an error message instead of an escaping
        // exception.
        input.audio.setSize (channels, static_cast<int> (length));
    }
    catch (const std::bad_alloc&)
    {
        return error = "it is too long to hold in memory", std::nullopt;
    }
    // Reads from frame 0 of the file into the start of the buffer, with both channel flags set.
    if (! reader->read (&input.audio, 0, static_cast<int> (length), 0, true, true))
        return error = "cannot read its audio", std::nullopt;
    input.sampleRate = rate;
    return input;
}

} // namespace veltmoor::cli
