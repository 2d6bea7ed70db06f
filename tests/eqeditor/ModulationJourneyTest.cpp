// Modulation as a user reaches it in the editor the program assembles: sources made
// from a control's menu show their editor and connection rows below the EQ editor, the
// depth is dragged there, a controller is learned from the host's MIDI, and a source
// row is dragged onto another control. Needs a display (scripts/display-tests.sh).

#include "EQJourneySteps.h"

#include "curves/ClassicModulationSources.h"
#include "curves/LFO.h"
#include "editor/VexoFrameGUI.h"
#include "eqeditor/EQMasterGUI.h"
#include "eq/EQScene.h"
#include "eq/EQScenes.h"
#include "eq/EQScenesChildren.h"
#include "ui/context/ContextEditorDisplay.h"
#include "ui/layout/UIState.h"
#include "ui/look/ShottyLook.h"
#include "ui/modulation/MidiLearner.h"
#include "ui/modulation/ModulationConnectionGUI.h"
#include "ui/modulation/ModulationSourceGUI.h"

#include <memory>

namespace modulation_journey_test
{

using namespace eqjourney;

namespace
{
/** A bell added by a double-click in the middle of the graph and selected by a click
    on its handle, so that the band panel edits it. */
EQSceneBand* addSelectedBell (AssembledEditor& app)
{
    auto* band = addBandByDoubleClick (app, 0.5f, 0.5f);

    if (band == nullptr)
        return nullptr;

    if (auto* handle = handleOf (app, band))
        app.click (*handle);

    return app.getEQ().getChildren().getBandView().getSelection().isSelected (band) ? band : nullptr;
}

/** Right-clicks the control and chooses the menu's item with the text. */
bool chooseFromMenuOf (AssembledEditor& app, juce::Component& control, const juce::String& item)
{
    app.rightClick (control);
    app.pumpUntil ([&] { return app.getMenuItems().contains (item); });
    return app.chooseMenuItem (item);
}

ContextEditorDisplay& sourceArea (AssembledEditor& app)
{
    auto* area = app.getEditor().getSourceEditor();
    EXPECT_NE (area, nullptr);
    return *area;
}

/** The area's connection row of the connection, once shown. */
ModulationConnectionGUI* rowOf (AssembledEditor& app, ModulationConnection* connection)
{
    ModulationConnectionGUI* found = nullptr;
    app.pumpUntil ([&] {
        found = app.find<ModulationConnectionGUI> (&sourceArea (app), [connection] (ModulationConnectionGUI& r) {
            return r.getConnection() == connection;
        });
        return found != nullptr && found->isShowing();
    });
    return found;
}

} // namespace

/** The assembled editor with a bell added on the graph and selected, its gain control
    in the band panel. */
class ModulationJourney : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ORBALINDE_NEEDS_DISPLAY();
        editor = std::make_unique<AssembledEditor>();
        bell = addSelectedBell (*editor);
        ASSERT_NE (bell, nullptr);
        gain = panelSlider (*editor, "BandGain");
        ASSERT_NE (gain, nullptr);
    }

    /** An LFO made from the gain's menu, the gain's only connection. */
    LFO* lfoFromTheGainMenu()
    {
        // The menu's choice is applied when the menu has gone: wait for the connection.
        if (! chooseFromMenuOf (*editor, *gain, "lfo")
            || ! editor->pumpUntil ([this] { return bell->gain.getConnections().size() == 1; }))
            return nullptr;

        return dynamic_cast<LFO*> (bell->gain.getConnections().getFirst()->getSource());
    }

    std::unique_ptr<AssembledEditor> editor;
    EQSceneBand* bell = nullptr;
    ParameterSlider* gain = nullptr;
};

//==============================================================================
TEST_F (ModulationJourney, AnLFOMadeFromTheGainMenuShowsItsEditorAndConnectionWhoseDepthTheUserDrags)
{
    auto& app = *editor;
    auto& area = sourceArea (app);
    EXPECT_FALSE (area.isShowing() && area.getHeight() > 0) << "nothing to show before a source is made";

    auto* lfo = lfoFromTheGainMenu();
    ASSERT_NE (lfo, nullptr);
    auto* connection = bell->gain.getConnections().getFirst();

    // The new source is the shown one: its row, its editor and the connection's row
    // are on screen below the EQ editor, which made room for them.
    ASSERT_TRUE (app.pumpUntil ([&] { return area.getShownSource() == lfo && area.getEditor() != nullptr && area.getEditor()->isShowing(); }));
    ASSERT_NE (area.getSourceRow(), nullptr);
    EXPECT_TRUE (area.getSourceRow()->isShowing());
    EXPECT_GT (area.getEditor()->getHeight(), 0);
    EXPECT_EQ (app.getEditor().getContent()->getBottom(), area.getY());
    EXPECT_LE (area.getBottom(), app.getEditor().getHeight());

    // A new connection starts at a quarter of the gain's range, not the whole of it.
    EXPECT_DOUBLE_EQ (connection->getDepth().getValue(), 0.25);
    auto* row = rowOf (app, connection);
    ASSERT_NE (row, nullptr);

    // Dragging the row's depth changes the depth the audio uses, as one undo step.
    const auto steps = app.getUndoNames().size();
    auto& depth = row->depthSlider;
    const auto centre = depth.getLocalBounds().toFloat().getCentre();
    app.drag (depth, centre, centre.translated (0.0f, -40.0f));
    EXPECT_GT (connection->getDepth().getValue(), 0.25);
    EXPECT_EQ (app.getUndoNames().size(), steps + 1);
    app.getHistory().undo();
    EXPECT_DOUBLE_EQ (connection->getDepth().getValue(), 0.25);
}

TEST_F (ModulationJourney, ClickingASourceInAConnectionRowShowsThatSource)
{
    auto& app = *editor;

    // An LFO, then an envelope on the gain: the envelope is shown, with the rows of
    // both of the gain's connections.
    auto* lfo = lfoFromTheGainMenu();
    ASSERT_NE (lfo, nullptr);
    auto* lfoConnection = bell->gain.getConnections().getFirst();
    ASSERT_TRUE (chooseFromMenuOf (app, *gain, "envelope"));
    ASSERT_TRUE (app.pumpUntil ([&] { return bell->gain.getConnections().size() == 2; }));
    auto& area = sourceArea (app);
    ASSERT_TRUE (app.pumpUntil ([&] { return area.getShownSource() != nullptr && area.getShownSource() != lfo; }));

    // A click on the LFO's name in its connection's row brings the LFO back with its
    // editor.
    auto* row = rowOf (app, lfoConnection);
    ASSERT_NE (row, nullptr);
    app.click (row->sourceName);
    EXPECT_TRUE (app.pumpUntil ([&] { return area.getShownSource() == lfo && area.getEditor() != nullptr && area.getEditor()->isShowing(); }));
}

//==============================================================================
// An envelope or an LFO made from a control's menu takes its room from the equaliser's
// graph, not from the screen: the window keeps its size and place, at its place and at
// the bottom of the display, and the source's editor gets a height it is used at (the
// envelope's preset bar and its four segment rows beside the curve, the LFO's rows above
// a curve), also where the band list's rows take most of the window. Undone, the graph
// gets its height back.
struct SourceRoomCase
{
    const char* name;
    bool atTheBottom, bandList;
};

void PrintTo (const SourceRoomCase& c, std::ostream* os)
{
    *os << c.name;
}

class SourceRoomJourney : public ::testing::TestWithParam<SourceRoomCase>
{
};

TEST_P (SourceRoomJourney, ASourceMadeFromTheGainMenuKeepsTheWindowsSizeAndGetsAUsableEditor)
{
    ORBALINDE_NEEDS_DISPLAY();
    const auto& param = GetParam();
    AssembledEditor app (1000, 800);
    auto& window = app.getWindow();

    if (param.atTheBottom)
    {
        const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
        window.setTopLeftPosition (window.getX(), screen.getBottom() - window.getHeight());
        app.waitUntilPlaced();
    }

    if (param.bandList)
    {
        auto* toggle = dynamic_cast<UIControllButton*> (app.findById ("BandListButton"));
        ASSERT_NE (toggle, nullptr);
        app.click (toggle->getButton());
        ASSERT_TRUE (app.pumpUntil ([&] { return app.findById ("BandList") != nullptr && app.findById ("BandList")->isShowing(); }));
        app.dispatchWaiting();
    }

    auto* bell = addSelectedBell (app);
    ASSERT_NE (bell, nullptr);
    auto* gain = panelSlider (app, "BandGain");
    ASSERT_NE (gain, nullptr);
    auto& area = sourceArea (app);
    auto* graph = app.find<EQMasterGUI>();
    ASSERT_NE (graph, nullptr);
    app.dispatchWaiting();
    const int usable = 5 * ShottyLook::getInstance()->rowHeight;

    for (const char* kind : { "envelope", "lfo" })
    {
        SCOPED_TRACE (kind);
        const auto before = window.getBounds();
        const int graphBefore = graph->getHeight();

        ASSERT_TRUE (chooseFromMenuOf (app, *gain, kind));
        ASSERT_TRUE (app.pumpUntil ([&] { return bell->gain.getConnections().size() == 1; }));
        ASSERT_TRUE (app.pumpUntil ([&] { return area.getEditor() != nullptr && area.getEditor()->isShowing(); }));
        app.dispatchWaiting(); // the window lays itself out around the source's editor

        EXPECT_EQ (window.getBounds(), before) << "the window grew or moved from " << before.toString() << " to "
                                               << window.getBounds().toString() << " when the " << kind << " was made";
        EXPECT_GE (area.getEditor()->getHeight(), usable) << "the " << kind << "'s editor is squeezed to "
                                                          << area.getEditor()->getHeight() << " px";
        EXPECT_LE (area.getBottom(), app.getEditor().getHeight()) << "the area runs out of the window";
        EXPECT_EQ (app.getEditor().getContent()->getBottom(), area.getY()) << "the area lies right under the content";

        app.getHistory().undo();
        ASSERT_TRUE (app.pumpUntil ([&] { return area.getPreferredHeight() == 0; }));
        app.dispatchWaiting();
        EXPECT_EQ (window.getBounds(), before) << "the window changed once the " << kind << " was undone";
        EXPECT_EQ (graph->getHeight(), graphBefore) << "the graph did not get its height back";
    }
}

INSTANTIATE_TEST_SUITE_P (Windows, SourceRoomJourney,
                          ::testing::Values (SourceRoomCase { "AtItsPlace", false, false },
                                             SourceRoomCase { "AtTheBottomWithTheBandList", true, true }),
                          [] (const auto& instance) { return std::string (instance.param.name); });

//==============================================================================
TEST_F (ModulationJourney, TheControllerEntryLearnsAControllerFromTheHostsMidiThatThenMovesTheGain)
{
    auto& app = *editor;
    const double hz = bell->frequency.getFrequency();
    const double flat = app.measureGainDb (hz);

    ASSERT_TRUE (chooseFromMenuOf (app, *gain, "controller"));
    MidiModulationConnectionCreator* learner = nullptr;
    ASSERT_TRUE (app.pumpUntil ([&] {
        learner = app.find<MidiModulationConnectionCreator>();
        return learner != nullptr && learner->isShowing();
    })) << "the learn popup";

    // Its third button, "auto accept", is wide enough to be read whole.
    auto& autoAccept = learner->getAutoAcceptControl();
    EXPECT_GE ((float) autoAccept.getWidth(), autoAccept.getFont().getStringWidthFloat ("auto accept"));

    // Before any MIDI has come in, the popup says so, and where MIDI comes from; once
    // the host sends some (a note here), it waits without the hint.
    EXPECT_TRUE (learner->getTextLabel().getText().contains ("No MIDI has reached")) << learner->getTextLabel().getText();
    juce::MidiBuffer note;
    note.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    app.measureGainDb (hz, note);
    EXPECT_TRUE (app.pumpUntil ([&] { return learner->getTextLabel().getText() == "waiting for input..."; }))
        << learner->getTextLabel().getText();

    // The host sends controller 7; the popup names it; "Ok" connects it.
    juce::MidiBuffer top;
    top.addEvent (juce::MidiMessage::controllerEvent (1, 7, 127), 0);
    EXPECT_NEAR (app.measureGainDb (hz, top), flat, 0.05) << "nothing moves while learning";
    ASSERT_TRUE (app.pumpUntil ([&] { return learner->getTextLabel().getText() == "Volume (coarse)"; }));
    app.click (learner->getOkButton());
    EXPECT_TRUE (app.pumpUntil ([&] { return app.find<MidiModulationConnectionCreator>() == nullptr; })) << "the popup closed";
    ASSERT_EQ (bell->gain.getConnections().size(), 1);
    EXPECT_TRUE (app.getUndoNames().contains ("learn controller"));

    // Controller 7 at its top lifts the bell by the starting depth of its 15 dB; at
    // its bottom the bell is flat again.
    EXPECT_NEAR (app.measureGainDb (hz, top) - flat, 0.25 * 15.0, 0.3);
    juce::MidiBuffer bottom;
    bottom.addEvent (juce::MidiMessage::controllerEvent (1, 7, 0), 0);
    EXPECT_NEAR (app.measureGainDb (hz, bottom), flat, 0.1);
}

//==============================================================================
// A new envelope made from the gain's menu is heard at once: a held note lifts the bell
// by the envelope's held level times the starting depth, without a node drawn first.
TEST_F (ModulationJourney, AnEnvelopeMadeFromTheGainMenuIsHeardAtOnce)
{
    auto& app = *editor;
    const double hz = bell->frequency.getFrequency();
    const double flat = app.measureGainDb (hz);

    ASSERT_TRUE (chooseFromMenuOf (app, *gain, "envelope"));
    ASSERT_TRUE (app.pumpUntil ([&] { return bell->gain.getConnections().size() == 1; }));

    juce::MidiBuffer noteOn;
    noteOn.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    EXPECT_GT (app.measureGainDb (hz, noteOn) - flat, 1.0) << "the held note lifts the bell";
}

//==============================================================================
TEST_F (ModulationJourney, ASourceRowDraggedOntoTheFrequencyControlConnectsItThere)
{
    auto& app = *editor;
    auto* frequency = panelSlider (app, "BandFrequency");
    ASSERT_NE (frequency, nullptr);

    auto* lfo = lfoFromTheGainMenu();
    ASSERT_NE (lfo, nullptr);
    auto& area = sourceArea (app);
    ASSERT_TRUE (app.pumpUntil ([&] { return area.getSourceRow() != nullptr && area.getSourceRow()->isShowing(); }));
    auto* row = dynamic_cast<ModulationSourceGUI*> (area.getSourceRow());
    ASSERT_NE (row, nullptr);
    ASSERT_TRUE (bell->frequency.getConnections().isEmpty());

    // Pressed on the row's name, moved across the window to the frequency control and
    // let go there: JUCE's own drag, through the window's peer.
    auto& name = row->getNameLabel();
    const auto from = name.getLocalBounds().toFloat().getCentre();
    const auto to = name.getLocalPoint (frequency, frequency->getLocalBounds().toFloat().getCentre());
    app.drag (name, from, to);
    app.pumpUntil ([&] { return ! bell->frequency.getConnections().isEmpty(); });

    ASSERT_EQ (bell->frequency.getConnections().size(), 1) << "dropped on the frequency control";
    auto* made = bell->frequency.getConnections().getFirst();
    EXPECT_EQ (made->getSource(), lfo);
    EXPECT_DOUBLE_EQ (made->getDepth().getValue(), 0.25);
    EXPECT_EQ (app.getUndoNames().strings.getLast(), "add modulation");
    EXPECT_EQ (bell->gain.getConnections().size(), 1) << "the gain keeps its own";
}

//==============================================================================
// Two connections of one LFO are told apart by their targets; once the band turns linear
// phase (which no signal moves) its connection rows say that the band does not follow
// them and why, and the host slots its menus still offer are numbered.
TEST_F (ModulationJourney, ConnectionRowsNameTheirTargetsAndShowConnectionsALinearPhaseBandDoesNotFollow)
{
    auto& app = *editor;
    auto* lfo = lfoFromTheGainMenu();
    ASSERT_NE (lfo, nullptr);
    auto* onGain = bell->gain.getConnections().getFirst();
    ModulationConnection* onFrequency = nullptr;
    {
        const juce::ScopedLock sl (app.getFrame().getProcessLock());
        onFrequency = bell->frequency.connectSource (lfo, 0, &app.getHistory());
    }
    ASSERT_NE (onFrequency, nullptr);

    // The rows once the area has rebuilt them for both connections.
    juce::Component::SafePointer<ModulationConnectionGUI> frequencyRow (rowOf (app, onFrequency));
    juce::Component::SafePointer<ModulationConnectionGUI> gainRow (rowOf (app, onGain));
    ASSERT_TRUE (gainRow != nullptr && frequencyRow != nullptr);
    const auto gainText = gainRow->sourceName.getButtonText(), frequencyText = frequencyRow->sourceName.getButtonText();
    EXPECT_NE (gainText, frequencyText);
    EXPECT_TRUE (gainText.contains (bell->gain.getName())) << gainText;
    EXPECT_TRUE (frequencyText.contains (bell->frequency.getName())) << frequencyText;
    EXPECT_FALSE (gainRow->showsUnfollowed());

    bell->linearPhase.setValue (&app.getHistory(), {}, true, 1.0);
    ASSERT_TRUE (app.pumpUntil ([&] { return gainRow != nullptr && gainRow->showsUnfollowed(); })) << "the row stays, veiled";
    ASSERT_NE (frequencyRow, nullptr);
    EXPECT_TRUE (frequencyRow->showsUnfollowed());
    EXPECT_TRUE (gainRow->sourceName.getButtonText().contains ("not followed")) << gainRow->sourceName.getButtonText();
    EXPECT_TRUE (gainRow->sourceName.getTooltip().containsIgnoreCase ("linear-phase")) << gainRow->sourceName.getTooltip();

    // The gain's menu now offers the host slots alone, each with its number.
    juce::PopupMenu menu;
    bell->gain.addModulationMenu (menu, 0);
    juce::StringArray slots;

    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text.endsWith (": --"))
            slots.add (it.getItem().text);

    EXPECT_EQ (slots.size(), 64);
    EXPECT_TRUE (slots.contains ("1: --"));
    EXPECT_TRUE (slots.contains ("64: --"));

    bell->linearPhase.setValue (&app.getHistory(), {}, true, 0.0);
    EXPECT_TRUE (app.pumpUntil ([&] { return gainRow != nullptr && ! gainRow->showsUnfollowed(); }));
}

} // namespace modulation_journey_test
