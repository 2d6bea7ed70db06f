/*
 * Checks where a chain element's editors put their controls, in exact pixels, and how they react
 * when sizes change. One test compares a compact strip with a full slider grid for the same
 * element; the other makes the element's row through the registered maker, then resizes its
 * connections list and asks for its menu. Both build their element from plain parameters.
 */
#include "../ui/UITestSupport.h"

#include "editor/MultiFXEditor.h"
#include "params/ParameterKinds.h"

namespace multi_fx_editor_test
{

using namespace uitest;

namespace
{
/** An element whose parameter list holds n parameters. */
struct GridElement : MultiFXChainElement
{
    explicit GridElement (int n)
    {
        // owned keeps the parameters and add returns the stored pointer, so the list refers to the
        // same objects under the names p0, p1 and so on.
        for (int i = 0; i < n; ++i)
            parameters.addParameter (owned.add (new SimpleParameter ("p" + juce::String (i), 0.0, 1.0, 0.5)),
                                     "p" + juce::String (i));
    }

    // owned is destroyed before the base class part, so the list is reset while its parameters
    // still exist.
    ~GridElement() override { parameters.resetCount(); }

    juce::OwnedArray<SimpleParameter> owned;
};
} // namespace

TEST_F (LookFixture, ElementEditorsPlaceTheirSlidersOnTheGrid)
{
    GridElement element (7);

    MultiFXGUI strip (&element);
    EXPECT_EQ (strip.getNumSliders(), 5);
    EXPECT_EQ (strip.getBounds(), juce::Rectangle<int> (0, 0, 140, 28));

    MultiFXEditor grid (&element);
    grid.setSize (400, 300);
    ASSERT_EQ (grid.getNumSliders(), 7);

    // Cells are 72 square: 400 holds five columns (360) and leaves 20 at each side. Seven sliders
    // need two rows, 144 high, so the first starts at (300 - 144) / 2 = 78 and the second at 150.
    const juce::Point<int> expected[] = { { 20, 78 }, { 92, 78 }, { 164, 78 }, { 236, 78 }, { 308, 78 }, { 20, 150 }, { 92, 150 } };

    for (int i = 0; i < 7; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (grid.getSlider (i)->getMainParameter(), element.owned[i]);
        EXPECT_EQ (grid.getSlider (i)->getBounds(), juce::Rectangle<int> (expected[i].x, expected[i].y, 72, 72));
    }

    // Sizes too small for a cell, and a change message, keep the sliders as they are.
    auto* first = grid.getSlider (0);
    grid.setSize (2, 300);
    element.sendSynchronousChangeMessage();
    EXPECT_EQ (grid.getSlider (0), first);

    // An editor without an element is allowed: it can be sized and has no sliders.
    MultiFXEditor empty (nullptr);
    empty.setSize (400, 300);
    EXPECT_EQ (empty.getNumSliders(), 0);
}

TEST_F (LookFixture, ElementRowPlacesItsButtonsAndFollowsItsConnectionsList)
{
    GridElement element (2);
    MultiFXChainElemtGUI::registerAsElementRow();
    // made owns the row; the cast pointer below only borrows it.
    std::unique_ptr<juce::Component> made (element.createGUI (nullptr));
    auto* row = dynamic_cast<MultiFXChainElemtGUI*> (made.get());
    ASSERT_NE (row, nullptr) << "the element's row comes from the registered maker";

    // Without connections the row is one row high.
    row->setSize (300, 100);
    // Resizing the list makes the row set its own height, which replaces the 100 given above.
    row->getConnectionsList().setSize (row->getConnectionsList().getWidth(), 0);
    EXPECT_EQ (row->getHeight(), 24);

    using R = juce::Rectangle<int>;
    struct Case { const char* name; const juce::Component* c; R expected; };
    // Of the 300 pixels, mute and delete take 24 at the ends, top and bottom share a 24 wide
    // column as halves of 12, and the name gets the remaining 228.
    const Case cases[] = {
        { "mute", &row->getMuteButton(), R (0, 0, 24, 24) },
        { "top", &row->getTopButton(), R (252, 0, 24, 12) },
        { "bottom", &row->getBottomButton(), R (252, 12, 24, 12) },
        { "delete", &row->getDeleteButton(), R (276, 0, 24, 24) },
        { "name", &row->getNameLabel(), R (24, 0, 228, 24) },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.c->getBounds(), c.expected) << c.name;

    // The two drop areas split the row's full height, 12 each here and 36 each once it is 72 high.
    EXPECT_EQ (row->getDropBefore().area, R (0, 0, 300, 12));
    EXPECT_EQ (row->getDropAfter().area, R (0, 12, 300, 12));

    EXPECT_EQ (row->getMuteButton().getIconName(), element.getIconName()) << "the mute button shows the element";

    // The connections list grows (two rows of connections): the row follows.
    row->getConnectionsList().setSize (row->getConnectionsList().getWidth(), 48);
    // The 24 of the row itself plus the list's 48.
    EXPECT_EQ (row->getHeight(), 72);
    EXPECT_EQ (row->getConnectionsList().getBounds(), R (24, 24, 228, 48));
    EXPECT_EQ (row->getDropAfter().area, R (0, 36, 300, 36));

    // The element has no chain to move in: "top" and "bottom" change nothing, and the
    // menu offers grouping only for elements inside a list.
    row->getTopButton().triggerClick();
    // The click is posted, so messages must run for it to reach the row.
    runMessages (20);
    juce::PopupMenu menu;
    row->addMenuItems (menu, 0);
    bool grouping = false;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        grouping = grouping || it.getItem().text == "group selection into subChain";

    EXPECT_FALSE (grouping);
    // The maker is shared beyond this test, so it is cleared at the end.
    MultiFXChainElement::rowMaker().set (nullptr);
}

} // namespace multi_fx_editor_test
