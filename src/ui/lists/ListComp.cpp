#include "ui/lists/ListComp.h"
#include "core/VexoHistory.h"
#include "ui/look/ShottyLook.h"

#include <limits>

namespace
{
/** Where the row of an item out of view will go: as large as the first row. */
struct RowPlace final : juce::Component
{
    RowPlace (int w, int h)
    {
        setInterceptsMouseClicks (false, false);
        setSize (w, h);
    }
};
} // namespace

ListComp::ListComp (ListReadInterface* r, int orientationToUse, bool rowsInViewOnly)
    : ContentSizedComponent (orientationToUse), reader (r), inViewOnly (rowsInViewOnly)
{
    if (r != nullptr)
        r->addChangeListener (this);

    if (inViewOnly)
        viewWatcher = std::make_unique<ViewWatcher> (*this, [this] { makeRowsInView(); });

    rebuild();
}

juce::Component* ListComp::getRowFor (int index) const
{
    auto* row = rows[index];
    return dynamic_cast<RowPlace*> (row) != nullptr ? nullptr : row;
}

int ListComp::getNumRowsMade() const
{
    int made = 0;

    for (auto* row : rows)
        made += row != nullptr && dynamic_cast<RowPlace*> (row) == nullptr ? 1 : 0;

    return made;
}

juce::Component* ListComp::makeRow (int index)
{
    auto* r = reader.get();
    return r != nullptr ? r->createItemComponent (index) : nullptr;
}

void ListComp::resized()
{
    ContentSizedComponent::resized();
    makeRowsInView();
}

void ListComp::makeRowsInView()
{
    auto* viewport = dynamic_cast<ViewPort*> (getParentComponent());

    if (makingRows || reader == nullptr)
        return;

    const juce::ScopedValueSetter<bool> busy (makingRows, true);
    const bool across = getOrientation() == leftToRight;

    // Every row, or those within a view's length of the view while the list is shown.
    juce::Range<int> wanted (std::numeric_limits<int>::min() / 2, std::numeric_limits<int>::max() / 2);

    if (inViewOnly)
    {
        if (viewport == nullptr || ! ViewWatcher::isShownInTree (*this))
            return;

        const auto view = getLocalArea (viewport, viewport->getLocalBounds());
        const auto along = across ? view.getHorizontalRange() : view.getVerticalRange();
        wanted = { along.getStart() - along.getLength(), along.getEnd() + along.getLength() };
    }

    // Each row made may differ in size from its place and move the later ones: the
    // places are looked at again until none in view is left.
    for (bool madeOne = true; madeOne;)
    {
        madeOne = false;

        for (int i = 0; i < rows.size(); ++i)
        {
            auto* place = dynamic_cast<RowPlace*> (rows.getUnchecked (i));

            if (place == nullptr)
                continue;

            const auto at = across ? place->getBounds().getHorizontalRange() : place->getBounds().getVerticalRange();

            if (! at.intersects (wanted) && ! (at.isEmpty() && wanted.contains (at.getStart())))
                continue;

            if (auto* row = makeRow (i))
            {
                rows.set (i, row);
                replaceOwned (place, row);
                madeOne = true;
            }
        }
    }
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

    // The first row is made to measure the places of the others; the rows in view
    // replace their places once laid out.
    juce::Component* first = nullptr;
    int firstIndex = 0;

    while (firstIndex < items.size() && items.getUnchecked (firstIndex) == nullptr)
        ++firstIndex;

    if (firstIndex < items.size())
        first = makeRow (firstIndex);

    const int w = first != nullptr ? first->getWidth() : 0, h = first != nullptr ? first->getHeight() : 0;

    // The stack shows the child added last first, so the rows go in from the end.
    for (int i = items.size(); --i >= 0;)
        if (items.getUnchecked (i) != nullptr)
        {
            // A place is hidden: it moves with every layout, and a component that moves
            // while it shows asks the window whether it is minimised (an X round trip).
            const bool place = i != firstIndex || first == nullptr;
            auto* row = place ? new RowPlace (w, h) : first;
            rows.set (i, row);
            addOwned (row, ! place);
        }

    updateSize();
    makeRowsInView();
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
    : ViewPort (new ListComp (r, orientationToUse, true), orientationToUse), reader (r), listComp (getContent())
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
