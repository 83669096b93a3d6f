#include "InputRouting.h"
#include "ProcessorFixture.h"

#include "service/RequestRenderer.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

// The plug-in as a host drives it: what comes out for what goes in.

namespace
{
using veltmoor::test::set;

constexpr double kRate = 48000.0;

// A processor with every effect neutral, fully wet, each input side heard on its own ear.
struct NeutralProcessor
{
    VeltmoorProcessor processor;
    juce::MidiBuffer midi;

    explicit NeutralProcessor (int blockSize = 512, std::initializer_list<std::pair<const char*, float>> extra = {})
    {
        set (processor, "stereoinput", 0);
        set (processor, "character", 0);
        for (const auto& [id, value] : extra)
            set (processor, id, value);
        processor.prepareToPlay (kRate, blockSize);
    }

    ~NeutralProcessor() { processor.releaseResources(); }

    // Runs the signal through in blocks of the given size; returns the output.
    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& input, int blockSize)
    {
        juce::AudioBuffer<float> output (input);
        for (int start = 0; start < input.getNumSamples(); start += blockSize)
        {
            const auto n = std::min (blockSize, input.getNumSamples() - start);
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), start, n);
            processor.processBlock (block, midi);
        }
        return output;
    }
};

juce::AudioBuffer<float> impulse (int length)
{
    juce::AudioBuffer<float> buffer (2, length);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    return buffer;
}

juce::AudioBuffer<float> noise (int length, int channels = 2)
{
    juce::Random random (7);
    juce::AudioBuffer<float> buffer (channels, length);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            buffer.setSample (ch, i, random.nextFloat() - 0.5f);
    return buffer;
}

TEST (AudioPath, AnImpulseComesOutAsTheLoadedResponse)
{
    NeutralProcessor neutral;
    const auto response = vmr::renderRequest (neutral.processor.currentRequest());
    ASSERT_EQ (response.channels.size(), 2u);

    const auto output = neutral.run (impulse (8192), 512);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 8192; ++i)
            ASSERT_NEAR (output.getSample (ch, i),
                         response.channels[static_cast<std::size_t> (ch)][static_cast<std::size_t> (i)], 2.0e-6f)
                << "channel " << ch << ", sample " << i;
}

TEST (AudioPath, AnOversizedBlockEqualsTheHostsTwoBlocks)
{
    const auto input = noise (1000);
    NeutralProcessor whole (512, { { "tailmod", 50 }, { "predelay", 20 }, { "lowcut", 200 } });
    NeutralProcessor split (512, { { "tailmod", 50 }, { "predelay", 20 }, { "lowcut", 200 } });

    auto oneCall = input;
    whole.processor.processBlock (oneCall, whole.midi);
    juce::AudioBuffer<float> twoCalls (input);
    juce::AudioBuffer<float> first (twoCalls.getArrayOfWritePointers(), 2, 0, 512);
    juce::AudioBuffer<float> second (twoCalls.getArrayOfWritePointers(), 2, 512, 488);
    split.processor.processBlock (first, split.midi);
    split.processor.processBlock (second, split.midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (oneCall.getSample (ch, i), twoCalls.getSample (ch, i)) << ch << ", " << i;
}

TEST (AudioPath, NonFiniteInputIsHeardAsSilenceAndHugeInputIsHeld)
{
    const std::initializer_list<std::pair<const char*, float>> effects { { "tailmod", 50 },   { "lowcut", 200 },
                                                                         { "highcut", 8000 }, { "duck", 1 },
                                                                         { "crossfeed", 30 }, { "mix", 50 } };
    NeutralProcessor faulty (512, effects);
    NeutralProcessor clean (512, effects);
    auto input = noise (8192);
    auto expected = input;
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        int channel, sample;
        float given, heard;
    } samples[] { { 0, 100, std::nanf (""), 0.0f },
                  { 1, 200, inf, 0.0f },
                  { 0, 300, -inf, 0.0f },
                  { 1, 400, 1.0e30f, 65536.0f },
                  { 0, 500, -3.0e38f, -65536.0f } };
    for (const auto& s : samples)
    {
        input.setSample (s.channel, s.sample, s.given);
        expected.setSample (s.channel, s.sample, s.heard);
    }

    const auto output = faulty.run (input, 512);
    const auto reference = clean.run (expected, 512);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 8192; ++i)
        {
            ASSERT_TRUE (std::isfinite (output.getSample (ch, i))) << ch << ", " << i;
            ASSERT_EQ (output.getSample (ch, i), reference.getSample (ch, i)) << ch << ", " << i;
        }
}

TEST (AudioPath, AMonoTrackIsHeardOnBothSidesWetAndDry)
{
    VeltmoorProcessor processor;
    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    ASSERT_TRUE (processor.setBusesLayout (layout));
    set (processor, "mix", 0);
    processor.prepareToPlay (kRate, 256);

    auto buffer = noise (256);
    buffer.clear (1, 0, 256); // the host's second channel holds nothing for a mono input
    const auto input = buffer;
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    for (int i = 0; i < 256; ++i)
    {
        ASSERT_FLOAT_EQ (buffer.getSample (0, i), input.getSample (0, i));
        ASSERT_FLOAT_EQ (buffer.getSample (1, i), input.getSample (0, i));
    }
    processor.releaseResources();
}

// Bypassed, a mono track is heard dry on both sides after a short fade; the wet path is fed
// silence meanwhile, so coming back does not replay what it held when the bypass began.
TEST (AudioPath, BypassIsDryOnBothSidesAndComesBackWithoutOldReverb)
{
    VeltmoorProcessor processor;
    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    ASSERT_TRUE (processor.setBusesLayout (layout));
    set (processor, "mix", 1);
    processor.prepareToPlay (kRate, 512);
    juce::MidiBuffer midi;
    const auto energy = [] (const juce::AudioBuffer<float>& b)
    { return b.getRMSLevel (0, 0, b.getNumSamples()) + b.getRMSLevel (1, 0, b.getNumSamples()); };

    double heardLevel = 0.0;
    for (int block = 0; block < 48; ++block) // half a second of noise, reverberated
    {
        auto buffer = noise (512);
        buffer.clear (1, 0, 512);
        processor.processBlock (buffer, midi);
        heardLevel = std::max (heardLevel, static_cast<double> (energy (buffer)));
    }
    for (int block = 0; block < 190; ++block) // two seconds bypassed
    {
        auto buffer = noise (512);
        buffer.clear (1, 0, 512);
        const auto input = buffer;
        processor.processBlockBypassed (buffer, midi);
        if (block < 2)
            continue; // fading out
        for (int i = 0; i < 512; ++i)
        {
            ASSERT_EQ (buffer.getSample (0, i), input.getSample (0, i)) << block;
            ASSERT_EQ (buffer.getSample (1, i), input.getSample (0, i)) << block;
        }
    }
    double replayed = 0.0;
    for (int block = 0; block < 24; ++block) // back, with silence in
    {
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        processor.processBlock (buffer, midi);
        replayed = std::max (replayed, static_cast<double> (energy (buffer)));
    }
    EXPECT_LT (replayed, heardLevel * 1.0e-3); // 60 dB below what was heard
    processor.releaseResources();
}

// A new space fades in without a click: no sample-to-sample step of the output during the fade
// is much larger than the steps the steady output makes in either space. The tone moves by 2 %
// of its amplitude per sample, so a hard switch between the two spaces' outputs would step by
// up to fifty times more; the margin of two covers the swell of an equal-power fade and the
// onset of the new response.
// Hours of a mono track on a stereo input: the evidence stops growing once it has decided, so the
// count never runs past its range.
TEST (AudioPath, MonoEvidenceStopsGrowingOnceItHasDecided)
{
    veltmoor::InputRouting routing;
    routing.prepare (kRate);
    juce::AudioBuffer<float> mono (2, 4800);
    for (int i = 0; i < mono.getNumSamples(); ++i)
        mono.setSample (0, i, std::sin (0.01f * static_cast<float> (i))), mono.setSample (1, i, mono.getSample (0, i));
    for (int block = 0; block < 10; ++block)
        routing.judgeMono (mono, mono.getNumSamples(), true);
    EXPECT_TRUE (routing.inputIsMono());
    EXPECT_EQ (routing.monoEvidenceSamples(), static_cast<int> (kRate * 0.05));
}

TEST (AudioPath, ChangingTheSpaceCrossfadesWithoutAClick)
{
    NeutralProcessor neutral (512, { { "scene", 3 } });
    const auto tone = [] (int i) { return 0.25f * std::sin (0.02f * static_cast<float> (i)); };
    juce::AudioBuffer<float> block (2, 512);
    float previous[2] {};
    enum Phase
    {
        settling,
        before,
        changing,
        fading,
        after,
        done
    };
    auto phase = settling;
    float largest[done] {};
    int blocksInPhase = 0;
    for (int b = 0; phase != done && b < 3000; ++b, ++blocksInPhase)
    {
        const auto crossfading = VeltmoorProcessorProbe::isCrossfading (neutral.processor);
        if ((phase == settling && blocksInPhase == 100) || (phase == before && blocksInPhase == 100)
            || (phase == changing && crossfading) || (phase == fading && ! crossfading)
            || (phase == after && blocksInPhase == 100))
        {
            phase = static_cast<Phase> (phase + 1);
            blocksInPhase = 0;
            if (phase == done)
                break;
            if (phase == changing)
                set (neutral.processor, "scene", 4); // a shower stall: another small, bright space
        }
        for (int i = 0; i < 512; ++i)
            block.setSample (0, i, tone (b * 512 + i)), block.setSample (1, i, tone (b * 512 + i));
        neutral.processor.processBlock (block, neutral.midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
            {
                largest[phase] = std::max (largest[phase], std::abs (block.getSample (ch, i) - previous[ch]));
                previous[ch] = block.getSample (ch, i);
            }
        if (phase == changing)
            std::this_thread::sleep_for (std::chrono::milliseconds (2)); // the render lands meanwhile
    }
    ASSERT_EQ (phase, done);
    EXPECT_LE (largest[fading], 2.0f * std::max (largest[before], largest[after]));
}

TEST (AudioPath, PreparingAgainAtAnotherRateRendersForIt)
{
    VeltmoorProcessor processor;
    set (processor, "scene", 120); // a guitar stack: a live device as well as a response
    processor.prepareToPlay (44100.0, 512);
    const auto first = processor.getTailLengthSeconds();
    processor.prepareToPlay (96000.0, 128);
    EXPECT_NEAR (processor.getTailLengthSeconds(), first, 0.01);
    EXPECT_EQ (processor.currentRequest().sampleRate, 96000.0);

    auto buffer = noise (128);
    juce::MidiBuffer midi;
    for (int b = 0; b < 20; ++b)
        processor.processBlock (buffer, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 128; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    EXPECT_GT (buffer.getMagnitude (0, 128), 0.0f);
    processor.releaseResources();
}

// Loud passages, a silence shorter than the response and silences far longer, and a freeze held
// over one of them: a processor that skips the silent convolution gives every bit a processor
// working through it gives, with either engine layout and any block size.
TEST (AudioPath, SkippingSilenceChangesNoBit)
{
    constexpr int kSecond = 48000;
    struct Event
    {
        int at;
        const char* id;
        float value;
    };
    // Loud for half a second at 0, 0.7 and 5.2 s; the freeze comes on at 5.5 s and holds over
    // the silence until 10 s.
    const std::pair<int, int> loud[] { { 0, kSecond / 2 },
                                       { 7 * kSecond / 10, 6 * kSecond / 5 },
                                       { 52 * kSecond / 10, 57 * kSecond / 10 } };
    const Event events[] { { 55 * kSecond / 10, "freeze", 1.0f }, { 10 * kSecond, "freeze", 0.0f } };
    constexpr int kTotal = 15 * kSecond;
    juce::AudioBuffer<float> input (2, kTotal);
    input.clear();
    juce::Random random (11);
    for (const auto& [from, to] : loud)
        for (int ch = 0; ch < 2; ++ch)
            for (int i = from; i < to; ++i)
                input.setSample (ch, i, random.nextFloat() - 0.5f);

    struct Case
    {
        int blockSize;
        int stereoInput; // 0: one engine, each side on its own ear; 2: two sources in three engines
        float scene;     // 3 a bathroom; 120 a guitar stack, with a live device before the convolution
        bool effects;    // every wet effect and a pre-delay on
    };
    for (const auto& [blockSize, stereoInput, scene, effects] :
         { Case { 64, 2, 3, false }, Case { 500, 0, 3, true }, Case { 4096, 2, 3, false }, Case { 500, 2, 120, true } })
    {
        std::vector<juce::AudioBuffer<float>> outputs;
        int skippedBlocks = 0;
        for (const bool skipping : { true, false })
        {
            NeutralProcessor neutral (blockSize,
                                      { { "scene", scene }, { "stereoinput", static_cast<float> (stereoInput) } });
            VeltmoorProcessorProbe::setSkipsSilence (neutral.processor, skipping);
            if (effects)
                for (const auto& [id, value] :
                     { std::pair { "tailmod", 20.0f }, std::pair { "lowcut", 100.0f }, std::pair { "highcut", 8000.0f },
                       std::pair { "crossfeed", 30.0f }, std::pair { "duck", 6.0f }, std::pair { "predelay", 40.0f } })
                    set (neutral.processor, id, value);
            juce::AudioBuffer<float> output (input);
            std::size_t next = 0;
            for (int start = 0; start < kTotal; start += blockSize)
            {
                for (; next < std::size (events) && events[next].at <= start; ++next)
                    set (neutral.processor, events[next].id, events[next].value);
                const auto n = std::min (blockSize, kTotal - start);
                juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, n);
                neutral.processor.processBlock (block, neutral.midi);
                if (skipping && VeltmoorProcessorProbe::skippedConvolution (neutral.processor)
                    && VeltmoorProcessorProbe::skippedWetEffects (neutral.processor))
                    ++skippedBlocks;
            }
            outputs.push_back (std::move (output));
        }
        // The silences after the second passage and after the freeze are long enough to skip.
        EXPECT_GT (skippedBlocks, kSecond / blockSize) << "block " << blockSize;
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (
                std::memcmp (outputs[0].getReadPointer (ch), outputs[1].getReadPointer (ch), sizeof (float) * kTotal),
                0)
                << "block " << blockSize << ", stereo input " << stereoInput << ", scene " << scene << ", channel "
                << ch;
    }
}

} // namespace
