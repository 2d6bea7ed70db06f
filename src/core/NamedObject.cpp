/*
 * Carries a rename from a label to its object and back. A committed edit becomes a RenameAction on
 * the undo history, which calls setName on the object; where the object announces the change,
 * changeListenerCallback brings the label up to date, after an undo as well. Label and action both
 * hold the object weakly, so either may outlive it.
 */
#include "core/NamedObject.h"

#include "core/ComponentServices.h"

void NamableObject::labelTextChanged (juce::Label* label)
{
    setName (label->getText (false));
}

void SimpleNamableObject::setName (const juce::String& newName, bool force)
{
    // Compared before the store, since afterwards the two would be equal.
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

    // The object's broadcaster is its shared virtual base.
    auto& broadcaster = static_cast<AnyThreadBroadcaster&> (*o);
    broadcaster.addChangeListener (this);
    addListener (this);
    // Called by hand once, so that the label has its editability and text before the first change
    // message.
    changeListenerCallback (&broadcaster);
}

NamableObjectLabel::~NamableObjectLabel()
{
    removeListener (this);

    if (auto* o = object.get())
        static_cast<AnyThreadBroadcaster&> (*o).removeChangeListener (this);
}

namespace
{
/** A rename as one undo step: undo gives the object its old name back. */
class RenameAction : public juce::UndoableAction
{
public:
    RenameAction (NamableObject& o, const juce::String& name) : object (&o), oldName (o.getName()), newName (name) {}

    bool perform() override { return apply (newName); }
    bool undo() override { return apply (oldName); }
    int getSizeInUnits() override { return 10; }

private:
    bool apply (const juce::String& name)
    {
        auto* o = object.get();

        // An undo or redo may come after the object is gone; false reports that nothing was
        // renamed.
        if (o == nullptr)
            return false;

        o->setName (name);
        return true;
    }

    juce::WeakReference<NamableObject> object;
    juce::String oldName, newName;
};
} // namespace

void NamableObjectLabel::labelTextChanged (juce::Label* label)
{
    auto* o = object.get();

    if (o == nullptr || label == nullptr)
        return;

    const auto newName = label->getText (false);

    // The placeholder is not a name: with "untitled" shown for an empty name, committing
    // "untitled" records no undo step and the name stays empty.
    if (newName == o->getName() || (o->getName().isEmpty() && newName == textForNoName))
        return;

    // A name typed by the user is one undo step on the history above the label.
    HistorySource::beginTransaction ("rename \"" + o->getName() + "\"", this);
    HistorySource::perform (new RenameAction (*o, newName), this);
}

void NamableObjectLabel::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* o = object.get();

    if (o == nullptr || source != static_cast<juce::ChangeBroadcaster*> (o))
        return;

    // The last argument keeps what was typed when the label loses the focus.
    setEditable (false, ! o->isNameReadOnly(), false);

    const auto name = o->getName().isEmpty() ? textForNoName : o->getName();

    // Silent, or labelTextChanged would be called for a text that came from the object.
    if (getText (false) != name)
        setText (name, juce::dontSendNotification);
}

void NamableObjectLabel::setTextForNoName (const juce::String& text)
{
    textForNoName = text;

    if (auto* o = object.get())
        changeListenerCallback (&static_cast<AnyThreadBroadcaster&> (*o));
}
