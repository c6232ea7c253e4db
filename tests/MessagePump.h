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
inline void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}
} // namespace vorlune::test
