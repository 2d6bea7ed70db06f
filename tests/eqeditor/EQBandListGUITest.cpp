// A band's tile in the band list.

#include "EQEditorTestSupport.h"

#include "eqeditor/EQBandListGUI.h"

namespace eq_band_list_gui_test
{

using namespace graphtest;
using namespace eqeditortest;

namespace
{
// Checks a band's tile in the band list: its cell layout, its move, delete and mute buttons, and
// its drawing when it is taller than wide. Tiles are created directly on the host and told which
// band view they belong to, so a tile sees the selection without sitting inside that view. Several
// tests select every band first, because a tile must act on its own band whatever is selected.
// Results are read from the scene's band order, the band values, the undo history and snapshots,
// the latter taken only once passing value texts have faded.
struct BandTiles : TwoInstances
{
    // Deletes the tiles while the makers, the host and both instances still exist.
    ~BandTiles() override { tiles.clear(); }

    EQBandListGUI& tileOf (EQSceneBand* band)
    {
        // The array owns the tile and keeps earlier ones, so a test may hold references to several
        // tiles until the fixture ends.
        auto* tile = tiles.add (new EQBandListGUI (band));
        host.addAndMakeVisible (tile);
        // The tile's parent is the host, not the band view, so the view has to be handed over
        // explicitly.
        tile->setListReader (&a.getChildren().getBandView());
        return *tile;
    }

    juce::Component& child (juce::Component& tile, const juce::String& id)
    {
        auto* found = UIController::findComponentByID (&tile, id);
        EXPECT_NE (found, nullptr) << id;
        return found != nullptr ? *found : tile;
    }

    void selectAll()
    {
        auto& selection = a.getChildren().getBandView().getSelection();
        // Adds to whatever is already selected, without clearing it first.
        for (auto* member : a.getScene().getBandList().getTypedMembers())
            selection.addToSelection (member);
    }

    /** Runs the messages until no control of the tile shows the value of a change any
        more (each fades back to its caption half a second after the change reaches it,
        which under a sanitizer can be well after the change), and its repaint. */
    static void settleValueTexts (juce::Component& tile)
    {
        // A running timer on a slider is taken as the sign that its value text is still up. Only
        // the tile's direct children are examined.
        const auto showingAValue = [&tile] {
            for (auto* c : tile.getChildren())
                if (auto* slider = dynamic_cast<ParameterSlider*> (c); slider != nullptr && slider->isTimerRunning())
                    return true;

            return false;
        };

        uitest::runMessages (100); // the changes delivered
        // A limit of ten seconds: a timer that never stops fails the expectation after the loop
        // and does not hang the test.
        const auto end = juce::Time::getMillisecondCounter() + 10000;

        while (showingAValue() && juce::Time::getMillisecondCounter() < end)
            uitest::runMessages (10);

        EXPECT_FALSE (showingAValue());
        uitest::runMessages (50);
    }

    ScopedEQEditor makers;
    juce::OwnedArray<EQBandListGUI> tiles;
};
} // namespace

TEST_F (BandTiles, ATileOf144PixelsHasSixRowsOf24)
{
    auto* band = addBand (a, 0, 0.5, 0.0);
    auto& tile = tileOf (band);
    EXPECT_EQ (tile.getBounds(), juce::Rectangle<int> (0, 0, 144, 144));

    struct Cell { juce::String id; juce::Rectangle<int> bounds; };
    // Each row fills the width of 144: 12 + 12 + 96 + 24, then 4 x 28 + 32, 3 x 48, 2 x 72, 4 x 36
    // and again 3 x 48. Labels serve as IDs for the four sliders that have no fixed name here.
    const Cell cells[] = {
        { "EQBandMovePrev", { 0, 0, 12, 24 } },       { "EQBandMoveNext", { 12, 0, 12, 24 } },
        { "BandName", { 24, 0, 96, 24 } },             { "EQBandClearButton", { 120, 0, 24, 24 } },
        { "EQBandMuteButton", { 0, 24, 28, 24 } },     { "BandSolo", { 28, 24, 28, 24 } },
        { "BandTypeControl", { 56, 24, 28, 24 } },     { "BandChannel", { 84, 24, 28, 24 } },
        { "LinearPhaseSwitch", { 112, 24, 32, 24 } },  { "BandFrequency", { 0, 48, 48, 24 } },
        { "BandGain", { 48, 48, 48, 24 } },            { "BandWidth", { 96, 48, 48, 24 } },
        { band->gainQInteraction.getLabel(), { 0, 72, 72, 24 } },
        { band->boostRatio.getLabel(), { 72, 72, 72, 24 } },
        { band->getCompressor().threshold.getLabel(), { 0, 96, 36, 24 } },
        { band->ratio.getLabel(), { 36, 96, 36, 24 } },
        { "DynamicKeySource", { 72, 96, 36, 24 } },    { "DynamicBypass", { 108, 96, 36, 24 } },
        { "Attack", { 0, 120, 48, 24 } },              { "Release", { 48, 120, 48, 24 } },
        { "MakeupGain", { 96, 120, 48, 24 } },
    };

    for (const auto& c : cells)
        EXPECT_EQ (child (tile, c.id).getBounds(), c.bounds) << c.id;
}

TEST_F (BandTiles, MoveNextSwapsTwoBandsInOneMoveBandStep)
{
    EQSceneBand* bands[] = { addBand (a, 0, 0.2, 0.0), addBand (a, 0, 0.4, 0.0), addBand (a, 0, 0.6, 0.0) };
    auto& tile = tileOf (bands[0]);
    tile.buttonClicked (&tile.getMoveNextButton());

    EXPECT_EQ (bandAt (a, 0), bands[1]);
    EXPECT_EQ (bandAt (a, 1), bands[0]);
    EXPECT_EQ (bandAt (a, 2), bands[2]);
    EXPECT_EQ (host.history.getUndoDescription(), "move band");
    EXPECT_EQ (undoSteps(), 1);

    // Back to the order 0, 1, 2, so that the second move starts from a known state.
    host.history.undo();
    EXPECT_EQ (bandAt (a, 0), bands[0]);

    // The call to tileOf is evaluated before the argument, so getLast already returns the new
    // tile. Moving band 2 back gives the order 0, 2, 1.
    tileOf (bands[2]).buttonClicked (&tiles.getLast()->getMovePrevButton());
    EXPECT_EQ (bandAt (a, 1), bands[2]);
    EXPECT_EQ (bandAt (a, 2), bands[1]);
}

TEST_F (BandTiles, DeleteRemovesOnlyTheTilesBandWhateverIsSelected)
{
    EQSceneBand* bands[] = { addBand (a, 0, 0.2, 0.0), addBand (a, 0, 0.4, 0.0), addBand (a, 0, 0.6, 0.0) };
    // With every band selected, a delete that followed the selection would leave none; two must
    // remain.
    selectAll();
    auto& tile = tileOf (bands[1]);
    tile.buttonClicked (&tile.getDeleteButton());

    EXPECT_EQ (numBands (a), 2);
    EXPECT_FALSE (a.getScene().getBandList().getTypedMembers().contains (bands[1]));
    EXPECT_EQ (host.history.getUndoDescription(), "delete band");
    EXPECT_EQ (undoSteps(), 1);
    host.history.undo();
    EXPECT_EQ (numBands (a), 3);

    // A locked band stays.
    bands[1]->getLockParameter().setValue (nullptr, {}, true, 1.0);
    // The tile made before the deletion is used again, so it has to work on after its band was
    // removed and restored by undo.
    tile.buttonClicked (&tile.getDeleteButton());
    EXPECT_EQ (numBands (a), 3);
}

TEST_F (BandTiles, ATileEditsOnlyItsOwnBandAndItsMuteLeavesTheOthers)
{
    EQSceneBand* bands[] = { addBand (a, 0, 0.2, 0.0), addBand (a, 0, 0.4, 0.0) };
    selectAll();
    auto& tile = tileOf (bands[0]);

    auto& gain = child (tile, "BandGain");
    // A drag of 50 pixels upwards, from y = 12 to y = -38, which leaves the 24 pixel high control.
    const juce::Point<float> down (10.0f, 12.0f), to (10.0f, -38.0f);
    const auto mods = juce::ModifierKeys::leftButtonModifier;
    gain.mouseDown (dragEvent (gain, down, down, mods));
    gain.mouseDrag (dragEvent (gain, down, to, mods));
    gain.mouseUp (dragEvent (gain, down, to, mods));

    EXPECT_GT (bands[0]->gain.getValue(), 0.05);
    // Compared exactly, because this band is selected too and still must not receive any of the
    // drag.
    EXPECT_EQ (bands[1]->gain.getValue(), 0.0);

    uitest::click (tile.getMuteButton(), { 3.0f, 3.0f });
    EXPECT_TRUE (bands[0]->isMuted());
    EXPECT_FALSE (bands[1]->isMuted());

    // Its key-source chooser waits for the band to become dynamic.
    EXPECT_FALSE (tile.getKeySourceChooser().isEnabled());
    // A negative ratio makes the band dynamic just as a positive one does.
    bands[0]->ratio.setValue (nullptr, {}, true, -0.5);
    settle();
    EXPECT_TRUE (tile.getKeySourceChooser().isEnabled());
}

TEST_F (BandTiles, ATallerListDrawsTheSameUprightTileWithTheRestLeftEmpty)
{
    // A list without a scroll bar under it, or a taller band list, gives the tile more
    // height than width: its cells keep their square layout, so no text is turned.
    auto* band = addBand (a, 0, 0.5, 0.0);
    auto& tile = tileOf (band);
    // A value text still showing would count as a difference in the comparisons below, so the
    // reference picture waits until the captions are back.
    settleValueTexts (tile);
    const auto square = uitest::snapshot (tile);

    for (int h : { 168, 300 })
    {
        SCOPED_TRACE (h);
        tile.setSize (144, h);
        settleValueTexts (tile);
        const auto tall = uitest::snapshot (tile);
        int differing = 0;

        // Above the outline's lower edge, which follows the tile's height.
        for (int y = 0; y < 130; ++y)
            for (int x = 0; x < 144; ++x)
                differing += uitest::near (tall.getPixelAt (x, y), square.getPixelAt (x, y), 3) ? 0 : 1;

        // The compared area has 130 x 144 = 18720 pixels. Each may differ by a tolerance of 3, and
        // fewer than 50 may exceed it, which leaves room for small drawing differences but not for
        // a moved cell or turned text.
        EXPECT_LT (differing, 50) << "the tile's cells are drawn as in the square tile";

        for (auto* c : tile.getChildren())
        {
            if (auto* slider = dynamic_cast<ParameterSlider*> (c))
            {
                // Every slider has to end within the upper 144 pixels and be no taller than wide,
                // as a 48 x 24 cell is, however high the tile becomes.
                EXPECT_TRUE (slider->getBottom() <= 144 && slider->getHeight() <= slider->getWidth())
                    << slider->getComponentID() << " " << slider->getBounds().toString();
            }
        }
    }
}

} // namespace eq_band_list_gui_test
