#include "params/ModulationConnection.h"
#include "params/WiringRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace wiring_registry_test
{

namespace
{
std::vector<ModulationConnection*> connectionsOf (const WiringRegistry::Reading& reading)
{
    std::vector<ModulationConnection*> seen;

    for (const auto& wired : reading)
        seen.push_back (wired.connection);

    return seen;
}
} // namespace

// A reading keeps the wiring it found while the writer publishes another; the next
// reading finds the new one. The writer's wait for the old wiring to be unread returns
// only once that reading has ended, which is what lets a connection be deleted safely.
TEST (WiringRegistry, AReadingKeepsItsWiringAndTheWriterWaitsForItsEnd)
{
    ModulationConnection first (nullptr, nullptr), second (nullptr, nullptr);
    WiringRegistry registry;
    EXPECT_FALSE (registry.isWired());
    EXPECT_TRUE (registry.read().isEmpty());

    ASSERT_TRUE (registry.add (&first));
    EXPECT_FALSE (registry.add (&first));
    registry.publish();
    EXPECT_TRUE (registry.isWired());

    std::atomic<bool> waited { false };
    std::thread writer;

    {
        const auto held = registry.read();

        registry.remove (&first);
        registry.add (&second);
        registry.publish();

        EXPECT_EQ (connectionsOf (held), std::vector<ModulationConnection*> { &first });
        EXPECT_EQ (connectionsOf (registry.read()), std::vector<ModulationConnection*> { &second });

        writer = std::thread ([&]
        {
            registry.waitUntilUnread();
            waited = true;
        });

        std::this_thread::sleep_for (std::chrono::milliseconds (30));
        EXPECT_FALSE (waited.load()) << "the writer went on while a reading held the old wiring";
    }

    writer.join();
    EXPECT_TRUE (waited.load());

    registry.remove (&second);
    registry.publish();
    EXPECT_FALSE (registry.isWired());
    EXPECT_TRUE (registry.read().isEmpty());
}

} // namespace wiring_registry_test
