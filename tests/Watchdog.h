// Ends a test that runs far past any time it could need, naming the test and the input it
// was on, so a reader that loops for ever fails in a minute instead of spinning until the
// runner's own timeout. The deadline is generous: it catches a loop, not a slow machine.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace vorlune::test
{
class Watchdog
{
public:
    static constexpr std::chrono::seconds kDeadline { 60 };

    // Watches the test that is running.
    Watchdog()
        : testName (std::string (::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()) + "."
                    + ::testing::UnitTest::GetInstance()->current_test_info()->name()),
          thread ([this]
                  {
                      std::unique_lock lock (mutex);
                      if (condition.wait_for (lock, kDeadline, [this] { return finished; }))
                          return;
                      std::fprintf (stderr, "%s: still on %s after %d s; it never finishes\n", testName.c_str(), step.load(),
                                    static_cast<int> (kDeadline.count()));
                      std::fflush (stderr);
                      std::_Exit (EXIT_FAILURE);
                  })
    {
    }

    ~Watchdog()
    {
        {
            const std::lock_guard lock (mutex);
            finished = true;
        }
        condition.notify_one();
        thread.join();
    }

    // What the test is working on, for the message; a string that outlives the watchdog.
    void now (const char* what) noexcept { step.store (what); }

private:
    const std::string testName;
    std::atomic<const char*> step { "its first step" };
    std::mutex mutex;
    std::condition_variable condition;
    bool finished = false;
    std::thread thread; // last, so it starts once everything it reads exists

    Watchdog (const Watchdog&) = delete;
    Watchdog& operator= (const Watchdog&) = delete;
};
} // namespace vorlune::test
