#pragma once

#include "core/AnyThreadBroadcaster.h"
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

/** Identity of every persistent object: a random UUID, by which objects refer to one
    another across a save and a restore. */
class IdObject : public virtual AnyThreadBroadcaster
{
public:
    IdObject() = default;
    ~IdObject() override = default;

    juce::Uuid getId() const { return uuid; }

    /** Stores a different id and sends a change message; an equal id does nothing. */
    void setId (const juce::Uuid& newId);

    /** Gives the object a fresh random id (used for copies and id clashes). */
    void regenerateId();

protected:
    /** Hook after the id changed, before the change message. */
    virtual void idChanged() {}

private:
    juce::Uuid uuid;

    JUCE_DECLARE_NON_COPYABLE (IdObject)
};
