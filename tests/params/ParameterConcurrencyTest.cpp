#include "params/ParameterKinds.h"

#include <gtest/gtest.h>

#include <thread>

// Host automation arrives on the host's threads while the editor writes the same
// parameter on the message thread, and the audio thread reads it. Run under the
// ThreadSanitizer build to see the writers serialised and the readers lock-free.
TEST (ParameterConcurrency, HostAndEditorWritesAreSerialisedAndReadsNeverTear)
{
    struct Deriver : public ParamaterRecalculator, public ParameterListener
    {
        // Plain, unsynchronised state: only safe because writers are serialised.
        void recalculate (Parameter* p) override { derived = p->getValue() * 2.0; }
        void parameterChanged (Parameter*, VexoHistory*) override { ++changes; }
        double derived = 0.0;
        long changes = 0;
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
            const double v = gain.getValue();
            const float linear = gain.getSignalValue();
            ASSERT_TRUE (v >= -24.0 && v <= 24.0);
            ASSERT_TRUE (linear > 0.0f && linear < 16.0f);
        }
    });

    host.join();
    editor.join();
    done = true;
    audio.join();

    const juce::ScopedLock sl (elementLock);
    EXPECT_DOUBLE_EQ (deriver.derived, gain.getValue() * 2.0);
    EXPECT_GT (deriver.changes, 0);
    gain.removeListener (&deriver);
}
