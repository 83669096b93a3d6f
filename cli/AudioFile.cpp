/*
 * Reads and writes sound files for the command-line tool through libsndfile's virtual I/O. Regular
 * files are read through their descriptor with positional reads. Pipes, devices and standard input
 * are first read completely into memory so that libsndfile can seek in them. Output is encoded
 * entirely into an in-memory buffer, patched where needed, and only then handed to
 * PendingFile::commit, so a failed encode never reaches it. takeAudioOutputOption gathers gain,
 * normalising and bit depth from the arguments, and outputFormatFor turns the output's extension
 * and depth into a libsndfile format before writeAudio runs.
 */
#include "AudioFile.h"

#include "OfflineHost.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace veltmoor::cli
{
namespace
{
    // ---- Streams ----------------------------------------------------------------------------

    // A file read through its descriptor, so that a path is never converted on the way.
    class DescriptorStream final : public juce::InputStream
    {
    public:
        // Takes ownership of the descriptor and closes it when destroyed. The length is fixed at
        // construction and does not follow later changes to the file.
        DescriptorStream (int fileDescriptor, juce::int64 bytes) : descriptor (fileDescriptor), length (bytes) {}
        ~DescriptorStream() override { ::close (descriptor); }

        juce::int64 getTotalLength() override { return length; }
        bool isExhausted() override { return position >= length; }
        juce::int64 getPosition() override { return position; }

        // Seeks are clamped to 0..length and always report success, so a seek past the end lands
        // at the end.
        bool setPosition (juce::int64 newPosition) override
        {
            position = std::clamp<juce::int64> (newPosition, 0, length);
            return true;
        }

        // pread reads at the tracked position and leaves the descriptor's own offset alone. A
        // negative request counts as 0, and a failed or empty read returns 0, which streamRead
        // takes as the end.
        int read (void* destination, int bytes) override
        {
            const auto wanted = std::min<juce::int64> (std::max (bytes, 0), length - position);
            const auto got = ::pread (descriptor, destination, static_cast<std::size_t> (wanted), position);
            if (got <= 0)
                return 0;
            position += got;
            return static_cast<int> (got);
        }

    private:
        int descriptor;
        juce::int64 length, position = 0;
    };

    // Everything a pipe or device gives until it ends, held in memory so it can be read as a file.
    std::unique_ptr<juce::InputStream> readToEnd (int descriptor, std::string& error)
    {
        juce::MemoryBlock bytes;
        // Reads 64 KiB at a time until read returns 0. A read interrupted by a signal is retried;
        // any other error gives null with the error set.
        char chunk[1 << 16];
        for (;;)
        {
            const auto got = ::read (descriptor, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return error = "reading it failed: " + std::string (std::strerror (errno)), nullptr;
            if (got == 0)
                break;
            bytes.append (chunk, static_cast<std::size_t> (got));
        }
        return std::make_unique<juce::MemoryInputStream> (std::move (bytes));
    }

    // libsndfile reads from an input stream through these.
    sf_count_t streamLength (void* stream) { return static_cast<juce::InputStream*> (stream)->getTotalLength(); }

    sf_count_t streamSeek (sf_count_t offset, int whence, void* user)
    {
        auto* stream = static_cast<juce::InputStream*> (user);
        // SEEK_SET and any other whence count from 0. The stream clamps the target, and the
        // position it actually reached is what libsndfile gets back.
        const auto origin = whence == SEEK_CUR   ? stream->getPosition()
                            : whence == SEEK_END ? stream->getTotalLength()
                                                 : 0;
        stream->setPosition (origin + offset);
        return stream->getPosition();
    }

    sf_count_t streamRead (void* destination, sf_count_t count, void* user)
    {
        auto* stream = static_cast<juce::InputStream*> (user);
        auto* out = static_cast<char*> (destination);
        sf_count_t done = 0;
        // InputStream::read takes an int, so requests are split into pieces of at most 2^30 bytes.
        // A short or failed read ends the loop, and the bytes read so far are returned.
        while (done < count)
        {
            const auto wanted = static_cast<int> (std::min<sf_count_t> (count - done, 1 << 30));
            const auto got = stream->read (out + done, wanted);
            if (got <= 0)
                break;
            done += got;
        }
        return done;
    }

    // Reading never writes, so any write reports zero bytes.
    sf_count_t noWrite (const void*, sf_count_t, void*) { return 0; }
    sf_count_t streamTell (void* stream) { return static_cast<juce::InputStream*> (stream)->getPosition(); }

    // A file being encoded, in memory, so that it is complete before anything is written out.
    struct EncodedBytes
    {
        std::vector<char> bytes;
        sf_count_t position = 0;
    };

    sf_count_t encodedLength (void* user)
    {
        return static_cast<sf_count_t> (static_cast<EncodedBytes*> (user)->bytes.size());
    }

    sf_count_t encodedSeek (sf_count_t offset, int whence, void* user)
    {
        auto* encoded = static_cast<EncodedBytes*> (user);
        const auto origin = whence == SEEK_CUR   ? encoded->position
                            : whence == SEEK_END ? static_cast<sf_count_t> (encoded->bytes.size())
                                                 : 0;
        // Seeks before the start stop at 0. A seek past the end is allowed, and a later write
        // fills the gap with zero bytes when the vector grows.
        encoded->position = std::max<sf_count_t> (0, origin + offset);
        return encoded->position;
    }

    sf_count_t encodedRead (void* destination, sf_count_t count, void* user)
    {
        auto* encoded = static_cast<EncodedBytes*> (user);
        const auto size = static_cast<sf_count_t> (encoded->bytes.size());
        // Past the end, size minus position is clamped up to 0, so nothing is copied.
        const auto got = std::clamp<sf_count_t> (size - encoded->position, 0, count);
        std::memcpy (destination, encoded->bytes.data() + encoded->position, static_cast<std::size_t> (got));
        encoded->position += got;
        return got;
    }

    sf_count_t encodedWrite (const void* source, sf_count_t count, void* user)
    {
        auto* encoded = static_cast<EncodedBytes*> (user);
        // Grows the buffer only when the write reaches beyond it and otherwise overwrites in
        // place, so going back to patch a header changes bytes without adding any.
        const auto end = static_cast<std::size_t> (encoded->position + count);
        if (encoded->bytes.size() < end)
            encoded->bytes.resize (end);
        std::memcpy (encoded->bytes.data() + encoded->position, source, static_cast<std::size_t> (count));
        encoded->position += count;
        return count;
    }

    sf_count_t encodedTell (void* user) { return static_cast<EncodedBytes*> (user)->position; }

    // The encoder names speakers for up to eight channels (six would be 5.1), but a response's
    // channels are ears of sources on a stage: an extended WAV or RF64 format chunk says none.
    void clearSpeakerPositions (std::vector<char>& wav)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*> (wav.data());
        // Only RIFF and RF64 files are touched. The chunk walk starts after the 12-byte file
        // header.
        if (wav.size() < 12 || (std::memcmp (bytes, "RIFF", 4) != 0 && std::memcmp (bytes, "RF64", 4) != 0))
            return;
        for (std::size_t at = 12; at + 8 <= wav.size();)
        {
            // A chunk's little-endian size follows its four-byte id. Chunks are padded to an even
            // length, hence the extra byte when the size is odd.
            const auto size = static_cast<std::size_t> (juce::ByteOrder::littleEndianInt (bytes + at + 4));
            constexpr std::size_t kTag = 8, kMask = 8 + 20;
            if (std::memcmp (bytes + at, "fmt ", 4) == 0)
            {
                // An extensible format chunk has the tag 0xFFFE, stored FE FF, and its channel
                // mask 20 bytes into the chunk body. The mask is zeroed only when the chunk is
                // long enough and all four bytes lie inside the buffer.
                if (size >= kMask && at + kMask + 4 <= wav.size() && bytes[at + kTag] == 0xFE
                    && bytes[at + kTag + 1] == 0xFF)
                    std::memset (wav.data() + at + kMask, 0, 4);
                // The walk stops at the first fmt chunk, whether or not it changed anything.
                return;
            }
            at += 8 + size + (size % 2);
        }
    }

    // Lets a unique_ptr close the SNDFILE on every return path.
    struct CloseSoundFile
    {
        void operator() (SNDFILE* file) const { sf_close (file); }
    };
    using SoundFile = std::unique_ptr<SNDFILE, CloseSoundFile>;

    // ---- Formats ------------------------------------------------------------------------------

    enum class Depths
    {
        integerOrFloat, // 16, 24 or 32-bit float; float unless asked
        integerOnly,    // 16 or 24; 24 unless asked
        none            // a lossy coder has no sample format
    };

    struct FileKind
    {
        std::vector<std::string> extensions;
        int type;
        const char* name;
        Depths depths;
    };

    const std::vector<FileKind>& fileKinds()
    {
        // Extensions are compared after lowercasing. The first kind whose list holds the extension
        // is used.
        static const std::vector<FileKind> kinds {
            { { "wav", "wave" }, SF_FORMAT_WAV, "WAV", Depths::integerOrFloat },
            { { "aif", "aiff", "aifc" }, SF_FORMAT_AIFF, "AIFF", Depths::integerOrFloat },
            { { "flac" }, SF_FORMAT_FLAC, "FLAC", Depths::integerOnly },
            { { "ogg", "oga" }, SF_FORMAT_OGG | SF_FORMAT_VORBIS, "Ogg Vorbis", Depths::none },
            { { "w64" }, SF_FORMAT_W64, "W64", Depths::integerOrFloat },
            { { "rf64" }, SF_FORMAT_RF64, "RF64", Depths::integerOrFloat },
            { { "caf" }, SF_FORMAT_CAF, "CAF", Depths::integerOrFloat },
        };
        return kinds;
    }

    std::string lowerCase (std::string text)
    {
        for (auto& c : text)
            c = static_cast<char> (std::tolower (static_cast<unsigned char> (c)));
        return text;
    }

    // Accepts only a whole, finite number within the bounds. Trailing text, as in "3dB", or an
    // empty argument is refused.
    bool parseDecibels (const std::string& text, double lowest, double highest, double& value)
    {
        char* end = nullptr;
        value = std::strtod (text.c_str(), &end);
        return ! text.empty() && end == text.c_str() + text.size() && std::isfinite (value) && value >= lowest
               && value <= highest;
    }

    constexpr double kQuietestDecibels = -120.0, kLoudestGain = 60.0;
} // namespace

std::unique_ptr<juce::InputStream> openInput (const std::string& path, std::string& error)
{
    if (path == "-")
    {
        // Sound typed at a terminal is never what was meant; waiting for it would look like a hang.
        if (::isatty (STDIN_FILENO))
            return error = "standard input is a terminal; pipe a sound file into it", nullptr;
        return readToEnd (STDIN_FILENO, error);
    }
    const auto descriptor = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
    {
        error = "cannot open it: " + std::string (std::strerror (errno));
        return nullptr;
    }
    struct stat status
    {
    };
    if (::fstat (descriptor, &status) != 0 || S_ISDIR (status.st_mode))
    {
        ::close (descriptor);
        error = "it is a folder";
        return nullptr;
    }
    // Anything that is not a regular file, such as a FIFO, is read to its end now. Its descriptor
    // is then closed, since the memory stream no longer needs it.
    if (! S_ISREG (status.st_mode))
    {
        auto stream = readToEnd (descriptor, error);
        ::close (descriptor);
        return stream;
    }
    // From here the DescriptorStream owns the descriptor and closes it.
    return std::make_unique<DescriptorStream> (descriptor, static_cast<juce::int64> (status.st_size));
}

std::optional<InputAudio> readAudio (std::unique_ptr<juce::InputStream> stream, std::string& error,
                                     int mostChannels)
{
    // The stream is libsndfile's user data. The SoundFile is a local, so it closes before the
    // stream parameter is destroyed.
    SF_VIRTUAL_IO io { streamLength, streamSeek, streamRead, noWrite, streamTell };
    SF_INFO info {};
    const SoundFile file (sf_open_virtual (&io, SFM_READ, &info, stream.get()));
    if (file == nullptr)
        return error = "it is not a sound file the tool reads (WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3, W64, RF64, "
                       "CAF): "
                       + std::string (sf_strerror (nullptr)),
               std::nullopt;
    const auto channels = info.channels;
    // A mostChannels of 2 gets the wording "mono or stereo only"; any other limit is stated as a
    // count.
    if (channels < 1 || channels > mostChannels)
        return error = "it has " + std::to_string (channels) + " channels; "
                     + (mostChannels == 2 ? std::string ("mono or stereo only") : "at most " + std::to_string (mostChannels)),
               std::nullopt;
    if (info.samplerate < kLowestRate || info.samplerate > kHighestRate)
        return error = "its rate of " + std::to_string (info.samplerate) + " Hz is outside 8000 to 384000 Hz",
               std::nullopt;

    // Read as far as the audio really goes, never further than the file's size allows.
    const auto bytes = std::max<std::int64_t> (stream->getTotalLength(), 0);
    // Frames are capped at the int range the buffer uses and at kMostFramesPerByte per byte of
    // input, so a header promising more audio than the bytes allow is refused.
    const auto mostFrames = std::min<std::int64_t> (std::numeric_limits<int>::max(), bytes * kMostFramesPerByte);
    std::vector<float> interleaved;
    InputAudio input;
    try
    {
        constexpr sf_count_t kChunk = 1 << 16;
        for (std::int64_t frames = 0;;)
        {
            // Grows the buffer by 65536 frames each pass and trims it back to the frames actually
            // read when the decoder stops. A failed allocation here or in setSize becomes the
            // memory error below.
            interleaved.resize (static_cast<std::size_t> ((frames + kChunk) * channels));
            const auto got = sf_readf_float (file.get(), interleaved.data() + frames * channels, kChunk);
            if (got <= 0)
            {
                interleaved.resize (static_cast<std::size_t> (frames * channels));
                break;
            }
            frames += got;
            if (frames > mostFrames)
                return error = "it decodes to more audio than its " + std::to_string (bytes) + " bytes can hold",
                       std::nullopt;
        }
        input.audio.setSize (channels, static_cast<int> (interleaved.size() / static_cast<std::size_t> (channels)));
    }
    catch (const std::bad_alloc&)
    {
        return error = "it is too long to hold in memory", std::nullopt;
    }
    const auto length = input.audio.getNumSamples();
    if (length == 0)
        return error = "it holds no audio", std::nullopt;
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* out = input.audio.getWritePointer (ch);
        for (int i = 0; i < length; ++i)
        {
            const auto sample = interleaved[static_cast<std::size_t> (i) * static_cast<std::size_t> (channels)
                                            + static_cast<std::size_t> (ch)];
            // Non-finite samples are counted in unusable and replaced by silence, so later stages
            // see only finite values.
            const auto usable = std::isfinite (sample);
            input.unusable += usable ? 0 : 1;
            out[i] = usable ? sample : 0.0f;
        }
    }
    input.sampleRate = info.samplerate;
    return input;
}

// Takes one option at args[i], moving i past its value when it has one. An argument it does not
// know returns Taken::no and leaves i unchanged.
Taken takeAudioOutputOption (const Arguments& args, std::size_t& i, AudioOutputOptions& options, std::string& error)
{
    const auto& arg = args[i];
    const auto hasValue = i + 1 < args.size();
    if (arg == "--quiet")
        options.quiet = true;
    else if (arg == "--bits")
    {
        // A missing value reads as empty and is refused by the check below; "32f" is stored as 32.
        const auto value = hasValue ? args[++i] : std::string();
        if (value != "16" && value != "24" && value != "32f")
            return error = "--bits takes 16, 24 or 32f", Taken::refused;
        options.bits = value == "16" ? 16 : (value == "24" ? 24 : 32);
    }
    else if (arg == "--gain")
    {
        if (! hasValue || ! parseDecibels (args[++i], kQuietestDecibels, kLoudestGain, options.gainDecibels))
            return error = "--gain needs a number of decibels from -120 to 60", Taken::refused;
    }
    else if (arg == "--normalize" || arg.rfind ("--normalize=", 0) == 0)
    {
        double peak = 0.0;
        // "--normalize" alone means a 0 dBFS peak. Otherwise the text after the 12-character
        // "--normalize=" prefix must be -120 to 0.
        if (arg != "--normalize" && ! parseDecibels (arg.substr (12), kQuietestDecibels, 0.0, peak))
            return error = "--normalize=DBFS needs a peak in dBFS from -120 to 0", Taken::refused;
        options.normalizeDbfs = peak;
    }
    else
        return Taken::no;
    // This is checked after each option, so a --gain of 0 combined with --normalize is accepted,
    // since a zero gain changes nothing.
    if (options.normalizeDbfs && options.gainDecibels != 0.0)
        return error = "--gain and --normalize both set the level; give one", Taken::refused;
    return Taken::yes;
}

std::optional<OutputFormat> outputFormatFor (const std::string& path, int bits, std::string& error)
{
    // Only the last path component is searched for a dot, so a dotted folder name is ignored. A
    // name with no dot, or only a leading one as in ".hidden", is written as WAV.
    const auto slash = path.find_last_of ('/');
    const auto name = slash == std::string::npos ? path : path.substr (slash + 1);
    const auto dot = name.find_last_of ('.');
    const auto extension =
        dot == std::string::npos || dot == 0 ? std::string ("wav") : lowerCase (name.substr (dot + 1));

    const auto& kinds = fileKinds();
    const auto kind =
        std::find_if (kinds.begin(), kinds.end(),
                      [&] (const FileKind& k) {
                          return std::find (k.extensions.begin(), k.extensions.end(), extension) != k.extensions.end();
                      });
    if (kind == kinds.end())
        return error = "cannot tell which format '." + extension
                       + "' is: name the output .wav, .aif, .flac, .ogg, .w64, .rf64 or .caf",
               std::nullopt;

    OutputFormat format;
    // A bits value of 0 means none was asked for. FLAC then uses 24 and the formats that take
    // float use 32-bit float. Ogg Vorbis refuses any --bits.
    switch (kind->depths)
    {
    case Depths::none:
        if (bits != 0)
            return error = std::string (kind->name) + " has no bit depth; leave out --bits", std::nullopt;
        format.sndfileFormat = kind->type;
        format.description = kind->name;
        return format;
    case Depths::integerOnly:
        if (bits == 32)
            return error = std::string (kind->name) + " holds 16 or 24-bit integers, not float", std::nullopt;
        bits = bits == 0 ? 24 : bits;
        break;
    case Depths::integerOrFloat:
        bits = bits == 0 ? 32 : bits;
        break;
    }
    // 32 means float. WAV with --bits 16 gives PCM_16 and the description "16-bit WAV".
    format.integer = bits != 32;
    format.sndfileFormat =
        kind->type | (bits == 16 ? SF_FORMAT_PCM_16 : (bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT));
    format.description = (bits == 32 ? std::string ("32-bit float ") : std::to_string (bits) + "-bit ") + kind->name;
    return format;
}

std::optional<Written> writeAudio (PendingFile& file, juce::AudioBuffer<float> audio, double sampleRate,
                                   const OutputFormat& format, const AudioOutputOptions& options, std::string& error)
{
    const auto channels = audio.getNumChannels(), length = audio.getNumSamples();
    // The level of the whole result, so that normalising sees the loudest moment of the tail too.
    const auto peakOf = [&]
    {
        float peak = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
            peak = std::max (peak, audio.getMagnitude (ch, 0, length));
        return peak;
    };
    // Decibels become a factor: -6 dB gives about 0.501. Normalising replaces the gain: a peak of
    // 0.5 taken to -1 dBFS gives 0.891 / 0.5, about 1.78. Silent audio keeps a gain of 1.
    auto gain = std::pow (10.0, options.gainDecibels / 20.0);
    if (options.normalizeDbfs)
    {
        const auto peak = peakOf();
        gain = peak > 0.0f ? std::pow (10.0, *options.normalizeDbfs / 20.0) / peak : 1.0;
    }
    if (gain != 1.0)
        audio.applyGain (static_cast<float> (gain));

    // The peak is measured after the gain, so it is the level that is written.
    Written written { length, channels, sampleRate, peakOf(), 0 };
    // Clipping is counted only for integer formats, since float keeps values past full scale.
    if (format.integer)
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto* samples = audio.getReadPointer (ch);
            written.clipped += std::count_if (samples, samples + length, [] (float s) { return std::abs (s) > 1.0f; });
        }

    EncodedBytes encoded;
    {
        SF_VIRTUAL_IO io { encodedLength, encodedSeek, encodedRead, encodedWrite, encodedTell };
        SF_INFO info {};
        info.samplerate = static_cast<int> (std::lround (sampleRate));
        info.channels = channels;
        info.format = format.sndfileFormat;
        // Readers expect the extended format chunk for float and for more than two channels.
        if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV && (! format.integer || channels > 2))
            info.format = (info.format & ~SF_FORMAT_TYPEMASK) | SF_FORMAT_WAVEX;
        // Encodes into `encoded`, not the destination, so nothing reaches the file until every
        // frame has been encoded.
        const SoundFile sound (sf_open_virtual (&io, SFM_WRITE, &info, &encoded));
        if (sound == nullptr)
            return error = "cannot write " + std::to_string (channels) + " channels at "
                           + std::to_string (info.samplerate) + " Hz as " + format.description + ": "
                           + sf_strerror (nullptr),
                   std::nullopt;
        // Integers past full scale stop at it rather than wrapping round; no peak chunk, whose
        // time stamp would make every run's bytes differ.
        sf_command (sound.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
        sf_command (sound.get(), SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);

        constexpr int kChunk = 1 << 14;
        // Interleaves 16384 frames at a time into one reused buffer. The last chunk fills only its
        // first n frames.
        std::vector<float> interleaved (static_cast<std::size_t> (kChunk * channels));
        for (int start = 0; start < length; start += kChunk)
        {
            const auto n = std::min (kChunk, length - start);
            for (int ch = 0; ch < channels; ++ch)
            {
                const auto* in = audio.getReadPointer (ch, start);
                for (int i = 0; i < n; ++i)
                    interleaved[static_cast<std::size_t> (i * channels + ch)] = in[i];
            }
            // A short write returns an error. The SoundFile still closes as the scope unwinds.
            if (sf_writef_float (sound.get(), interleaved.data(), n) != n)
                return error = "encoding " + format.description + " failed: " + sf_strerror (sound.get()), std::nullopt;
        }
    } // closing finishes the header
    // Only outputs of more than two channels are patched, the same channel count that switches WAV
    // to the extensible header. Formats other than RIFF and RF64 are left alone by the check
    // inside.
    if (channels > 2)
        clearSpeakerPositions (encoded.bytes);
    // commit writes the finished bytes and passes its own error text back.
    if (! file.commit (encoded.bytes.data(), encoded.bytes.size(), error))
        return std::nullopt;
    return written;
}

std::optional<Written> writeAudio (PendingFile& file, const std::vector<std::vector<double>>& channels,
                                   double sampleRate, const OutputFormat& format, const AudioOutputOptions& options,
                                   std::string& error)
{
    const auto numChannels = static_cast<int> (channels.size());
    // Converts each double channel to float into a buffer sized by the first channel's length, so
    // every channel must be at least that long.
    const auto length = channels.empty() ? 0 : static_cast<int> (channels.front().size());
    juce::AudioBuffer<float> buffer (numChannels, length);
    for (int ch = 0; ch < numChannels; ++ch)
        std::transform (channels[static_cast<std::size_t> (ch)].begin(), channels[static_cast<std::size_t> (ch)].end(),
                        buffer.getWritePointer (ch), [] (double v) { return static_cast<float> (v); });
    return writeAudio (file, std::move (buffer), sampleRate, format, options, error);
}

bool writeWav (PendingFile& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits,
               std::string& error)
{
    // The bare word "wav" has no dot, so outputFormatFor chooses WAV. The default options apply no
    // gain and no normalising.
    const auto format = outputFormatFor ("wav", bits, error);
    // writeAudio takes its buffer by value, so the caller's audio is copied and stays unchanged.
    return format && writeAudio (file, audio, sampleRate, *format, {}, error);
}

void reportWritten (const char* command, const PendingFile& file, const OutputFormat& format, const Written& written,
                    double workSeconds, bool quiet, const std::string& more)
{
    if (quiet)
        return;
    // Duration from frames and rate: 96000 frames at 48000 Hz is 2 s.
    const auto seconds = static_cast<double> (written.frames) / written.sampleRate;
    char peak[32] = "silent";
    // A zero peak keeps the word "silent" instead of taking log10 of 0.
    if (written.peak > 0.0f)
        std::snprintf (peak, sizeof peak, "peak %+.1f dBFS", 20.0 * std::log10 (static_cast<double> (written.peak)));
    char speed[48] = "";
    // Speed is seconds of audio per second of work: 2 s made in 0.5 s prints "4.0x real time". A
    // work time of zero or less leaves it out.
    if (workSeconds > 0.0)
        std::snprintf (speed, sizeof speed, ", %.1fx real time", seconds / workSeconds);
    std::fprintf (
        stderr,
        "veltmoor %s: wrote %s (%s, %d channel%s, %g Hz): %lld samples, %.3f s, %s, %lld sample%s clipped%s%s\n",
        command, file.describe().c_str(), format.description.c_str(), written.channels,
        written.channels == 1 ? "" : "s", written.sampleRate, static_cast<long long> (written.frames), seconds, peak,
        static_cast<long long> (written.clipped), written.clipped == 1 ? "" : "s", speed, more.c_str());
}

} // namespace veltmoor::cli
