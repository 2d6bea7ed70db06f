/*
 * Both ways of changing an id pass through setId, which notifies listeners.
 */
#include "core/IdObject.h"

void IdObject::setId (const juce::Uuid& newId)
{
    if (newId == uuid)
        return;

    uuid = newId;
    idChanged();
    sendChangeMessage();
}

void IdObject::regenerateId()
{
    setId (juce::Uuid());
}
