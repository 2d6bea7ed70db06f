// The map editors: drawing steps with the mouse, the shape menu, undo of each gesture,
// the published table, the tabs that choose the map's mode, the value markers and the
// MIDI connection's row.

#include "ModulationEditorsTestSupport.h"

#include "core/VexoHistory.h"
#include "curves/MidiModulationSources.h"
#include "plugin/MultiFxFrame.h"
#include "core/ContextEditorManager.h"
#include "ui/modulation/MapEditor.h"
#include "ui/modulation/MidiModulationConnectionGUI.h"
#include "ui/modulation/ModulationSourceGUI.h"

namespace map_editor_test
{

using namespace uitest;
using itemtest::dragEvent;

namespace
{
constexpr auto left = juce::ModifierKeys::leftButtonModifier;
constexpr auto right = juce::ModifierKeys::rightButtonModifier;

/** A 128-step map drawn on a 256 x 100 graph inside an editor-like host. */
struct GraphFixture : LookFixture
{
    // In mode 1 the map takes its values from the drawn steps. With 128 steps on 256 pixels a step
    // is 2 pixels wide, and the starting value 0.5 makes a step written to 0 or 1 stand out.
    GraphFixture()
    {
        map.setMode (1);
        graph.setMap (&drawn());
        graph.setBounds (0, 0, 256, 100);
        host.addAndMakeVisible (graph);
        setAll (0.5);
    }

    DrawableMap& drawn() { return map.getDrawn(); }

    void setAll (double v)
    {
        std::vector<double> values ((size_t) drawn().getNumSteps(), v);
        drawn().setSteps (values.data(), (int) values.size(), false);
    }

    std::vector<double> steps()
    {
        std::vector<double> result;

        for (int i = 0; i < drawn().getNumSteps(); ++i)
            result.push_back (drawn().getStep (i));

        return result;
    }

    /** A press at from, drags through the points, a release at the last one. */
    void stroke (juce::Point<float> from, std::initializer_list<juce::Point<float>> through, juce::ModifierKeys mods = left)
    {
        graph.mouseDown (dragEvent (graph, from, from, mods));
        // Without points to drag through, last stays at the press position and the stroke is a
        // plain click.
        auto last = from;

        for (auto p : through)
            graph.mouseDrag (dragEvent (graph, from, last = p, mods));

        graph.mouseUp (dragEvent (graph, from, last, mods));
    }

    /** Shows the shape menu by choosing the given id. */
    void chooseShape (int id)
    {
        // The hook must be set before the press. It answers at once, while the menu is being
        // presented, and remains in place for later right clicks.
        graph.presentMenu = [id] (juce::PopupMenu&, std::function<void (int)> chosen) { chosen (id); };
        graph.mouseDown (dragEvent (graph, { 5, 5 }, { 5, 5 }, right));
        graph.mouseUp (dragEvent (graph, { 5, 5 }, { 5, 5 }, right));
    }

    // The graph is declared after the map and so destroyed first, while the steps it points to
    // still exist.
    VeloMap map { "map", 128, 1.0 };
    EditHost host;
    VeloMapGraph<double> graph;
};

} // namespace

TEST_F (GraphFixture, ADragWritesEveryStepItCrossesInterpolatedFromTheLeftEnd)
{
    // 128 steps over 256 px: x 10..20 covers steps 5..9, from y 100 (0) towards y 0 (1).
    stroke ({ 10, 100 }, { { 20, 0 } });
    auto after = steps();

    for (int i = 0; i < 128; ++i)
    {
        // The line rises from 0 at step 5 by 1/5 a step, so step 9 gets 0.8. Step 10, where the
        // drag ends, is left out and keeps 0.5.
        const double expected = i >= 5 && i <= 9 ? (i - 5) / 5.0 : 0.5;
        EXPECT_NEAR (after[(size_t) i], expected, 1e-12) << "step " << i;
    }

    EXPECT_EQ (host.undoSteps(), juce::StringArray ("change map"));

    // The same stroke from right to left writes the same steps with the same values.
    setAll (0.5);
    // The steps were reset to 0.5 before this; otherwise the values left by the first stroke would
    // satisfy the comparison on their own.
    stroke ({ 20, 0 }, { { 10, 100 } });
    EXPECT_EQ (steps(), after);

    // Beyond the component the values are limited to 0..1.
    stroke ({ 100, 150 }, { { 110, 150 } });
    stroke ({ 200, -30 }, { { 210, -30 } });

    // x 100..110 covers steps 50..54 and x 200..210 steps 100..104. On a height of 100, y 150
    // would mean -0.5 and y -30 would mean 1.3 without the limit.
    for (int i = 50; i < 55; ++i)
        EXPECT_EQ (drawn().getStep (i), 0.0) << "below, step " << i;

    for (int i = 100; i < 105; ++i)
        EXPECT_EQ (drawn().getStep (i), 1.0) << "above, step " << i;
}

TEST_F (GraphFixture, PressesWithoutMovementAndVerticalMovesRecordNothing)
{
    const auto before = steps();
    stroke ({ 40, 30 }, {});
    // A vertical move starts and ends on step 20 and so spans no steps. The stroke after it does
    // cross steps, but with the middle button, which does not draw.
    stroke ({ 40, 30 }, { { 40, 90 } });
    stroke ({ 40, 30 }, { { 60, 90 } }, juce::ModifierKeys (juce::ModifierKeys::middleButtonModifier));
    EXPECT_EQ (steps(), before);
    EXPECT_TRUE (host.undoSteps().isEmpty());

    // An answer of 0 is how a popup menu reports that it was closed without a choice.
    graph.presentMenu = [] (juce::PopupMenu&, std::function<void (int)> chosen) { chosen (0); };
    stroke ({ 5, 5 }, {}, right);
    EXPECT_EQ (steps(), before) << "a dismissed menu changes nothing";
    EXPECT_TRUE (host.undoSteps().isEmpty());
}

TEST_F (GraphFixture, ShapesFillTheStepsAndFlipUndoesExactly)
{
    // The rectangle turns to 1 at half the count, rounded down: 5 / 2 = 2. The ramp divides by the
    // count less one, giving quarters for 5 steps, so a single step needs its own answer, 0. The
    // sine divides by the full count: 4 steps are a quarter period apart and do not return to 0.5
    // at the end.
    const struct
    {
        int steps, shape;
        std::vector<double> values;
    } cases[] = {
        { 5, VeloMapGraph<double>::rectId, { 0, 0, 1, 1, 1 } },
        { 5, VeloMapGraph<double>::rampId, { 0, 0.25, 0.5, 0.75, 1 } },
        { 4, VeloMapGraph<double>::sineId, { 0.5, 1, 0.5, 0 } },
        { 1, VeloMapGraph<double>::rampId, { 0 } },
    };

    for (auto& k : cases)
    {
        drawn().resize (k.steps);
        // 0.3 occurs in none of the expected lists, so a step the shape failed to write would
        // show.
        setAll (0.3);
        chooseShape (k.shape);

        for (int i = 0; i < k.steps; ++i)
            EXPECT_NEAR (drawn().getStep (i), k.values[(size_t) i], 1e-12) << "shape " << k.shape << ", step " << i;
    }

    drawn().resize (128);
    const double odd[] = { 0.1234567890123, 0.987654321, 1.0 / 3.0 };
    drawn().setSteps (odd, 3, false);
    // Drops the steps recorded by the shapes above, so that the flip is the single entry checked
    // below.
    host.history.clearHistory();

    chooseShape (VeloMapGraph<double>::flipId);
    // Flipping twice may not give back the same double, since 1 - (1 - v) is rounded. The exact
    // comparison after undo would catch an undo that merely flipped again.
    EXPECT_EQ (drawn().getStep (0), 1.0 - odd[0]);
    EXPECT_EQ (host.undoSteps(), juce::StringArray ("change map"));

    // Delivers the message still pending from the flip before the counter starts listening, or it
    // would be counted along with the undo.
    drawn().dispatchPendingMessages();
    int messages = 0;
    struct Counter : juce::ChangeListener
    {
        explicit Counter (int& n) : count (n) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int& count;
    } counter (messages);
    drawn().addChangeListener (&counter);

    host.history.undo();
    drawn().dispatchPendingMessages();
    EXPECT_EQ (messages, 1) << "undo announces the change";

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (drawn().getStep (i), odd[i]) << "undo restores step " << i << " exactly";

    host.history.redo();
    drawn().dispatchPendingMessages();
    EXPECT_EQ (messages, 2);
    EXPECT_EQ (drawn().getStep (2), 1.0 - odd[2]);
    // The drawn map belongs to the fixture and outlives the counter, so the counter has to be
    // taken off before it goes out of scope.
    drawn().removeChangeListener (&counter);
}

TEST_F (GraphFixture, EditsArePublishedAsTheMapsTable)
{
    // x 0..256 at y 0 covers the 128 steps and sets them to 1. Starting from 0.5, entry 64 shows
    // whether the new table has arrived.
    stroke ({ 0, 0 }, { { 256, 0 } });
    ASSERT_TRUE (runMessagesUntil ([&] {
        const VeloMap::ScopedRead table (map);
        return table.size() == 128 && table.data()[64] == 1.0;
    })) << "the map recomputes its table from the drawn steps";

    // The table is read again here because the reads made while waiting ended with each poll.
    const VeloMap::ScopedRead table (map);

    for (int i = 0; i < 128; ++i)
        EXPECT_EQ (table.data()[i], drawn().getStep (i)) << "entry " << i;
}

TEST_F (GraphFixture, PaintsTheStepsAsAFilledCurveAndNothingWithoutAMap)
{
    chooseShape (VeloMapGraph<double>::rectId);
    modtest::writeSnapshot (graph, "VeloMapGraph");
    const auto image = snapshot (graph);

    // With 128 steps the rectangle changes at step 64, x 128. x 30 is step 15, still at 0, and x
    // 200 is step 100, filled at half height.
    EXPECT_TRUE (near (image.getPixelAt (30, 50), ShottyLook::getInstance()->backgroundColour)) << "left half at 0";
    EXPECT_TRUE (near (image.getPixelAt (200, 50), juce::Colours::white.withMultipliedBrightness (0.5f), 4)) << "right half filled";

    VeloMapGraph<double> empty;
    empty.setSize (50, 50);
    empty.mouseDown (dragEvent (empty, { 1, 1 }, { 1, 1 }));
    empty.mouseDrag (dragEvent (empty, { 1, 1 }, { 30, 30 }));
    empty.mouseUp (dragEvent (empty, { 1, 1 }, { 30, 30 }));
    EXPECT_EQ (inkBounds (snapshot (empty), juce::Colour()), juce::Rectangle<int>());
}

//==============================================================================
namespace
{

/** A MIDI source with a connection to a parameter, whose maps the editors show. */
struct MidiMapFixture : LookFixture
{
    // The target has to learn of the connection list and the sources through info before it can
    // connect. The cast yields null for another kind of connection, which the first test checks
    // for.
    MidiMapFixture()
    {
        modtest::installEditors();
        connections.prepareToPlay (44100.0, 64);
        info.setModulationList (&connections);
        info.addSourceList (&hub);
        target.setFrom (info);
        volume = hub.getMidiSources().getControllerSource (7);
        connection = dynamic_cast<MidiModulationConnection*> (target.connectSource (volume, 0, nullptr));
    }

    ModulationList connections;
    MidiRemoteHub hub;
    ModulationInfo info;
    SimpleParameter target { "gain", 0.0, 1.0, 0.5 };
    ControllerModulationSource* volume = nullptr;
    MidiModulationConnection* connection = nullptr;
};

} // namespace

TEST_F (MidiMapFixture, TabsFollowAndSetTheMapsMode)
{
    ASSERT_NE (connection, nullptr);
    auto& map = connection->getMap();
    map.setMode (1);

    MapEditor editor;
    editor.setMap (&map);
    editor.setSize (300, 200);
    ASSERT_EQ (editor.getTabNames(), juce::StringArray ({ "curve", "draw", "disabled" }));
    EXPECT_EQ (editor.getCurrentTabIndex(), 1) << "a map in mode 1 opens on \"draw\"";
    ASSERT_NE (editor.getGraph(), nullptr);
    EXPECT_EQ (editor.getGraph()->getMap(), &map.getDrawn());

    editor.setCurrentTabIndex (2);
    EXPECT_EQ (map.getMode(), 2);

    // The tab's index is also the map's mode. In mode 2 the table holds 1.0 throughout, sampled
    // here at every 17th entry, so the input of 3 below comes out as 1 too.
    for (int i = 0; i < connection->getTableSize(); i += 17)
        EXPECT_EQ (connection->getVeloMap()->getTable()[i], 1.0);

    connection->inputChanged (3);
    EXPECT_FLOAT_EQ (connection->getScalarValue(), 1.0f);

    editor.setCurrentTabIndex (0);
    EXPECT_EQ (map.getMode(), 0);

    editor.setMap (nullptr);
    EXPECT_EQ (editor.getNumTabs(), 0);
}

TEST_F (MidiMapFixture, MapEditorIIMarksEachClientsIndexAndRebuildsOnMapChanges)
{
    // The x values fit index * (width - 1) / (steps - 1) with the fraction dropped: 127 lands on
    // the last column, 299, and 64 * 255 / 127 = 128.5 gives 128. Index -1 falls at -2, outside
    // the left edge.
    const struct
    {
        int width, index, steps, x;
    } markers[] = { { 300, 0, 128, 0 }, { 300, 127, 128, 299 }, { 256, 64, 128, 128 }, { 300, -1, 128, -2 } };

    for (auto& m : markers)
        EXPECT_EQ (MapEditorII::markerX (m.width, m.index, m.steps), m.x) << m.index << " of " << m.steps;

    auto editor = std::make_unique<MapEditorII> (&volume->getMap());
    editor->setSize (300, 200);
    // Index 0 puts the marker in column 0, which is where the image is probed for white below.
    ASSERT_EQ (volume->getCurrentIndex(), 0);
    modtest::writeSnapshot (*editor, "MapEditorII");

    const auto image = snapshot (*editor);
    const int below = 24 + 15 + 30;
    EXPECT_TRUE (near (image.getPixelAt (0, below), juce::Colours::white)) << "the source's marker at the left edge";
    EXPECT_FALSE (near (image.getPixelAt (150, below), juce::Colours::white));

    auto* graphBefore = editor->getMapEditor().getGraph();
    // A SafePointer turns null when its component is deleted. Comparing plain addresses could
    // mislead, since a new graph may be placed where the old one was.
    juce::Component::SafePointer<juce::Component> watch (graphBefore);
    volume->getMap().sendSynchronousChangeMessage();
    EXPECT_EQ (watch.getComponent(), nullptr) << "the map's own change message rebuilds the tabs";
    EXPECT_NE (editor->getMapEditor().getGraph(), nullptr);
}

TEST_F (MidiMapFixture, MidiConnectionRowShowsMapWherePolySitsAndOpensTheMap)
{
    std::unique_ptr<juce::Component> made (connection->createConnectionGUI());
    auto* row = dynamic_cast<MidiModulationConnectionGUI*> (made.get());
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->getHeight(), 24);
    row->setSize (600, 24);

    EXPECT_FALSE (row->polyButton.isVisible());
    EXPECT_TRUE (row->mapButton.isVisible());
    EXPECT_EQ (row->mapButton.getBounds(), juce::Rectangle<int> (224, 0, 24, 24));
    EXPECT_EQ (row->mapButton.getIconName(), "map");

    struct EditorHost : juce::Component, ContextEditorManager::Source
    {
        ContextEditorManager* getContextEditorManager() override { return &manager; }
        ContextEditorManager manager;
    } host;
    ContextEditorManagerScene scene (&host.manager);
    host.manager.setCurrentScene (&scene);
    // The row has to sit inside the host before the click, because the host is what hands out the
    // manager that should receive the map.
    host.addAndMakeVisible (*row);

    row->buttonClicked (&row->mapButton);
    EXPECT_EQ (scene.getActiveSource(), static_cast<ContextEditorSource*> (&connection->getMap()));

    std::unique_ptr<juce::Component> editor (connection->getMap().createContextEditor());
    EXPECT_NE (dynamic_cast<MapEditorII*> (editor.get()), nullptr);
    // Adding a child passes on no ownership: the row still belongs to made.
    host.removeChildComponent (row);
}

TEST_F (MidiMapFixture, InstalledMakersGiveEveryModelItsEditor)
{
    std::unique_ptr<juce::Component> modeEditor (volume->createEditor());
    auto* controllerEditor = dynamic_cast<ControllerModulationSourceEditor*> (modeEditor.get());
    ASSERT_NE (controllerEditor, nullptr);
    EXPECT_EQ (controllerEditor->getBounds(), juce::Rectangle<int> (0, 0, 100, 100));

    // The controller source above opens its mode editor, whereas the fixed velocity source goes
    // straight to the map editor.
    std::unique_ptr<juce::Component> velocityEditor (hub.getMidiSources().getFixedSource ("velocity")->createEditor());
    EXPECT_NE (dynamic_cast<MapEditorII*> (velocityEditor.get()), nullptr);

    std::unique_ptr<juce::Component> sourceRow (volume->createComponent());
    EXPECT_NE (dynamic_cast<ModulationSourceGUI*> (sourceRow.get()), nullptr);
}

} // namespace map_editor_test
