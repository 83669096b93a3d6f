/*
 * Turns a rendered response into what the window draws, and hands it from the render thread to the
 * message thread. measureResponse computes the analysis figures, the model decay for a known
 * scene, and per-channel RMS envelopes in dB relative to the loudest point. Each call to loaded
 * gives its slot a fresh serial. measureWanted then measures every load not yet measured, heard
 * slot first, and stores the result in that slot's entry under measuredLock. heard returns
 * whichever stored measurement carries the serial now in heardSerial, so a stale measurement left
 * in a slot is never returned.
 */
#include "HeardResponse.h"

#include "analysis/LevelEnvelope.h"
#include "catalogue/Scenes.h"
#include "service/IrCache.h"

#include <algorithm>
#include <chrono>

namespace veltmoor
{
namespace
{
    // The coarse step is length / 1200 samples. A 2 s response at 48 kHz (96000 samples) gives a
    // step of 80 and 1200 points; anything shorter than 1200 samples gets a step of 1.
    constexpr std::size_t kLevelPoints = 1200;   // enough for a window as wide as a screen
    // At 48 kHz this is 480 samples, so in the 96000-sample case each point averages 480 samples
    // while points are 80 apart.
    constexpr double kLevelWindowSeconds = 0.01; // the shortest RMS window, as the tool draws it
    // The early envelope covers the onset plus 0.15 s, cut at the response's end; at 48 kHz the
    // step is 24 samples and the window 48.
    constexpr double kEarlySeconds = 0.15;       // after the onset, drawn finer
    constexpr double kEarlyStepSeconds = 0.0005;
    constexpr double kEarlyWindowSeconds = 0.001;
} // namespace

MeasuredResponse measureResponse (const vmr::SpaceRequest& request, const std::vector<std::vector<float>>& channels,
                                  const vmr::Cancellation& cancellation)
{
    const auto started = std::chrono::steady_clock::now();
    MeasuredResponse measured;
    measured.request = request;
    measured.sampleRate = request.sampleRate;
    measured.channelCount = static_cast<int> (channels.size());
    // The length comes from the first channel, which relies on every channel having the same
    // length; with no channels it is 0.
    const auto length = channels.empty() ? std::size_t { 0 } : channels.front().size();
    // The floor of 1.0 keeps a zero sample rate from dividing by zero.
    measured.lengthSeconds = static_cast<double> (length) / std::max (request.sampleRate, 1.0);

    std::vector<const float*> pointers;
    for (const auto& channel : channels)
        pointers.push_back (channel.data());
    measured.figures = vmr::analysis::analyseResponse (pointers.data(), pointers.size(), length, request.sampleRate,
                                                       [&cancellation] { return cancellation.requested(); });
    // A cancelled run returns only what is filled in so far; the caller discards it.
    if (cancellation.requested())
        return measured;
    // A scene index out of range leaves the model at its default.
    if (request.scene >= 0 && request.scene < vmr::kSceneCount)
        measured.model = modelDecayOf (request);

    const auto step = std::max<std::size_t> (1, length / kLevelPoints);
    const auto window = std::max (step, static_cast<std::size_t> (kLevelWindowSeconds * request.sampleRate));
    // The peak starts at the silent level, so it ends as the loudest coarse value of any channel.
    auto peak = vmr::analysis::kSilentDb;
    for (const auto& channel : channels)
    {
        if (cancellation.requested())
            return measured;
        measured.levelDb.push_back (vmr::analysis::levelEnvelopeDb (channel.data(), channel.size(), step, window));
        for (const auto level : measured.levelDb.back())
            peak = std::max (peak, level);
    }
    const auto rate = std::max (request.sampleRate, 1.0);
    // Example: onset 0.02 s at 48 kHz gives (0.02 + 0.15) * 48000 = 8160 samples, unless the
    // response is shorter.
    const auto earlyLength =
        std::min (length, static_cast<std::size_t> ((measured.figures.onsetSeconds + kEarlySeconds) * rate));
    const auto earlyStep = std::max<std::size_t> (1, static_cast<std::size_t> (kEarlyStepSeconds * rate));
    const auto earlyWindow = std::max (earlyStep, static_cast<std::size_t> (kEarlyWindowSeconds * rate));
    for (const auto& channel : channels)
        measured.earlyLevelDb.push_back (
            vmr::analysis::levelEnvelopeDb (channel.data(), earlyLength, earlyStep, earlyWindow));
    // Both envelope sets are shifted by the same coarse peak, so early and full levels read on one
    // scale.
    for (auto* envelopes : { &measured.levelDb, &measured.earlyLevelDb })
        for (auto& levels : *envelopes)
            for (auto& level : levels)
                level -= peak;
    measured.earlyStepSeconds = static_cast<double> (earlyStep) / rate;
    measured.levelStepSeconds = static_cast<double> (step) / std::max (request.sampleRate, 1.0);
    // Only a run that was not cancelled gets its cost recorded.
    measured.measuringMilliseconds =
        std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - started).count();
    return measured;
}

void HeardResponse::loaded (const vmr::SpaceRequest& request, int slot, bool heardAtOnce)
{
    // `slot & 1` maps any slot number to 0 or 1.
    auto& load = loads[static_cast<std::size_t> (slot & 1)];
    // Pre-increment means the first serial is 1, keeping 0 free for "nothing loaded"; measured is
    // reset so measureWanted picks the new load up.
    load = { ++lastSerial, request, false };
    // The release store pairs with the acquire load in heardSlot, so the audio thread sees the
    // serial only after the load is written.
    slotSerial[static_cast<std::size_t> (slot & 1)].store (load.serial, std::memory_order_release);
    if (heardAtOnce)
        heardSerial.store (load.serial, std::memory_order_release);
}

void HeardResponse::measureWanted (vmr::IrCache& cache, const vmr::Cancellation& cancellation)
{
    if (! isWatched())
        return;
    // The response heard first, then the one that is about to be.
    const auto heardNow = heardSerial.load (std::memory_order_acquire);
    std::array<std::size_t, 2> order { 0, 1 };
    // If slot 1 holds the response heard now, it is measured before slot 0.
    if (loads[1].serial == heardNow)
        std::swap (order[0], order[1]);
    for (const auto s : order)
    {
        auto& load = loads[s];
        if (load.serial == 0 || load.measured)
            continue;
        // Evicted since it was loaded (a window opened long after): rendered again, as it was.
        const auto entry = cache.findOrBuild (load.request, cancellation);
        // With no cache entry, the loop stops with nothing marked measured, so a later call tries
        // again.
        if (entry == nullptr)
            return;
        auto measured =
            std::make_shared<MeasuredResponse> (measureResponse (load.request, entry->response.channels, cancellation));
        if (cancellation.requested())
            return; // measured again on a later wake-up
        measured->serial = load.serial;
        {
            // The lock is held only for the pointer move; heard takes the same lock to copy it.
            const std::lock_guard<std::mutex> hold (measuredLock);
            measuredInSlot[s] = std::move (measured);
        }
        // Marked only after publishing; a new loaded call for the slot clears it again.
        load.measured = true;
    }
}

std::shared_ptr<const MeasuredResponse> HeardResponse::heard() const
{
    const auto serial = heardSerial.load (std::memory_order_acquire);
    // Serial 0 means the audio thread has heard nothing yet.
    if (serial == 0)
        return nullptr;
    const std::lock_guard<std::mutex> hold (measuredLock);
    for (const auto& measured : measuredInSlot)
        if (measured != nullptr && measured->serial == serial)
            return measured;
    // The heard load has not been measured yet, or its measurement was cancelled.
    return nullptr;
}

} // namespace veltmoor
