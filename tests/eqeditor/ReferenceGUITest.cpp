// The reference entry: its layout, the saturation gestures as undo steps, alt-linking
// across instances, the type and channel menus, and follow-selection.

#include "ReferenceTestSupport.h"

#include "eq/Saturation.h"
#include "support/TestPictures.h"

namespace reference_gui_test
{

using namespace reftest;

namespace
{
// Fixture on the three instances a, b and c of the base. The tests open the list with openList,
// fetch an instance's row with rowFor, act on its controls, and read the result from the
// instances, from the undo history in host, or from the menu held by caught.
struct Entry : ThreeInstances
{
    // The input-side unit is the one the gestures below act on. Tests reach the output side
    // directly, to show that a gesture leaves it alone.
    static Saturation& input (EQScenes& e) { return e.getScene().getInputSaturation(); }
    static bool powered (EQScenes& e) { return e.getScene().getPowerParameter().getValue() != 0.0; }

    // The newest step comes first, so index 0 is what the next undo would revert. With no steps,
    // index 0 reads as an empty string, so a comparison with a step's name fails cleanly.
    juce::StringArray steps() { return host.history.getUndoDescriptions(); }
};

// Searches the direct children only and returns the last match, or null with a count of zero when
// there is none.
juce::Component* childWithID (juce::Component& parent, const juce::String& id, int* count = nullptr)
{
    juce::Component* found = nullptr;
    int n = 0;

    // The loop does not stop at the first match: the count has to reveal a second child with the
    // same ID, which JUCE's own search by ID would hide.
    for (auto* c : parent.getChildren())
        if (c->getComponentID() == id)
        {
            found = c;
            ++n;
        }

    if (count != nullptr)
        *count = n;

    return found;
}
} // namespace

// The row is 1000 wide here. Seventeen cells' width lies before the meter and one is kept for the
// lock, so 18 * 38 = 684 is fixed; the meter starts at 646 and gets the remaining 316, and the
// lock sits at 962.
TEST_F (Entry, CellsAre38HighAndTheMeterTakesWhatTheOthersLeave)
{
    auto& shown = openList();
    auto& row = rowFor (b);
    EXPECT_EQ (row.getHeight(), 38);
    EXPECT_EQ (row.getWidth(), shown.getWidth());

    const int h = 38;
    struct Cell
    {
        juce::Component* c;
        int x, width;
    };

    // The master chooser has the two cells after the name, the instance's mute and
    // solo the two after its power; the meter gives them up.
    const Cell cells[] = {
        { &row.getColourButton(), 0, h },          { &row.getInstanceNameLabel(), h, 3 * h },
        { &row.getParentChooser(), 4 * h, 2 * h },
        { &row.getPowerSwitch(), 6 * h, h },       { &row.getInstanceMuteButton(), 7 * h, h },
        { &row.getInstanceSoloButton(), 8 * h, h }, { &row.getGraphButton(), 9 * h, h },
        { &row.getCurveButton(), 10 * h, h },      { &row.getMonitorBalance(), 11 * h, h },
        { &row.getGainSlider(), 12 * h, h },       { &row.getScaleSlider(), 13 * h, h },
        { &row.getCurveSwitch(), 14 * h, h },      { &row.getInputSaturationMix(), 15 * h, h },
        { &row.getOutputSaturationMix(), 16 * h, h }, { &row.getMeter(), 17 * h, 1000 - 18 * h },
        { &row.getLockSwitch(), 1000 - h, h },
    };

    for (const auto& cell : cells)
        EXPECT_EQ (cell.c->getBounds(), juce::Rectangle<int> (cell.x, 0, cell.width, h)) << cell.c->getComponentID();

    EXPECT_TRUE (row.getInstanceMuteButton().isVisible());
    EXPECT_TRUE (row.getInstanceSoloButton().isVisible());
    // The row still has this switch but gives it no area, so it takes no part in the cell
    // positions above.
    EXPECT_TRUE (row.getSaturationSwitch().getBounds().isEmpty());

    // Narrower than the other cells: the meter gets nothing.
    ReferenceGUI narrow (ref (a, b));
    // 400 is less than the fixed 684, so the meter's share would be negative and is expected to be
    // clamped to zero. The other cells keep their size instead of shrinking, which puts the lock
    // at 17 * 38 = 646, beyond the row's right edge.
    narrow.setSize (400, h);
    EXPECT_EQ (narrow.getMeter().getWidth(), 0);
    EXPECT_EQ (narrow.getLockSwitch().getX(), 17 * h);

    // One component per ID where the row gives the same ID twice in its fields.
    for (const char* id : { "InstanceName", "EQPower", "EQCurveSettins", "AnalyzerGraphSettings", "MonitorVolume", "ColorPicker" })
    {
        int n = 0;
        EXPECT_NE (childWithID (row, id, &n), nullptr) << id;
        EXPECT_EQ (n, 1) << id;
    }

    EXPECT_EQ (childWithID (row, "InstanceName"), &row.getInstanceNameLabel());
    EXPECT_EQ (childWithID (row, "EQPower"), &row.getPowerSwitch());
    EXPECT_EQ (row.getPowerSwitch().getCaption(), "power");
    EXPECT_EQ (row.getInstanceNameLabel().getText(), b.getName());
    EXPECT_EQ (row.getComponentID(), "ReferenceGUI");
}

// Mute and the mix's enablement change together, as a pair in one undo step. The test makes two
// gestures and then undoes them one at a time, so an extra step opened by either would break the
// checks at the end.
TEST_F (Entry, AMiddleClickMutesTheUnitAndDisablesMixInOneStepAndASecondRestoresBoth)
{
    openList();
    auto& row = rowFor (b);
    auto& unit = input (b);
    ASSERT_FALSE (unit.isMuted());
    ASSERT_TRUE (unit.getMix().isEnabled());

    // A plain click changes nothing and opens no step.
    clickControl (row.getInputSaturationMix(), row, juce::ModifierKeys::leftButtonModifier);
    EXPECT_FALSE (unit.isMuted());
    EXPECT_FALSE (steps().contains ("change saturation"));

    clickControl (row.getInputSaturationMix(), row, juce::ModifierKeys::middleButtonModifier);
    EXPECT_TRUE (unit.isMuted());
    EXPECT_FALSE (unit.getMix().isEnabled());
    EXPECT_EQ (steps()[0], "change saturation");
    EXPECT_FALSE (input (a).isMuted()) << "without alt only the row's instance";
    EXPECT_FALSE (b.getScene().getOutputSaturation().isMuted()) << "only the clicked side";

    // Shift and alt together do the same as the middle button; alt reaches every instance,
    // each from the state of the clicked row's unit.
    clickControl (row.getInputSaturationMix(), row,
                  juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier | juce::ModifierKeys::altModifier));

    // Before this click b is muted while a and c are not. The new state is derived from b alone,
    // so all three end up unmuted; if each unit flipped its own state, a and c would now be muted.
    for (auto* e : { &a, &b, &c })
    {
        EXPECT_FALSE (input (*e).isMuted()) << e->getName();
        EXPECT_TRUE (input (*e).getMix().isEnabled()) << e->getName();
    }

    // Reverts the alt gesture alone, so b is muted again and a stays as it was. The second undo
    // reverts the middle click.
    host.history.undo();
    EXPECT_TRUE (unit.isMuted());
    EXPECT_FALSE (unit.getMix().isEnabled());
    EXPECT_FALSE (input (a).isMuted());
    host.history.undo();
    EXPECT_FALSE (unit.isMuted());
    EXPECT_TRUE (unit.getMix().isEnabled());
}

TEST_F (Entry, AltOnThePowerSwitchLinksTheSelectedInstancesAndAPlainClickUnlinks)
{
    openList();
    select ({ &a, &b });
    auto& row = rowFor (a);
    const juce::ModifierKeys alt (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);

    clickControl (row.getPowerSwitch(), row, alt);
    EXPECT_FALSE (powered (a));
    EXPECT_FALSE (powered (b));
    EXPECT_TRUE (powered (c)) << "not selected";
    // The link outlasts the click: the switch keeps both instances' parameters until a click
    // without alt reduces it to its own.
    EXPECT_EQ (row.getPowerSwitch().getParameters().size(), 2);

    // One step undoes both.
    host.history.undo();
    EXPECT_TRUE (powered (a));
    EXPECT_TRUE (powered (b));

    clickControl (row.getPowerSwitch(), row, juce::ModifierKeys::leftButtonModifier);
    EXPECT_FALSE (powered (a));
    EXPECT_TRUE (powered (b)) << "unlinked again";
    EXPECT_EQ (row.getPowerSwitch().getParameters().size(), 1);

    // With fewer than two selected, alt reaches every instance of the list.
    select ({ &b });
    clickControl (row.getPowerSwitch(), row, alt);
    // Before this click a is off while b and c are on. Each instance flips its own state, so a
    // comes on and the others go off, unlike the saturation gesture, where the clicked row decides
    // for the rest.
    EXPECT_TRUE (powered (a));
    EXPECT_FALSE (powered (b));
    EXPECT_FALSE (powered (c));
}

TEST_F (Entry, ARightClickChoiceOfSoftSetsTheTypeAcrossTheAltScope)
{
    openList();
    const juce::ModifierKeys altRight (juce::ModifierKeys::rightButtonModifier | juce::ModifierKeys::altModifier);
    // A type's menu id is the base plus one plus the type's value; the tick check for the full
    // type below uses the same sum.
    const int soft = ReferenceGUI::saturationTypeBase + 1 + Saturation::soft;

    // The instances selected in the list, and which of a, b and c should turn soft when the click
    // lands on a's row.
    struct Case
    {
        std::initializer_list<EQScenes*> selected;
        bool expectA, expectB, expectC;
    };

    // Two selected instances form the scope themselves, so b is left out. A single selected one is
    // too few, so the scope widens to all three, even though the clicked row is not the selected
    // one.
    for (const auto& k : { Case { { &a, &c }, true, false, true }, Case { { &b }, true, true, true } })
    {
        // The null history keeps this reset out of the undo steps. The check before the choice
        // also relies on the first pass having undone its step, since an undone step no longer
        // appears in the list.
        for (auto* e : { &a, &b, &c })
            input (*e).getTypeParameter().setValue (nullptr, {}, true, Saturation::full);

        select (k.selected);
        auto& row = rowFor (a);
        clickControl (row.getInputSaturationMix(), row, altRight);
        ASSERT_EQ (caught.target.getComponent(), &row.getInputSaturationMix());
        EXPECT_TRUE (caught.texts().contains ("Soft"));
        EXPECT_TRUE (caught.item (ReferenceGUI::saturationTypeBase + 1 + Saturation::full)->isTicked);
        EXPECT_FALSE (steps().contains ("change saturation")) << "nothing before a choice";

        caught.answer (soft);
        EXPECT_EQ (input (a).getTypeParameter().getValue() == Saturation::soft, k.expectA);
        EXPECT_EQ (input (b).getTypeParameter().getValue() == Saturation::soft, k.expectB);
        EXPECT_EQ (input (c).getTypeParameter().getValue() == Saturation::soft, k.expectC);
        EXPECT_EQ (steps()[0], "change saturation");
        EXPECT_FALSE (b.getScene().getOutputSaturation().getTypeParameter().getValue() == Saturation::soft);

        host.history.undo();
        EXPECT_EQ (input (a).getTypeParameter().getValue(), Saturation::full) << "one step";
        EXPECT_EQ (input (c).getTypeParameter().getValue(), Saturation::full);
    }

    // A dismissed menu changes nothing.
    auto& row = rowFor (a);
    clickControl (row.getInputSaturationMix(), row, juce::ModifierKeys::rightButtonModifier);
    // Taken while the menu is open, so that only what the answer does is compared. Zero is the
    // result JUCE reports for a menu dismissed without a choice.
    const int before = host.history.getNumActionsInCurrentTransaction();
    caught.answer (0);
    EXPECT_EQ (input (a).getTypeParameter().getValue(), Saturation::full);
    EXPECT_EQ (host.history.getNumActionsInCurrentTransaction(), before);
}

// The entries hold working switches that write their parameters on a click, so closing the menu
// has nothing left to apply and must not take anything back.
TEST_F (Entry, TheCurveSwitchAndMonitorMenusHoldLiveSwitchesAndKeepNoResult)
{
    openList();
    auto& row = rowFor (b);

    clickControl (row.getCurveSwitch(), row, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (caught.ids(), (juce::Array<int> { 4, 666 }));
    EXPECT_TRUE (caught.texts().contains ("audible curves"));
    EXPECT_EQ (b.getScene().getCurveBypassSwitch().getValue(), 0.0) << "the popup click does not toggle the switch";

    auto* proc = caught.panel (4);
    ASSERT_NE (proc, nullptr);
    const auto procBefore = b.getScene().getProcSwitches().getSwitches();
    // The values are copied as numbers because the array above holds pointers to the live
    // parameters, which would show the new values after the click.
    juce::Array<double> values;

    for (auto* p : procBefore)
        values.add (p->getValue());

    uitest::click (*proc->getChildComponent (0), { 3.0f, 3.0f });
    caught.answer (0); // Escape
    bool changed = false;

    // One differing value is enough, so the test does not depend on which parameter the panel's
    // first child drives.
    for (int i = 0; i < procBefore.size(); ++i)
        changed = changed || procBefore[i]->getValue() != values[i];

    EXPECT_TRUE (changed) << "what was switched inside stays";

    clickControl (row.getMonitorBalance(), row, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (caught.ids(), juce::Array<int> { 1 });
    EXPECT_TRUE (caught.texts().contains ("listen to channel"));
    EXPECT_EQ (caught.target.getComponent(), &row.getMonitorBalance());
}

// Being selected in the list and belonging to the analyser and curve sets are separate states. The
// row click sets the first, and the reference's two modes decide whether the sets follow.
TEST_F (Entry, ClickingARowPutsAFollowingReferenceIntoTheSetsAndEmptyingTheSelectionTakesItOut)
{
    openList();
    auto* rb = ref (a, b);
    auto& row = rowFor (b);
    auto& shown = a.getChildren().getAnalyserSelectionSet();
    auto& edited = a.getChildren().getCurveSelection();

    uitest::click (row, { 600.0f, 10.0f });
    EXPECT_TRUE (a.getChildren().getSelection().isSelected (rb));
    EXPECT_TRUE (shown.isSelected (rb));
    EXPECT_TRUE (edited.isSelected (rb));
    EXPECT_EQ (a.getChildren().getCurrentReference(), &b);

    a.getChildren().getSelection().deselectAll();
    settle();
    EXPECT_FALSE (shown.isSelected (rb));
    EXPECT_FALSE (edited.isSelected (rb));

    // A reference that does not follow stays out of the sets.
    rb->setAnalyserMode (0);
    // With both modes at zero the same click still selects the reference in the list. The sets
    // were emptied just before, so a count of zero shows that nothing was added.
    rb->setCurveMode (0);
    uitest::click (row, { 600.0f, 10.0f });
    EXPECT_TRUE (a.getChildren().getSelection().isSelected (rb));
    EXPECT_EQ (shown.getNumSelected(), 0);
    EXPECT_EQ (edited.getNumSelected(), 0);
}

TEST_F (Entry, TheRenderedRowShowsItsControlsInTheInstanceColour)
{
    openList();
    // Orange has full red and no blue, so its pixels pass the test below easily, while neutral
    // greys, with equal red and blue, are not counted.
    b.setColour (juce::Colours::orange);
    auto& row = rowFor (b);
    // Fixes the size so that the 1000 by 3 strip cut from the picture spans the row's whole top
    // edge.
    row.setSize (1000, 38);
    const auto image = uitest::snapshot (row);
    testsupport::savePicture (image, "reference-row");

    // The frame in the instance's colour runs along the top edge.
    EXPECT_GT (uitest::countPixels (image.getClippedImage ({ 0, 0, 1000, 3 }),
                                    [] (juce::Colour pixel) { return pixel.getRed() > pixel.getBlue() + 20; }), 100);
}

} // namespace reference_gui_test
