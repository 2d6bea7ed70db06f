#include "core/NamedObject.h"

void NamableObject::labelTextChanged (juce::Label* label)
{
    setName (label->getText (false));
}

void SimpleNamableObject::setName (const juce::String& newName, bool force)
{
    const bool differs = newName != storedName;
    storedName = newName;

    if (differs || force)
        nameChanged();
}

void SimpleNamableObject::setNameReadOnly (bool shouldBeReadOnly)
{
    readOnly = shouldBeReadOnly;
    sendChangeMessage();
}

NamableObjectLabel::NamableObjectLabel (NamableObject* o)
    : juce::Label ("name", o != nullptr ? o->getName() : juce::String()),
      object (o)
{
    if (o == nullptr)
        return;

    // The object's broadcaster is its shared ChangeBroadcaster virtual base.
    auto& broadcaster = static_cast<juce::ChangeBroadcaster&> (*o);
    broadcaster.addChangeListener (this);
    addListener (this);
    changeListenerCallback (&broadcaster);
}

NamableObjectLabel::~NamableObjectLabel()
{
    removeListener (this);

    if (auto* o = object.get())
        static_cast<juce::ChangeBroadcaster&> (*o).removeChangeListener (this);
}

void NamableObjectLabel::labelTextChanged (juce::Label* label)
{
    if (auto* o = object.get())
        o->labelTextChanged (label);
}

void NamableObjectLabel::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* o = object.get();

    if (o == nullptr || source != static_cast<juce::ChangeBroadcaster*> (o))
        return;

    setEditable (false, ! o->isNameReadOnly(), false);

    const auto name = o->getName();

    if (getText (false) != name)
        setText (name, juce::dontSendNotification);
}
