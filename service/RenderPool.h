#pragma once

#include "IrCache.h"
#include "WakeEvent.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vmr
{
// The render threads and the response cache that every instance in one process shares: created
// by the first instance, gone with the last. Each instance joins as a client whose render step a
// pool thread runs when the queue picks it:
//
//   first    clients with a request (the parameters changed), oldest request first
//   then     clients with neighbours left to render, the one changed last first
//   then     every other client, once each 200 ms: it lets go of what it no longer needs, and
//            makes good a hand-over that was lost
//
// A client's steps never run on two threads at once. A neighbour's render gives way when a
// request waits and no pool thread is free for it, so a request waits behind other requests only.
// Leaving waits only for the client's own step, which its stop calls off.
class RenderPool
{
public:
    static constexpr int kIdleWakeMs = 200;

    class Client
    {
    public:
        virtual ~Client() = default;
        // One step of this client's render work, on a pool thread; true when more work is left
        // at once (a neighbour to render next).
        virtual bool step() = 0;

        // Raised by request (any thread, the audio thread among them), lowered by the step
        // that takes it up.
        std::atomic<bool> renderRequested { false };

    private:
        friend class RenderPool;
        // When the client last asked: orders requests (oldest first) and neighbours (newest first).
        std::atomic<std::uint64_t> askedAt { 0 };
    };

    // The pool of this process, made on first use and shared until its last holder lets go:
    // the renderer every instance uses, the shared budget, cores - 1 threads (at least one).
    static std::shared_ptr<RenderPool> shared();
    static int defaultThreadCount();
    static constexpr std::uint64_t kSharedBudgetBytes = IrCache::kBudgetBytes;

    // With threads = 0 nothing runs by itself: a test steps it with workOnce.
    RenderPool (IrCache::Renderer renderer, std::uint64_t budgetBytes, int threads);
    ~RenderPool();
    RenderPool (const RenderPool&) = delete;
    RenderPool& operator= (const RenderPool&) = delete;

    IrCache& cache() { return responses; }

    // The client's steps are scheduled from now on, the first at once.
    void join (Client& client);
    // No step of the client runs once this returns; a step under way is waited for, so the
    // client calls off its own render first.
    void leave (Client& client);

    // The client's parameters changed: it goes ahead of every neighbour. Lock-free: an atomic
    // exchange and a wake-up, for the audio thread.
    void request (Client& client);

    // Another client's request waits and no pool thread is free to take it up.
    bool requestWaits (const Client& asking) const;

    // One turn of a pool thread: steps the client first in the queue; false when none has work.
    bool workOnce();
    // Every client is due its idle step (each 200 ms).
    void dueAll();

    int threadCount() const { return static_cast<int> (threads.size()); }
    // The most steps that ran at once since the pool was made.
    int mostStepsAtOnce() const;

private:
    struct Member
    {
        Client* client = nullptr;
        bool stepping = false;
        bool moreWork = false;
        bool due = true;
    };

    Member* pickLocked();
    Member* memberLocked (const Client& client);
    void dueAllLocked();
    void run();

    IrCache responses;
    mutable std::mutex lock;
    std::condition_variable stepEnded;
    std::vector<Member> members;
    int idleThreads = 0;
    int stepsNow = 0, mostSteps = 0;
    std::chrono::steady_clock::time_point nextIdleRound;

    std::atomic<std::uint64_t> askCounter { 0 };
    std::atomic<bool> exiting { false };
    WakeEvent wake;
    std::vector<std::thread> threads;
};

} // namespace vmr
