#include "InputRouting.h"
#include "PreDelay.h"
#include "WetEffects.h"

#include <gtest/gtest.h>

#include <cmath>

// The parts around the engines, driven without a host: the wet effects, the input routing with
// its mono judgement, and the pre-delay.

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 480; // 10 ms
constexpr float kTwoPi = 6.2831855f;

struct Effects : ::testing::Test
{
    veltmoor::WetEffects effects;
    veltmoor::WetSettings settings;
    juce::AudioBuffer<float> wet { 2, kBlock };
    juce::AudioBuffer<float> dry { 2, kBlock };

    void SetUp() override
    {
        effects.prepare (kRate, kBlock, 20.0f, 20000.0f, 1.0f);
        dry.clear();
    }

    // Fills the wet block from a signal of the running sample index, then runs the effects.
    template <typename Signal>
    void run (Signal signal, int& clock)
    {
        for (int i = 0; i < kBlock; ++i, ++clock)
        {
            wet.setSample (0, i, signal (clock, 0));
            wet.setSample (1, i, signal (clock, 1));
        }
        effects.process (wet, kBlock, settings, dry, 2);
    }
};

float noiseAt (int i, int ch)
{
    auto h = static_cast<std::uint32_t> (i * 2 + ch) * 2654435761u;
    h ^= h >> 15;
    return static_cast<float> (h % 2001) / 1000.0f - 1.0f;
}

TEST_F (Effects, NeutralSettingsPassTheSignal)
{
    // No drive, both cuts at their limits, width 1 and nothing else switched on.
    int clock = 0;
    run (noiseAt, clock);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < kBlock; ++i)
            ASSERT_NEAR (wet.getSample (ch, i), noiseAt (i, ch), 1e-6f);
}

TEST_F (Effects, NoDriveLeavesTheCharacterStepBitIdentical)
{
    // Below its threshold the drive does nothing at all, exactly as a drive of 0.
    veltmoor::WetEffects other;
    other.prepare (kRate, kBlock, 20.0f, 20000.0f, 1.0f);
    auto otherSettings = settings;
    otherSettings.characterDrive = 5.0e-5;
    int clock = 0;
    run (noiseAt, clock);
    juce::AudioBuffer<float> otherWet (2, kBlock);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < kBlock; ++i)
            otherWet.setSample (ch, i, noiseAt (i, ch));
    other.process (otherWet, kBlock, otherSettings, dry, 2);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < kBlock; ++i)
            ASSERT_EQ (wet.getSample (ch, i), otherWet.getSample (ch, i));
}

TEST_F (Effects, CharacterBendsTheHalfWavesButKeepsSilenceSilent)
{
    settings.characterDrive = 1.5;
    int clock = 0;
    run ([] (int, int) { return 0.0f; }, clock);
    EXPECT_EQ (wet.getMagnitude (0, kBlock), 0.0f);
    run ([] (int i, int) { return i % 2 == 0 ? 0.5f : -0.5f; }, clock);
    EXPECT_NE (wet.getSample (0, 0), -wet.getSample (0, 1)); // asymmetric
}

TEST_F (Effects, FreezeWaitsForMaterialThenLoopsItAlone)
{
    settings.freeze = true;
    int clock = 0;
    // Right after preparation nothing is recorded yet: the signal passes as it is.
    run (noiseAt, clock);
    EXPECT_EQ (wet.getSample (0, 10), noiseAt (10, 0));
    run (noiseAt, clock); // 960 recorded: still not enough
    EXPECT_EQ (wet.getSample (0, 10), noiseAt (kBlock + 10, 0));
    run (noiseAt, clock); // more than 1024 recorded: the loop takes over from this block
    // After 30 ms only the loop is heard: the input no longer matters.
    for (int b = 0; b < 4; ++b)
        run (noiseAt, clock);
    const auto looped = wet;
    effects.prepare (kRate, kBlock, 20.0f, 20000.0f, 1.0f);
    clock = 0;
    for (int b = 0; b < 3; ++b)
        run (noiseAt, clock);
    for (int b = 0; b < 4; ++b)
        run ([] (int, int) { return 0.7f; }, clock); // a different input once frozen
    for (int i = 0; i < kBlock; ++i)
        ASSERT_EQ (wet.getSample (0, i), looped.getSample (0, i)) << i;
}

TEST_F (Effects, TailModulationSwingsTheDelayAcrossItsRange)
{
    // A ramp through an interpolating delay comes out as the ramp shifted by the delay.
    settings.tailModPercent = 100.0f;
    settings.tailModRateHz = 0.3f;
    int clock = 0;
    float shortest = 1e9f, longest = 0.0f;
    for (int b = 0; b < 350; ++b) // 3.5 s, more than one 3.33 s period
    {
        run ([] (int i, int) { return static_cast<float> (i) * 1.0e-4f; }, clock);
        for (int i = 0; i < kBlock; ++i)
        {
            const auto delay = static_cast<float> (clock - kBlock + i) - wet.getSample (0, i) * 1.0e4f;
            if (clock > 1000)
                shortest = std::min (shortest, delay), longest = std::max (longest, delay);
        }
    }
    EXPECT_NEAR (shortest, 2.0f, 0.5f);
    EXPECT_NEAR (longest, 242.0f, 0.5f);
}

// A control moved at once (automation) glides over 50 ms: no sample-to-sample step of a tone
// after the move is noticeably larger than the steps the tone makes before it.
TEST_F (Effects, ControlsThatShapeEverySampleGlide)
{
    struct Case
    {
        const char* control;
        void (*before) (veltmoor::WetSettings&);
        void (*after) (veltmoor::WetSettings&);
    };
    const Case cases[] {
        { "tail modulation depth", [] (veltmoor::WetSettings& s) { s.tailModPercent = 10.0f, s.tailModRateHz = 3.0f; },
          [] (veltmoor::WetSettings& s) { s.tailModPercent = 100.0f; } },
        { "tail modulation rate", [] (veltmoor::WetSettings& s) { s.tailModPercent = 100.0f, s.tailModRateHz = 0.1f; },
          [] (veltmoor::WetSettings& s) { s.tailModRateHz = 10.0f; } },
        { "crossfeed", [] (veltmoor::WetSettings& s) { s.crossfeedPercent = 0.0f; },
          [] (veltmoor::WetSettings& s) { s.crossfeedPercent = 100.0f; } },
        { "character", [] (veltmoor::WetSettings& s) { s.characterDrive = 0.0; },
          [] (veltmoor::WetSettings& s) { s.characterDrive = 2.0; } },
    };
    // A 200 Hz tone, the right side a quarter turn behind the left, near its crest at the move.
    const auto tone = [] (int i, int ch)
    {
        return 0.5f
               * std::sin (kTwoPi * 200.0f * static_cast<float> (i) / static_cast<float> (kRate) + 1.2f
                           - static_cast<float> (ch) * 1.5708f);
    };
    const auto largestStep = [&] (float& previous)
    {
        float largest = 0.0f;
        for (int i = 0; i < kBlock; ++i)
        {
            largest = std::max (largest, std::abs (wet.getSample (0, i) - previous));
            previous = wet.getSample (0, i);
        }
        return largest;
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.control);
        effects.prepare (kRate, kBlock, 20.0f, 20000.0f, 1.0f);
        settings = {};
        c.before (settings);
        int clock = 0;
        float previous = 0.0f, steady = 0.0f, moved = 0.0f;
        for (int b = 0; b < 20; ++b)
        {
            run (tone, clock);
            const auto step = largestStep (previous);
            if (b >= 10)
                steady = std::max (steady, step);
        }
        c.after (settings);
        for (int b = 0; b < 10; ++b)
        {
            run (tone, clock);
            moved = std::max (moved, largestStep (previous));
        }
        EXPECT_LT (moved, 1.5f * steady);
    }
}

TEST (EffectsFilters, StayStableWhenTheHighCutLiesAboveNyquist)
{
    // At 22050 Hz a high cut of 15 kHz is past Nyquist; it is held below it.
    veltmoor::WetEffects effects;
    effects.prepare (22050.0, 256, 20.0f, 15000.0f, 1.0f);
    veltmoor::WetSettings settings;
    juce::AudioBuffer<float> wet (2, 256), dry (2, 256);
    dry.clear();
    for (int b = 0; b < 200; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                wet.setSample (ch, i, noiseAt (b * 256 + i, ch));
        effects.process (wet, 256, settings, dry, 2);
        ASSERT_LT (wet.getMagnitude (0, 256), 4.0f) << b;
    }
}

TEST_F (Effects, WidthZeroIsMonoAndFullCrossfeedScalesBySqrtOf1Point35)
{
    effects.prepare (kRate, kBlock, 20.0f, 20000.0f, 0.0f);
    int clock = 0;
    run (noiseAt, clock);
    for (int i = 0; i < kBlock; ++i)
        ASSERT_EQ (wet.getSample (0, i), wet.getSample (1, i));

    // Left at DC, right silent: once the 700 Hz low-pass has settled, each side carries 1 × k.
    effects.prepare (kRate, kBlock, 20.0f, 20000.0f, 1.0f);
    settings.crossfeedPercent = 100.0f;
    for (int b = 0; b < 10; ++b)
        run ([] (int, int ch) { return ch == 0 ? 1.0f : 0.0f; }, clock);
    const auto k = 1.0f / std::sqrt (1.35f);
    EXPECT_NEAR (wet.getSample (0, kBlock - 1), k, 1e-4f);
    EXPECT_NEAR (wet.getSample (1, kBlock - 1), k, 1e-4f);
}

TEST_F (Effects, DuckingSettlesTwelveDecibelsDown)
{
    settings.duckDb = 12.0f;
    settings.duckThresholdDb = -30.0f;
    const auto level = std::pow (10.0f, -20.0f / 20.0f); // the dry input at -20 dB full scale
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < kBlock; ++i)
            dry.setSample (ch, i, i % 2 == 0 ? level : -level);
    int clock = 0;
    for (int b = 0; b < 50; ++b)
        run ([] (int, int) { return 1.0f; }, clock);
    EXPECT_NEAR (20.0f * std::log10 (wet.getSample (0, kBlock - 1)), -12.0f, 0.05f);

    // Switched off, the gain recovers and then leaves the signal alone.
    settings.duckDb = 0.0f;
    for (int b = 0; b < 50; ++b)
        run ([] (int, int) { return 1.0f; }, clock);
    EXPECT_EQ (wet.getSample (0, kBlock - 1), 1.0f);
}

TEST (MonoJudgement, FiftyMillisecondsOfAgreementMakeTheInputMonoOneDifferentBlockUndoesIt)
{
    veltmoor::InputRouting routing;
    routing.prepare (kRate);
    juce::AudioBuffer<float> same (2, kBlock), different (2, kBlock);
    for (int i = 0; i < kBlock; ++i)
    {
        same.setSample (0, i, noiseAt (i, 0)), same.setSample (1, i, noiseAt (i, 0));
        different.setSample (0, i, noiseAt (i, 0)), different.setSample (1, i, noiseAt (i, 1));
    }
    std::vector<float> blend (kBlock);
    for (int b = 0; b < 5; ++b) // 50 ms
    {
        EXPECT_FALSE (routing.inputIsMono()) << b;
        routing.judgeMono (same, kBlock, true);
    }
    EXPECT_TRUE (routing.inputIsMono());
    for (int b = 0; b < 5; ++b) // the blend follows over the next 50 ms
    {
        routing.fillMonoBlend (blend.data(), kBlock);
        EXPECT_NEAR (blend.back(), 0.2f * static_cast<float> (b + 1), 1e-4f);
    }

    routing.judgeMono (different, kBlock, true);
    EXPECT_FALSE (routing.inputIsMono());

    // Silence and blocks that are not judged change nothing.
    juce::AudioBuffer<float> silence (2, kBlock);
    silence.clear();
    for (int b = 0; b < 10; ++b)
        routing.judgeMono (silence, kBlock, true), routing.judgeMono (same, kBlock, false);
    EXPECT_FALSE (routing.inputIsMono());
}

TEST (PreDelayTime, FreeOrANoteAtTheHostsTempoNeverPast250Milliseconds)
{
    using veltmoor::PreDelay;
    EXPECT_EQ (PreDelay::milliseconds (0, 37.5f, 120.0f), 37.5);
    EXPECT_EQ (PreDelay::milliseconds (16, 0.0f, 120.0f), 250.0);                       // a whole note: 2000 ms
    EXPECT_NEAR (PreDelay::milliseconds (6, 0.0f, 90.0f), 0.25 * 60000.0 / 90.0, 1e-9); // a sixteenth
    EXPECT_EQ (PreDelay::milliseconds (9, 0.0f, 0.0f), 250.0);                          // no tempo: 120
    EXPECT_EQ (PreDelay::milliseconds (17, 80.0f, 120.0f), 0.0);
}

TEST (PreDelayLine, DelaysByTheTargetAndBypassesWhenThereIsNone)
{
    veltmoor::PreDelay preDelay;
    preDelay.prepare (kRate, 64, 10.0f);
    std::vector<float> left (64, 0.0f), right (64, 0.0f);
    left[0] = right[0] = 1.0f;
    float* channels[] { left.data(), right.data() };
    preDelay.process (channels, 64);
    EXPECT_EQ (left[10], 1.0f);
    EXPECT_EQ (left[0], 0.0f);

    veltmoor::PreDelay none;
    none.prepare (kRate, 64, 0.0f);
    std::fill (left.begin(), left.end(), 0.25f);
    none.process (channels, 64);
    EXPECT_EQ (left[0], 0.25f);
}

// A line left alone while there was no pre-delay holds audio from before; used again, it
// glides into its new delay without reading any of that.
TEST (PreDelayLine, ComingBackNeverReadsWhatWasThereBefore)
{
    veltmoor::PreDelay preDelay;
    preDelay.prepare (kRate, kBlock, 10000.0f);
    std::vector<float> left (kBlock), right (kBlock);
    float* channels[] { left.data(), right.data() };
    const auto feed = [&] (float value, int blocks)
    {
        float largest = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            std::fill (left.begin(), left.end(), value);
            std::fill (right.begin(), right.end(), value);
            preDelay.process (channels, kBlock);
            largest = std::max (largest, *std::max_element (left.begin(), left.end()));
        }
        return largest;
    };
    feed (1.0f, 20); // the line is full of ones
    preDelay.setTargetSamples (0.0f);
    feed (0.0f, 10);                      // glides to no delay, then leaves the line alone
    feed (0.5f, 5);                       // heard undelayed
    preDelay.setTargetSamples (10000.0f); // gliding out faster than the line fills
    EXPECT_LE (feed (0.0f, 20), 0.5f);    // the ones from before never come back
}

} // namespace
