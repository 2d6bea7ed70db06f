#pragma once

#include "core/AnyThreadBroadcaster.h"
#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>

/** An object that answers a display name. */
class NamedObject : public virtual AnyThreadBroadcaster
{
public:
    virtual juce::String getName() = 0;
    ~NamedObject() override = default;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (NamedObject)
};

/** A named object that can take a new name, in particular from a label the user edits. */
class NamableObject : public juce::Label::Listener,
                      public virtual NamedObject
{
public:
    ~NamableObject() override = default;

    /** Renames the object to the label's committed text. */
    void labelTextChanged (juce::Label* label) override;

    virtual void setName (const juce::String& newName) = 0;
    virtual bool isNameReadOnly() { return false; }

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (NamableObject)
};

/** Stores its name and announces renames through the object's change broadcaster. */
class SimpleNamableObject : public virtual NamableObject
{
public:
    /** Stores the name; sends a change message when it differs or when forced. */
    virtual void setName (const juce::String& newName, bool force);
    void setName (const juce::String& newName) override { setName (newName, false); }
    juce::String getName() override { return storedName; }

    /** Stores the flag and always sends a change message. */
    virtual void setNameReadOnly (bool shouldBeReadOnly);
    bool isNameReadOnly() override { return readOnly; }

    virtual void nameChanged() { sendChangeMessage(); }

    ~SimpleNamableObject() override = default;

protected:
    /** Takes the name given and gives the one it had back in its place, telling no one:
        for writing the object's state under another name and then restoring it. */
    void swapNameUntold (juce::String& name) { std::swap (storedName, name); }

private:
    bool readOnly = false;
    juce::String storedName;
};

/** A label showing a namable object's name and writing edits back (double-click edits
    unless the name is read-only), through a weak reference, so an object deleted before
    its label is never called. */
class NamableObjectLabel : public juce::Label,
                           public juce::ChangeListener,
                           private juce::Label::Listener
{
public:
    explicit NamableObjectLabel (NamableObject* object);
    ~NamableObjectLabel() override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void resized() override { juce::Label::resized(); }

    /** What the label shows while the object has no name (an empty label looks like a
        row without a name at all); the object keeps having none until one is typed. */
    void setTextForNoName (const juce::String& text);

private:
    void labelTextChanged (juce::Label* label) override;

    juce::WeakReference<NamableObject> object;
    juce::String textForNoName;

    JUCE_DECLARE_NON_COPYABLE (NamableObjectLabel)
};
