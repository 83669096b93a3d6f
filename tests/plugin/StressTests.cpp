#include "ProcessorFixture.h"
#include "support/AudioThreadCalls.h"

#include <cmath>
#include <cstdlib>
#include <random>

// The plug-in as the roughest host drives it: every parameter automated at random, blocks of any
// size up to the largest prepared, sample rates from 22.05 to 192 kHz, mono and stereo tracks,
// loud passages that stop dead. Nothing may come out but finite, normal, bounded samples, and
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

TEST (Stress, RandomAutomationBlocksRatesAndLayouts)
{
    const double rates[] { 22050.0, 192000.0, 44100.0, 96000.0, 32000.0, 176400.0, 48000.0, 88200.0 };
    const auto secondsEach = stressSeconds() / std::size (rates);
    ASSERT_GT (secondsEach, 0.0);

    Host host (20261213);
    VeltmoorProcessor processor;
    ASSERT_EQ (processor.getParameters().size(), 35);
    juce::AudioBuffer<float> buffer (2, kLargestBlock);
    juce::MidiBuffer midi;
    std::int64_t blocks = 0, automated = 0;

    for (std::size_t segment = 0; segment < std::size (rates); ++segment)
    {
        const auto rate = rates[segment];
        const auto inputs = segment % 2 == 0 ? 2 : 1;
        SCOPED_TRACE (juce::String (rate) + " Hz, " + (inputs == 1 ? "mono" : "stereo") + " input");
        processor.releaseResources();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (inputs == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        ASSERT_TRUE (processor.setBusesLayout (layout));
        processor.prepareToPlay (rate, kLargestBlock);

        for (std::int64_t done = 0; done < static_cast<std::int64_t> (secondsEach * rate); ++blocks)
        {
            const auto n = host.nextBlockSize();
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, 0, n);
            host.fillInput (block, inputs, rate);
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
    processor.releaseResources();
    EXPECT_GT (automated, 100);
}

} // namespace
