#pragma once

#include "core/TaggedItem.h"

class AudioItem;
class VexoHistory;

/** The process-wide state of the in-program drag (and the source component of every
    such drag): what is dragged, the modifiers at its start and the undo history its
    transactions go to. Dragged objects are held weakly, so one deleted mid-drag (undo,
    a closed instance) is skipped, never touched. The editor's container starts the drag
    and clears the state when it ends. */
class BigShotTreeItemDragAndDropComponent : public juce::Component,
                                            private juce::DeletedAtShutdown
{
public:
    /** The single instance, made under a process-wide lock on first use. */
    static BigShotTreeItemDragAndDropComponent* getInstance();

    /** The instance after clear(). */
    static BigShotTreeItemDragAndDropComponent* getClearedInstance();

    ~BigShotTreeItemDragAndDropComponent() override;

    /** Forgets the dragged objects and files; keeps history, target and modifiers. */
    void clear();

    juce::Component* getSource() const { return source.get(); }
    void setSource (juce::Component* component) { source = component; }
    juce::Component* getTarget() const { return target.get(); }

    /** The live dragged objects, in the order they were added. */
    juce::Array<DraggableObject*> getDraggedObjects() const;

    void addDraggedObject (DraggableObject* object);
    void setHistory (VexoHistory* h);
    VexoHistory* getHistory() const;
    void setDragHistory (VexoHistory* h) { setHistory (h); }
    VexoHistory* getDragHistory() const { return getHistory(); }
    void setTarget (juce::Component* component) { target = component; }

    void setDragModifiers (const juce::ModifierKeys& keys) { dragModifiers = keys; }
    const juce::ModifierKeys& getDragModifiers() const { return dragModifiers; }

    /** Whether the drag was started with the popup-menu click (right button or ctrl). */
    bool wasStartedWithPopupClick() const { return dragModifiers.isPopupMenu(); }

    /** The most recently added dragged object that is an AudioItem, or null. */
    AudioItem* getFirstDraggedAudioItem() const;

    /** The dragged tagged items, newest first. */
    juce::Array<TaggedItemBase*> getDraggedTaggedItems() const;

    bool anyDragged (TaggedItemHandler& handler) const;
    juce::Array<TaggedItemBase*> getDraggedMatching (TaggedItemHandler& handler) const;

    /** True when a dragged tagged item's name equals the text, ignoring case. */
    bool containsDraggedNamed (const juce::String& name) const;

    /** The value text of the newest dragged tagged item of that name, parsed as XML;
        the caller owns the result; null when none matches or it is no XML. */
    juce::XmlElement* getDraggedValueNamed (const juce::String& name) const;

    /** The value text of the newest dragged tagged item of that name, or empty. */
    juce::String getDraggedTextNamed (const juce::String& name) const;

    juce::StringArray getFiles() const;
    void addFile (const juce::String& fullPath);

private:
    BigShotTreeItemDragAndDropComponent() = default;
    TaggedItemBase* newestNamed (const juce::String& name) const;

    juce::CriticalSection lock;
    juce::ModifierKeys dragModifiers;
    juce::WeakReference<juce::Component> target, source;
    juce::WeakReference<VexoHistory> history;
    juce::Array<juce::WeakReference<DraggableObject>> draggedObjects;
    juce::StringArray files;

    static inline BigShotTreeItemDragAndDropComponent* instance = nullptr;
};
