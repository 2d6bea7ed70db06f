/*
 * Draws the rows that show items of a model list and turns mouse, key, menu and drag input into
 * selection changes and model edits. AudioItemCompLight holds the selection logic; AudioItemComp
 * adds mute and solo buttons, a menu and drag and drop. The model and selection are held through
 * weak references, so handlers test for null before using them. Edits run under the lock found
 * above the component, mostly as named undo steps. A mouse release on the mute or solo button
 * changes its own item first, then the click reaches the row, which copies the new flag to the
 * other selected items.
 */
#include "ui/items/AudioItemComp.h"
#include "core/RepaintBeforeWork.h"
#include "params/AudioItemList.h"
#include "core/VexoHistory.h"
#include "params/BigShotTreeItemDragAndDropComponent.h"
#include "ui/dnd/AudioDragAndDropContainer.h"
#include "ui/look/ParameterControl.h"
#include "ui/look/SVGIcon.h"
#include "ui/look/ShottyLook.h"

namespace
{
/** The selection rows use when they find none. */
struct EmptySelection : private juce::DeletedAtShutdown
{
    ListReadInterface::Selection selection;

    static ListReadInterface::Selection& get()
    {
        // Guards the first creation, so two threads that find no instance cannot both build one.
        static juce::CriticalSection creation;
        static EmptySelection* instance = nullptr;
        const juce::ScopedLock sl (creation);

        if (instance == nullptr)
            instance = new EmptySelection();

        return instance->selection;
    }
};

/** Runs a change of the model under the lock found above the component. */
template <typename Change>
void underLock (const juce::Component* component, Change&& change)
{
    // Held until the change returns, so tests made inside the change stay valid for the edits that
    // follow them.
    const juce::ScopedLock sl (LockSource::findLock (component));
    change();
}
} // namespace

//==============================================================================
AudioItemCompLight::AudioItemCompLight (ListItem* i) : item (i), list (i != nullptr ? i->getList() : nullptr)
{
    // Builds the shared fallback up front, so a later getSelection with no list left has something
    // to return.
    EmptySelection::get();
    setWantsKeyboardFocus (true);

    if (i != nullptr)
        i->addChangeListener (this);

    // Until a list view supplies a reader, the row follows the list the item belongs to now.
    listenToSelectionOf (list.get());

    nameLabel = std::make_unique<NamableObjectLabel> (i);
    nameLabel->setJustificationType (juce::Justification::centred);
    nameLabel->setWantsKeyboardFocus (false);
    // Presses on the label also reach the row's mouseDown and mouseUp, so clicking the name
    // selects the row.
    nameLabel->addMouseListener (this, true);
    nameLabel->setComponentID ("ItemName");
    addAndMakeVisible (*nameLabel);

    // The row's parts have help of their own; rows of one kind (a band's) give theirs.
    deleteButton = std::make_unique<IconButton> ("delete");
    deleteButton->setTooltip ({});
    deleteButton->addListener (this);
    deleteButton->setComponentID ("ItemDelete");
    addAndMakeVisible (*deleteButton);
}

AudioItemCompLight::~AudioItemCompLight()
{
    // The item may have been deleted before its row; the weak reference is then null and there is
    // nothing to detach from.
    if (auto* i = item.get())
        i->removeChangeListener (this);

    listenToSelectionOf (nullptr);
    nameLabel->removeMouseListener (this);
    deleteButton->removeListener (this);
}

void AudioItemCompLight::listenToSelectionOf (ListReadInterface* owner)
{
    // Detaches from the previous owner first, so the row listens to one selection at a time. An
    // owner that has been deleted reads as null and is skipped.
    if (auto* old = selectionOwner.get())
        old->getSelection().removeChangeListener (this);

    selectionOwner = owner;

    if (owner != nullptr)
        owner->getSelection().addChangeListener (this);
}

ListReadInterface::Selection& AudioItemCompLight::getSelection()
{
    // Looked up afresh on each call, because the item can change lists and any of these owners can
    // disappear.
    if (auto* reader = listReader.get())
        return reader->getSelection();

    if (auto* i = item.get())
        if (auto* current = i->getList())
            return current->getSelection();

    if (auto* l = list.get())
        return l->getSelection();

    return EmptySelection::get();
}

void AudioItemCompLight::setListReader (ListReadInterface* reader)
{
    if (listReader.get() == reader)
        return;

    // Must be set before the callback below, because getSelection looks at the reader first.
    listReader = reader;
    listenToSelectionOf (reader != nullptr ? reader : list.get());
    // Passing the new selection as the source makes the row act as if it had just changed: it
    // repaints, and takes the keyboard focus if its item is selected there.
    changeListenerCallback (&getSelection());
}

bool AudioItemCompLight::takesClicks() const
{
    // A row whose own click interception is switched off leaves the selection alone, even when
    // presses on its children still arrive through the listener.
    bool self = false, children = false;
    getInterceptsMouseClicks (self, children);
    return self && item.get() != nullptr;
}

void AudioItemCompLight::mouseDown (const juce::MouseEvent& e)
{
    auto* i = item.get();
    // Stored before the early returns because mouseUp reads it.
    pressedOnControl = ParameterControl::isPressOnControl (e, this);

    if (! takesClicks())
        return;

    // A press on a control waits for the release to select, so dragging the control leaves the
    // selection as it was.
    if (pressedOnControl)
    {
        selectOnMouseUp = true;
        return;
    }

    if (i->getList() == nullptr)
        return;

    auto& selection = getSelection();

    // An already selected row keeps the selection on press, so a drag can start without breaking
    // up a multiple selection. A plain release then applies the modifiers; a popup press leaves
    // the selection as it is for the menu.
    if (selection.isSelected (i))
    {
        selectOnMouseUp = ! e.mods.isPopupMenu();
        return;
    }

    // Selected on press, so the release must not apply the modifiers a second time; with command
    // held that could undo the choice.
    selection.addToSelectionBasedOnModifiers (i, e.mods);
    selectOnMouseUp = false;
}

void AudioItemCompLight::mouseUp (const juce::MouseEvent& e)
{
    auto* i = item.get();

    // takesClicks comes first because it also proves the item non-null for getList. A
    // command-click on a control and a release after a drag both leave the selection unchanged.
    if (! takesClicks() || (pressedOnControl && e.mods.isCommandDown()) || i->getList() == nullptr
        || e.mouseWasDraggedSinceMouseDown())
        return;

    auto& selection = getSelection();

    // The press has just added this row, so the two newest entries are the ends of the range. With
    // row 2 selected, a shift-press on row 5 makes them 5 and 2, and the loop selects 2, 3, 4 and
    // 5.
    if (! selectOnMouseUp && selection.getNumSelected() >= 2 && e.mods.isShiftDown())
    {
        auto* itemsList = i->getList();
        const int n = selection.getNumSelected();
        // Both positions are read before the loop, which reorders the selection as it runs. A
        // negative index means that the entry is not in this item's list, and no range is made.
        const int a = itemsList->indexOf (selection.getSelectedItem (n - 1));
        const int b = itemsList->indexOf (selection.getSelectedItem (n - 2));

        if (a >= 0 && b >= 0)
            for (int index = juce::jmin (a, b); index <= juce::jmax (a, b); ++index)
                if (auto* other = itemsList->getItem (index))
                    selectWithModifiers (other, e.mods);
    }

    if (selectOnMouseUp)
        selection.addToSelectionBasedOnModifiers (i, e.mods);

    const int n = selection.getNumSelected();

    // Makes the clicked row the newest again. Going from row 5 up to row 2, the loop ends on 5, so
    // 2 is taken out and added last. The index n - 1 is valid because a selected item means n is
    // at least 1.
    if (selection.isSelected (i) && selection.getSelectedItem (n - 1) != i)
    {
        selection.deselect (i);
        selection.addToSelection (i);
    }
}

void AudioItemCompLight::selectWithModifiers (ListItem* target, juce::ModifierKeys mods)
{
    auto& selection = getSelection();

    // Removed first so that adding it back puts it at the end, as the newest entry, and so that a
    // toggling modifier adds it instead of taking it out.
    if (selection.isSelected (target))
        selection.deselect (target);

    selection.addToSelectionBasedOnModifiers (target, mods);
}

bool AudioItemCompLight::keyPressed (const juce::KeyPress& key)
{
    auto* host = getHost();
    auto* i = item.get();

    // Returning false leaves the key unhandled, so JUCE can offer it to the parent components.
    if (host == nullptr || i == nullptr || getSelection().getNumSelected() == 0)
        return false;

    const bool vertical = host->getListOrientation() == 0;
    const int code = key.getKeyCode();
    const bool previous = code == (vertical ? juce::KeyPress::upKey : juce::KeyPress::leftKey);
    const bool next = code == (vertical ? juce::KeyPress::downKey : juce::KeyPress::rightKey);

    if (! previous && ! next)
        return false;

    ListItem* found = nullptr;

    if (auto* reader = listReader.get())
    {
        const int size = reader->size();
        const int index = reader->indexOf (i);

        // The size test prevents a modulo by zero. With 4 rows, previous from index 0 gives (0 + 3
        // + 4) % 4 = 3, and next from index 3 gives (3 + 1 + 4) % 4 = 0.
        if (size > 0)
            found = reader->getItem ((index + (previous ? size - 1 : 1) + size) % size);
    }
    else
    {
        // Without a reader the step follows the neighbours in the item's own list.
        found = previous ? i->getPreviousCyclic() : i->getNextCyclic();
    }

    if (found != nullptr)
        selectWithModifiers (found, key.getModifiers());

    // The arrow key counts as handled even when there was no item to move to.
    return true;
}

void AudioItemCompLight::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto& selection = getSelection();

    // Focus follows the selection, so after an arrow key the newly selected row receives the next
    // one. The source test keeps changes of the item itself from stealing focus, and JUCE expects
    // a component to be showing before it grabs focus.
    if (getWantsKeyboardFocus() && item.get() != nullptr && selection.isSelected (item.get())
        && source == &selection && isShowing())
        grabKeyboardFocus();

    repaint();
}

ListReaderHost* AudioItemCompLight::getHost() const
{
    if (auto* host = dynamic_cast<ListReaderHost*> (getParentComponent()))
        return host;

    // The search finds the nearest viewport at any depth, so the viewed-component test rules out
    // rows that are merely nested somewhere in its content.
    if (auto* viewport = findParentComponentOfClass<juce::Viewport>(); viewport != nullptr && viewport->getViewedComponent() == this)
        return dynamic_cast<ListReaderHost*> (viewport);

    return nullptr;
}

void AudioItemCompLight::parentHierarchyChanged()
{
    // Runs when the row is added, moved or taken out. Leaving a list view drops its reader, and
    // the row returns to the selection of its list.
    if (auto* host = getHost())
        setListReader (host->getReader());
    else if (listReader.get() != nullptr)
        setListReader (nullptr);
}

void AudioItemCompLight::paint (juce::Graphics& g)
{
    auto* i = item.get();

    if (i == nullptr)
        return;

    auto& selection = getSelection();

    if (! selection.isSelected (i))
        return;

    // The last entry of the selection is the newest and gets the stronger highlight; this is the
    // row from which shift ranges extend.
    const bool newest = selection.getSelectedItem (selection.getNumSelected() - 1) == i;
    auto& look = *ShottyLook::getInstance();
    g.setColour (look.highlightColour.withAlpha (newest ? 0.5f : 0.25f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), ShottyLook::getCornerSize());
}

void AudioItemCompLight::resized()
{
    // The delete button is a square at the right end: at 100 by 20 the label takes x 0 to 80 and
    // the button 80 to 100.
    const int h = getHeight();
    nameLabel->setBounds (labelArea (0, getWidth() - h));
    deleteButton->setBounds (nameLabel->getRight(), 0, h, h);
}

bool AudioItemCompLight::canRemove (ListItem* i)
{
    if (i == nullptr || ! i->isRemovable())
        return false;

    // The minimum count applies to audio items inside a parent list; any other removable item may
    // go. With a minimum of 1, the last remaining item is refused.
    if (auto* audioItem = dynamic_cast<AudioItem*> (i))
        if (auto* parent = audioItem->getParentList())
            return parent->size() > parent->getMinimumNumItems();

    return true;
}

void AudioItemCompLight::removeItem (const juce::String& transactionName)
{
    underLock (this, [&] {
        // Tested under the lock, so the count cannot change before the move by code using the same
        // lock, and before the transaction opens, so a refusal adds no empty step.
        if (! canRemoveItem())
            return;

        if (auto* history = HistorySource::beginTransaction (transactionName, this))
            item->moveToTrash (history);
    });
}

void AudioItemCompLight::buttonClicked (juce::Button* button)
{
    if (button == deleteButton.get())
        removeItem ("remove " + getName());
}

//==============================================================================
MuteButton::MuteButton (MuteSoloItem* i) : IconButton ("power"), item (i)
{
    if (i != nullptr)
        i->addChangeListener (this);

    // A null source forces a refresh even when the computed look is unchanged.
    changeListenerCallback (nullptr);
}

MuteButton::~MuteButton()
{
    if (auto* i = item.get())
        i->removeChangeListener (this);
}

void MuteButton::updateIcon (int newMode)
{
    mode = newMode;
    setIconName (mode == 1 ? "mute" : "power");
    changeListenerCallback (nullptr);
}

void MuteButton::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* i = item.get();

    // Its picture follows the item's mute and solo flags alone: the item's other changes
    // (a host automating a band's values) leave its image as it is.
    const int look = i == nullptr ? -1 : ((mode == 1 ? i->isMuted() : ! i->isMuted()) ? 1 : 0) + (i->isSoloed() && i->isMuted() ? 2 : 0);

    if (source != nullptr && look == paintedLook)
        return;

    paintedLook = look;

    if (i != nullptr)
        setToggleStateQuietly (mode == 1 ? i->isMuted() : ! i->isMuted());

    repaint();
}

void MuteButton::mouseUp (const juce::MouseEvent& e)
{
    const juce::ScopedLock sl (LockSource::findLock (this));

    if (auto* i = item.get())
    {
        if (auto* history = HistorySource::beginTransaction ("toggle mute", this))
            history->perform (new UndoAbleMutoSoloChange (i));
        else
            i->setMuted (! i->isMuted());
    }

    // Called after the toggle, since the click it sends lets the row read the item's new flag and
    // pass it on. The lock is still held while this runs.
    IconButton::mouseUp (e);
}

void MuteButton::paintOverChildren (juce::Graphics& g)
{
    if (auto* i = item.get())
        if (i->isSoloed() && i->isMuted())
            g.fillAll (ShottyLook::getInstance()->highlightColour.withAlpha (0.5f));

    IconButton::paintOverChildren (g);
}

//==============================================================================
SoloButton::SoloButton (MuteSoloItem* i) : IconButton ("solo"), item (i)
{
    if (i != nullptr)
        i->addChangeListener (this);

    changeListenerCallback (nullptr);
}

SoloButton::~SoloButton()
{
    if (auto* i = item.get())
        i->removeChangeListener (this);
}

void SoloButton::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* i = item.get();

    // Its picture follows the item's solo flag alone (see MuteButton).
    const int look = i == nullptr ? -1 : (i->isSoloed() ? 1 : 0);

    if (source != nullptr && look == paintedLook)
        return;

    paintedLook = look;

    if (i != nullptr)
        setToggleStateQuietly (i->isSoloed());

    repaint();
}

void SoloButton::mouseUp (const juce::MouseEvent& e)
{
    // Same order as in MuteButton: lock, change the item, then let the base class send the click.
    const juce::ScopedLock sl (LockSource::findLock (this));

    if (auto* i = item.get())
    {
        if (auto* history = HistorySource::beginTransaction ("toggle solo", this))
            history->perform (new UndoableSoloChange (i, ! i->isSoloed()));
        else
            i->setSoloed (! i->isSoloed());
    }

    IconButton::mouseUp (e);
}

UndoableSoloChange::UndoableSoloChange (MuteSoloItem* i, bool soloed)
    : item (i), oldSoloed (i != nullptr && i->isSoloed()), newSoloed (soloed)
{
}

bool UndoableSoloChange::apply (bool state)
{
    if (auto* i = item.get())
        i->setSoloed (state);

    // Reports success even when the item is gone, since JUCE's UndoManager treats false as a
    // failure and clears its history when an undo fails.
    return true;
}

//==============================================================================
AudioItemComp::AudioItemComp (AudioItem* i)
    : AudioItemCompLight (i), BigShotDragAndDropTarget (static_cast<juce::Component&> (*this)),
      audioItem (i), parentList (i != nullptr ? i->getParentList() : nullptr), contextEditorRelay (i)
{
    addDropZone (&dropBefore);
    addDropZone (&dropAfter);

    muteButton = std::make_unique<MuteButton> (i);
    soloButton = std::make_unique<SoloButton> (i);

    // The row listens to both buttons so that a click can spread to the other selected items.
    for (auto* b : { static_cast<juce::Button*> (muteButton.get()), static_cast<juce::Button*> (soloButton.get()) })
    {
        b->addListener (this);
        addAndMakeVisible (b);
    }

    muteButton->setComponentID ("ItemMute");
    soloButton->setComponentID ("ItemSolo");

    addComponentListener (&contextEditorRelay);
    // With true, presses on the row's children reach the relay as well.
    addMouseListener (&contextEditorRelay, true);

    presentMenu = [] (juce::PopupMenu& menu, std::function<void (int)> chosen) {
        menu.showMenuAsync (juce::PopupMenu::Options(), std::move (chosen));
    };
}

AudioItemComp::~AudioItemComp()
{
    // The relay is a member declared after the buttons, so it is destroyed before them and before
    // the Component base. It has to leave the listener lists first, or their teardown would call a
    // dead object.
    removeComponentListener (&contextEditorRelay);
    removeMouseListener (&contextEditorRelay);

    muteButton->removeListener (this);
    soloButton->removeListener (this);
    removeChildComponent (muteButton.get());
    removeChildComponent (soloButton.get());
}

AudioItemComp::ContextEditorRelay::ContextEditorRelay (AudioItem* i) : item (i) {}

void AudioItemComp::ContextEditorRelay::mouseDown (const juce::MouseEvent& e)
{
    if (auto* i = item.get())
        i->ContextEditorSource::mouseDown (e);
}

void AudioItemComp::ContextEditorRelay::componentParentHierarchyChanged (juce::Component& c)
{
    if (auto* i = item.get())
        i->ContextEditorSource::componentParentHierarchyChanged (c);
}

void AudioItemComp::registerAsDefaultRow()
{
    // Each call allocates a new row and returns it as a raw pointer, so whoever calls the factory
    // has to take ownership.
    AudioItem::setRowFactory ([] (AudioItem& i) -> juce::Component* { return create (&i); });
}

void AudioItemComp::resized()
{
    // At 200 by 25 the drop zones are 12 and 13 high, so an odd height leaves no gap. Mute takes x
    // 0 to 25, solo 25 to 50, the label 50 to 175 and delete 175 to 200. On a narrow row the label
    // shrinks to zero width and delete follows solo directly.
    const int h = getHeight(), w = getWidth();
    dropBefore.area = { 0, 0, w, h / 2 };
    dropAfter.area = { 0, h / 2, w, h - h / 2 };
    muteButton->setBounds (0, 0, h, h);
    soloButton->setBounds (muteButton->getRight(), 0, h, h);
    const int x = muteButton->getWidth() + soloButton->getWidth();
    nameLabel->setBounds (labelArea (x, (w - h) - x));
    deleteButton->setBounds (x + nameLabel->getWidth(), 0, h, h);
}

void AudioItemComp::paint (juce::Graphics& g)
{
    if (audioItem.get() != nullptr)
        AudioItemCompLight::paint (g);
}

void AudioItemComp::paintOverChildren (juce::Graphics& g)
{
    paintDropZones (g);
}

void AudioItemComp::applyToSelection (bool mute)
{
    auto* i = audioItem.get();
    auto* parent = parentList.get();

    // A click on a row outside the selection changes that row's item alone.
    if (i == nullptr || parent == nullptr || ! getSelection().isSelected (i))
        return;

    // The button opened the step (or changed its own item directly); the other
    // selected items join it.
    auto* history = HistorySource::findHistory (this);
    const bool value = mute ? i->isMuted() : i->isSoloed();

    for (auto* selected : getSelection().getItemArray())
    {
        auto* other = dynamic_cast<AudioItem*> (selected);

        // A list view's selection can hold items of other lists, or ones that are not audio items;
        // these are skipped, as is the clicked item, which already has the value.
        if (other == nullptr || other == i || other->getParentList() != parent)
            continue;

        // The value is passed explicitly, so the others take the clicked item's state instead of
        // each flipping its own: if it became muted, an already muted item stays muted.
        if (mute && history != nullptr)
            history->perform (new UndoAbleMutoSoloChange (other, value));
        else if (mute)
            other->setMuted (value);
        else if (history != nullptr)
            history->perform (new UndoableSoloChange (other, value));
        else
            other->setSoloed (value);
    }
}

void AudioItemComp::buttonClicked (juce::Button* button)
{
    if (button == muteButton.get())
        applyToSelection (true);
    else if (button == soloButton.get())
        applyToSelection (false);
    else if (button == deleteButton.get())
        removeItem ("remove");
    else
        AudioItemCompLight::buttonClicked (button);
}

void AudioItemComp::mouseUp (const juce::MouseEvent& e)
{
    // The selection is updated first, so the menu opens with it settled.
    AudioItemCompLight::mouseUp (e);

    if (e.mods.isPopupMenu() && ! e.mouseWasDraggedSinceMouseDown() && audioItem.get() != nullptr)
        showMenu();
}

void AudioItemComp::mouseDrag (const juce::MouseEvent& e)
{
    auto* i = audioItem.get();

    // Presses on controls are left out, so moving a control does not drag the row.
    if (i == nullptr || ParameterControl::isPressOnControl (e, this) || e.getDistanceFromDragStart() == 0)
        return;

    // The shared state has to be filled before beginItemDrag, which builds the drag from its
    // contents. Further mouse moves refill it with the same item.
    auto* state = BigShotTreeItemDragAndDropComponent::getClearedInstance();
    state->setHistory (HistorySource::findHistory (this));
    state->addDraggedObject (i);
    state->setDragModifiers (e.mods);
    AudioDragAndDropContainer::beginItemDrag (*state, this);
}

bool AudioItemComp::isInterestedInDraggedObjects (BigShotTreeItemDragAndDropComponent* state)
{
    // Set before the question is asked, so the state the item judges already names this row. It
    // stays set even when the answer is no.
    state->setTarget (this);

    if (auto* i = audioItem.get())
        return i->isInterestedInDrop (state);

    return false;
}

void AudioItemComp::itemsDropped (int x, int y, BigShotTreeItemDragAndDropComponent* state)
{
    // Replaces the history the source row stored, so the drop is recorded in the one found above
    // this row.
    state->setHistory (HistorySource::findHistory (this));

    if (auto* i = audioItem.get())
        underLock (this, [&] { i->dropDraggedObjects (x, y, state); });
}

//==============================================================================
void AudioItemComp::addMenuItems (juce::PopupMenu& menu, int baseId)
{
    auto* icons = SVGIcon::getInstance();
    auto entry = [&] (int id, const juce::String& text, const juce::String& icon, bool enabled) {
        juce::PopupMenu::Item menuItem (text);
        // With a base of 100, remove becomes 101 and duplicate 104; the caller takes the base off
        // again before menuItemChosen.
        menuItem.itemID = baseId + id;
        menuItem.isEnabled = enabled;
        menuItem.image = icons->getIconDrawable (icon, false);
        menu.addItem (std::move (menuItem));
    };

    auto* i = audioItem.get();

    // An item that is not removable gets no entry at all; one whose list is at its minimum count
    // shows it disabled.
    if (i != nullptr && i->isRemovable())
        entry (removeId, "remove", "delete", canRemoveItem());

    entry (duplicateId, "duplicate", "duplicate", true);
    menu.addSectionHeader ("insert new");
    entry (insertBeforeId, "before", "top", true);
    entry (insertAfterId, "after", "bottom", true);
}

void AudioItemComp::menuItemChosen (int id)
{
    auto* i = audioItem.get();

    // The menu is answered later, and the item may have been deleted meanwhile.
    if (i == nullptr)
        return;

    if (id == removeId)
    {
        removeItem ("remove " + i->getName());
        return;
    }

    underLock (this, [&] {
        if (id == duplicateId)
        {
            auto* history = HistorySource::beginTransaction ("duplicate " + i->getName(), this);
            i->duplicate (parentList.get(), history);
        }
        else if (id == insertBeforeId || id == insertAfterId)
        {
            auto* itemsList = i->getList();

            // Leaves before a transaction is opened, so an item without a list adds no empty step.
            if (itemsList == nullptr)
                return;

            auto* history = HistorySource::beginTransaction ("insert item", this);
            // Read before the new item is added. For an item at index 3, "before" gives 3 and
            // "after" gives 4.
            const int index = i->getIndex() + (id == insertAfterId ? 1 : 0);

            // The move is recorded with the addition, so redo puts the item back here.
            if (auto* added = itemsList->addNewItem (history))
                added->moveTo (itemsList, index, history);
        }
    });
}

void AudioItemComp::showMenu()
{
    juce::PopupMenu menu;
    addMenuItems (menu, 0);

    // The choice arrives asynchronously, so the row may be gone by then; the safe pointer turns
    // null and the result is dropped. The base is 0, so the result needs no conversion, and a
    // dismissed menu's 0 matches no entry.
    juce::Component::SafePointer<AudioItemComp> self (this);
    presentMenu (menu, RepaintBeforeWork::choice<int> (this, [self] (int result) {
        if (auto* row = self.getComponent())
            row->menuItemChosen (result);
    }));
}
