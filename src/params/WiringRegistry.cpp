/*
 * Edits to the array stay invisible to readers until publish copies it into a new snapshot.
 */
#include "params/WiringRegistry.h"
#include "params/ModulationConnection.h"
#include "params/ModulationSource.h"

const ModulationBuffer* WiredConnection::readableOutput() const noexcept
{
    auto* s = connection != nullptr ? connection->getSource() : nullptr;

    // Muting is asked at each call, so it takes effect without a new publish.
    if (s == nullptr || s->isMuted() || output == nullptr || output->data == nullptr || output->size == 0)
        return nullptr;

    return output;
}

bool WiringRegistry::add (ModulationConnection* c)
{
    return connections.addIfNotAlreadyThere (c);
}

bool WiringRegistry::remove (ModulationConnection* c)
{
    const int before = connections.size();
    connections.removeAllInstancesOf (c);
    return connections.size() != before;
}

void WiringRegistry::publish()
{
    auto next = std::make_unique<Wiring>();
    next->reserve ((size_t) connections.size());

    // Buffer pointers are copied here, so a connection whose buffers change needs another publish.
    for (auto* c : connections)
        next->push_back ({ c, c->getInputBuffer(), c->getOutputBuffer() });

    // Taken before the move gives next away.
    const int size = (int) next->size();
    published.publish (std::move (next));
    count.store (size, std::memory_order_release);
}

// Waits for replaced copies only, so publish first: until then the current copy still names a
// removed connection.
void WiringRegistry::waitUntilUnread()
{
    published.waitUntilReplacedAreDeleted();
}
