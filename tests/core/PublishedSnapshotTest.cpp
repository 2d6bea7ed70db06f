// The hand-over of objects built off the audio thread to their readers: every reader gets
// a whole, live object; the writer deletes only what no reader holds, knows what a reader
// may still read, and keeps nothing else once the readers let go.

#include "core/PublishedSnapshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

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
        value = -1;
        --alive;
    }

    bool isWhole() const { return check == ~value; }

    int value;
    int check;
    static inline std::atomic<int> alive { 0 };
};

bool holds (PublishedSnapshot<Counted>& s, int value)
{
    return s.mayBeRead ([value] (const Counted& c) { return c.value == value; });
}
} // namespace

TEST (PublishedSnapshot, TheHoldingReaderKeepsWhatItTookUntilItTakesAgain)
{
    {
        PublishedSnapshot<Counted> slot;
        EXPECT_EQ (slot.take(), nullptr);

        slot.publish (std::make_unique<Counted> (1));
        const auto* first = slot.take();
        ASSERT_NE (first, nullptr);
        EXPECT_EQ (first->value, 1);
        EXPECT_EQ (slot.take(), first) << "taking what it holds already";

        // Two more published while the reader holds the first: the first and the newest stay.
        slot.publish (std::make_unique<Counted> (2));
        slot.publish (std::make_unique<Counted> (3));
        EXPECT_EQ (slot.getNumKept(), 2);
        EXPECT_TRUE (first->isWhole());
        EXPECT_EQ (first->value, 1);
        EXPECT_TRUE (holds (slot, 1));
        EXPECT_FALSE (holds (slot, 2));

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
        EXPECT_FALSE (holds (slot, 4));

        // Nothing published: the reader takes nothing, and what it held goes at its take.
        EXPECT_EQ (slot.take()->value, 5);
        slot.publish (nullptr);
        EXPECT_EQ (slot.getNewest(), nullptr);
        EXPECT_TRUE (holds (slot, 5));
        EXPECT_EQ (slot.take(), nullptr);
        slot.releaseUnreachable();
        EXPECT_EQ (slot.getNumKept(), 0);
        EXPECT_EQ (Counted::alive.load(), 0);

        // Held when the snapshot goes: deleted with it.
        slot.publish (std::make_unique<Counted> (6));
        EXPECT_EQ (slot.take()->value, 6);
    }

    EXPECT_EQ (Counted::alive.load(), 0);
}

// Several Readings and the holding reader at once, each holding another
// object: each stays whole while held and goes once its last holder lets go; the writer's
// wait returns only after a reader on another thread ended its Reading.
TEST (PublishedSnapshot, EveryHolderKeepsItsObjectAndTheLastToLetGoFreesIt)
{
    {
        using Reading = PublishedSnapshot<Counted>::Reading;
        PublishedSnapshot<Counted> slot;
        slot.publish (std::make_unique<Counted> (1));
        std::optional<Reading> one, oneAgain, two;
        one.emplace (slot);
        oneAgain.emplace (slot);
        slot.publish (std::make_unique<Counted> (2));
        EXPECT_EQ (slot.take()->value, 2);
        two.emplace (slot);
        slot.publish (std::make_unique<Counted> (3));

        EXPECT_EQ ((*one)->value, 1);
        EXPECT_EQ ((*oneAgain)->value, 1);
        EXPECT_EQ ((*two)->value, 2);
        EXPECT_EQ (slot.getNumKept(), 3);

        // One of the two holds on 1 ends: still held.
        one.reset();
        EXPECT_TRUE (holds (slot, 1));
        EXPECT_TRUE ((*oneAgain)->isWhole());

        // The holding reader lets go of 2: the Reading on 2 still holds it.
        slot.release();
        EXPECT_TRUE (holds (slot, 2));
        EXPECT_TRUE ((*two)->isWhole());

        // The last holders let go: both go at the writer's next look.
        oneAgain.reset();
        two.reset();
        EXPECT_FALSE (holds (slot, 1));
        EXPECT_FALSE (holds (slot, 2));
        EXPECT_EQ (Counted::alive.load(), 1);

        // A reader on another thread holds 3; the writer waits for it to let go.
        std::atomic<bool> holding { false }, lettingGo { false };
        std::thread reader ([&]
        {
            const auto late = slot.read();
            EXPECT_EQ (late->value, 3);
            holding = true;

            while (! lettingGo.load())
                std::this_thread::yield();

            std::this_thread::sleep_for (std::chrono::milliseconds (20));
            EXPECT_TRUE (late->isWhole());
        });

        while (! holding.load())
            std::this_thread::yield();

        slot.publish (std::make_unique<Counted> (4));
        EXPECT_TRUE (holds (slot, 3)) << "held on another thread";
        lettingGo = true;
        slot.publish (std::make_unique<Counted> (5));
        slot.waitUntilReplacedAreDeleted(); // returns only once 3 is let go
        EXPECT_EQ (slot.getNumKept(), 1);
        EXPECT_EQ (Counted::alive.load(), 1);
        reader.join();
    }

    EXPECT_EQ (Counted::alive.load(), 0);
}

// Readers reading block after block while the writer publishes as fast as it can, in
// every mix of readers the program has: every object read stays whole and the same while
// held, no reader sees one older than what it read before or newer than the newest, and
// once the readers are done the writer keeps only the newest and what the holding reader
// holds (run under AddressSanitizer or ThreadSanitizer as well).
TEST (PublishedSnapshot, ObjectsReadWhileTheWriterPublishesAreWholeAndAlive)
{
    struct Case
    {
        const char* name;
        int readingThreads;
        bool holdingReader;
    };

    for (const auto& c : { Case { "the holding reader alone", 0, true },
                           Case { "Readings on many threads", 4, false },
                           Case { "Readings beside the holding reader", 3, true } })
    {
        SCOPED_TRACE (c.name);

        {
            PublishedSnapshot<Counted> slot;
            slot.publish (std::make_unique<Counted> (0));
            std::atomic<int> newest { 0 };
            std::atomic<bool> writing { true }, torn { false }, backwards { false };

            const auto checkHeld = [&] (const Counted& held, int& last)
            {
                const int value = held.value;

                for (int i = 0; i < 50; ++i)
                    if (! held.isWhole() || held.value != value)
                        torn = true;

                if (value < last || value > newest.load())
                    backwards = true;

                last = value;
            };

            std::vector<std::thread> readers;

            if (c.holdingReader)
                readers.emplace_back ([&]
                {
                    int last = 0;

                    for (int block = 0; writing.load(); ++block)
                    {
                        checkHeld (*slot.take(), last);

                        if (block % 3 == 0)
                            slot.release(); // a block that lets go at its end
                    }

                    slot.release();
                });

            for (int t = 0; t < c.readingThreads; ++t)
                readers.emplace_back ([&]
                {
                    int last = 0, lastInner = 0;

                    while (writing.load())
                    {
                        // One held across a newer one: two holds on this thread at once.
                        const auto outer = slot.read();
                        checkHeld (*outer, last);
                        const auto inner = slot.read();
                        checkHeld (*inner, lastInner);
                        checkHeld (*outer, last);
                    }
                });

            for (int v = 1; v <= 100000; ++v)
            {
                newest = v; // told before it can be read
                slot.publish (std::make_unique<Counted> (v));
            }

            writing = false;

            for (auto& r : readers)
                r.join();

            EXPECT_FALSE (torn.load());
            EXPECT_FALSE (backwards.load());
            slot.releaseUnreachable();
            EXPECT_EQ (slot.getNumKept(), 1);
            EXPECT_EQ (Counted::alive.load(), 1);
        }

        EXPECT_EQ (Counted::alive.load(), 0);
    }
}

} // namespace published_snapshot_test
