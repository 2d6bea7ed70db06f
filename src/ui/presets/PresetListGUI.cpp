/*
 * Turns clicks, drags and drops on a preset bar into calls on a preset list, and shows the list's
 * state in return. The list's change messages rebuild the snapshot strip and refresh the bar's
 * buttons, so handlers change the list and leave the display to that callback. Recalls and preset
 * loads pass a history along when one is found, which makes them undoable. Slow loads are deferred
 * until the window has repainted, so the deferred steps look up the bar and its list again before
 * using them. List and history are held weakly, as either may go before the bar.
 */
#include "ui/presets/PresetListGUI.h"

#include "core/RepaintBeforeWork.h"
#include "core/VexoHistory.h"
#include "params/BigShotTreeItemDragAndDropComponent.h"
#include "plugin/PresetChanges.h"
#include "plugin/Translate.h"
#include "ui/look/SVGIcon.h"
#include "ui/look/ShottyLook.h"

namespace
{
PresetListGUI::OpenFileChooser& openFileChooser()
{
    // One chooser serves every bar in the process. It starts empty, which makes buttonClicked open
    // the native dialog.
    static PresetListGUI::OpenFileChooser chooser;
    return chooser;
}
} // namespace

//==============================================================================
SnapshotListGUI::SnapshotListGUI (PresetListBase* presetList)
    : ContentSizedComponent (leftToRight), list (presetList)
{
    if (presetList != nullptr)
        presetList->addChangeListener (this);

    // Builds the first buttons by hand, since no change message has come yet. The strip still has
    // no height here, so they get size 0 until PresetListGUI::resized gives it one and rebuilds.
    changeListenerCallback (nullptr);
}

SnapshotListGUI::~SnapshotListGUI()
{
    if (auto* l = list.get())
        l->removeChangeListener (this);

    clear();
}

// Finds the button by its name, the 1-based number given in changeListenerCallback: index 2 looks
// for "3". Child order can't be used, because the buttons are added from the last to the first.
juce::Button* SnapshotListGUI::getButton (int index) const
{
    for (auto* child : getChildren())
        if (child->getName() == juce::String (index + 1))
            return dynamic_cast<juce::Button*> (child);

    return nullptr;
}

// Index 2 with the time "12:30" gives "snapshot 3, taken at 12:30: click to recall it, Alt+click
// to delete it"; an empty time drops the middle part.
juce::String SnapshotListGUI::snapshotTooltip (int index, const juce::String& time)
{
    auto text = "snapshot " + juce::String (index + 1);

    if (time.isNotEmpty())
        text << ", taken at " << time;

    return text + ": click to recall it, Alt+click to delete it";
}

void SnapshotListGUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The old buttons go even when the list is gone, so a strip without a list ends up empty and
    // is still resized below.
    clear();
    auto* l = list.get();

    if (l != nullptr)
    {
        // The strip stacks the child added last first, so buttons go in from the last.
        for (int i = l->getNumSnapshots(); --i >= 0;)
        {
            // The name carries the snapshot's number back to mouseUp and getButton, so it must
            // stay a plain 1-based number.
            const auto number = juce::String (i + 1);
            auto* button = new juce::TextButton (number);
            button->setButtonText (number);
            button->setComponentID ("SnapShotLoadButton");
            button->setSize (getHeight(), getHeight());

            // Which snapshot, from when, and what a click does (the "date" the snapshot
            // format once named is written by nothing; "time" is).
            if (auto* snapshot = l->getSnapshot (i))
                button->setTooltip (snapshotTooltip (i, snapshot->getStringAttribute ("time")));

            // Clicks land on the button, not on the strip; listening to it brings them to mouseUp,
            // where the Alt key can be read.
            button->addMouseListener (this, true);
            addOwned (button);
        }
    }

    updateSize();
}

void SnapshotListGUI::mouseUp (const juce::MouseEvent& e)
{
    auto* l = list.get();

    if (l == nullptr)
        return;

    int index = -1;

    // Climbs from the clicked component to the strip's direct child and reads the index from its
    // name: "3" gives 2. A click on the strip itself never enters the loop and leaves -1.
    for (auto* c = e.eventComponent; c != nullptr && c != this; c = c->getParentComponent())
        if (c->getParentComponent() == this)
            index = c->getComponentID() == "SnapShotLoadButton" ? c->getName().getIntValue() - 1 : -1;

    if (index < 0)
        return;

    if (e.mods.isAltDown())
    {
        l->deleteSnapshot (index);
        // The message is delivered later, not inside this call, so the rebuild does not remove the
        // clicked button while its mouse event is still being handled.
        l->sendChangeMessage();
        return;
    }

    auto* history = HistorySource::beginTransaction ("load snapshot", this);
    l->applySnapshot (index, history);
}

//==============================================================================
PresetListGUI::PresetListGUI (PresetListBase* presetList, PresetListListener* extra)
    : BigShotDragAndDropTarget (static_cast<juce::Component&> (*this)),
      list (presetList), extraListener (extra), snapshots (presetList)
{
    if (presetList != nullptr && extra != nullptr)
        presetList->addListener (extra);

    setComponentID ("PresetListGUI");

    if (presetList != nullptr)
        presetList->addChangeListener (this);

    addAndMakeVisible (snapshots);

    const std::tuple<juce::Button*, const char*, const char*, const char*> buttons[] = {
        { &snapshotButton, "SnapShotButton", "snapshot", "Takes a snapshot of the current settings; right-click to recall or delete one." },
        { &loadButton, "PresetLoad", "load", "Loads a preset from a file." },
        { &saveButton, "PresetSave", "save", "Saves the current settings as a preset." },
        { &nextButton, "PresetNext", "next", "Loads the next preset." },
        { &previousButton, "PresetPrev", "prev", "Loads the previous preset." },
        { &browserButton, "PresetBrowser", "choose", "Chooses a preset from the list." },
    };

    for (auto& [button, id, key, plain] : buttons)
    {
        button->setComponentID (id);
        button->setTooltip (Translate::textOr ("PresetList", key, plain));
        addAndMakeVisible (button);

        // The snapshot button gets no click listener: its action depends on the mouse button and
        // the Alt key, so mouseUp handles it. Adding one would also send its clicks to
        // buttonClicked.
        if (button != &snapshotButton)
            button->addListener (this);
    }

    // Lets a drag that starts on the preset name reach mouseDrag, as the button covers that part
    // of the bar.
    browserButton.addMouseListener (this, true);
    snapshotButton.addMouseListener (this, true);
    // A null source means "refresh everything": it can't be taken for the history, even while none
    // is bound.
    changeListenerCallback (nullptr);
}

PresetListGUI::~PresetListGUI()
{
    if (auto* h = history.get())
        h->removeChangeListener (this);

    if (auto* l = list.get())
    {
        l->removeChangeListener (this);

        if (extraListener != nullptr)
            l->removeListener (extraListener);
    }
}

// Affects all bars at once; an empty function brings the native dialog back.
void PresetListGUI::setOpenFileChooser (OpenFileChooser c)
{
    openFileChooser() = std::move (c);
}

VexoHistory* PresetListGUI::findHistory()
{
    return HistorySource::findHistory (this);
}

void PresetListGUI::bindHistory()
{
    // The first history found stays bound for as long as it lives, so repeated hierarchy changes
    // do not register the bar twice. Once it is deleted the weak reference turns null and the next
    // change binds anew.
    if (history.get() != nullptr)
        return;

    if (auto* h = findHistory())
    {
        history = h;
        h->addChangeListener (this);

        if (auto* l = list.get())
            l->followHistory (h);
    }
}

void PresetListGUI::parentHierarchyChanged()
{
    // The constructor runs before the bar has a parent, so the history is looked for whenever the
    // hierarchy above changes.
    bindHistory();
}

//==============================================================================
void PresetListGUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* l = list.get();

    if (l == nullptr)
        return;

    // Every edit passes the history: whether the live state still equals the preset is
    // asked again (the list's change message brings the answer back here).
    if (source != nullptr && source == history.get())
    {
        // Leaves the controls alone: the name's dimming follows when the list reports back.
        modifiedRefresh.run();
        return;
    }

    nextButton.setActive (l->hasNext());
    previousButton.setActive (l->hasPrevious());
    browserButton.setButtonText (l->getDisplayName());
    browserButton.setAlpha (l->isCurrentPresetUnmodified() ? 1.0f : 0.5f);

    const bool hasSource = l->getPresetSource() != nullptr;
    saveButton.setVisible (hasSource);
    snapshotButton.setVisible (hasSource);
    // Called directly because showing or hiding the save button changes the layout without
    // changing the bar's size.
    resized();
}

void PresetListGUI::resized()
{
    const int w = getWidth(), h = getHeight();
    // Below a width of 221 the strip gets no room and is hidden, leaving its share to the preset
    // name.
    const int s = w < 221 ? 0 : snapshots.getWidth();
    const bool withSave = saveButton.isVisible();
    // The name takes what the square buttons and the strip leave, never less than 0. With w = 400,
    // h = 20 and a strip of 60 it gets 400 - 60 - 100 = 240; the five squares are load, previous,
    // next, save and snapshot.
    const int browserWidth = juce::jmax (0, withSave ? w - s - 5 * h : w - s - 3 * h);

    int x = 0;
    const auto place = [&] (juce::Component& c, int width)
    {
        c.setBounds (x, 0, width, h);
        x += width;
    };

    place (loadButton, h);
    place (previousButton, h);
    place (browserButton, browserWidth);
    place (nextButton, h);

    if (withSave)
    {
        place (saveButton, h);

        // The strip keeps its own width; it only moves (and is hidden when it gets none).
        snapshots.setTopLeftPosition (x, 0);
        snapshots.setVisible (s > 0);
        x += s;
        place (snapshotButton, h);
    }
    else
    {
        snapshots.setVisible (false);
    }

    if (snapshots.getHeight() != h)
    {
        // Snapshot buttons are squares sized when they are built, so a new height needs a rebuild.
        // The height is set first: the rebuild reads it, and a nested resized() then finds it
        // equal and does not come here again.
        snapshots.setSize (snapshots.getWidth(), h);
        snapshots.changeListenerCallback (nullptr);
    }
}

void PresetListGUI::childBoundsChanged (juce::Component* child)
{
    // resized() also moves the strip, which calls this again; comparing widths ignores such moves.
    // The width is stored before the layout runs, which ends the recursion.
    if (child == &snapshots && snapshots.getWidth() != lastStripWidth)
    {
        lastStripWidth = snapshots.getWidth();
        resized();
    }
}

void PresetListGUI::paint (juce::Graphics& g)
{
    ShottyLook::getInstance()->fillRoundedBaseBox (g, 0.0f, 0.0f, (float) getWidth(), (float) getHeight(), -1.0f);
}

void PresetListGUI::paintOverChildren (juce::Graphics& g)
{
    // Drawn here rather than in paint so that the drop marks lie over the buttons, which fill the
    // bar.
    paintDropZones (g);
}

//==============================================================================
void PresetListGUI::loadPresetFile (const juce::File& file)
{
    auto* l = list.get();

    if (l == nullptr || file == juce::File())
        return;

    auto* h = HistorySource::beginTransaction ("change preset", this);
    auto* change = new UndoablePresetChange (l, file);

    // The history takes over the change it performs. Without one the change runs once, can't be
    // undone and is deleted here.
    if (h != nullptr)
        h->perform (change);
    else
    {
        change->perform();
        delete change;
    }
}

void PresetListGUI::buttonClicked (juce::Button* b)
{
    auto* l = list.get();

    if (l == nullptr)
        return;

    auto* h = findHistory();

    if (b == &loadButton)
    {
        // A large preset keeps the thread busy while it loads: the window shows again
        // what the dialog covered first.
        juce::Component::SafePointer<PresetListGUI> self (this);
        auto onChosen = [self] (const juce::File& file)
        {
            // The dialog may outlive the bar, so the bar is checked here, and again when the
            // deferred load runs. An empty file means the dialog was cancelled.
            if (self == nullptr || file == juce::File())
                return;

            RepaintBeforeWork::run (*self, [self, file]
            {
                if (self != nullptr)
                    self->loadPresetFile (file);
            });
        };

        if (openFileChooser())
        {
            openFileChooser() (l->getUserFolder(), onChosen);
            return;
        }

        // Kept in a member because the chooser must stay alive until its asynchronous callback has
        // run.
        chooser = std::make_unique<juce::FileChooser> ("open preset", l->getUserFolder(), openFilePatterns);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [onChosen] (const juce::FileChooser& fc) { onChosen (fc.getResult()); });
    }
    else if (b == &saveButton)
    {
        l->saveAs();
    }
    else if (b == &previousButton || b == &nextButton)
    {
        const bool next = b == &nextButton;

        // Stops at either end of the list before any repaint or undo step is started.
        if (next ? ! l->hasNext() : ! l->hasPrevious())
            return;

        // A large preset keeps the window from answering while it loads: the window
        // shows that it is busy first.
        juce::Component::SafePointer<PresetListGUI> self (this);
        RepaintBeforeWork::run (*this, [self, next]
        {
            auto* presets = self != nullptr ? self->list.get() : nullptr;

            if (presets == nullptr)
                return;

            // Looked up again instead of capturing the pointer found at the click, which may no
            // longer be valid when this runs.
            auto* undo = self->findHistory();

            if (undo != nullptr)
                undo->beginNewTransaction ("change preset");

            if (next)
                presets->loadNext (undo);
            else
                presets->loadPrevious (undo);
        });
    }
    else if (b == &browserButton)
    {
        l->browse (h, this);
    }
}

//==============================================================================
void PresetListGUI::buildSnapshotMenu (juce::PopupMenu& menu, bool deleteMode)
{
    auto* l = list.get();

    if (l == nullptr)
        return;

    auto* current = l->getCurrentPreset();

    for (int i = l->getNumSnapshots(); --i >= 0;)
    {
        auto* snapshot = l->getSnapshot (i);
        juce::PopupMenu::Item item (juce::String (i + 1) + ". " + snapshot->getStringAttribute ("time"));
        // Ids start at 1 because a dismissed menu returns 0. Three snapshots are listed as 3, 2, 1
        // with those same ids.
        item.itemID = i + 1;
        // Compares contents, so several equal snapshots can be ticked together, and none is
        // without a current preset.
        item.isTicked = current != nullptr && snapshot->isSameAs (*current);
        item.image = SVGIcon::getInstance()->createDrawable (deleteMode ? "delete" : "snapshot", 16, ShottyLook::getInstance()->textColour);
        menu.addItem (std::move (item));
    }

    menu.addSeparator();
    menu.addItem (clearSnapshotsId, "clear");
}

void PresetListGUI::applySnapshotMenuResult (int result, bool deleteMode)
{
    auto* l = list.get();

    if (l == nullptr || result == 0)
        return;

    // Tested before the mode, since "clear" is offered in both and its id is no snapshot number.
    if (result == clearSnapshotsId)
    {
        l->clearSnapshots();
        l->sendChangeMessage();
    }
    else if (deleteMode)
    {
        // Turns the menu id back into an index: 3 deletes the snapshot at 2.
        l->deleteSnapshot (result - 1);
        l->sendChangeMessage();
    }
    else
    {
        auto* h = HistorySource::beginTransaction ("load snapshot", this);
        l->applySnapshot (result - 1, h);
    }
}

void PresetListGUI::mouseUp (const juce::MouseEvent& e)
{
    // Mouse events of the bar itself and of the browser button arrive here too; only those from
    // the snapshot button count.
    if (e.eventComponent != &snapshotButton && ! snapshotButton.isParentOf (e.eventComponent))
        return;

    if (list.get() == nullptr || ! snapshotButton.isEnabled())
        return;

    if (! e.mods.isPopupMenu())
    {
        list->takeSnapshot();
        return;
    }

    // Read once when the menu opens and carried along, so that the action matches the icons shown
    // even if Alt is released before the choice.
    const bool deleteMode = e.mods.isAltDown();
    juce::PopupMenu menu;
    buildSnapshotMenu (menu, deleteMode);

    juce::Component::SafePointer<PresetListGUI> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&snapshotButton), [self, deleteMode] (int result)
    {
        if (self == nullptr || result == 0)
            return;

        // A snapshot of many bands keeps the thread busy while it is recalled.
        RepaintBeforeWork::run (*self, [self, result, deleteMode]
        {
            if (self != nullptr)
                self->applySnapshotMenuResult (result, deleteMode);
        });
    });
}

void PresetListGUI::mouseDrag (const juce::MouseEvent& e)
{
    auto* l = list.get();

    // Ignores a press without movement, and drags from the snapshot button, whose release is
    // handled by mouseUp.
    if (l == nullptr || e.getDistanceFromDragStart() == 0 || e.eventComponent == &snapshotButton)
        return;

    // The drag state is one shared object, so it is taken cleared, without what an earlier drag
    // left in it.
    auto* state = BigShotTreeItemDragAndDropComponent::getClearedInstance();
    state->setHistory (findHistory());
    state->addDraggedObject (l);
    state->setDragModifiers (e.mods);
    AudioDragAndDropContainer::beginItemDrag (*state, this);
}

//==============================================================================
bool PresetListGUI::isInterestedInDraggedObjects (BigShotTreeItemDragAndDropComponent* state)
{
    auto* l = list.get();

    if (l == nullptr || state == nullptr)
        return false;

    if (state->containsDraggedNamed (l->getKind()))
        return true;

    // One fitting file among those dragged is enough; itemsDropped sorts out the rest.
    for (auto& path : state->getFiles())
        if (l->isPresetFileOfThisKind (juce::File (path)))
            return true;

    return false;
}

void PresetListGUI::itemsDropped (int, int, BigShotTreeItemDragAndDropComponent* state)
{
    auto* l = list.get();

    if (l == nullptr || state == nullptr)
        return;

    juce::File file;

    // A dragged list item carries its path as text, taken unchecked here and tested below. Among
    // dropped files the last fitting one wins: of two presets a and b, b is loaded. With no match
    // the file stays empty and fails the test below.
    if (state->containsDraggedNamed (l->getKind()))
        file = juce::File::createFileWithoutCheckingPath (state->getDraggedTextNamed (l->getKind()));
    else
        for (auto& path : state->getFiles())
            if (l->isPresetFileOfThisKind (juce::File (path)))
                file = juce::File (path);

    // A token that names no readable preset of this kind loads nothing: an empty
    // stand-in state would replace the live one.
    if (! juce::File::isAbsolutePath (file.getFullPathName()) || ! l->isPresetFileOfThisKind (file))
        return;

    auto* h = HistorySource::beginTransaction ("load preset", this);
    auto* preset = l->loadPresetFile (file);

    // The loaded preset belongs to this method until setCurrentPreset receives it, so an invalid
    // one is deleted here and the live state stays as it was.
    if (preset == nullptr || ! preset->isValid())
    {
        delete preset;
        return;
    }

    l->setCurrentPreset (preset, h, 1);
}
