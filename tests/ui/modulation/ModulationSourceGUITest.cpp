// Source rows: dragging a source onto a slider connects it in one step, clicks and
// presses on controls start no drag, and the "remove" menu.

#include "ModulationEditorsTestSupport.h"

#include "curves/MidiModulationSources.h"
#include "params/BigShotTreeItemDragAndDropComponent.h"
#include "ui/modulation/ModulationSourceGUI.h"
#include "ui/params/ParameterSlider.h"

namespace modulation_source_gui_test
{

using namespace uitest;
using namespace modtest;
using itemtest::dragEvent;

namespace
{

using Details = juce::DragAndDropTarget::SourceDetails;

// The state of a running drag is a single instance shared by all tests in the binary, so it is
// cleared both before and after each one. The slider is bound to g.a and must be declared after
// the graph.
struct SourceRowFixture : LookFixture
{
    SourceRowFixture()
    {
        installEditors();
        BigShotTreeItemDragAndDropComponent::getClearedInstance();
        source = g.addSource (new TestSource ("lfo"));
        // The source makes its own row, which is why the editors are installed first.
        row.reset (dynamic_cast<ModulationSourceGUI*> (source->createComponent()));
        row->setBounds (0, 0, 200, 24);
        host.addAndMakeVisible (*row);
        slider.setBounds (0, 100, 100, 24);
        host.addAndMakeVisible (slider);
    }

    ~SourceRowFixture() override
    {
        // The row is deleted by hand so that it is gone before the shared drag state is cleared.
        row.reset();
        BigShotTreeItemDragAndDropComponent::getClearedInstance();
    }

    auto* state() { return BigShotTreeItemDragAndDropComponent::getInstance(); }

    /** The drop of the running drag on the slider, as JUCE delivers it. */
    void dropOnSlider()
    {
        // The description only says that items are being dragged; which ones is kept in the shared
        // drag state, so a drag must have been started before. The position is the middle of the
        // 100 by 24 slider.
        const Details details { juce::var (AudioDragAndDropContainer::itemDescription), row.get(), { 50, 12 } };
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_TRUE (slider.isInterestedInDragSource (details));
        slider.itemDragEnter (details);
        slider.itemDropped (details);
    }

    /** Shows menus by recording them and choosing the given id. */
    void chooseFromMenus (int id)
    {
        // The choice is made at once, so its effects can be checked as soon as the click returns.
        // The id is passed on even if its item is disabled. The hook belongs to the current row
        // and has to be set again when the row is replaced.
        row->presentMenu = [this, id] (juce::PopupMenu& menu, std::function<void (int)> chosen) {
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
                shownItems.add ({ it.getItem().text, it.getItem().isEnabled });

            chosen (id);
        };
    }

    Graph g;
    itemtest::Host host;
    TestSource* source = nullptr;
    std::unique_ptr<ModulationSourceGUI> row;
    ToolbarSlider slider { &g.a, "a", false };
    juce::Array<std::pair<juce::String, bool>> shownItems;
};

} // namespace

TEST_F (SourceRowFixture, DraggingTheRowOntoASliderConnectsTheSourceInOneStep)
{
    row->mouseDrag (dragEvent (*row, { 100, 12 }, { 100, 12 }));
    EXPECT_TRUE (host.starts.isEmpty()) << "no movement, no drag";

    // One pixel is enough: there is no minimum distance.
    row->mouseDrag (dragEvent (*row, { 100, 12 }, { 101, 12 }));
    ASSERT_EQ (host.starts.size(), 1) << "any movement starts the drag";
    EXPECT_EQ (state()->getFirstDraggedAudioItem(), static_cast<AudioItem*> (source));
    // The host's history travels with the drag, and the drop records its undoable step there.
    EXPECT_EQ (state()->getHistory(), &host.history);

    dropOnSlider();
    auto* c = g.a.findConnection (source, 0);
    ASSERT_NE (c, nullptr);
    EXPECT_EQ (c->getTargetIndex(), 0);
    EXPECT_EQ (host.history.getUndoDescriptions(), juce::StringArray ("add modulation"));

    host.history.undo();
    EXPECT_EQ (g.a.findConnection (source, 0), nullptr);
}

TEST_F (SourceRowFixture, PressesOnAParameterControlInTheRowStartNoDrag)
{
    ToolbarSlider inner { &g.b, "b", false };
    row->addAndMakeVisible (inner);
    inner.setBounds (150, 0, 50, 24);

    const auto t = juce::Time::getCurrentTime();
    // The row receives the event, but the press began on the inner slider. The pointer moved from
    // 150 to 160, more than the one pixel that otherwise starts a drag, so it is the origin of the
    // press that prevents it.
    const juce::MouseEvent onControl (juce::Desktop::getInstance().getMainMouseSource(), { 160, 12 },
                                      juce::ModifierKeys::leftButtonModifier, 1.0f, 0, 0, 0, 0, row.get(), &inner, t,
                                      { 150, 12 }, t, 1, true);
    row->mouseDrag (onControl);
    EXPECT_TRUE (host.starts.isEmpty());
    // The slider is a local of this test while the row belongs to the fixture, so it is taken out
    // before it goes.
    row->removeChildComponent (&inner);
}

TEST_F (SourceRowFixture, PopupClickOffersRemoveWhichTrashesTheSourceAndItsConnections)
{
    // Two targets are connected, so the removal has to reach beyond a single parameter.
    auto* ca = g.a.connectSource (source, 0, nullptr);
    auto* cb = g.b.connectSource (source, 0, nullptr);
    ASSERT_TRUE (ca != nullptr && cb != nullptr);
    chooseFromMenus (ModulationSourceGUI::removeSourceId);

    click (*row, { 100, 12 });
    EXPECT_TRUE (shownItems.isEmpty()) << "a plain click opens no menu";
    EXPECT_TRUE (host.starts.isEmpty()) << "and starts no drag";

    click (*row, { 100, 12 }, juce::ModifierKeys::rightButtonModifier);
    ASSERT_EQ (shownItems.size(), 1);
    EXPECT_EQ (shownItems[0].first, "remove");
    EXPECT_TRUE (shownItems[0].second);

    EXPECT_EQ (g.sources.size(), 0);
    EXPECT_EQ (g.connections.size(), 0);
    // The source and both connections go in one step, so a single undo brings all three back, as
    // the same objects.
    EXPECT_EQ (host.history.getUndoDescriptions(), juce::StringArray ("remove modulation source"));

    host.history.undo();
    EXPECT_EQ (g.sources.size(), 1);
    EXPECT_EQ (g.a.findConnection (source, 0), ca);
    EXPECT_EQ (g.b.findConnection (source, 0), cb);
}

TEST_F (SourceRowFixture, AFixedMidiSourceOffersRemoveDisabled)
{
    MidiRemoteHub hub;
    auto* velocity = hub.getMidiSources().getFixedSource ("velocity");
    row.reset (new ModulationSourceGUI (velocity));
    row->setBounds (0, 0, 200, 24);
    host.addAndMakeVisible (*row);
    // This follows the replacement of the row, since the earlier row would have taken its menu
    // hook with it.
    chooseFromMenus (ModulationSourceGUI::removeSourceId);

    click (*row, { 100, 12 }, juce::ModifierKeys::rightButtonModifier);
    ASSERT_EQ (shownItems.size(), 1);
    EXPECT_FALSE (shownItems[0].second);
    EXPECT_EQ (hub.getMidiSources().getFixedSource ("velocity"), velocity);
    EXPECT_TRUE (host.history.getUndoDescriptions().isEmpty());
}

TEST_F (SourceRowFixture, HoverHighlightsTheConnectionsAndTheRowDrawsIconAndName)
{
    auto* c = g.a.connectSource (source, 0, nullptr);
    row->mouseEnter (mouseEvent (*row, { 100, 12 }, {}));
    EXPECT_TRUE (c->isHighlighted());
    row->mouseExit (mouseEvent (*row, { 100, 12 }, {}));
    EXPECT_FALSE (c->isHighlighted());

    EXPECT_EQ (row->getIconButton().getBounds(), juce::Rectangle<int> (0, 0, 24, 24));
    // The name takes what the square icon leaves: 200 less 24 is 176.
    EXPECT_EQ (row->getNameLabel().getBounds(), juce::Rectangle<int> (24, 0, 176, 24));
    EXPECT_EQ (row->getNameLabel().getText(), "lfo");
    writeSnapshot (*row, "ModulationSourceGUI");
}

} // namespace modulation_source_gui_test
