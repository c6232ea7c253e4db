#include "WideInstructions.h"

#include <atomic>

namespace vorlune
{
namespace
{
bool processorHasWideInstructions() noexcept
{
#if defined(__x86_64__) && defined(__GNUC__)
    // This runs among the static constructors, which may come before the built-in's own. It
    // also checks that the system saves the wide registers.
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
#else
    return false;
#endif
}

const bool processorIsWide = processorHasWideInstructions();
std::atomic<bool> wideAllowed { true };
} // namespace

bool wideInstructionsInUse() noexcept
{
    return processorIsWide && wideAllowed.load (std::memory_order_relaxed);
}

void allowWideInstructions (bool allowed) noexcept
{
    wideAllowed.store (allowed, std::memory_order_relaxed);
}
} // namespace vorlune
