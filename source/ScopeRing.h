#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace vorlune
{
// Decimated mono copy of the output for the editor's scope. Written by the audio
// thread only; the editor reads it without a lock and tolerates a torn slot.
struct ScopeRing
{
    static constexpr int kSize = 256;

    std::array<std::atomic<float>, kSize> samples {};
    // Wraps modulo 2^32; the slot is the low 8 bits, so the ring never indexes
    // out of bounds however long the processor lives.
    std::atomic<std::uint32_t> writeCount { 0 };

    void push (float sample) noexcept
    {
        const auto count = writeCount.load (std::memory_order_relaxed);
        samples[count & (kSize - 1)].store (sample, std::memory_order_relaxed);
        writeCount.store (count + 1, std::memory_order_release);
    }

    // The sample written `age` pushes ago (0 = newest).
    float newest (std::uint32_t count, int age) const noexcept
    {
        return samples[(count - 1u - static_cast<std::uint32_t> (age)) & (kSize - 1)].load (std::memory_order_relaxed);
    }
};
} // namespace vorlune
