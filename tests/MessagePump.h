// Runs JUCE's message loop on the calling thread for a while, as a host's message thread
// would between its other work. Modal loops are not built in, so it steps the loop itself.
#pragma once

#include <juce_events/juce_events.h>

namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace vorlune::test
{
// Long enough for anything on a machine busy with other work; it only ends a test that
// would otherwise hang.
constexpr int kConditionDeadlineMilliseconds = 60000;

// Runs the loop until the condition holds; false if the deadline passes first.
template <typename Condition>
bool pumpMessagesUntil (Condition&& condition, int deadlineMilliseconds = kConditionDeadlineMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (deadlineMilliseconds);
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}

// Runs the loop until nothing waits in it: what the last input set off has been handled,
// down to the messages it posted, though not what timers do later.
inline bool pumpPendingMessages()
{
    return pumpMessagesUntil ([] { return ! juce::detail::dispatchNextMessageOnSystemQueue (true); });
}

inline void pumpMessages (int milliseconds)
{
    pumpMessagesUntil ([] { return false; }, milliseconds);
}
} // namespace vorlune::test
