#pragma once

#include "plugin/VexoFrame.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The modal panel of an editor: who opened it, where it is shown and the panel
    itself. Kept with the processor, so a panel open when the editor closes is shown
    again by the next editor. */
class LayoutStore : public FrameAttachment
{
public:
    LayoutStore() = default;
    ~LayoutStore() override;

    /** The store the frame keeps for its editors. */
    static LayoutStore& forFrame (VexoFrame& frame);

    /** Takes the component; the previous one (when different) is deleted. */
    void setModalComponent (juce::Component* component);
    juce::Component* getModalComponent() const { return modalComponent.get(); }

    /** Forgets the component without deleting it (someone else deleted it). */
    void releaseModalComponent (juce::Component* component);

    const void* modalOwner = nullptr;
    juce::String modalSlotName;
    juce::BorderSize<int> modalBorder;

private:
    /** Owned; the weak reference notices a deletion by another owner. */
    juce::WeakReference<juce::Component> modalComponent;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LayoutStore)
    JUCE_DECLARE_NON_COPYABLE (LayoutStore)
};

/** Shows one component modally over a named slot of its host (which derives from it
    after juce::Component), on a dimmed backdrop that takes every click; the modal state
    lives in a LayoutStore. */
class LayoutSlotProvider : public juce::ComponentListener,
                           private juce::AsyncUpdater
{
public:
    /** The dimmed area behind the modal component. */
    class ModalBackdrop : public juce::Component,
                          public juce::ChangeListener,
                          public juce::ComponentListener
    {
    public:
        explicit ModalBackdrop (LayoutSlotProvider& owner);
        ~ModalBackdrop() override;

        void paint (juce::Graphics&) override;
        void resized() override;
        void changeListenerCallback (juce::ChangeBroadcaster*) override;
        void componentBeingDeleted (juce::Component&) override;

        /** Stops following the component (or every followed component for null). */
        void stopWatching (juce::Component* component);
        void watch (juce::Component* component);

        /** Fades to the alpha on the desktop's animator, where the backdrop is now. */
        void fadeTo (float alpha);

        /** Moves the backdrop; a fade under way then ends there too. */
        void place (juce::Rectangle<int> bounds);

    private:
        LayoutSlotProvider& owner;
        juce::WeakReference<juce::Component> watched;
        float fadingTo = 0.0f;
    };

    LayoutSlotProvider (LayoutStore* store, juce::Component* host);
    ~LayoutSlotProvider() override;

    /** The provider that is the component itself or its nearest parent, or null. */
    static LayoutSlotProvider* findFor (juce::Component* component);

    void registerSlotComponent (juce::Component* place, const juce::String& name);

    /** Shows the component over the named slot; nothing for an unknown slot or one
        whose place is gone. The component is handed over either way. */
    void showInNamedSlot (juce::Component* component, const void* owner, const juce::String& name,
                          juce::BorderSize<int> border = {});

    /** Opens the component (taking it over) at the bounds, replacing an open one; the
        open component's owner calling again, or a null component, closes it. */
    void showInSlot (juce::Component* component, const void* owner, juce::Rectangle<int> bounds,
                     juce::BorderSize<int> border = {});

    const void* getModalOwner() const;

    /** Shows the store's open component again (a new editor calls it once built). */
    void restoreSlots();

    ModalBackdrop& getBackdrop() { return backdrop; }
    LayoutStore* getStore() const { return store.get(); }

    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void componentBeingDeleted (juce::Component&) override {}

private:
    /** The slots laid out again once the resizing of a host change has settled: a slot
        place whose parents moved or were scaled without it moving inside them tells
        nothing of it. */
    void handleAsyncUpdate() override { layOutSlot (nullptr); }

    void showBackdrop (juce::Component* component, juce::Rectangle<int> bounds);
    void layOutSlot (juce::Component* place);

    /** A slot place's bounds in the host's coordinates. */
    juce::Rectangle<int> placeBounds (juce::Component& place) const;

    juce::WeakReference<juce::Component> host;
    juce::StringArray slotNames;
    juce::HashMap<juce::String, juce::WeakReference<juce::Component>> slotPlaces { 101 };
    juce::WeakReference<LayoutStore> store;
    ModalBackdrop backdrop;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LayoutSlotProvider)
    JUCE_DECLARE_NON_COPYABLE (LayoutSlotProvider)
};
