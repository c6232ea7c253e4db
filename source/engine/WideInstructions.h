#pragma once

// The engine's heaviest loops are compiled twice: for any x86-64 processor, and for those with
// AVX2 and FMA, chosen at run time. The engine is built without fused multiply-adds, so the wide
// form only takes more lanes a step and gives the same bits: a fused rounding upstream would
// move the bitcrusher's steps and holds.
namespace vorlune
{
// Whether the wide form runs: the processor has it and it has not been turned off.
bool wideInstructionsInUse() noexcept;

// Turns the wide form off or on again (where the processor has it), process-wide, so tests and
// tools can run the baseline form on any machine.
void allowWideInstructions (bool allowed) noexcept;

#if defined(__x86_64__) && defined(__GNUC__)
// `flatten` compiles everything the work calls in this unit into the wide copy.
template <typename Work>
[[gnu::target ("avx2,fma"), gnu::flatten]] void runWide (const Work& work) noexcept
{
    work();
}

template <typename Work>
[[gnu::flatten]] void runBaseline (const Work& work) noexcept
{
    work();
}

template <typename Work>
void runFastest (const Work& work) noexcept
{
    if (wideInstructionsInUse())
        runWide (work);
    else
        runBaseline (work);
}
#else
template <typename Work>
void runFastest (const Work& work) noexcept
{
    work();
}
#endif
} // namespace vorlune
