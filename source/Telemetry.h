#pragma once

#include <atomic>
#include <cstdint>

// What the audio thread publishes for the editor: meter values once per block and one level
// history entry per 1/75 s. Display-only values, so relaxed atomics suffice and nothing waits.
class Telemetry
{
public:
    static constexpr int historySize = 512;

    //==============================================================================
    // Editor side (message thread).
    float gainReductionDb() const noexcept  { return gr.load (std::memory_order_relaxed); }
    float outputPeak() const noexcept       { return peak.load (std::memory_order_relaxed); }
    std::uint32_t lastBlockMs() const noexcept { return blockMs.load (std::memory_order_relaxed); }

    // The largest block peak since the last take; clears it.
    float takePeakHold() noexcept           { return peakHold.exchange (0.0f); }

    // The next history write index; the newest entry is at historyPos() - 1.
    int historyPos() const noexcept         { return pos.load (std::memory_order_relaxed); }
    float historyIn (int i) const noexcept  { return in[i & (historySize - 1)].load (std::memory_order_relaxed); }
    float historyOut (int i) const noexcept { return out[i & (historySize - 1)].load (std::memory_order_relaxed); }

    //==============================================================================
    // Audio side.
    void publishBlock (float grDb, float blockPeak, std::uint32_t ms) noexcept
    {
        gr.store (grDb, std::memory_order_relaxed);
        peak.store (blockPeak, std::memory_order_relaxed);
        float held = peakHold.load (std::memory_order_relaxed);
        while (blockPeak > held && ! peakHold.compare_exchange_weak (held, blockPeak))
        {
        }
        blockMs.store (ms, std::memory_order_relaxed);
    }

    void pushHistory (float levelIn, float levelOut) noexcept
    {
        const int p = pos.load (std::memory_order_relaxed);
        in[p].store (levelIn, std::memory_order_relaxed);
        out[p].store (levelOut, std::memory_order_relaxed);
        pos.store ((p + 1) & (historySize - 1), std::memory_order_relaxed);
    }

    void clearPeakHold() noexcept           { peakHold.exchange (0.0f); }

private:
    std::atomic<float> gr { 0.0f }, peak { 0.0f }, peakHold { 0.0f };
    std::atomic<std::uint32_t> blockMs { 0 };
    std::atomic<float> in[historySize] {}, out[historySize] {};
    std::atomic<int> pos { 0 };
};
