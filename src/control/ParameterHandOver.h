#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// Parameter values set on the audio thread, handed to the message thread
// without a lock or an allocation. Each parameter has one slot: the latest value
// posted wins, so a storm of moves costs the message thread one update per
// parameter. Parameters are known by their index.
template <int numParameters>
class ParameterHandOver
{
public:
    static_assert (numParameters <= 64, "one bit of the pending mask per parameter");

    // Audio thread.
    void post (int index, float normalisedValue) noexcept
    {
        values[(size_t) index].store (normalisedValue, std::memory_order_relaxed);
        pending.fetch_or (std::uint64_t { 1 } << index, std::memory_order_release);
    }

    // Message thread: calls take (index, normalisedValue) for every parameter
    // posted since the last call, in index order.
    template <typename Callback>
    void takeAll (Callback&& take)
    {
        const auto posted = pending.exchange (0, std::memory_order_acquire);

        for (int index = 0; index < numParameters; ++index)
            if ((posted >> index) & 1)
                take (index, values[(size_t) index].load (std::memory_order_relaxed));
    }

private:
    std::array<std::atomic<float>, (size_t) numParameters> values {};
    std::atomic<std::uint64_t> pending { 0 };
};
