#pragma once

#include "core/PublishedSnapshot.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

class ModulationConnection;
struct ModulationBuffer;

/** A wired connection as the blocks see it: the connection and the buffers it reads
    and writes, as they were when its end's wiring was published. */
struct WiredConnection
{
    ModulationConnection* connection = nullptr;
    const ModulationBuffer* input = nullptr;
    const ModulationBuffer* output = nullptr;

    /** The output as a target reads it, or null while the source is gone or muted or
        the buffer holds no values. */
    const ModulationBuffer* readableOutput() const noexcept;
};

/** The connections wired at one end of a connection (a target's per-sample or
    voice-constant ones, a source's mono, poly or voice-constant ones).

    The wiring thread (under the modulation list's processing lock) edits its own array
    and publishes an immutable copy with one pointer swap (PublishedSnapshot); readers, the
    blocks included, hold a copy through a Reading without a lock or wait. Replaced
    copies are freed by the wiring thread once no Reading holds them. */
class WiringRegistry
{
public:
    using Wiring = std::vector<WiredConnection>;

    //==============================================================================
    /** Thread that changes the wiring: the registry's own array. */
    const juce::Array<ModulationConnection*>& getConnections() const noexcept { return connections; }
    bool contains (ModulationConnection* c) const { return connections.contains (c); }

    /** Whether the array changed: the caller publishes. */
    bool add (ModulationConnection* c);
    bool remove (ModulationConnection* c);

    /** Publishes the array as it is now, each connection with its current buffers. */
    void publish();

    /** Returns once no reading can reach a connection or a buffer the registry no longer
        publishes (a reading lasts a fraction of a block). Before such a connection or
        buffer is deleted or reallocated. */
    void waitUntilUnread();

    //==============================================================================
    /** Any thread: the published wiring, held for as long as the Reading lives. */
    class Reading
    {
    public:
        explicit Reading (const WiringRegistry& r) noexcept : reading (r.published) {}

        const WiredConnection* begin() const noexcept { return reading ? reading->data() : nullptr; }
        const WiredConnection* end() const noexcept { return reading ? reading->data() + reading->size() : nullptr; }
        bool isEmpty() const noexcept { return begin() == end(); }

    private:
        PublishedSnapshot<const Wiring>::Reading reading;
    };

    Reading read() const noexcept { return Reading (*this); }

    /** Any thread: whether the published wiring holds a connection. */
    bool isWired() const noexcept { return count.load (std::memory_order_acquire) > 0; }

private:
    juce::Array<ModulationConnection*> connections;
    PublishedSnapshot<const Wiring> published;
    std::atomic<int> count { 0 };
};
