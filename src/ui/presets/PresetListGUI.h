#pragma once

#include "core/ModelReadForViews.h"
#include "plugin/PresetList.h"
#include "ui/dnd/AudioDragAndDropContainer.h"
#include "ui/layout/ContentSizedComponent.h"
#include "ui/look/IconButton.h"

#include <functional>

/** The strip of numbered snapshot buttons inside a preset bar: a click applies a
    snapshot (one undo step "load snapshot"), an alt-click deletes it. It rebuilds on
    every change of the list and sizes itself to its buttons. */
class SnapshotListGUI : public ContentSizedComponent,
                        public juce::ChangeListener
{
public:
    explicit SnapshotListGUI (PresetListBase* list);
    ~SnapshotListGUI() override;

    void mouseUp (const juce::MouseEvent&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** The button of the snapshot at the index, or null. */
    juce::Button* getButton (int index) const;

    /** A snapshot button's tooltip: its number, the time it was taken (when known)
        and what a click does. */
    static juce::String snapshotTooltip (int index, const juce::String& time);

private:
    juce::WeakReference<PresetListBase> list;
};

/** The one-row preset bar above a preset list: previous, browser, next, load, save,
    the snapshot strip and the snapshot button. The preset name is dimmed while the
    live state differs from the preset's file; presets can be dropped on the bar and
    the list dragged from it. */
class PresetListGUI : public juce::Component,
                      public juce::Button::Listener,
                      public juce::ChangeListener,
                      public BigShotDragAndDropTarget
{
public:
    PresetListGUI (PresetListBase* list, PresetListListener* extraListener = nullptr);
    ~PresetListGUI() override;

    PresetListBase* getPresetList() const { return list.get(); }

    //==============================================================================
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    bool isInterestedInDraggedObjects (BigShotTreeItemDragAndDropComponent*) override;
    void itemsDropped (int x, int y, BigShotTreeItemDragAndDropComponent*) override;
    /** The snapshot strip sizes itself: a new width lays the bar out again. */
    void childBoundsChanged (juce::Component* child) override;

    //==============================================================================
    /** The snapshot menu: newest snapshot first (ids from 1), then "clear" (10000). */
    void buildSnapshotMenu (juce::PopupMenu& menu, bool deleteMode);
    void applySnapshotMenuResult (int result, bool deleteMode);
    static constexpr int clearSnapshotsId = 10000;

    /** Loads the file as the current preset in one undo step "change preset". */
    void loadPresetFile (const juce::File& file);

    /** Where "open preset" asks for a file (a native chooser unless replaced); the
        callback gets an empty file when cancelled. */
    using OpenFileChooser = std::function<void (const juce::File& start, std::function<void (const juce::File&)>)>;
    static void setOpenFileChooser (OpenFileChooser chooser);

    /** The files "open preset" lists: presets ("*.xml") and the states the stand-alone
        application's "Save current state..." writes, which get no extension. */
    static constexpr const char* openFilePatterns = "*.xml;*";

    SnapshotListGUI& getSnapshotStrip() { return snapshots; }
    IconButton& getSnapshotButton() { return snapshotButton; }
    IconButton& getLoadButton() { return loadButton; }
    IconButton& getSaveButton() { return saveButton; }
    IconButton& getNextButton() { return nextButton; }
    IconButton& getPreviousButton() { return previousButton; }
    juce::TextButton& getBrowserButton() { return browserButton; }

private:
    VexoHistory* findHistory();
    void bindHistory();

    juce::WeakReference<PresetListBase> list;
    PresetListListener* extraListener;
    juce::WeakReference<VexoHistory> history;
    SnapshotListGUI snapshots;
    IconButton snapshotButton { "snapshot" }, loadButton { "load" }, saveButton { "save" },
        nextButton { "right" }, previousButton { "left" };
    juce::TextButton browserButton;
    std::unique_ptr<juce::FileChooser> chooser;
    int lastStripWidth = -1;

    /** An edit passed the history: the list asks again whether the live state equals
        the preset (not while a host's thread restores it: then once it has done). */
    ModelViewRefresh modifiedRefresh { [this] { if (auto* l = list.get()) l->invalidateModifiedState(); } };
};
