#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class AudioDragAndDropTarget;
class BigShotTreeItemDragAndDropComponent;

/** The editor's drag container, through which every in-program drag runs: registered
    drop targets are asked once per drag whether they are interested and reset when it
    ends; a drag leaving the windows hands its file paths to the system. */
class AudioDragAndDropContainer : public juce::DragAndDropContainer,
                                  public juce::FileDragAndDropTarget
{
public:
    /** The description of every drag this program starts. */
    static constexpr const char* itemDescription = "vexodndsource";

    /** Descriptions of other drag sources in the process that targets also accept. */
    static constexpr const char* treeItemDescription = "shottytreeitem";
    static constexpr const char* chainElementDescription = "pluginchainelement";

    AudioDragAndDropContainer() = default;
    ~AudioDragAndDropContainer() override;

    /** Remembers source and description, then starts JUCE's drag (not to other
        windows). A null offset leaves the image placement to JUCE. */
    void startAudioDrag (const juce::String& description, juce::Component* sourceComponent,
                         const juce::Image& image, const juce::Point<int>* offset = nullptr);

    /** The outermost container among the component and its parents, or null. */
    static AudioDragAndDropContainer* findOutermostContainer (juce::Component* component);

    /** Starts a drag of the drag state's contents from the component through the
        outermost container above it. False when there is no container or a drag is
        already running (the state keeps what it was given). */
    static bool beginItemDrag (BigShotTreeItemDragAndDropComponent& state, juce::Component* sourceComponent);

    /** The drag image of the state: a row-height square per dragged object and file,
        objects drawn as their icons in the text colour. */
    static juce::Image createItemDragImage (const BigShotTreeItemDragAndDropComponent& state);

    const juce::String& getCurrentDescription() const { return currentDescription; }
    juce::Component* getDragSource() const { return dragSource.get(); }

    void registerTarget (AudioDragAndDropTarget* target) { targets.addIfNotAlreadyThere (target); }
    void unregisterTarget (AudioDragAndDropTarget* target) { targets.removeAllInstancesOf (target); }
    const juce::Array<AudioDragAndDropTarget*>& getTargets() const { return targets; }

    //==============================================================================
    /** The dragged files go to the operating system; the state is emptied, so a drop
        back inside finds nothing. Files may be moved when the drag began with the
        right button. */
    bool shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails&,
                                               juce::StringArray& files, bool& canMoveFiles) override;
    void dragOperationStarted (const juce::DragAndDropTarget::SourceDetails&) override;
    void dragOperationEnded (const juce::DragAndDropTarget::SourceDetails&) override;

    /** The editor itself never takes files: they reach the innermost target. */
    bool isInterestedInFileDrag (const juce::StringArray&) override { return false; }
    void filesDropped (const juce::StringArray&, int, int) override {}

    /** Whether a description names one of this program's drags (ignoring case). */
    static bool isItemDrag (const juce::var& description);

protected:
    /** Hands the drag to JUCE. */
    virtual void launchDrag (const juce::var& description, juce::Component* sourceComponent,
                             const juce::Image& image, const juce::Point<int>* offset);

private:
    void setCursor (const juce::MouseCursor& cursor);

    juce::String currentDescription;
    juce::WeakReference<juce::Component> dragSource;
    juce::Array<AudioDragAndDropTarget*> targets;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AudioDragAndDropContainer)
};

/** An area of a drop target with a name shown in it while a drag hovers. */
class DropZone
{
public:
    explicit DropZone (const juce::String& zoneName = {}) : name (zoneName) {}

    juce::Rectangle<int> area;
    juce::String name;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (DropZone)
};

/** The drop-target side of a component (its owner): registration with the container,
    the answer for the running drag and drops of files from the operating system. */
class AudioDragAndDropTarget : public juce::DragAndDropTarget,
                               public juce::FileDragAndDropTarget,
                               public juce::ComponentListener
{
public:
    explicit AudioDragAndDropTarget (juce::Component& owner);
    ~AudioDragAndDropTarget() override;

    /** Moves the registration to another container (null: none). */
    void setContainer (AudioDragAndDropContainer* newContainer);
    AudioDragAndDropContainer* getContainer() const { return container.get(); }

    /** Called by the container for every target when a drag starts and ends. */
    void dragStarted (const juce::DragAndDropTarget::SourceDetails& details);
    void dragEnded();
    void clearHoveredZone();

    bool isDragActive() const { return dragActive; }
    bool isInterested() const { return interested; }
    DropZone* getHoveredZone() const { return hoveredZone.get(); }

    void itemDropped (const SourceDetails&) override {}
    bool shouldDrawDragImageWhenOver() override { return true; }

    /** Files dropped from the operating system go to itemsDropped through the
        (cleared) drag state, the last path first. */
    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    virtual bool acceptsChainElements() { return true; }

    /** The drop itself, at x, y in the owner's coordinates. */
    virtual void itemsDropped (int x, int y, BigShotTreeItemDragAndDropComponent* state) = 0;

protected:
    juce::Component* getOwner() const { return owner.get(); }
    void repaintOwner();

    juce::WeakReference<AudioDragAndDropContainer> container;
    juce::WeakReference<juce::Component> owner;
    juce::WeakReference<DropZone> hoveredZone;
    bool cachedAnswer = false;
    bool interested = false;
    bool dragActive = false;
};

/** The drop target of rows, sliders and preset bars: named drop zones (or one zone
    covering the owner) painted while an interested drag runs, the zone under the
    mouse brighter; model objects decide what they accept. */
class BigShotDragAndDropTarget : public AudioDragAndDropTarget
{
public:
    explicit BigShotDragAndDropTarget (juce::Component& owner);
    ~BigShotDragAndDropTarget() override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    void itemsDropped (int, int, BigShotTreeItemDragAndDropComponent*) override {}

    /** Registers with the container above the owner once it has a parent. */
    void componentParentHierarchyChanged (juce::Component&) override;

    /** Default: a tagged-item handler accepts what it can handle; others nothing. */
    virtual bool isInterestedInDraggedObjects (BigShotTreeItemDragAndDropComponent* state);
    virtual bool acceptsTreeItems() { return true; }

    /** Paints the zones over the owner's children while a drag runs. */
    void paintDropZones (juce::Graphics& g);

    /** Appends a zone owned by the caller. */
    void addDropZone (DropZone* zone) { dropZones.add (zone); }

private:
    /** The zones to use now: the owner's, or the default zone over the whole owner. */
    juce::Array<DropZone*> currentZones();

    juce::Array<DropZone*> dropZones;
    DropZone defaultZone;
};
