// List views: rows made by the items and rebuilt only when the shown items change,
// filters, the selection kept in view, clicks on empty space, and the search box.

#include "ItemTestObjects.h"

#include "core/ListViews.h"
#include "ui/lists/ListComp.h"

namespace list_comp_test
{

using namespace uitest;
using namespace itemtest;

namespace
{

struct ListFixture : LookFixture
{
    ListFixture()
    {
        // The row factory is shared by all audio items, so the destructor clears it again to keep
        // it from leaking into other tests.
        AudioItemComp::registerAsDefaultRow();
        list.fill (10);
    }

    ~ListFixture() override { AudioItem::setRowFactory (nullptr); }

    // Collects the row objects in item order, so two calls compare by pointer and show whether
    // rows were kept or made anew.
    juce::Array<juce::Component*> rowsOf (ListComp& view)
    {
        juce::Array<juce::Component*> rows;

        for (int i = 0; i < list.size(); ++i)
            rows.add (view.getRowFor (i));

        return rows;
    }

    ElementList list;
    Host host;
};

/** Accepts the items whose name contains a text. */
struct NameFilter : ListItemFilter
{
    bool matches (ListItem* item) override { return item->getName().contains (text); }

    // Tells the views before it returns, so a test can count the rows on the next line. Writing
    // text directly sends nothing and suits only a filter not yet added.
    void set (const juce::String& t)
    {
        text = t;
        sendSynchronousChangeMessage();
    }

    juce::String text;
};

TEST_F (ListFixture, RowsFollowTheListInOrderAndAChangeThatChangesNothingKeepsThem)
{
    ListComp view (&list, 0);
    // Ten rows of 24 pixels each.
    EXPECT_EQ (view.getHeight(), 240) << "the view is as high as its rows";
    view.setSize (300, 240);

    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (view.getRowFor (i)->getY(), i * 24) << "row " << i << " in item order";

    const auto before = rowsOf (view);
    juce::Component::SafePointer<juce::Component> firstRow (before[0]);
    list.sendSynchronousChangeMessage();
    EXPECT_EQ (rowsOf (view), before) << "same items, same row objects";

    (new Element ("late"))->moveTo (&list, 3);
    // The list's change message arrives asynchronously, so it needs the message loop.
    runMessages (20);
    EXPECT_EQ (list.size(), 11);
    EXPECT_EQ (view.getNumOwned(), 11);
    EXPECT_EQ (dynamic_cast<AudioItemComp*> (view.getRowFor (3))->getAudioItem()->getName(), "late");
    // This was the row of item 0, which didn't move: all rows are replaced, not just the one for
    // the new item.
    EXPECT_EQ (firstRow.getComponent(), nullptr) << "a change of items makes new rows";
}

TEST_F (ListFixture, AFilterThatRejectsEverythingEmptiesTheListUntilItsCriterionClears)
{
    ListComp view (&list, 0);
    NameFilter filter;
    filter.text = "e1";
    view.addFilter (&filter);
    EXPECT_EQ (view.getNumOwned(), 1);
    EXPECT_EQ (view.getSelectedRange(), juce::Range<float> (0.0f, 1.0f)) << "filtered rows give the whole range";

    filter.set ("nothing");
    EXPECT_EQ (view.getNumOwned(), 0);

    filter.set ({});
    EXPECT_EQ (view.getNumOwned(), 10);
    // The filter is declared after the view and destroyed before it, so it is taken off while both
    // exist.
    view.removeFilter (&filter);
}

// A filter whose owner goes first (the references pane without its model) stops
// filtering; neither a rebuild nor the view's destructor reaches it.
TEST_F (ListFixture, ADeletedFilterStopsFilteringAndIsNeverCalled)
{
    // Both are held by pointers so that the filter can be destroyed before the view.
    auto view = std::make_unique<ListComp> (&list, 0);
    auto filter = std::make_unique<NameFilter>();
    filter->text = "e1";
    view->addFilter (filter.get());
    EXPECT_EQ (view->getNumOwned(), 1);

    filter.reset();
    // The items are the same as before, yet the rows must be rebuilt, because without the filter
    // ten of them show instead of one.
    list.sendSynchronousChangeMessage();
    EXPECT_EQ (view->getNumOwned(), 10);
    view.reset();
}

TEST_F (ListFixture, SelectingARowOutOfViewScrollsItsEdgeToTheViewportEdge)
{
    ListCompViewPort view (&list, 0);
    view.setBounds (0, 0, 300, 100);
    runMessages (20);
    auto* rows = view.getListComp();
    ASSERT_NE (rows, nullptr);

    list.getSelection().selectOnly (list.at (7));
    // Delivers the selection's change now, so the scrolling is done before the next line checks
    // it.
    list.getSelection().dispatchPendingMessages();
    // Row 7 ends at 8 * 24 = 192, so the view has to sit at 100 - 192 = -92.
    EXPECT_EQ (rows->getY() + rows->getRowFor (7)->getBottom(), 100) << "bottom edge meets the bottom";

    list.getSelection().selectOnly (list.at (1));
    list.getSelection().dispatchPendingMessages();
    // Row 1 starts at 24, above the visible part, so the view moves to -24.
    EXPECT_EQ (rows->getY() + rows->getRowFor (1)->getY(), 0) << "top edge meets the top";

    list.getSelection().deselectAll();
    // With nothing selected the range is empty and lies at the end of the rows, 10 * 24 = 240.
    EXPECT_EQ (rows->getSelectedRange(), juce::Range<float> (240.0f, 240.0f));
}

TEST_F (ListFixture, ClicksOnEmptySpaceClearTheSelectionAndADoubleClickAddsAnItem)
{
    ListCompViewPort view (&list, 0);
    view.setBounds (0, 0, 300, 400);
    host.addAndMakeVisible (view);
    auto* rows = view.getListComp();

    // The viewport hands clicks on its empty area to the list view.
    list.getSelection().selectOnly (list.at (2));
    // The rows end at 240 in a viewport 400 high, so y 350 is below the last one.
    rows->mouseUp (mouseEvent (view, { 150, 350 }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (list.getSelection().getNumSelected(), 0);

    rows->mouseDoubleClick (mouseEvent (view, { 150, 350 }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (list.size(), 11);
    // The new item goes to the end, after the ten at 0 to 9.
    EXPECT_EQ (list.names()[10], "new");
    EXPECT_EQ (host.history.getUndoDescription(), "add item");

    host.history.undo();
    EXPECT_EQ (list.size(), 10);
}

TEST_F (ListFixture, ADeadReaderLeavesTheViewAsItWas)
{
    auto owned = std::make_unique<ElementList>();
    owned->fill (2);
    ListComp view (owned.get(), 0);
    // The view outlives the list it reads, so it must see that the list is gone and not use an old
    // pointer.
    owned.reset();

    view.rebuild();
    EXPECT_EQ (view.getReader(), nullptr);
    // Nothing is expected of these clicks except that they don't reach for the deleted list.
    click (view, { 5, 5 });
    view.mouseDoubleClick (mouseEvent (view, { 5, 5 }, {}));
}

TEST (SearchBox, TheClearButtonEmptiesTheTextAndTellsTheListener)
{
    ScopedLook look;
    SearchBox box;
    box.setSize (200, 24);
    TextEditorListItemFilter filter;
    box.addListener (&filter);

    box.getEditor().setText ("abc", juce::sendNotification);
    // The filter learns of the text through the message loop, so the test waits for it.
    EXPECT_TRUE (runMessagesUntil ([&] { return filter.getFilterText() == "abc"; }));
    EXPECT_EQ (box.getClearButton().getComponentID(), "FilterClearButton");
    // A square as high as the box at its right end: 200 - 24 = 176.
    EXPECT_EQ (box.getClearButton().getBounds(), juce::Rectangle<int> (176, 0, 24, 24));

    box.buttonClicked (&box.getClearButton());
    EXPECT_EQ (box.getEditor().getText(), "");
    EXPECT_TRUE (runMessagesUntil ([&] { return filter.getFilterText().isEmpty(); }));
    // The filter is destroyed before the box, so it must stop listening first.
    box.removeListener (&filter);
}

} // namespace

} // namespace list_comp_test
