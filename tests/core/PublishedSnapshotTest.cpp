// The hand-over of immutable objects from the thread that changes the model to the audio
// thread: the reader always gets a whole, live object; the writer deletes what the reader
// can no longer reach and keeps what it holds.

#include "core/PublishedSnapshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace published_snapshot_test
{

namespace
{
/** An object that counts the live ones and checks that it is whole when read. */
struct Counted
{
    explicit Counted (int v) : value (v), check (~v) { ++alive; }
    ~Counted()
    {
        check = 0;
        --alive;
    }

    bool isWhole() const { return check == ~value; }

    int value;
    int check;
    static inline std::atomic<int> alive { 0 };
};
} // namespace

TEST (PublishedSnapshot, TheReaderKeepsWhatItTookUntilItTakesAgain)
{
    {
        PublishedSnapshot<Counted> slot;
        EXPECT_EQ (slot.take(), nullptr);

        slot.publish (std::make_unique<Counted> (1));
        const auto* first = slot.take();
        ASSERT_NE (first, nullptr);
        EXPECT_EQ (first->value, 1);

        // Two more published while the reader holds the first: the first and the newest stay.
        slot.publish (std::make_unique<Counted> (2));
        slot.publish (std::make_unique<Counted> (3));
        EXPECT_EQ (slot.getNumKept(), 2);
        EXPECT_TRUE (first->isWhole());
        EXPECT_EQ (first->value, 1);

        // Once the reader has taken the newest, the next publish leaves the newest alone.
        EXPECT_EQ (slot.take()->value, 3);
        slot.publish (std::make_unique<Counted> (4));
        EXPECT_EQ (slot.getNumKept(), 2); // 3 (held) and 4
        EXPECT_EQ (slot.take()->value, 4);
        slot.releaseUnreachable();
        EXPECT_EQ (slot.getNumKept(), 1);

        // A reader that released what it took keeps nothing alive beside the newest, even
        // if it never takes again (a host that stopped its blocks).
        slot.release();
        slot.publish (std::make_unique<Counted> (5));
        EXPECT_EQ (slot.getNumKept(), 1);
        EXPECT_FALSE (slot.mayBeRead ([] (const Counted& c) { return c.value == 4; }));
    }

    EXPECT_EQ (Counted::alive.load(), 0);
}

// A reader taking objects block after block while the writer publishes as fast as it can:
// every object read is whole and no newer than the newest, and once the reader is done
// the writer keeps only the newest and the one read last (run it under AddressSanitizer:
// nothing read is freed).
TEST (PublishedSnapshot, ObjectsReadWhileTheWriterPublishesAreWholeAndAlive)
{
    {
        PublishedSnapshot<Counted> slot;
        slot.publish (std::make_unique<Counted> (0));
        std::atomic<int> newest { 0 };
        std::atomic<bool> writing { true }, torn { false }, backwards { false };

        std::thread reader ([&]
        {
            int last = 0;

            while (writing.load())
            {
                const auto* taken = slot.take();

                for (int i = 0; i < 50; ++i)
                    if (! taken->isWhole())
                        torn = true;

                if (taken->value < last || taken->value > newest.load())
                    backwards = true;

                last = taken->value;
            }
        });

        for (int v = 1; v <= 200000; ++v)
        {
            newest = v; // told before it can be read
            slot.publish (std::make_unique<Counted> (v));
        }

        writing = false;
        reader.join();

        EXPECT_FALSE (torn.load());
        EXPECT_FALSE (backwards.load());
        slot.releaseUnreachable();
        EXPECT_LE (slot.getNumKept(), 2);
    }

    EXPECT_EQ (Counted::alive.load(), 0);
}

} // namespace published_snapshot_test
