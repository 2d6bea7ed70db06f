// Item rows: selection by mouse and keys, mute and solo of selected rows, the row menu
// and the delete paths, painting, and rows whose item is gone.

#include "ItemTestObjects.h"

#include "ui/lists/ListComp.h"
#include "ui/look/SVGIcon.h"

namespace item_row_test
{

using namespace uitest;
using namespace itemtest;

namespace
{

using Mods = juce::ModifierKeys;
const Mods left (Mods::leftButtonModifier);
const Mods shiftLeft (Mods::leftButtonModifier | Mods::shiftModifier);
const Mods right (Mods::rightButtonModifier);

/** Eight items, one row per item in a host with history, lock and drag container. */
struct RowFixture : LookFixture
{
    // Each row gets a presentMenu that opens no window: it notes the number of entries and stores
    // the callback. A test then makes its choice by calling pendingChoice with an id.
    RowFixture()
    {
        list.fill (8);

        for (int i = 0; i < list.size(); ++i)
        {
            auto* row = rows.add (new AudioItemComp (list.at (i)));
            row->setBounds (0, i * 24, 300, 24);
            row->presentMenu = [this] (juce::PopupMenu& menu, std::function<void (int)> chosen) {
                shownMenus.add (menu.getNumItems());
                pendingChoice = std::move (chosen);
            };
            host.addAndMakeVisible (row);
        }
    }

    // The rows are children of the host and stand for items of the list, so they are deleted while
    // both still exist.
    ~RowFixture() override { rows.clear(); }

    auto& selection() { return list.getSelection(); }

    // The indices come in the order of selection, not of the list: 5, 2 means that item 2 was
    // selected last.
    juce::Array<int> selectedIndices()
    {
        juce::Array<int> result;

        for (auto* item : selection().getItemArray())
            result.add (list.indexOf (item));

        return result;
    }

    // The last entry of the selection is its newest.
    ListItem* newest() { return selection().getSelectedItem (selection().getNumSelected() - 1); }

    void press (int row, Mods mods = left) { rows[row]->mouseDown (mouseEvent (*rows[row], { 100, 12 }, mods)); }
    void release (int row, Mods mods = left) { rows[row]->mouseUp (mouseEvent (*rows[row], { 100, 12 }, mods)); }
    void clickRow (int row, Mods mods = left) { press (row, mods); release (row, mods); }

    /** A button click the way JUCE delivers it: pressed, then released over it. */
    static void clickButton (juce::Button& b)
    {
        // JUCE reports a click on release only if the button was down before, so the state is set
        // first.
        b.setState (juce::Button::buttonDown);
        // mouseUp is protected in Button but public in Component, hence the cast.
        static_cast<juce::Component&> (b).mouseUp (mouseEvent (b, { 5, 5 }, left));
    }

    ElementList list;
    Host host;
    juce::OwnedArray<AudioItemComp> rows;
    juce::Array<int> shownMenus;
    std::function<void (int)> pendingChoice;
};

TEST_F (RowFixture, PressSelectsAnUnselectedRowAloneAndAClickOnASelectedRowMakesItTheNewest)
{
    selection().addToSelection (list.at (1));
    selection().addToSelection (list.at (3));

    press (5);
    EXPECT_EQ (selectedIndices(), juce::Array<int> ({ 5 })) << "an unselected row is selected at mouse-down";
    release (5);

    // The selection is now 5, 2 with item 2 the newest, so a press that acted at once would show
    // as a different newest item.
    selection().addToSelection (list.at (2));
    press (5);
    EXPECT_EQ (newest(), list.at (2)) << "a selected row waits for the release";
    release (5);
    EXPECT_EQ (selectedIndices(), juce::Array<int> ({ 5 })) << "a plain click on a selected row selects only it";

    // A drag that started on a selected row does not reselect it on release.
    selection().addToSelection (list.at (2));
    press (5);
    // The event has moved from y = 12 to y = 40, so this release ends a drag. Had it counted as a
    // click, only item 5 would remain.
    rows[5]->mouseUp (dragEvent (*rows[5], { 100, 12 }, { 100, 40 }));
    EXPECT_EQ (selectedIndices(), juce::Array<int> ({ 5, 2 }));
}

TEST_F (RowFixture, ShiftClickSelectsTheRangeInListOrderAndRightClickKeepsTheSet)
{
    clickRow (2);
    clickRow (7, shiftLeft);
    // Both ends belong to the range, which gives six items, and the clicked row comes last as the
    // newest.
    EXPECT_EQ (selectedIndices(), juce::Array<int> ({ 2, 3, 4, 5, 6, 7 }));
    EXPECT_EQ (newest(), list.at (7));

    clickRow (4, right);
    EXPECT_EQ (selection().getNumSelected(), 6) << "a right-click keeps every selected item";
    EXPECT_EQ (newest(), list.at (4)) << "and makes the clicked row the newest";
    ASSERT_EQ (shownMenus.size(), 1) << "and opens the row menu";

    // The choice acts on the row that was right-clicked. The copy goes to the end, at index 8
    // after the eight items 0 to 7.
    pendingChoice (AudioItemComp::duplicateId);
    EXPECT_EQ (list.names()[8], "e4 copy");
}

TEST_F (RowFixture, ArrowKeysWrapInAVerticalListAndAreIgnoredAcrossOrWithoutSelection)
{
    AudioItemComp::registerAsDefaultRow();
    // The second argument sets the direction: 0 stacks the rows, 1 puts them side by side. The
    // arrow keys follow it.
    ListComp vertical (&list, 0), horizontal (&list, 1);
    vertical.setSize (300, 24 * 8);
    horizontal.setSize (300 * 8, 24);

    auto* lastRow = dynamic_cast<AudioItemCompLight*> (vertical.getRowFor (7));
    ASSERT_NE (lastRow, nullptr);

    // Returning false tells JUCE that the key was not used, so other components may still get it.
    EXPECT_FALSE (lastRow->keyPressed (juce::KeyPress (juce::KeyPress::downKey))) << "nothing selected: not used";
    EXPECT_EQ (selection().getNumSelected(), 0);

    selection().selectOnly (list.at (7));
    // One step down from index 7 would be 8, past the end, and wraps to 0.
    EXPECT_TRUE (lastRow->keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_EQ (selectedIndices(), juce::Array<int> ({ 0 })) << "down on the last row selects the first";

    auto* firstRow = dynamic_cast<AudioItemCompLight*> (vertical.getRowFor (0));
    // Up from row 0 wraps to 7. With shift the new item is added after item 0, so it becomes the
    // newest.
    EXPECT_TRUE (firstRow->keyPressed (juce::KeyPress (juce::KeyPress::upKey, Mods::shiftModifier, 0)));
    EXPECT_EQ (selectedIndices(), juce::Array<int> ({ 0, 7 })) << "shift keeps the others";

    auto* across = dynamic_cast<AudioItemCompLight*> (horizontal.getRowFor (0));
    EXPECT_FALSE (across->keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_TRUE (across->keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    // The step starts at the row that received the key: row 0 leads to item 1. Counted from the
    // newest item, 7, it would have wrapped to 0.
    EXPECT_EQ (newest(), list.at (1));
    // The row factory is static and outlives this test, so it is reset before other tests build
    // rows.
    AudioItem::setRowFactory (nullptr);
}

TEST_F (RowFixture, MutingOneOfThreeSelectedRowsMutesAllInOneUndoableStep)
{
    for (int i : { 1, 3, 5 })
        selection().addToSelection (list.at (i));

    // The button belongs to one selected row, and not to the newest, yet it acts for the whole
    // selection.
    clickButton (rows[3]->getMuteButton());

    for (int i : { 1, 3, 5 })
        EXPECT_TRUE (list.at (i)->isMuted()) << i;

    EXPECT_FALSE (list.at (2)->isMuted());
    EXPECT_EQ (host.history.getUndoDescription(), "toggle mute");

    // A single undo has to be enough: one step per row would leave two of the three items muted.
    host.history.undo();

    for (int i : { 1, 3, 5 })
        EXPECT_FALSE (list.at (i)->isMuted()) << "one undo restores every row: " << i;

    host.history.redo();
    EXPECT_TRUE (list.at (5)->isMuted());
}

TEST_F (RowFixture, SoloIsUndoableAndAnUnselectedRowOnlyChangesItself)
{
    selection().addToSelection (list.at (1));
    // Row 6 is outside the selection, so its button changes item 6 alone and leaves the selected
    // item 1 as it was.
    clickButton (rows[6]->getSoloButton());

    EXPECT_TRUE (list.at (6)->isSoloed());
    EXPECT_FALSE (list.at (1)->isSoloed());
    // The flag changes at once, but the row hears of it through an asynchronous message. Without
    // this call the button would still show the old state.
    list.at (6)->dispatchPendingMessages();
    EXPECT_TRUE (rows[6]->getSoloButton().getToggleState());
    EXPECT_EQ (host.history.getUndoDescription(), "toggle solo");

    host.history.undo();
    EXPECT_FALSE (list.at (6)->isSoloed());
    list.at (6)->dispatchPendingMessages();
    EXPECT_FALSE (rows[6]->getSoloButton().getToggleState());
}

TEST_F (RowFixture, WithoutHistoryTheButtonsFlipTheFlagsDirectly)
{
    // The host now returns a null history, and the row has to change the flag without an undo
    // step.
    host.withHistory = false;
    clickButton (rows[0]->getMuteButton());
    EXPECT_TRUE (list.at (0)->isMuted());
    EXPECT_EQ (host.history.getNumActionsInCurrentTransaction(), 0);
}

TEST_F (RowFixture, MuteButtonModesLightForPlayingOrForMuted)
{
    auto& mute = rows[0]->getMuteButton();
    EXPECT_EQ (mute.getIconName(), "power");
    EXPECT_TRUE (mute.getToggleState()) << "power style lights while the item plays";

    // Mode 1 turns the meaning of the light round: the same unmuted item that lit the power icon
    // leaves the mute icon dark.
    mute.updateIcon (1);
    EXPECT_EQ (mute.getIconName(), "mute");
    EXPECT_FALSE (mute.getToggleState());

    list.at (0)->setMuted (true);
    list.at (0)->dispatchPendingMessages();
    EXPECT_TRUE (mute.getToggleState()) << "mute style lights while muted";
}

TEST_F (RowFixture, TheMenuOffersRemoveOnlyForRemovableItemsAndDisablesItAtTheMinimum)
{
    // Writes the menu as one line of text: each entry is its text and id, a section header ends in
    // a colon, and a disabled entry ends in a minus. The base of 100 passed to addMenuItems shows
    // up in the ids, such as 101 for remove.
    auto entries = [] (AudioItemComp& row) {
        juce::PopupMenu menu;
        row.addMenuItems (menu, 100);
        juce::StringArray texts;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            auto& item = it.getItem();
            texts.add (item.text + (item.isSectionHeader ? ":" : juce::String (item.itemID))
                       + (item.isEnabled ? "" : "-"));
        }

        return texts.joinIntoString (" ");
    };

    EXPECT_EQ (entries (*rows[0]), "remove101 duplicate104 insert new: before105 after106");

    // With eight items and a minimum of eight, remove is still listed but disabled.
    list.minimum = 8;
    EXPECT_EQ (entries (*rows[0]), "remove101- duplicate104 insert new: before105 after106");

    // A lock takes the entry out of the menu altogether, even though the list is also at its
    // minimum.
    list.at (0)->getLockParameter().setValue (nullptr, {}, true, 1.0);
    EXPECT_EQ (entries (*rows[0]), "duplicate104 insert new: before105 after106");
}

TEST_F (RowFixture, EveryDeletePathHonoursTheLockAndTheMinimumCount)
{
    list.at (2)->getLockParameter().setValue (nullptr, {}, true, 1.0);

    // The menu id is passed straight to the row, as if a menu opened earlier were answered now.
    // The check therefore has to be made at the deletion itself, not only when the menu is built.
    rows[2]->menuItemChosen (AudioItemComp::removeId);
    clickButton (rows[2]->getDeleteButton());
    EXPECT_EQ (list.size(), 8) << "a locked item stays";

    list.minimum = 8;
    rows[3]->menuItemChosen (AudioItemComp::removeId);
    clickButton (rows[3]->getDeleteButton());
    EXPECT_EQ (list.size(), 8) << "a list at its minimum keeps its items";

    list.minimum = 0;
    rows[3]->menuItemChosen (AudioItemComp::removeId);
    EXPECT_EQ (list.names().joinIntoString (","), "e0,e1,e2,e4,e5,e6,e7");
    EXPECT_EQ (host.history.getUndoDescription(), "remove e3");

    // The fixture's rows are not rebuilt when the list changes, so rows[4] still stands for e4
    // although that item has moved to index 3.
    clickButton (rows[4]->getDeleteButton());
    EXPECT_EQ (host.history.getUndoDescription(), "remove");
    EXPECT_EQ (list.size(), 6);

    // Each deletion was a step of its own, so two undos are needed, and each item returns to its
    // old place.
    host.history.undo();
    host.history.undo();
    EXPECT_EQ (list.names().joinIntoString (","), "e0,e1,e2,e3,e4,e5,e6,e7");
}

TEST_F (RowFixture, InsertBeforeAndAfterLandWhereAskedAndRedoPutsThemThereAgain)
{
    // Inserting after index 7 asks for index 8, which is the end of the list.
    rows[7]->menuItemChosen (AudioItemComp::insertAfterId);
    EXPECT_EQ (list.names()[8], "new") << "after the last item is the end";
    EXPECT_EQ (host.history.getUndoDescription(), "insert item");

    rows[2]->menuItemChosen (AudioItemComp::insertBeforeId);
    EXPECT_EQ (list.names().joinIntoString (","), "e0,e1,new,e2,e3,e4,e5,e6,e7,new");

    // This takes back only the insertion before e2; the "new" at the end stays, which leaves nine
    // items.
    host.history.undo();
    EXPECT_EQ (list.size(), 9);
    host.history.redo();
    EXPECT_EQ (list.names().joinIntoString (","), "e0,e1,new,e2,e3,e4,e5,e6,e7,new")
        << "the move is part of the step, so redo inserts before e2 again";
}

TEST_F (RowFixture, DuplicateAppendsANamedCopyInOneStep)
{
    rows[1]->menuItemChosen (AudioItemComp::duplicateId);
    EXPECT_EQ (list.names()[8], "e1 copy");
    EXPECT_EQ (host.history.getUndoDescription(), "duplicate e1");

    // Creating, naming and adding the copy make up one step, so one undo removes it completely.
    host.history.undo();
    EXPECT_EQ (list.size(), 8);
}

TEST_F (RowFixture, SelectedRowsPaintTheHighlightBrighterForTheNewest)
{
    selection().addToSelection (list.at (0));
    selection().addToSelection (list.at (1));

    const auto highlight = look.highlightColour;
    // The row is painted alone on a transparent image, so the pixel's alpha is that of the row's
    // own highlight.
    auto centre = [] (AudioItemComp& row) {
        juce::Image image (juce::Image::ARGB, row.getWidth(), row.getHeight(), true);
        juce::Graphics g (image);
        row.paint (g);
        return image.getPixelAt (row.getWidth() / 2, row.getHeight() / 2);
    };

    // Item 1 was selected last and gets half opacity, the older item 0 a quarter. The tolerance of
    // 4 absorbs rounding in 8 bit colours.
    EXPECT_TRUE (near (centre (*rows[1]), highlight.withAlpha (0.5f), 4));
    EXPECT_TRUE (near (centre (*rows[0]), highlight.withAlpha (0.25f), 4));
    EXPECT_EQ (centre (*rows[2]).getAlpha(), 0) << "unselected rows paint nothing";
}

TEST_F (RowFixture, ARowWhoseItemIsGoneIgnoresClicksKeysAndButtons)
{
    // A second row for the same item, made before the item goes away, so that it is left without
    // one.
    AudioItemComp orphan (list.at (4));
    orphan.setBounds (0, 0, 300, 24);
    host.addAndMakeVisible (orphan);

    auto* gone = list.at (4);
    list.removeItem (gone);
    // removeItem only takes the item out of the list; the caller deletes it. The rows for it
    // remain, and each call below has to notice that the item is gone.
    delete gone;

    orphan.mouseDown (mouseEvent (orphan, { 100, 12 }, left));
    orphan.mouseUp (mouseEvent (orphan, { 100, 12 }, right));
    EXPECT_FALSE (orphan.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    clickButton (orphan.getMuteButton());
    clickButton (orphan.getDeleteButton());
    orphan.menuItemChosen (AudioItemComp::duplicateId);
    EXPECT_TRUE (snapshot (orphan).isValid());
    // Seven items are left: the removal took one, and the duplicate asked for through the orphaned
    // row added none.
    EXPECT_EQ (list.size(), 7);
    EXPECT_EQ (selection().getNumSelected(), 0);
}

} // namespace

} // namespace item_row_test
