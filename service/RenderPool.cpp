/*
 * Runs the render threads that step each joined client, and owns the shared response cache. Each
 * thread loops: under the lock it marks every member due once the idle round comes, then workOnce
 * picks a member, flags it stepping so no other thread takes it, runs its step outside the lock
 * and records whether more work is left. With nothing to do, a thread counts itself idle and
 * sleeps on the wake event until a signal or the next round; requestWaits reads that count. leave
 * waits on stepEnded for the client's step to end.
 */
#include "RenderPool.h"

#include <algorithm>

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace vmr
{
namespace
{
    // How far below normal the pool's threads run (a nice value): renders never compete with a
    // host's own threads. The side-by-side workers of a render inherit it.
    constexpr int kLowPriority = 10;

    void lowerThisThreadsPriority()
    {
#if defined(__linux__)
        // On Linux, setpriority with PRIO_PROCESS and a thread id lowers only the calling thread;
        // elsewhere nothing changes.
        setpriority (PRIO_PROCESS, static_cast<id_t> (gettid()), kLowPriority);
#endif
    }

    std::mutex sharedPoolLock;
    // Weak, so the pool dies with its last holder; the next call to shared then makes a new one.
    std::weak_ptr<RenderPool> sharedPool;
} // namespace

std::shared_ptr<RenderPool> RenderPool::shared()
{
    const std::scoped_lock hold (sharedPoolLock);
    auto pool = sharedPool.lock();
    if (pool == nullptr)
    {
        pool = std::make_shared<RenderPool> (renderRequest, kSharedBudgetBytes, defaultThreadCount());
        sharedPool = pool;
    }
    return pool;
}

int RenderPool::defaultThreadCount()
{
    const auto cores = static_cast<int> (std::thread::hardware_concurrency());
    // With 8 cores this gives 7 threads; if hardware_concurrency reports 0, max (1, -1) still
    // gives 1.
    return std::max (1, cores - 1);
}

RenderPool::RenderPool (IrCache::Renderer renderer, std::uint64_t budgetBytes, int threadCount)
    : responses (std::move (renderer), budgetBytes),
      nextIdleRound (std::chrono::steady_clock::now())
{
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back ([this] { run(); });
}

RenderPool::~RenderPool()
{
    // Set before the signal, so the woken thread sees it when its loop condition is next checked;
    // a thread in a step finishes that step first, and join waits for it.
    exiting = true;
    wake.signal();
    for (auto& thread : threads)
        thread.join();
}

void RenderPool::run()
{
    lowerThisThreadsPriority();
    using Clock = std::chrono::steady_clock;
    while (! exiting.load())
    {
        Clock::duration untilRound {};
        {
            const std::scoped_lock hold (lock);
            const auto now = Clock::now();
            if (now >= nextIdleRound)
            {
                dueAllLocked();
                nextIdleRound = now + std::chrono::milliseconds (kIdleWakeMs);
            }
            // Time left before the next round, which bounds this thread's sleep below.
            untilRound = nextIdleRound - now;
        }
        if (workOnce())
            continue;
        {
            const std::scoped_lock hold (lock);
            // Counted only around the wait: while any thread sleeps here, a request's signal will
            // reach it.
            ++idleThreads;
        }
        // The cast truncates, hence the +1: with 150.3 ms left the wait is 151 ms, so the thread
        // wakes after the round is due, not just before it.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds> (untilRound).count();
        wake.wait (static_cast<int> (std::clamp<long long> (ms + 1, 1, kIdleWakeMs)));
        {
            const std::scoped_lock hold (lock);
            --idleThreads;
        }
    }
    wake.signal(); // a wait takes every signal at once: the next thread hears of the exit too
}

RenderPool::Member* RenderPool::memberLocked (const Client& client)
{
    const auto found =
        std::find_if (members.begin(), members.end(), [&] (const Member& m) { return m.client == &client; });
    return found == members.end() ? nullptr : &*found;
}

void RenderPool::join (Client& client)
{
    {
        const std::scoped_lock hold (lock);
        if (memberLocked (client) == nullptr)
            members.push_back ({ &client });
    }
    // A new member starts due, so it is stepped on the next turn even without a request.
    client.askedAt = ++askCounter;
    wake.signal();
}

void RenderPool::leave (Client& client)
{
    std::unique_lock hold (lock);
    // Waits only while this client's own step runs, which is why the client calls off its render
    // before leaving.
    stepEnded.wait (hold,
                    [&]
                    {
                        const auto* member = memberLocked (client);
                        return member == nullptr || ! member->stepping;
                    });
    members.erase (
        std::remove_if (members.begin(), members.end(), [&] (const Member& m) { return m.client == &client; }),
        members.end());
}

void RenderPool::request (Client& client)
{
    client.askedAt = ++askCounter;
    // askedAt is stamped before the flag is raised, so a thread that sees the flag also sees the
    // new stamp.
    client.renderRequested.exchange (true);
    wake.signal();
}

bool RenderPool::requestWaits (const Client& asking) const
{
    const std::scoped_lock hold (lock);
    // An idle thread will take the request up, so no neighbour's render needs to give way.
    if (idleThreads > 0)
        return false;
    return std::any_of (members.begin(), members.end(),
                        [&] (const Member& m)
                        { return m.client != &asking && ! m.stepping && m.client->renderRequested.load(); });
}

RenderPool::Member* RenderPool::pickLocked()
{
    // Requests go oldest first: if A asked at 5 and B at 7, A is picked; with only more work left,
    // B goes first; otherwise the first due member in join order.
    Member* picked = nullptr;
    const auto askedAt = [] (const Member* m) { return m->client->askedAt.load(); };
    for (auto& member : members)
        if (! member.stepping && member.client->renderRequested.load()
            && (picked == nullptr || askedAt (&member) < askedAt (picked)))
            picked = &member;
    if (picked != nullptr)
        return picked;
    for (auto& member : members)
        if (! member.stepping && member.moreWork && (picked == nullptr || askedAt (&member) > askedAt (picked)))
            picked = &member;
    if (picked != nullptr)
        return picked;
    for (auto& member : members)
        if (! member.stepping && member.due)
            return &member;
    return nullptr;
}

bool RenderPool::workOnce()
{
    Client* client = nullptr;
    {
        const std::scoped_lock hold (lock);
        auto* member = pickLocked();
        if (member == nullptr)
            return false;
        member->stepping = true;
        member->due = false;
        member->moreWork = false;
        client = member->client;
        // stepsNow counts the steps running at once; mostSteps keeps its peak.
        mostSteps = std::max (mostSteps, ++stepsNow);
    }
    const auto more = client->step();
    {
        const std::scoped_lock hold (lock);
        --stepsNow;
        // Looked up again rather than kept: a join during the step can grow the vector and move
        // its members.
        if (auto* member = memberLocked (*client))
        {
            member->stepping = false;
            member->moreWork = more;
        }
    }
    // Outside the lock; wakes leave, which waits for stepping to clear.
    stepEnded.notify_all();
    return true;
}

void RenderPool::dueAll()
{
    const std::scoped_lock hold (lock);
    dueAllLocked();
}

void RenderPool::dueAllLocked()
{
    for (auto& member : members)
        member.due = true;
}

int RenderPool::mostStepsAtOnce() const
{
    const std::scoped_lock hold (lock);
    return mostSteps;
}

} // namespace vmr
