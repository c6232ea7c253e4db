#pragma once

// Counts the heap and lock calls one thread makes, through interposed allocation
// functions (operator new and delete, the malloc family) and pthread locking and
// waiting functions. Only the thread that called startCounting() is counted, so other
// threads may allocate and lock freely meanwhile.

namespace vorlune::hygiene
{
struct Counts
{
    long long allocations = 0;
    long long frees = 0;
    long long locks = 0;

    Counts& operator+= (const Counts& other) noexcept
    {
        allocations += other.allocations;
        frees += other.frees;
        locks += other.locks;
        return *this;
    }
    bool isClean() const noexcept { return allocations == 0 && frees == 0 && locks == 0; }
};

void startCounting() noexcept;
// Stops counting on this thread and returns what it counted since startCounting().
Counts stopCounting() noexcept;
} // namespace vorlune::hygiene
