#include "params/ParameterKinds.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace parameter_concurrency_test
{

// Host automation arrives on the host's threads while the editor writes the same
// parameter on the message thread, and the audio thread reads it. The writers must
// be serialised (each change, with its recalculation and its listeners, runs alone)
// and every value read must be one that was written. The ThreadSanitizer build
// (ctest --preset tsan-threads) checks the same run for data races.
TEST (ParameterConcurrency, HostAndEditorWritesAreSerialisedAndReadsNeverTear)
{
    struct Deriver : public ParamaterRecalculator, public ParameterListener
    {
        // Plain, unsynchronised state: only safe because writers are serialised. The
        // counter sees any second writer that gets in while a change is running.
        void recalculate (Parameter* p) override
        {
            if (++inside > 1)
                overlapped = true;

            derived = p->getValue() * 2.0;
        }

        void parameterChanged (Parameter*, VexoHistory*) override
        {
            ++changes;
            --inside;
        }

        double derived = 0.0;
        long changes = 0;
        std::atomic<int> inside { 0 };
        std::atomic<bool> overlapped { false };
    } deriver;

    juce::CriticalSection elementLock;
    DBParameter gain ("gain", -24.0, 24.0, 0.0);
    gain.setWriteLock (&elementLock);
    gain.setRecalculator (&deriver);
    gain.addListener (&deriver);

    constexpr int writes = 2000;
    std::atomic<bool> done { false };

    std::thread host ([&]
    {
        for (int i = 0; i < writes; ++i)
            gain.setNormalisedValue (nullptr, true, (i % 100) / 100.0);
    });

    std::thread editor ([&]
    {
        for (int i = 0; i < writes; ++i)
        {
            const juce::ScopedLock sl (elementLock); // as an editor holding the element's lock
            gain.setValue (nullptr, {}, true, -12.0 + (i % 24));
        }
    });

    std::thread audio ([&]
    {
        while (! done.load())
        {
            // Host writes land on -24 + 0.48 k dB, editor writes on whole dB.
            const double v = gain.getValue();
            const float linear = gain.getSignalValue();
            const double steps = (v + 24.0) / 0.48;
            ASSERT_TRUE (v == 0.0 || v == std::round (v) || std::abs (steps - std::round (steps)) < 1e-9) << v;
            ASSERT_TRUE (v >= -24.0 && v <= 24.0);
            ASSERT_TRUE (linear > 0.0f && linear < 16.0f);
        }
    });

    host.join();
    editor.join();
    done = true;
    audio.join();

    const juce::ScopedLock sl (elementLock);
    EXPECT_FALSE (deriver.overlapped.load());
    EXPECT_DOUBLE_EQ (deriver.derived, gain.getValue() * 2.0);
    EXPECT_GT (deriver.changes, 0);
    gain.removeListener (&deriver);
}

// The message thread completes a host write (listeners, recalculation, views) while the
// host stores a newer value for the signal path: the completion must not put the value
// it started from back. Here the completion waits for the element lock, which this test
// holds, while the host stores the newer value.
TEST (ParameterConcurrency, CompletingAStoredWriteKeepsANewerStoredValue)
{
    juce::CriticalSection elementLock;
    DBParameter gain ("gain", -24.0, 24.0, 0.0);
    gain.setWriteLock (&elementLock);
    ASSERT_TRUE (gain.storeForSignal (-6.0));

    {
        const juce::ScopedLock held (elementLock);
        std::thread completion ([&] { gain.completeStoredWrite(); });

        // The completion has read the value and waits for the lock by now.
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        ASSERT_TRUE (gain.storeForSignal (9.0));

        const juce::ScopedUnlock released (elementLock);
        completion.join();
    }

    EXPECT_EQ (gain.getValue(), 9.0);
    EXPECT_NEAR (gain.getLinearGain(), juce::Decibels::decibelsToGain (9.0), 1.0e-9) << "the signal's copy";
}

} // namespace parameter_concurrency_test
