#include "core/IdObject.h"

void IdObject::setId (const juce::Uuid& newId)
{
    if (newId == id)
        return;

    id = newId;
    sendChangeMessage();
}

void IdObject::regenerateId()
{
    setId (juce::Uuid());
}
