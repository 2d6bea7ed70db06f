/*
 * Moves items between lists, either directly or as undoable steps. With a history,
 * ListItem::moveTo runs the hooks and hands a MoveListItem to the history; performing that step
 * calls moveTo again without a history, and this second call changes the lists. Deleting in a list
 * with a history means moving to the history's trash list, so that undo can bring the same object
 * back. An item's owner and the list's contents have to change together, which is why moves go
 * through moveTo.
 */
#include "core/List.h"
#include "core/VexoHistory.h"

//==============================================================================
ListReadInterface::~ListReadInterface() = default;

juce::Component* ListReadInterface::createItemComponent (int index)
{
    if (auto* item = getItem (index))
        return item->createComponent();

    return nullptr;
}

int ListReadInterface::indexOf (ListItem* item)
{
    for (int i = size(); --i >= 0;)
        if (getItem (i) == item)
            return i;

    return -1;
}

juce::Array<ListItem*> ListReadInterface::getItems()
{
    juce::Array<ListItem*> result;
    const int n = size();
    result.ensureStorageAllocated (n);

    for (int i = 0; i < n; ++i)
        result.add (getItem (i));

    return result;
}

//==============================================================================
List::List()
{
    // Made in the body: their weak references need the list's master to exist.
    addButtonListener = std::make_unique<AddButtonListener> (*this);
    clearButtonListener = std::make_unique<ClearButtonListener> (*this);
}

List::~List() = default;

ListItem* List::addNewItem (VexoHistory* history)
{
    auto* factory = itemFactory.get();

    if (factory == nullptr)
        return nullptr;

    auto* item = factory->createListItem (nullptr);

    if (item != nullptr)
        item->moveTo (this, -1, history);

    return item;
}

void List::moveAllItemsTo (List* target, VexoHistory* history)
{
    // getItems returns a copy of the pointers, so items leaving this list during the loop do not
    // make it skip others.
    for (auto* item : getItems())
        item->moveTo (target, -1, history);
}

void List::clear (VexoHistory* history)
{
    getSelection().deselectAll();

    // Counting down keeps the indices still to visit valid as items leave: taking out index 2 does
    // not shift 1 or 0.
    for (int index = size(); --index >= 0;)
    {
        auto* item = getItem (index);

        if (item == nullptr || ! item->isRemovable())
            continue;

        // With a history the item stays alive in the trash for undo; without one nothing could
        // bring it back, so it is deleted here.
        if (history != nullptr)
        {
            item->moveToTrash (history);
        }
        else
        {
            removeItem (item);
            delete item;
        }
    }
}

bool List::isTrashList (List* list)
{
    return dynamic_cast<TrashList*> (list) != nullptr;
}

void List::AddButtonListener::buttonClicked (juce::Button* button)
{
    auto* history = HistorySource::beginTransaction ("add item", button);

    if (auto* l = list.get())
        l->addNewItem (history);
}

void List::ClearButtonListener::buttonClicked (juce::Button* button)
{
    auto* history = HistorySource::beginTransaction ("clear list", button);

    if (auto* l = list.get())
        l->clear (history);
}

//==============================================================================
ListItem::~ListItem() = default;

// Without a history there is no trash list to go to, and the item stays where it is.
void ListItem::moveToTrash (VexoHistory* history)
{
    if (history != nullptr)
        moveTo (&history->getTrashList(), -1, history);
}

bool ListItem::moveTo (List* target, int index, VexoHistory* history)
{
    if (history != nullptr)
    {
        // The hooks run while the item is still in its old list, and receive the history so that
        // they can record steps of their own.
        if (List::isTrashList (target))
            willMoveToTrash (history);

        if (owner.get() != target)
            listAboutToChange (target, history);

        return history->perform (new MoveListItem (this, target, history, index));
    }

    auto* current = owner.get();
    // An item already at the wanted place is left alone. An index of -1 never matches an item
    // found in its list, so such a move takes it out and inserts it again.
    const bool changes = current != target
                      || (current != nullptr && current->indexOf (this) != index);

    if (changes)
    {
        // Taken out before it is inserted, so index counts in the list without the item: moving A
        // from 0 to 1 in A, B, C leaves B, C and then gives B, A, C.
        if (current != nullptr)
            current->removeItem (this);

        owner = target;

        if (target != nullptr)
            target->insertItem (this, index);

        setList (target);
    }

    if (List::isTrashList (target))
        movedToTrash();

    return true;
}

int ListItem::getIndex()
{
    if (auto* current = owner.get())
        return current->indexOf (this);

    return -1;
}

void ListItem::setHighlighted (bool shouldBeHighlighted)
{
    if (highlighted == shouldBeHighlighted)
        return;

    highlighted = shouldBeHighlighted;
    sendChangeMessage();
}

bool ListItem::isSelected()
{
    if (auto* current = owner.get())
        return current->getSelection().isSelected (this);

    return false;
}

void ListItem::moveDown (VexoHistory* history)
{
    if (auto* current = owner.get(); current != nullptr && history != nullptr)
        moveTo (current, getIndex() + 1, history);
}

void ListItem::moveUp (VexoHistory* history)
{
    if (auto* current = owner.get(); current != nullptr && history != nullptr)
        moveTo (current, getIndex() - 1, history);
}

ListItem* ListItem::getNext()
{
    if (auto* current = owner.get())
        return current->getItem (getIndex() + 1);

    return nullptr;
}

ListItem* ListItem::getNextCyclic()
{
    auto* current = owner.get();

    if (current == nullptr || current->size() == 0)
        return nullptr;

    // The remainder wraps the last item round to the first: index 2 of 3 gives 3 % 3 = 0.
    return current->getItem ((getIndex() + 1) % current->size());
}

ListItem* ListItem::getPreviousCyclic()
{
    auto* current = owner.get();

    if (current == nullptr || current->size() == 0)
        return nullptr;

    const int n = current->size();
    // Adding n keeps the left side from going negative, as -1 % 3 is -1 in C++: index 0 of 3 gives
    // 2 % 3 = 2.
    return current->getItem ((getIndex() + n - 1) % n);
}

//==============================================================================
MoveListItem::MoveListItem (ListItem* itemToMove, List* targetList, VexoHistory* h, int index)
    : item (itemToMove), target (targetList), history (h), newIndex (index)
{
    // The old list and index are read at construction, so the step must be made before the item
    // moves.
    if (auto* current = itemToMove != nullptr ? itemToMove->getList() : nullptr)
    {
        source = current;
        oldIndex = current->indexOf (itemToMove);
    }
    else
    {
        // An item that was in no list gets the trash as its source, so undoing its first placement
        // sends it there.
        source = h != nullptr ? &h->getTrashList() : nullptr;
        oldIndex = -1;
    }
}

MoveListItem::~MoveListItem() = default;

bool MoveListItem::moveItem (List* destination, int index, bool announce)
{
    auto* i = item.get();

    if (i == nullptr)
        return false;

    // While the history undoes or redoes, the hooks run without it: whatever they
    // would record is already a step of the same transaction and is replayed as such.
    if (announce)
    {
        if (List::isTrashList (destination))
            i->willMoveToTrash (nullptr);

        if (i->getList() != destination)
            i->listAboutToChange (destination, nullptr);
    }

    // Passes no history, so moveTo changes the lists directly instead of recording another step.
    i->moveTo (destination, index);
    // The weak reference is read again because the item may have been deleted during the move; the
    // step then reports failure.
    return item.get() != nullptr;
}

bool MoveListItem::perform()
{
    // The first perform follows ListItem::moveTo, which has run the hooks already.
    const bool announce = performedBefore;
    performedBefore = true;
    return moveItem (target.get(), newIndex, announce);
}

bool MoveListItem::undo()
{
    return moveItem (source.get(), oldIndex, true);
}
