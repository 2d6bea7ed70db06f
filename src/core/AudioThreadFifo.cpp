#include "core/AudioThreadFifo.h"

#include "core/BackgroundBuilder.h"

#include <juce_events/juce_events.h>

namespace audiothreadfifo
{
/** A client of the builder: a push asks for its next pass without waking it, and the
    pass posts the one message that runs the handler on the message thread. */
class Watch::Impl : private BackgroundBuilder::Client,
                    private juce::AsyncUpdater
{
public:
    explicit Impl (std::function<void()> handler) : onEntries (std::move (handler))
    {
        BackgroundBuilder::join (*this);
    }

    ~Impl() override
    {
        // A pass under way ends first; a message it posted is not delivered.
        BackgroundBuilder::leave (*this);
        cancelPendingUpdate();
    }

    void mark() noexcept { askAtNextPass(); }
    void askNow() noexcept { ask(); }

private:
    /** The builder's thread. */
    void build() override { triggerAsyncUpdate(); }

    /** The message thread. */
    void handleAsyncUpdate() override { onEntries(); }

    std::function<void()> onEntries;
};

Watch::Watch (std::function<void()> onEntries) : impl (std::make_unique<Impl> (std::move (onEntries))) {}
Watch::~Watch() = default;

void Watch::mark() noexcept { impl->mark(); }
void Watch::askNow() noexcept { impl->askNow(); }
} // namespace audiothreadfifo
