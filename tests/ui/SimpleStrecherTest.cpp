// Split rows: bars, fill rows, growing and shrinking with a row's visibility, and the
// row state kept in the UI state.

#include "UITestSupport.h"

#include "ui/layout/SimpleStrecher.h"

namespace simple_strecher_test
{

using namespace uitest;

namespace
{

struct Row : juce::Component
{
    explicit Row (const juce::String& id = {}) { setComponentID (id); }
};

struct StrecherFixture : LookFixture
{
    /** A strecher with the rows, sized, then placed under the host. */
    SimpleStrecher& place (std::unique_ptr<SimpleStrecher> strecher, int w, int h)
    {
        strecher->setSize (w, h);
        host.addAndMakeVisible (*strecher);
        owned = std::move (strecher);
        return *owned;
    }

    juce::XmlElement* rowState (const juce::String& id, int index)
    {
        auto* state = host.state.getChildByAttribute ("id", id);
        return state != nullptr ? state->getChildByAttribute ("index", juce::String (index)) : nullptr;
    }

    StateHost host;
    std::unique_ptr<SimpleStrecher> owned;
};

} // namespace

TEST_F (StrecherFixture, FillRowTakesWhatTheOthersAndTheirBarsLeave)
{
    // A state that keeps this layout: the rows are written into it.
    host.state.createNewChildElement ("state")->setAttribute ("id", "Rows");
    auto strecher = std::make_unique<SimpleStrecher> (true, false);
    strecher->setComponentID ("Rows");
    auto* top = new Row(), *fill = new Row(), *bottom = new Row();
    strecher->addRow (top, false, true, 20, 1000, 100);
    strecher->addRow (fill, true, false, 0, 10000, -1.0);
    strecher->addRow (bottom, false, true, 20, 1000, 50);
    auto& s = place (std::move (strecher), 200, 400);

    // 400 - (6 + 100) - (6 + 50)
    EXPECT_EQ (fill->getHeight(), 238);
    EXPECT_EQ (top->getBounds(), juce::Rectangle<int> (0, 0, 200, 100));
    EXPECT_EQ (fill->getY(), 106);
    EXPECT_EQ (bottom->getBounds(), juce::Rectangle<int> (0, 350, 200, 50));
    ASSERT_EQ (s.getNumBars(), 2);
    EXPECT_EQ (s.getBar (0)->getBounds(), juce::Rectangle<int> (0, 100, 200, 6));

    // Saved: pixels for ordinary rows, a negative proportion for the fill row.
    ASSERT_NE (rowState ("Rows", 1), nullptr);
    EXPECT_DOUBLE_EQ (rowState ("Rows", 0)->getDoubleAttribute ("size"), 100.0);
    EXPECT_NEAR (rowState ("Rows", 1)->getDoubleAttribute ("size"), -238.0 / 400.0, 1e-9);
    EXPECT_EQ (rowState ("Rows", 2)->getStringAttribute ("visible"), "1");
    EXPECT_EQ (rowState ("Rows", 2)->getTagName(), "row");
}

TEST_F (StrecherFixture, HidingARowShrinksByItsSizeAndBarAndShowingGrowsBack)
{
    auto strecher = std::make_unique<SimpleStrecher> (true, true);
    strecher->setComponentID ("Stack");
    auto* first = new Row ("First"), *second = new Row();
    strecher->addRow (first, false, true, 120, 120, 120);
    strecher->addRow (second, false, true, 80, 80, 80);
    auto& s = place (std::move (strecher), 200, 50);

    EXPECT_EQ (s.getHeight(), 206) << "sized to its rows and the bar between them";
    EXPECT_EQ (second->getBounds(), juce::Rectangle<int> (0, 126, 200, 80));

    first->setVisible (false);
    EXPECT_EQ (s.getHeight(), 80);
    EXPECT_EQ (second->getBounds(), juce::Rectangle<int> (0, 0, 200, 80));
    EXPECT_EQ (s.getNumBars(), 0);
    EXPECT_EQ (rowState ("Stack", 0)->getStringAttribute ("visible"), "0");
    EXPECT_EQ (host.state.getChildByAttribute ("id", "First")->getStringAttribute ("visible"), "0")
        << "a row with an ID of its own has its own state too";

    first->setVisible (true);
    EXPECT_EQ (s.getHeight(), 206);
    EXPECT_EQ (first->getBounds(), juce::Rectangle<int> (0, 0, 200, 120));
    EXPECT_EQ (second->getY(), 126);
}

TEST_F (StrecherFixture, SizedFromOutsideTheFillRowTakesTheChange)
{
    // As in a window that cannot follow a hidden row: the strecher shrinks by the row,
    // and its parent sets it back to the height it had.
    auto strecher = std::make_unique<SimpleStrecher> (true, false);
    strecher->setComponentID ("Rows");
    auto* top = new Row(), *fill = new Row(), *bottom = new Row(), *hidden = new Row();
    strecher->addRow (top, false, true, 50, 50, 50);
    strecher->addRow (fill, true, true, 40, -1.0, -1.0);
    strecher->addRow (bottom, false, true, 100, 100, 100);
    strecher->addRow (hidden, false, true, 150, 150, 150);
    auto& s = place (std::move (strecher), 200, 500);
    ASSERT_EQ (fill->getHeight(), 500 - 56 - 106 - 156);

    hidden->setVisible (false);
    ASSERT_EQ (s.getHeight(), 500 - 156);
    s.setSize (200, 500);

    EXPECT_EQ (top->getHeight(), 50);
    EXPECT_EQ (fill->getHeight(), 500 - 56 - 106) << "the fill row takes the freed height";
    EXPECT_EQ (bottom->getBounds(), juce::Rectangle<int> (0, 400, 200, 100)) << "the last row keeps its size";

    // Grown and shrunk from outside, the change stays the fill row's too.
    for (const int h : { 700, 300 })
    {
        s.setSize (200, h);
        EXPECT_EQ (fill->getHeight(), h - 56 - 106) << h;
        EXPECT_EQ (bottom->getBounds(), juce::Rectangle<int> (0, h - 100, 200, 100)) << h;
    }
}

TEST_F (StrecherFixture, BarsNextToFixedRowsAreInert)
{
    auto strecher = std::make_unique<SimpleStrecher> (false, false);
    strecher->addRow (new Row(), false, true, 50, 50, 50);   // fixed
    strecher->addRow (new Row(), false, true, 20, 500, 100);
    strecher->addRow (new Row(), true, true, 10, 1000, -1.0);
    auto& s = place (std::move (strecher), 400, 40);

    ASSERT_EQ (s.getNumBars(), 2);
    auto* inert = s.getBar (0);
    auto* live = s.getBar (1);
    EXPECT_EQ (inert->getBounds(), juce::Rectangle<int> (50, 0, 6, 40)) << "columns: the bars stand upright";
    EXPECT_FALSE (inert->isEnabled());
    EXPECT_EQ (s.getComponentAt (52, 20), &s) << "clicks pass through";
    EXPECT_EQ (inert->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));

    EXPECT_TRUE (live->isEnabled());
    EXPECT_EQ (s.getComponentAt (live->getX() + 2, 20), live);
}

TEST_F (StrecherFixture, StoredRowsAreRestoredButNeverTheFillRowOrUnknownIndices)
{
    auto* state = host.state.createNewChildElement ("state");
    state->setAttribute ("id", "Rows");
    const char* rows[] = {
        R"(<row index="0" size="150" visible="1"/>)",
        R"(<row index="1" size="5" visible="0"/>)",   // the fill row: ignored
        R"(<row index="2" visible="0"/>)",            // hidden, size kept
        R"(<row index="3" size="70" visible="0"/>)",  // its row does not restore visibility
        R"(<row index="9" size="70" visible="0"/>)",  // no such row
    };

    for (auto* text : rows)
        state->addChildElement (juce::parseXML (text).release());

    auto strecher = std::make_unique<SimpleStrecher> (true, false);
    strecher->setComponentID ("Rows");
    auto* a = new Row(), *fill = new Row(), *hidden = new Row(), *kept = new Row();
    strecher->addRow (a, false, true, 10, 1000, 100);
    strecher->addRow (fill, true, true, 10, 1000, -1.0);
    strecher->addRow (hidden, false, true, 10, 1000, 40);
    strecher->addRow (kept, false, false, 10, 1000, 40);
    auto& s = place (std::move (strecher), 100, 500);

    EXPECT_TRUE (s.isRestored());
    EXPECT_EQ (a->getHeight(), 150);
    EXPECT_TRUE (fill->isVisible());
    EXPECT_FALSE (hidden->isVisible());
    EXPECT_DOUBLE_EQ (s.getRow (2)->size, 40.0);
    EXPECT_TRUE (kept->isVisible());
    EXPECT_EQ (kept->getHeight(), 70);
    EXPECT_EQ (fill->getHeight(), 500 - (6 + 150) - (6 + 70));
}

// A row of one size (as the references row is, sized by the instances it lists) is never
// sized from the state: what the state holds for it is left as it is, so that a size its
// owner gives it for a while (instances a host has not restored yet) never reaches a
// saved session. A row first written takes its size then.
TEST_F (StrecherFixture, ARowOfOneSizeLeavesItsStoredSizeAsItIs)
{
    auto* state = host.state.createNewChildElement ("state");
    state->setAttribute ("id", "Rows");
    state->addChildElement (juce::parseXML (R"(<row index="0" size="197.0" visible="1"/>)").release());

    auto strecher = std::make_unique<SimpleStrecher> (true, false);
    strecher->setComponentID ("Rows");
    auto* listed = new Row(), *unstored = new Row();
    strecher->addRow (listed, false, true, 245, 245, 245);
    strecher->addRow (new Row(), true, true, 10, 1000, -1.0);
    strecher->addRow (unstored, false, true, 30, 30, 30);
    auto& s = place (std::move (strecher), 100, 600);

    EXPECT_EQ (listed->getHeight(), 245) << "a row of one size took a size from the state";
    auto* row = s.getRow (0);
    row->minimum = row->maximum = row->size = 293;
    s.rebuild();
    owned.reset();

    EXPECT_EQ (rowState ("Rows", 0)->getStringAttribute ("size"), "197.0")
        << "the state a host saves holds the size the row had for a moment";
    EXPECT_EQ (rowState ("Rows", 2)->getStringAttribute ("size"), "30.0") << "a row first written has no size in the state";
}

TEST_F (StrecherFixture, WithoutAnIdNothingIsKept)
{
    auto strecher = std::make_unique<SimpleStrecher> (true, false);
    auto* row = new Row();
    strecher->addRow (row, false, true, 10, 1000, 100);
    strecher->addRow (new Row(), true, true, 10, 1000, -1.0);
    place (std::move (strecher), 100, 300);

    row->setVisible (false);
    owned.reset();
    EXPECT_EQ (host.state.getNumChildElements(), 0);
}

// The rows as the strecher first shows them are its default layout: a state without this
// layout stays without it until the user shows or hides a row against its default or
// drags a bar, and then holds the whole layout.
TEST_F (StrecherFixture, TheDefaultLayoutIsWrittenOnlyOnceTheUserChangesIt)
{
    struct Change
    {
        const char* what;
        std::function<void (SimpleStrecher&)> make;
        bool written;
        int topHeight;
        bool hiddenShown;
    };

    const auto dragBarDown = [] (SimpleStrecher& s)
    {
        auto* bar = s.getBar (0);
        const auto down = mouseEvent (*bar, { 3, 3 }, juce::ModifierKeys::leftButtonModifier);
        bar->mouseDown (down);
        bar->mouseDrag (down.withNewPosition (juce::Point<float> (3.0f, 33.0f)));
    };

    const Change changes[] = {
        { "nothing changed, the strecher resized", [] (SimpleStrecher& s) { s.setSize (100, 420); }, false, 100, false },
        { "a row hidden by default shown", [] (SimpleStrecher& s) { s.getRow (2)->component->setVisible (true); }, true, 100, true },
        { "a bar dragged", dragBarDown, true, 130, false },
    };

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.what);
        host.state.deleteAllChildElements();

        auto strecher = std::make_unique<SimpleStrecher> (true, false);
        strecher->setComponentID ("Rows");
        strecher->addRow (new Row(), false, true, 10, 1000, 100);
        strecher->addRow (new Row(), true, true, 10, 1000, -1.0);
        auto* hidden = new Row ("Hidden");
        strecher->addRow (hidden, false, true, 10, 1000, 40);
        hidden->setVisible (false); // hidden by its owner before it is shown: its default
        auto& s = place (std::move (strecher), 100, 300);

        EXPECT_EQ (host.state.getNumChildElements(), 0) << "the default layout was written into a state that held none";
        change.make (s);
        owned.reset();

        if (! change.written)
        {
            EXPECT_EQ (host.state.getNumChildElements(), 0) << "the default layout was written into the state as the strecher went";
            continue;
        }

        ASSERT_NE (rowState ("Rows", 2), nullptr) << "the user's layout was not written";
        EXPECT_DOUBLE_EQ (rowState ("Rows", 0)->getDoubleAttribute ("size"), change.topHeight);
        EXPECT_EQ (rowState ("Rows", 2)->getBoolAttribute ("visible"), change.hiddenShown);
    }
}

// A state replaced while the strecher is shown (a host's restore) is read again: its rows,
// or the default layout where it holds none; the reading writes nothing into it.
TEST_F (StrecherFixture, AReplacedStateIsShownAndLeftAsItWas)
{
    const auto stateWith = [] (const char* rows)
    {
        auto state = juce::parseXML (juce::String ("<uistate><state id=\"Rows\">") + rows + "</state></uistate>");
        return juce::XmlElement (*state);
    };

    host.state = stateWith (R"(<row index="0" size="150" visible="1"/><row index="2" size="40" visible="0"/>)");
    auto strecher = std::make_unique<SimpleStrecher> (true, false);
    strecher->setComponentID ("Rows");
    auto* top = new Row(), *fill = new Row(), *bottom = new Row();
    strecher->addRow (top, false, true, 10, 1000, 100);
    strecher->addRow (fill, true, true, 10, 1000, -1.0);
    strecher->addRow (bottom, false, true, 10, 1000, 40);
    place (std::move (strecher), 100, 500);
    ASSERT_EQ (top->getHeight(), 150);
    ASSERT_FALSE (bottom->isVisible());

    struct Replacement
    {
        const char* what;
        juce::XmlElement state;
        int topHeight;
        bool bottomShown;
    };

    const Replacement replacements[] = {
        { "another layout", stateWith (R"(<row index="0" size="80" visible="1"/><row index="2" size="60" visible="1"/>)"), 80, true },
        { "a state without this layout", juce::XmlElement ("uistate"), 100, true },
        { "the first layout again", stateWith (R"(<row index="0" size="150" visible="1"/><row index="2" size="40" visible="0"/>)"), 150, false },
    };

    for (const auto& r : replacements)
    {
        SCOPED_TRACE (r.what);
        host.state = r.state;
        host.readAgain (host);

        EXPECT_EQ (top->getHeight(), r.topHeight) << "the first row kept the height it had before the state was replaced";
        EXPECT_EQ (bottom->isVisible(), r.bottomShown) << "the last row kept the visibility it had before the state was replaced";
        EXPECT_EQ (fill->getHeight(), 500 - (6 + r.topHeight) - (r.bottomShown ? 6 + bottom->getHeight() : 0)) << "the fill row takes the rest";
        EXPECT_TRUE (host.state.isEquivalentTo (&r.state, false)) << "reading the replaced state changed it: " << host.state.toString().toStdString();
    }
}

TEST_F (StrecherFixture, DraggedSizesAreKeptWhenTheStrecherGoes)
{
    auto strecher = std::make_unique<SimpleStrecher> (true, false);
    strecher->setComponentID ("Rows");
    strecher->addRow (new Row(), false, true, 10, 1000, 100);
    strecher->addRow (new Row(), true, true, 10, 1000, -1.0);
    auto& s = place (std::move (strecher), 100, 300);

    // Dragging the bar 30 px down: what the bar's drag does to the layout.
    auto* bar = s.getBar (0);
    const auto down = mouseEvent (*bar, { 3, 3 }, juce::ModifierKeys::leftButtonModifier);
    bar->mouseDown (down);
    bar->mouseDrag (down.withNewPosition (juce::Point<float> (3.0f, 33.0f)));

    EXPECT_EQ (s.getRow (0)->component->getHeight(), 130);
    owned.reset();
    EXPECT_DOUBLE_EQ (rowState ("Rows", 0)->getDoubleAttribute ("size"), 130.0);
}

} // namespace simple_strecher_test
