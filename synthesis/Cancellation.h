#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>

namespace vmr
{
// Lets another thread call off a render under way. Every stage asks between its steps and,
// inside its long loops, every few milliseconds of work; a render called off returns nothing.
// Once asked, it stays called off, so a render that gave up halfway is never taken for a
// finished one. The asking function is called from every thread of a render (the two sources
// of a stage render side by side), so it must be safe to call from any of them.
class Cancellation
{
public:
    Cancellation() = default; // never called off
    explicit Cancellation (std::function<bool()> isCalledOff) : calledOffWhen (std::move (isCalledOff)) {}

    Cancellation (const Cancellation&) = delete;
    Cancellation& operator= (const Cancellation&) = delete;

    bool requested() const
    {
        if (calledOff.load (std::memory_order_relaxed))
            return true;
        if (! calledOffWhen || ! calledOffWhen())
            return false;
        calledOff.store (true, std::memory_order_relaxed);
        return true;
    }

    void request() { calledOff.store (true, std::memory_order_relaxed); }

private:
    std::function<bool()> calledOffWhen;
    mutable std::atomic<bool> calledOff { false };
};

inline const Cancellation kNeverCancelled {};

// Samples a long loop runs between two looks at its cancellation: a few milliseconds of work.
inline constexpr std::size_t kCancellationStride = 1 << 16;

// Runs body (from, to) over [0, count) a stride at a time, in order, looking at the cancellation
// before each stride; false once called off.
template <typename Body>
bool inStrides (std::size_t count, const Cancellation& cancellation, Body&& body)
{
    for (std::size_t from = 0; from < count; from += kCancellationStride)
    {
        if (cancellation.requested())
            return false;
        body (from, std::min (count, from + kCancellationStride));
    }
    return true;
}

} // namespace vmr
