#include "WetEffects.h"

#include "finishing/Silence.h"

#include <algorithm>
#include <cmath>

namespace veltmoor
{
namespace
{
    constexpr float kTwoPi = 6.2831855f;
    constexpr double kCrossfeedOmega = 4398.22971502571; // 2 pi × 700 Hz
    constexpr float kLowCutOff = 20.5f;                  // at or below: the low cut is off
    constexpr float kHighCutOff = 19500.0f;              // at or above: the high cut is off
    // A cutoff near or past Nyquist makes the filter unstable; low rates keep it below.
    constexpr double kHighestCutoffShare = 0.475;
    constexpr int kFreezeLeadIn = 1024;      // samples recorded before a freeze can hold them
    constexpr float kUnityGainRest = 0.995f; // -0.04 dB

    int rampSteps (double sampleRate) { return static_cast<int> (std::floor (0.05f * sampleRate)); }
    float onePole (double seconds, double sampleRate)
    {
        return static_cast<float> (std::exp (-1.0 / (seconds * sampleRate)));
    }

    using vmr::isSilent;

    // The modulation's phase, one sample on, within one turn.
    void stepPhase (double& phase, double increment)
    {
        phase += increment;
        if (phase >= 1.0)
            phase -= 1.0;
    }

    void startAt (juce::SmoothedValue<float>& value, double sampleRate, float start)
    {
        value.reset (rampSteps (sampleRate));
        value.setCurrentAndTargetValue (start);
    }
} // namespace

void WetEffects::prepare (double rate, int blockSize, float lowCut, float highCut, float width)
{
    sampleRate = rate;
    const juce::dsp::ProcessSpec spec { rate, static_cast<juce::uint32> (std::max (blockSize, 1)), 2 };

    freezeBuffer.setSize (2, static_cast<int> (std::floor (2.0 * rate)) + 8, false, false, true);
    freezeBuffer.clear();
    freezeWritePosition = freezeFilled = freezeLoopLength = freezeLoopStart = freezeReadPosition = 0;
    freezeWasOn = false;
    freezeGain = 0.0f;
    freezeGainStep = static_cast<float> (1.0 / std::max (0.03 * rate, 1.0));

    modulationDelay.prepare (spec);
    // The delay swings between 2 samples and 2 + 2 × 2.5 ms.
    modulationDelay.setMaximumDelayInSamples (static_cast<int> (std::ceil (0.005 * rate)) + 8);
    modulationDelay.reset();
    modulationPhase = 0.0;

    lowCutFilter.sampleRate = highCutFilter.sampleRate = rate;
    lowCutFilter.highPass = true;
    highCutFilter.highPass = false;
    lowCutFilter.reset();
    highCutFilter.reset();
    modulationSilentFor = 0;
    startAt (lowCutHz, rate, lowCut);
    startAt (highCutHz, rate, highCut);
    startAt (widthSmoothed, rate, width);
    for (auto* control : { &modulationPercent, &modulationRateHz, &crossfeedPercent, &characterDrive })
        control->reset (rampSteps (rate));
    controlsStarted = false;

    crossfeedCoefficient = static_cast<float> (1.0 - std::exp (-kCrossfeedOmega / rate));
    crossfeedState[0] = crossfeedState[1] = 0.0f;

    duckEnvelope = 0.0f;
    duckGain = 1.0f;
    duckAttackCoefficient = onePole (0.002, rate);
    duckReleaseCoefficient = onePole (0.05, rate);
    duckGainCoefficient = onePole (0.005, rate);
}

void WetEffects::resetFilters()
{
    lowCutFilter.reset();
    highCutFilter.reset();
}

void WetEffects::setTargets (float lowCut, float highCut, float width)
{
    lowCutHz.setTargetValue (lowCut);
    highCutHz.setTargetValue (highCut);
    widthSmoothed.setTargetValue (width);
}

void WetEffects::TptFilter::setCutoff (float hz)
{
    // A Butterworth pair of poles (resonance 1/sqrt 2), with the prewarped gain g.
    constexpr auto resonance = static_cast<float> (0.70710678118654752);
    g = static_cast<float> (std::tan (juce::MathConstants<double>::pi * static_cast<double> (hz) / sampleRate));
    r2 = static_cast<float> (1.0 / static_cast<double> (resonance));
    h = static_cast<float> (1.0 / (1.0 + r2 * g + g * g));
}

void WetEffects::TptFilter::process (float* const* channels, int n)
{
    for (int ch = 0; ch < 2; ++ch)
    {
        auto& z1 = s1[ch];
        auto& z2 = s2[ch];
        for (int i = 0; i < n; ++i)
        {
            const auto high = h * (channels[ch][i] - z1 * (g + r2) - z2);
            const auto band = high * g + z1;
            z1 = high * g + band;
            const auto low = band * g + z2;
            z2 = band * g + low;
            channels[ch][i] = highPass ? high : low;
        }
    }
    for (auto* state : { s1, s2 })
        for (int ch = 0; ch < 2; ++ch)
            if (! (state[ch] < -1.0e-8f || state[ch] > 1.0e-8f))
                state[ch] = 0.0f;
}

void WetEffects::TptFilter::reset() { s1[0] = s1[1] = s2[0] = s2[1] = 0.0f; }

void WetEffects::process (juce::AudioBuffer<float>& wet, int n, const WetSettings& settings,
                          const juce::AudioBuffer<float>& dry, int inputs)
{
    if (n <= 0)
        return;
    float* const channels[] { wet.getWritePointer (0), wet.getWritePointer (1) };
    followControls (settings);
    lastBlockSkipped = skipsSilence && isAtRest (wet, n, settings, dry, inputs);
    if (lastBlockSkipped)
    {
        passSilence (wet, n, settings);
        return;
    }
    character (channels, n);
    freeze (channels, n, settings.freeze);
    modulate (channels, n);
    cut (wet, n);
    widen (channels, n);
    crossfeed (channels, n);
    duck (channels, n, settings, dry, inputs);
    // Zeros of either sign leave as positive zeros, as the silence passed on is.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            channels[ch][i] += 0.0f;
}

void WetEffects::followControls (const WetSettings& settings)
{
    const std::pair<juce::SmoothedValue<float>*, float> controls[] {
        { &modulationPercent, settings.tailModPercent },
        { &modulationRateHz, settings.tailModRateHz },
        { &crossfeedPercent, settings.crossfeedPercent },
        { &characterDrive, static_cast<float> (settings.characterDrive) },
    };
    for (const auto& [control, target] : controls)
        if (controlsStarted)
            control->setTargetValue (target);
        else
            control->setCurrentAndTargetValue (target);
    controlsStarted = true;
}

bool WetEffects::controlsSmoothing() const
{
    return modulationPercent.isSmoothing() || modulationRateHz.isSmoothing() || crossfeedPercent.isSmoothing()
           || characterDrive.isSmoothing();
}

// Silence in (and on the dry input the ducking listens to), and every effect's memory silent
// too: the block would come out as silence and leave every state as it is.
bool WetEffects::isAtRest (const juce::AudioBuffer<float>& wet, int n, const WetSettings& settings,
                           const juce::AudioBuffer<float>& dry, int inputs) const
{
    if (settings.freeze || freezeWasOn || freezeGain > 0.0f || controlsSmoothing() || lowCutHz.isSmoothing()
        || highCutHz.isSmoothing() || widthSmoothed.isSmoothing() || ! lowCutFilter.isAtRest()
        || ! highCutFilter.isAtRest() || crossfeedState[0] != 0.0f || crossfeedState[1] != 0.0f)
        return false;
    if (settings.tailModPercent >= 0.05f && modulationSilentFor <= modulationDelay.getMaximumDelayInSamples() + 4)
        return false;
    const auto ducking = settings.duckDb >= 0.05f;
    if (ducking ? (duckEnvelope != 0.0f || duckGain != 1.0f) : duckGain < 0.999f)
        return false;
    if (! isSilent (wet.getReadPointer (0), n) || ! isSilent (wet.getReadPointer (1), n))
        return false;
    if (ducking)
        for (int ch = 0; ch < std::min (std::max (inputs, 1), dry.getNumChannels()); ++ch)
            if (! isSilent (dry.getReadPointer (ch), n))
                return false;
    return true;
}

// What a silent block through effects at rest still moves: the freeze keeps recording, the
// modulation keeps its phase, the cutoffs keep their place along their ramps.
void WetEffects::passSilence (juce::AudioBuffer<float>& wet, int n, const WetSettings& settings)
{
    float* const channels[] { wet.getWritePointer (0), wet.getWritePointer (1) };
    std::fill_n (channels[0], n, 0.0f);
    std::fill_n (channels[1], n, 0.0f);
    freeze (channels, n, false);
    if (settings.tailModPercent >= 0.05f)
    {
        const auto increment = static_cast<double> (settings.tailModRateHz) / sampleRate;
        for (int i = 0; i < n; ++i)
            stepPhase (modulationPhase, increment);
        modulationSilentFor = vmr::silentRunAfter (modulationSilentFor, true, n);
    }
    nextCutoffs (n);
    for (auto* control : { &modulationPercent, &modulationRateHz, &crossfeedPercent, &characterDrive })
        control->skip (n);
}

std::pair<float, float> WetEffects::nextCutoffs (int n)
{
    const auto low = lowCutHz.getNextValue();
    const auto high = highCutHz.getNextValue();
    lowCutHz.skip (n - 1);
    highCutHz.skip (n - 1);
    return { low, high };
}

// A biased tanh bends the half-waves differently; the bias's offset is taken out again, so
// silence stays silent, and small drives are nearly transparent.
void WetEffects::character (float* const* channels, int n)
{
    struct Shape
    {
        double bias, scale, offset;
        explicit Shape (double drive) : bias (0.25 * drive), scale (0.35 / drive), offset (std::tanh (bias / scale)) {}
        float operator() (float x) const
        {
            return static_cast<float> ((std::tanh ((static_cast<double> (x) + bias) / scale) - offset) * scale);
        }
    };
    if (! characterDrive.isSmoothing())
    {
        const auto drive = static_cast<double> (characterDrive.getTargetValue());
        if (! (drive > 1.0e-4))
            return;
        const Shape shape (drive);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                channels[ch][i] = shape (channels[ch][i]);
        return;
    }
    // Gliding: the shape follows the drive sample by sample; near no drive it is transparent.
    for (int i = 0; i < n; ++i)
        if (const auto drive = static_cast<double> (characterDrive.getNextValue()); drive > 1.0e-4)
        {
            const Shape shape (drive);
            channels[0][i] = shape (channels[0][i]);
            channels[1][i] = shape (channels[1][i]);
        }
}

// Records the wet signal until frozen, then plays the recording with two Hann-windowed read
// heads half a loop apart, cross-fading input and loop over 30 ms either way.
void WetEffects::freeze (float* const* channels, int n, bool on)
{
    const auto length = freezeBuffer.getNumSamples();
    if (on && ! freezeWasOn && freezeFilled > kFreezeLeadIn)
    {
        freezeLoopLength = std::min (freezeFilled, length - 1);
        freezeLoopStart = ((freezeWritePosition - freezeLoopLength) % length + length) % length;
        freezeReadPosition = 0;
        freezeWasOn = true;
    }
    else if (! on)
        freezeWasOn = false;

    float* const recorded[] { freezeBuffer.getWritePointer (0), freezeBuffer.getWritePointer (1) };
    // Recording with nothing of the loop heard (the usual case): the block goes in as it is.
    if (! freezeWasOn && freezeGain <= 0.0f && n <= length)
    {
        const auto first = std::min (n, length - freezeWritePosition);
        for (int ch = 0; ch < 2; ++ch)
        {
            std::copy_n (channels[ch], first, recorded[ch] + freezeWritePosition);
            std::copy_n (channels[ch] + first, n - first, recorded[ch]);
        }
        freezeWritePosition = (freezeWritePosition + n) % length;
        freezeFilled = std::min (freezeFilled + n, length);
        freezeGain = 0.0f;
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        const auto frozen = freezeWasOn;
        if (! frozen)
        {
            recorded[0][freezeWritePosition] = channels[0][i];
            recorded[1][freezeWritePosition] = channels[1][i];
            freezeWritePosition = (freezeWritePosition + 1) % length;
            freezeFilled = std::min (freezeFilled + 1, length);
        }
        const auto target = frozen ? 1.0f : 0.0f;
        freezeGain = freezeGain < target ? std::min (freezeGain + freezeGainStep, target)
                                         : std::max (freezeGain - freezeGainStep, target);

        if (freezeGain > 0.0f && freezeLoopLength > 0)
        {
            const auto loop = freezeLoopLength;
            const auto p = freezeReadPosition;
            const auto q = (p + loop / 2) % loop;
            const auto ia = (freezeLoopStart + p) % length;
            const auto ib = (freezeLoopStart + q) % length;
            const auto wa = 0.5f - 0.5f * std::cos (kTwoPi * static_cast<float> (p) / static_cast<float> (loop));
            const auto wb = 0.5f - 0.5f * std::cos (kTwoPi * static_cast<float> (q) / static_cast<float> (loop));
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto looped = recorded[ch][ia] * wa + recorded[ch][ib] * wb;
                channels[ch][i] = (1.0f - freezeGain) * channels[ch][i] + freezeGain * looped;
            }
            freezeReadPosition = (p + 1) % loop;
        }
    }
}

// A delay swinging sinusoidally by up to 2.5 ms around 2 ms plus its depth.
void WetEffects::modulate (float* const* channels, int n)
{
    if (! modulationPercent.isSmoothing() && ! (modulationPercent.getTargetValue() >= 0.05f))
    {
        modulationRateHz.skip (n);
        return;
    }
    modulationSilentFor =
        vmr::silentRunAfter (modulationSilentFor, isSilent (channels[0], n) && isSilent (channels[1], n), n);
    for (int i = 0; i < n; ++i)
    {
        const auto depth = static_cast<float> (sampleRate) * (modulationPercent.getNextValue() * 0.01f * 2.5f * 0.001f);
        const auto centre = 2.0f + depth;
        modulationDelay.setDelay (
            static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * modulationPhase)) * depth + centre);
        for (int ch = 0; ch < 2; ++ch)
        {
            modulationDelay.pushSample (ch, channels[ch][i]);
            channels[ch][i] = modulationDelay.popSample (ch);
        }
        stepPhase (modulationPhase, static_cast<double> (modulationRateHz.getNextValue()) / sampleRate);
    }
}

// The cutoffs move block by block along their ramps; a filter at the end of its range is off.
void WetEffects::cut (juce::AudioBuffer<float>& wet, int n)
{
    const auto [low, high] = nextCutoffs (n);
    float* const channels[] { wet.getWritePointer (0), wet.getWritePointer (1) };
    const auto highest = static_cast<float> (kHighestCutoffShare * sampleRate);
    if (low > kLowCutOff)
    {
        lowCutFilter.setCutoff (std::min (low, highest));
        lowCutFilter.process (channels, n);
    }
    if (high < kHighCutOff)
    {
        highCutFilter.setCutoff (std::min (high, highest));
        highCutFilter.process (channels, n);
    }
}

void WetEffects::widen (float* const* channels, int n)
{
    for (int i = 0; i < n; ++i)
    {
        const auto w = widthSmoothed.getNextValue();
        const auto mid = (channels[0][i] + channels[1][i]) * 0.5f;
        const auto side = (channels[0][i] - channels[1][i]) * 0.5f * w;
        channels[0][i] = mid + side;
        channels[1][i] = mid - side;
    }
}

// Each side hears the other through a 700 Hz low-pass, as speakers heard by both ears would.
void WetEffects::crossfeed (float* const* channels, int n)
{
    const auto gliding = crossfeedPercent.isSmoothing();
    if (! gliding && ! (0.01f * crossfeedPercent.getTargetValue() >= 0.005f))
        return;
    const auto q = crossfeedCoefficient;
    auto& [left, right] = crossfeedState;
    auto amount = 0.01f * crossfeedPercent.getTargetValue();
    auto k = 1.0f / std::sqrt (1.0f + 0.35f * amount * amount);
    for (int i = 0; i < n; ++i)
    {
        if (gliding)
        {
            amount = 0.01f * crossfeedPercent.getNextValue();
            k = 1.0f / std::sqrt (1.0f + 0.35f * amount * amount);
        }
        const auto l = channels[0][i], r = channels[1][i];
        left += (l - left) * q;
        right += (r - right) * q;
        channels[0][i] = (l + amount * right) * k;
        channels[1][i] = (r + amount * left) * k;
    }
    // Its last steps towards zero would be flushed to nothing before they are taken.
    vmr::settleAtRest (left);
    vmr::settleAtRest (right);
}

// Pulls the wet signal down by up to duckDb once the dry input is 6 dB over the threshold.
void WetEffects::duck (float* const* channels, int n, const WetSettings& settings, const juce::AudioBuffer<float>& dry,
                       int inputs)
{
    if (! (settings.duckDb >= 0.05f))
    {
        // Off: a gain still held down recovers with the fall time constant, then stops.
        if (duckGain < 0.999f)
            for (int i = 0; i < n; ++i)
            {
                duckGain = (duckGain - 1.0f) * duckGainCoefficient + 1.0f;
                channels[0][i] *= duckGain;
                channels[1][i] *= duckGain;
            }
        return;
    }

    const auto release = static_cast<float> (
        std::exp (-1.0 / (std::max (static_cast<double> (settings.duckReleaseMs), 0.1) * 0.001 * sampleRate)));
    const auto listened = std::min (std::max (inputs, 1), dry.getNumChannels());
    for (int i = 0; i < n; ++i)
    {
        float peak = 0.0f;
        for (int ch = 0; ch < listened; ++ch)
            peak = std::max (peak, std::abs (dry.getSample (ch, i)));
        duckEnvelope =
            (duckEnvelope - peak) * (peak > duckEnvelope ? duckAttackCoefficient : duckReleaseCoefficient) + peak;
        const auto level = duckEnvelope > 0.0f ? std::max (20.0f * std::log10 (duckEnvelope), -100.0f) : -100.0f;
        const auto amount = std::clamp ((level - settings.duckThresholdDb) / 6.0f, 0.0f, 1.0f);
        const auto reduction = -amount * settings.duckDb;
        const auto target = reduction <= -100.0f ? 0.0f : std::pow (10.0f, 0.05f * reduction);
        duckGain = (duckGain - target) * (duckGain > target ? duckGainCoefficient : release) + target;
        channels[0][i] *= duckGain;
        channels[1][i] *= duckGain;
    }
    // The level stops at zero far below the lowest it reads (-100 dB). The gain's last step back
    // to unity rounds to nothing at slow releases; within 0.04 dB of it, it is there.
    vmr::settleAtRest (duckEnvelope);
    if (duckEnvelope == 0.0f && duckGain > kUnityGainRest)
        duckGain = 1.0f;
}

} // namespace veltmoor
