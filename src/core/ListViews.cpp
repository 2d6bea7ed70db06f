/*
 * Presents items of other lists as one list, from a replaceable array or from several readers
 * joined together. The joined size and items are worked out from the readers on each call, so
 * nothing has to be kept in step. For owned lists the aggregate also listens to each list,
 * steering its selection and passing changes on as messages.
 */
#include "core/ListViews.h"

ListReadInterfaceArrayWrapper::ListReadInterfaceArrayWrapper (ListReadInterface* o) : owner (o) {}

ListReadInterface::Selection& ListReadInterfaceArrayWrapper::getSelection()
{
    if (auto* o = owner.get())
        return o->getSelection();

    return ListReadInterface::getSelection();
}

void ListReadInterfaceArrayWrapper::setItems (const juce::Array<ListItem*>& newItems)
{
    if (&newItems != &items)
        items = newItems;

    sendChangeMessage();
}

//==============================================================================
void AggregatedListReader::addReader (ListReadInterface* reader)
{
    readers.addIfNotAlreadyThere (reader);
    sendChangeMessage();
}

void AggregatedListReader::removeReader (ListReadInterface* reader)
{
    readers.removeAllInstancesOf (reader);
    sendChangeMessage();
}

void AggregatedListReader::removeAllReaders()
{
    // removeReader changes readers, so the loop walks a copy.
    const auto copy = readers;

    for (int i = copy.size(); --i >= 0;)
        removeReader (copy.getUnchecked (i));
}

int AggregatedListReader::size()
{
    int total = 0;

    for (auto* reader : readers)
        total += reader->size();

    return total;
}

ListItem* AggregatedListReader::getItem (int index)
{
    if (index < 0)
        return nullptr;

    // The index is made local to each reader in turn by subtracting the sizes passed. With a
    // reader of 3 items added first and one of 2 added second, index 3 passes the second, becomes
    // 1 and gives the first reader's item 1; index 5 gives null.
    for (int r = readers.size(); --r >= 0;)
    {
        auto* reader = readers.getUnchecked (r);
        const int n = reader->size();

        if (index < n)
            return reader->getItem (index);

        index -= n;
    }

    return nullptr;
}

//==============================================================================
AggregatedOwnedListReader::~AggregatedOwnedListReader()
{
    // The lists keep a plain pointer to this listener, so it must be taken out before it dies.
    for (int i = readers.size(); --i >= 0;)
        if (auto* list = dynamic_cast<OwnedList<ListItem>*> (readers.getUnchecked (i)))
            list->removeListener (this);
}

void AggregatedOwnedListReader::addList (OwnedList<ListItem>* list)
{
    addReader (list);
    list->addListener (this);
}

void AggregatedOwnedListReader::removeList (OwnedList<ListItem>* list)
{
    removeReader (list);
    list->removeListener (this);
}

void AggregatedOwnedListReader::itemAdded (List*, ListItem* item)
{
    // An owned list reports an insertion even when it already held the item, so inserting it again
    // reselects it here.
    getSelection().selectOnly (item);
    sendChangeMessage();
}

void AggregatedOwnedListReader::itemRemoved (List*, ListItem* item)
{
    if (getSelection().isSelected (item))
        getSelection().deselect (item);

    sendChangeMessage();
}

//==============================================================================
void TextEditorListItemFilter::textEditorTextChanged (juce::TextEditor& editor)
{
    filterText = editor.getText();
    sendChangeMessage();
}

bool TextEditorListItemFilter::matches (ListItem* item)
{
    auto* identified = dynamic_cast<IdentityTextSource*> (item);

    if (identified == nullptr)
        return false;

    return filterText.isEmpty() || identified->getIdentity().containsIgnoreCase (filterText);
}
