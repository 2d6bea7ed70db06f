#include "ui/lists/ListComp.h"
#include "core/VexoHistory.h"
#include "ui/look/ShottyLook.h"

ListComp::ListComp (ListReadInterface* r, int orientationToUse)
    : ContentSizedComponent (orientationToUse), reader (r)
{
    if (r != nullptr)
        r->addChangeListener (this);

    rebuild();
}

ListComp::~ListComp()
{
    if (auto* r = reader.get())
        r->removeChangeListener (this);

    for (auto& filter : filters)
        if (auto* f = filter.get())
            f->removeChangeListener (this);
}

void ListComp::addFilter (ListItemFilter* filter)
{
    if (filter != nullptr && ! filters.contains (juce::WeakReference<ListItemFilter> (filter)))
    {
        filters.add (filter);
        filter->addChangeListener (this);
    }

    rebuild();
}

void ListComp::removeFilter (ListItemFilter* filter)
{
    filters.removeIf ([filter] (const auto& f) { return f.get() == filter || f.get() == nullptr; });

    if (filter != nullptr)
        filter->removeChangeListener (this);

    rebuild();
}

void ListComp::rebuild()
{
    auto* r = reader.get();

    if (r == nullptr)
        return;

    auto items = r->getItems();

    for (auto& item : items)
        for (int f = filters.size(); --f >= 0;)
            if (auto* filter = filters.getReference (f).get(); filter != nullptr && ! filter->matches (item))
            {
                item = nullptr;
                break;
            }

    if (items == shownItems)
        return;

    shownItems = items;
    clear();
    rows.clearQuick();
    rows.insertMultiple (0, nullptr, items.size());

    // The stack shows the child added last first, so the rows go in from the end.
    for (int i = items.size(); --i >= 0;)
        if (items.getUnchecked (i) != nullptr)
            if (auto* row = r->createItemComponent (i))
            {
                rows.set (i, row);
                addOwned (row);
            }

    updateSize();
}

juce::Range<float> ListComp::getSelectedRange()
{
    auto* r = reader.get();

    if (r == nullptr || getNumOwned() != r->size())
        return { 0.0f, 1.0f };

    const juce::ScopedLock sl (r->getLock());
    const int total = getContentExtent();
    int pos = 0, start = total, end = 0;
    auto& selection = r->getSelection();

    for (int i = 0; i < shownItems.size(); ++i)
    {
        auto* row = rows[i];

        if (row == nullptr)
            continue;

        const int extent = getChildExtent (row);

        if (selection.isSelected (shownItems.getUnchecked (i)))
        {
            start = juce::jmin (start, pos);
            end = juce::jmax (end, pos + extent);
        }

        pos += extent;
    }

    return { (float) start, (float) juce::jmax (end, start) };
}

void ListComp::mouseUp (const juce::MouseEvent&)
{
    auto* r = reader.get();

    if (r == nullptr)
        return;

    auto& selection = r->getSelection();

    if (selection.getNumSelected() > 0)
        selection.deselectAll();
    else
        selection.sendChangeMessage();
}

void ListComp::mouseDoubleClick (const juce::MouseEvent&)
{
    auto* list = dynamic_cast<List*> (reader.get());

    if (list == nullptr)
        return;

    const juce::ScopedLock sl (LockSource::findLock (this));
    list->addNewItem (HistorySource::beginTransaction ("add item", this));
}

//==============================================================================
ListCompViewPort::ListCompViewPort (ListReadInterface* r, int orientationToUse)
    : ViewPort (new ListComp (r, orientationToUse), orientationToUse), reader (r), listComp (getContent())
{
    if (r != nullptr)
        r->getSelection().addChangeListener (this);
}

ListCompViewPort::~ListCompViewPort()
{
    if (auto* r = reader.get())
        r->getSelection().removeChangeListener (this);
}

ListComp* ListCompViewPort::getListComp() const
{
    return dynamic_cast<ListComp*> (listComp.getComponent());
}

void ListCompViewPort::resized()
{
    ViewPort::resized();
    scrollToSelection();
}

void ListCompViewPort::scrollToSelection()
{
    auto* list = getListComp();
    auto* r = reader.get();

    if (scrolling || list == nullptr || r == nullptr)
        return;

    const juce::ScopedValueSetter<bool> guard (scrolling, true);
    const double total = list->getContentExtent();
    const double visible = getVisibleExtent();
    const double pos = getScrollPosition();

    if (total == visible || r->getSelection().getNumSelected() == 0)
        return;

    const double range = total - visible;
    const auto selected = list->getSelectedRange();
    double newPos = pos;

    if (const int over = (int) (selected.getEnd() - (pos * range + visible)); over > 0)
        newPos = pos + over / range;

    if (const int under = (int) (pos * range - selected.getStart()); under > 0)
        newPos = newPos - under / range;

    setScrollPosition (newPos);
}

//==============================================================================
SearchBox::SearchBox()
{
    const auto white = ShottyLook::getInstance()->textColour;
    editor.setColour (juce::TextEditor::textColourId, white);
    editor.setTextToShowWhenEmpty ("search", white.withAlpha (0.2f));
    addAndMakeVisible (editor);

    clearButton.setTooltip ({});
    clearButton.setComponentID ("FilterClearButton");
    clearButton.addListener (this);
    addAndMakeVisible (clearButton);
}

SearchBox::~SearchBox()
{
    clearButton.removeListener (this);
}

void SearchBox::resized()
{
    editor.setBounds (0, 0, getWidth() - getHeight(), getHeight());
    clearButton.setBounds (editor.getRight(), 0, getHeight(), getHeight());
}

void SearchBox::buttonClicked (juce::Button* button)
{
    if (button == &clearButton)
        editor.setText ({}, juce::sendNotification);
}
