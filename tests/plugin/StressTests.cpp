#include "ProcessorFixture.h"
#include "support/AudioThreadCalls.h"

#include <cmath>
#include <cstdlib>
#include <random>

// The plug-in as the roughest host drives it: every parameter automated at random, blocks of any
// size up to the largest prepared, sample rates from 22.05 to 192 kHz, mono and stereo tracks,
// loud passages that stop dead, in eight segments of a rate and a layout each. Nothing may come out but finite, normal, bounded samples, and
// the audio thread may neither allocate nor wait.

namespace
{
// Seconds of audio in all; a sanitizer build asks for less through the environment.
double stressSeconds()
{
    const auto* text = std::getenv ("VELTMOOR_STRESS_SECONDS");
    return text != nullptr ? std::atof (text) : 240.0;
}

constexpr int kLargestBlock = 4096;
// +12 dB of output gain, double width, a fully wet mix and the dry signal on top, on a full-scale
// input, stay far below this; a runaway filter or delay does not.
constexpr float kPeakBound = 64.0f;

// Hands out what a host sends: block sizes spread over every scale from 1 to the largest, and
// an input that alternates loud passages of noise and tones with silences.
class Host
{
public:
    explicit Host (unsigned seed) : random (seed) {}

    int nextBlockSize()
    {
        std::uniform_real_distribution<double> scale (0.0, std::log2 (double (kLargestBlock)));
        return std::clamp (static_cast<int> (std::exp2 (scale (random))), 1, kLargestBlock);
    }

    void fillInput (juce::AudioBuffer<float>& block, int inputs, double rate)
    {
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            if (--passageLeft <= 0)
                startPassage (rate);
            phase += frequency / rate;
            const auto tone = static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * phase));
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                block.setSample (ch, i, ch < inputs && loud ? level * (0.5f * tone + noise (random)) : 0.0f);
        }
    }

    // One to three parameters jump to random values, as automation lanes and a busy user do.
    void automate (VeltmoorProcessor& processor)
    {
        const auto& parameters = processor.getParameters();
        for (int k = 1 + static_cast<int> (random() % 3); k > 0; --k)
        {
            auto* parameter = parameters[static_cast<int> (random() % static_cast<unsigned> (parameters.size()))];
            parameter->setValueNotifyingHost (std::uniform_real_distribution<float> (0.0f, 1.0f) (random));
        }
    }

    bool chance (double probability)
    {
        return std::uniform_real_distribution<double> (0.0, 1.0) (random) < probability;
    }

private:
    void startPassage (double rate)
    {
        loud = ! loud;
        const auto seconds = loud ? std::uniform_real_distribution<double> (0.3, 3.0) (random)
                                  : std::uniform_real_distribution<double> (0.3, 6.0) (random);
        passageLeft = static_cast<int> (seconds * rate);
        level = std::uniform_real_distribution<float> (0.1f, 1.0f) (random);
        frequency = std::uniform_real_distribution<double> (40.0, 8000.0) (random);
    }

    std::mt19937 random;
    std::uniform_real_distribution<float> noise { -0.5f, 0.5f };
    bool loud = false;
    int passageLeft = 0;
    float level = 0.0f;
    double frequency = 440.0, phase = 0.0;
};

struct Segment
{
    double rate;
    int inputs;
};

// Each segment comes after the one before it: its processor first plays at that segment's rate and
// layout, then is prepared again for its own. Segments run as cases of their own, so that a test
// program split into shards plays them side by side.
constexpr Segment kSegments[] { { 22050.0, 2 }, { 192000.0, 1 }, { 44100.0, 2 }, { 96000.0, 1 },
                                { 32000.0, 2 }, { 176400.0, 1 }, { 48000.0, 2 }, { 88200.0, 1 } };

class Stress : public ::testing::TestWithParam<std::size_t>
{
protected:
    VeltmoorProcessor processor;
    juce::AudioBuffer<float> buffer { 2, kLargestBlock };
    juce::MidiBuffer midi;
    std::int64_t blocks = 0, automated = 0;

    void prepare (const Segment& segment)
    {
        processor.releaseResources();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (segment.inputs == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        ASSERT_TRUE (processor.setBusesLayout (layout));
        processor.prepareToPlay (segment.rate, kLargestBlock);
    }

    void play (Host& host, const Segment& segment, double seconds)
    {
        for (std::int64_t done = 0; done < static_cast<std::int64_t> (seconds * segment.rate); ++blocks)
        {
            const auto n = host.nextBlockSize();
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, 0, n);
            host.fillInput (block, segment.inputs, segment.rate);
            if (host.chance (0.1))
            {
                host.automate (processor);
                ++automated;
            }

            const auto calls = veltmoor::test::callsDuring ([&] { processor.processBlock (block, midi); });
            ASSERT_EQ (calls.heap, 0) << "block " << blocks << " of " << n;
            ASSERT_EQ (calls.blocking, 0) << "block " << blocks << " of " << n;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                {
                    const auto x = block.getSample (ch, i);
                    ASSERT_TRUE (std::isfinite (x) && std::abs (x) <= kPeakBound && std::fpclassify (x) != FP_SUBNORMAL)
                        << "block " << blocks << " of " << n << ", channel " << ch << ", sample " << i << ": " << x;
                }
            done += n;
        }
    }
};

TEST_P (Stress, RandomAutomationBlocksRatesAndLayouts)
{
    const auto index = GetParam();
    const auto secondsEach = stressSeconds() / std::size (kSegments);
    ASSERT_GT (secondsEach, 0.0);
    const auto& segment = kSegments[index];
    const auto& before = kSegments[(index + std::size (kSegments) - 1) % std::size (kSegments)];
    SCOPED_TRACE (juce::String (segment.rate) + " Hz, " + (segment.inputs == 1 ? "mono" : "stereo") + " input");

    Host host (20261213u + static_cast<unsigned> (index));
    ASSERT_EQ (processor.getParameters().size(), 35);
    ASSERT_NO_FATAL_FAILURE (prepare (before));
    ASSERT_NO_FATAL_FAILURE (play (host, before, std::min (secondsEach, 0.5)));
    ASSERT_NO_FATAL_FAILURE (prepare (segment));
    ASSERT_NO_FATAL_FAILURE (play (host, segment, secondsEach));
    processor.releaseResources();
    EXPECT_GT (automated, 10);
}

INSTANTIATE_TEST_SUITE_P (Segments, Stress, ::testing::Range (std::size_t { 0 }, std::size (kSegments)),
                          [] (const auto& test) {
                              const auto& segment = kSegments[test.param];
                              return std::to_string (static_cast<int> (segment.rate))
                                   + (segment.inputs == 1 ? "HzMono" : "HzStereo");
                          });

} // namespace
