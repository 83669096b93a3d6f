#pragma once

#include "DecayFigures.h"
#include "analysis/DecayAnalysis.h"
#include "finishing/SpaceRequest.h"

#include <array>
#include <atomic>
#include <mutex>
#include <cstdint>
#include <memory>
#include <vector>

namespace vmr
{
class IrCache;
}

namespace veltmoor
{
// One response as the window shows it: what was asked for, measured as the tool measures it.
struct MeasuredResponse
{
    std::uint64_t serial = 0; // which load of an engine slot it is; 0 for none
    vmr::SpaceRequest request;
    int channelCount = 0;
    double sampleRate = 48000.0;
    double lengthSeconds = 0.0;
    vmr::analysis::ResponseFigures figures; // of all the channels, energies averaged
    ModelDecay model;
    // Each channel's RMS level in dB against the loudest moment of any channel, one value every
    // levelStepSeconds from the start of the response.
    std::vector<std::vector<double>> levelDb;
    double levelStepSeconds = 0.0;
    // The same, finer, over the first moments: the direct sound and the early reflections.
    std::vector<std::vector<double>> earlyLevelDb;
    double earlyStepSeconds = 0.0;
    double measuringMilliseconds = 0.0; // what the measurement cost the thread that made it
};

// Measures a response's channels of one length for the window: figures, model, level envelopes.
// Pure and reentrant. Called off, it stops between its passes over a channel and what it
// returns is of no use.
MeasuredResponse measureResponse (const vmr::SpaceRequest& request, const std::vector<std::vector<float>>& channels,
                                  const vmr::Cancellation& cancellation = vmr::kNeverCancelled);

// The hand-over of "the response heard now" from the render and audio threads to an open window.
//
//   render thread   loaded (request, slot)   a response goes into an engine slot: a new serial
//                                            for the slot, published in slotSerial[slot] (and as
//                                            heard at once by a preparation)
//   audio thread    heardSlot (active)       every block: heardSerial = slotSerial[active]; a
//                                            finished cross-fade changes the active slot, and so
//                                            the serial heard
//   render thread   measureWanted (cache)    while a window watches: measures each loaded response
//                                            not yet measured, from the cache, and publishes it;
//                                            called off, it leaves it for a later wake-up
//   message thread  heard ()                 the measurement whose serial is heardSerial, if made
//
// The audio thread only loads and stores two lock-free integers. The measurements pass from the
// render thread to the message thread as shared pointers (never touched by the audio thread).
// With no window open, loading a response costs two stores and nothing is measured.
class HeardResponse
{
public:
    // Render thread, or a preparation while that thread is stopped. A preparation loads the
    // slot the first block plays, so its response is heard at once.
    void loaded (const vmr::SpaceRequest& request, int slot, bool heardAtOnce = false);
    void measureWanted (vmr::IrCache& cache, const vmr::Cancellation& cancellation = vmr::kNeverCancelled);

    // Audio thread, once per block; never locks, waits or allocates.
    void heardSlot (int activeSlot) noexcept
    {
        heardSerial.store (slotSerial[static_cast<std::size_t> (activeSlot & 1)].load (std::memory_order_acquire),
                           std::memory_order_release);
    }

    // Message thread. A window watches while it is open: only then are responses measured.
    void watch (bool isWatching) { watchers.fetch_add (isWatching ? 1 : -1); }
    bool isWatched() const { return watchers.load() > 0; }
    // Changes whenever another response is heard; 0 before the first.
    std::uint64_t heardGeneration() const { return heardSerial.load (std::memory_order_acquire); }
    // The measurement of the response heard now; null until it is made.
    std::shared_ptr<const MeasuredResponse> heard() const;

private:
    struct Load
    {
        std::uint64_t serial = 0;
        vmr::SpaceRequest request;
        bool measured = false;
    };

    // Render thread (or preparation) only.
    std::array<Load, 2> loads;
    std::uint64_t lastSerial = 0;

    std::array<std::atomic<std::uint64_t>, 2> slotSerial {};
    std::atomic<std::uint64_t> heardSerial { 0 };
    std::atomic<int> watchers { 0 };
    // Between the render thread and the message thread only (the audio thread never comes
    // here), so a plain lock serves: held for a pointer copy.
    mutable std::mutex measuredLock;
    std::array<std::shared_ptr<const MeasuredResponse>, 2> measuredInSlot;

    static_assert (std::atomic<std::uint64_t>::is_always_lock_free);
};

} // namespace veltmoor
