#pragma once

#include "core/AnyThreadBroadcaster.h"
#include <juce_gui_basics/juce_gui_basics.h>

class VexoHistory;

/*  Services that a component finds by walking up its parent components.

    Every lookup starts at the component's parent (the component itself is never
    asked) and the first ancestor that implements the interface decides.
*/

/** Walks up from the component's parent and answers the first ancestor of type T. */
template <typename T>
T* findServiceAbove (const juce::Component* component)
{
    if (component == nullptr)
        return nullptr;

    for (auto* c = component->getParentComponent(); c != nullptr; c = c->getParentComponent())
        if (auto* service = dynamic_cast<T*> (c))
            return service;

    return nullptr;
}

/** Offers the lock that guards the model behind a component. */
class LockSource
{
public:
    virtual ~LockSource() = default;
    virtual juce::CriticalSection& getLock() = 0;

    /** The lock of the nearest LockSource above the component, else the process-wide
        fallback lock. */
    static juce::CriticalSection& findLock (const juce::Component* component);
    static juce::CriticalSection& getFallbackLock();
};

/** Offers the undo history to the components below it. */
class HistorySource
{
public:
    virtual VexoHistory* getHistory() = 0;
    virtual ~HistorySource() = default;

    /** The history of the nearest HistorySource above the component (which may answer
        null and so ends the search), or null. */
    static VexoHistory* findHistory (const juce::Component* component);

    /** Performs the action through the history found above the component. Without a
        history the action is performed directly, deleted, and false is answered. */
    static bool perform (juce::UndoableAction* action, const juce::Component* component);

    /** Starts a transaction on the history found above the component and answers it. */
    static VexoHistory* beginTransaction (const juce::String& name, const juce::Component* component);
};

/** Whether the parameter controls below show their value readouts. */
class ParameterGroup
{
public:
    virtual ~ParameterGroup() = default;
    virtual bool showParameterReadouts() { return false; }

    /** The nearest group above the component, else the process-wide default group. */
    static ParameterGroup& findFor (const juce::Component* component);
};

/** An object that can make a component showing its help. */
class HelpCompSource
{
public:
    /** A new component showing the help; the caller owns it. */
    virtual juce::Component* createHelpComponent() = 0;
    virtual ~HelpCompSource() = default;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (HelpCompSource)
};

/** Shows hover help after a delay. The showing is done by the editor shell and the
    status bar, which override the empty show operations. */
class HelpRenderer : private juce::Timer
{
public:
    ~HelpRenderer() override = default;

    void timerCallback() override;
    virtual void showHelpFor (HelpCompSource*) {}
    virtual void showHelpForComponent (juce::Component*) {}
    /** The component's own help text (its tooltip) has changed: where it is shown, the
        new text replaces it. */
    virtual void helpTextChanged (juce::Component*) {}
    virtual void handleDoubleClick() {}
    virtual int getHelpDelay() { return 500; }

    void setHoveredComponent (juce::Component* component);
    void setHelpSource (HelpCompSource* source);

    /** Whether a help display is waiting for its delay to pass. */
    bool isHelpPending() const { return isTimerRunning(); }
    /** Whether a help source's display is waiting. */
    bool isSourcePending() const { return hasPendingSource && isTimerRunning(); }

    /** Hands a hover to the nearest renderer above the component: delayed, or at once. */
    static void notifyHover (HelpCompSource* source, juce::Component* component, bool delayed);
    static void notifyDoubleClick (juce::Component* component);

    /** Tells the nearest renderer above the component that its help text has changed
        (a read-out of values that moved). */
    static void notifyHelpTextChanged (juce::Component* component);

    /** The nearest renderer above the component; above a HelpRelay without one on the
        way, the renderer above the relay's stand-in (a floating window's target). */
    static HelpRenderer* findFor (const juce::Component* component);

private:
    juce::WeakReference<HelpCompSource> pendingSource;
    juce::WeakReference<juce::Component> pendingComponent;
    bool hasPendingSource = false;
};

/** A component outside the window's tree (a floating popup) whose contents' help is
    shown by the renderer of another component's window. */
class HelpRelay
{
public:
    virtual ~HelpRelay() = default;
    virtual juce::Component* getHelpStandIn() = 0;
};

/** An object that offers property components for a settings panel. */
class PropertySource
{
public:
    virtual ~PropertySource() = default;
    virtual juce::String getPropertiesTitle() { return "properties"; }

    /** New components, owned by the caller until added to a panel. */
    virtual juce::Array<juce::PropertyComponent*> getPropertyComponents() { return {}; }
    virtual void addPropertiesTo (juce::PropertyPanel& panel);

    /** Styles the components and adds them as one open section; adds nothing when
        there are no components. */
    static void addSection (juce::PropertyPanel& panel, const juce::String& title,
                            const juce::Array<juce::PropertyComponent*>& components);
};

/** The state of an in-program drag (owned by the GUI toolkit's drag-and-drop code). */
class BigShotTreeItemDragAndDropComponent;

/** The drop-target side of model objects. Defaults: not interested, drops ignored. */
class VirtualDragAndDropTarget
{
public:
    virtual ~VirtualDragAndDropTarget() = default;
    virtual bool isInterestedInDrop (BigShotTreeItemDragAndDropComponent*) { return false; }
    virtual void dropDraggedObjects (int /*x*/, int /*y*/, BigShotTreeItemDragAndDropComponent*) {}
    virtual void dragTargetHook() {}
};

/** An object with an icon in the program's icon sheet. */
class IconSource
{
public:
    virtual ~IconSource() = default;
    virtual juce::String getIconName() = 0;
};

/** An object that can be dragged. */
class DraggableObject : public virtual IconSource
{
public:
    ~DraggableObject() override = default;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (DraggableObject)
};

/** An object that can make a new control for itself. */
class UISource : public virtual AnyThreadBroadcaster
{
public:
    ~UISource() override = default;
    virtual juce::Component* createComponent() = 0;
};

/** A file name that announces its changes to listeners. (juce::File cannot be
    derived from, so the file is held rather than inherited.) */
class ManagedFile : public juce::ChangeBroadcaster
{
public:
    ManagedFile() = default;

    const juce::File& getFile() const { return file; }

    /** Stores a different file and sends a change message. */
    void setFile (const juce::File& newFile)
    {
        if (newFile == file)
            return;

        file = newFile;
        sendChangeMessage();
    }

private:
    juce::File file;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ManagedFile)
};

/** Empty root of list items and copyable curve objects. */
class Object
{
public:
    virtual ~Object() = default;
};

/** An object whose whole state can be copied from another of its class; the undo
    steps that restore such copies call the two hooks after an undo and a redo. */
template <typename T>
class CopyableObject : public virtual Object
{
public:
    ~CopyableObject() override = default;
    virtual void copyFrom (T& other) = 0;
    virtual void copyUndone() {}
    virtual void copyRedone() {}
};

/** Something with a length (the time-base parts of the curve editors). */
class Length
{
public:
    virtual ~Length() = default;
    virtual double getLength() = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (Length)
};
