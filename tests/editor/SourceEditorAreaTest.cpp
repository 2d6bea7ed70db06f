// The window's source editor area: what a control's modulation menu makes shows up
// there with its row, its connections and its editor; the MIDI learn popup opened from
// the same menu connects a controller the host sends.

#include "../ui/UITestSupport.h"
#include "plugin/PluginTestSupport.h"

#include "curves/ClassicModulationSources.h"
#include "editor/VexoFrameGUI.h"
#include "eq/EQScene.h"
#include "eq/EQScenes.h"
#include "plugin/ModulatableMultiFxProduct.h"
#include "ui/curves/CurveEditors.h"
#include "ui/items/AudioItemComp.h"
#include "ui/layout/LayoutSlotProvider.h"
#include "ui/modulation/MidiLearner.h"
#include "ui/modulation/ModulationConnectionGUI.h"
#include "ui/modulation/ModulationEditors.h"

#include <cmath>

namespace source_editor_area_test
{

using namespace uitest;

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;

/** The equaliser with its modulation system and the editor window over it, with the
    editors the program registers. */
struct ModulatedWindow
{
    ModulatedWindow()
    {
        ParameterSlider::registerAsParameterControl();
        AudioItemComp::registerAsDefaultRow();
        ModulationEditors::install();
        CurveEditors::registerWithProgram();
        ClassicModulationSources::installAsProductModulation();

        product = new ModulatableMultiFxProduct (frame, new EQScenes::Factory ("Orbalinde"));
        frame.prepareToPlay (rate, blockSize);
        eq = dynamic_cast<EQScenes*> (product->getMainElement());
        editor = std::make_unique<VexoFrameGUI> (&frame);
        editor->setSize (1100, 800);

        bell = eq->getScene().createBand (nullptr, BandTypeParameter::peak, 1000.0, 0.0);
        eq->getScene().dispatchPendingMessages();
        runMessages (50);
    }

    ~ModulatedWindow()
    {
        editor.reset();
        ProductModulation::setMaker (nullptr);
    }

    /** The result id of the "create new source" entry of that kind in a menu of p. */
    static int createEntry (Parameter& p, const juce::String& kind)
    {
        const auto& factories = p.getFactories();

        for (int j = 0; j < factories.size(); ++j)
            if (factories.getUnchecked (j)->getSourceTypeName() == kind)
                return 1000 * (j + 1);

        return 0;
    }

    /** The RMS of the output's left channel over the last half of half a second of a
        1 kHz sine at 0.25, the MIDI given in the first block. */
    double rmsOfSine (juce::MidiBuffer midi)
    {
        const int total = (int) rate / 2;
        juce::AudioBuffer<float> signal (2, total);

        for (int i = 0; i < total; ++i)
            for (int c = 0; c < 2; ++c)
                signal.setSample (c, i, (float) (0.25 * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / rate)));

        for (int start = 0; start < total; start += blockSize)
        {
            juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), 2, start, juce::jmin (blockSize, total - start));
            frame.processBlock (block, midi);
            midi.clear();
        }

        return signal.getRMSLevel (0, total / 2, total / 2);
    }

    ScopedLook look;
    ScopedDataFolders folders;
    MultiFxFrame frame;
    ModulatableMultiFxProduct* product = nullptr;
    EQScenes* eq = nullptr;
    EQSceneBand* bell = nullptr;
    std::unique_ptr<VexoFrameGUI> editor;
};
} // namespace

TEST (SourceEditorArea, AnLFOMadeFromAControlsMenuShowsItsRowConnectionAndEditorAtTheStartingDepth)
{
    ModulatedWindow w;
    auto* area = w.editor->getSourceEditor();
    ASSERT_NE (area, nullptr);
    EXPECT_EQ (area->getHeight(), 0) << "nothing to show yet";

    const int lfoEntry = ModulatedWindow::createEntry (w.bell->gain, "lfo");
    ASSERT_NE (lfoEntry, 0);
    ASSERT_TRUE (w.bell->gain.handleModulationMenu (lfoEntry, w.editor->getContent(), 0));
    runMessages (100);

    ASSERT_EQ (w.bell->gain.getConnections().size(), 1);
    auto* connection = w.bell->gain.getConnections().getFirst();
    auto* lfo = dynamic_cast<LFO*> (connection->getSource());
    ASSERT_NE (lfo, nullptr);
    EXPECT_DOUBLE_EQ (connection->getDepth().getValue(), 0.25) << "a depth to start from, not the whole range";

    // The area shows the LFO: its row (which can be dragged), the connection's row with
    // the depth, and the LFO's editor; the content makes room for it.
    EXPECT_EQ (area->getShownSource(), lfo);
    ASSERT_NE (area->getSourceRow(), nullptr);
    EXPECT_NE (area->getEditor(), nullptr);
    ASSERT_EQ (area->getNumConnectionRows(), 1);
    auto* row = dynamic_cast<ModulationConnectionGUI*> (area->getConnectionRow (0));
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->getConnection(), connection);
    EXPECT_GT (area->getHeight(), 0);
    EXPECT_LE (w.editor->getContent()->getBottom(), area->getY()) << "the content does not cover the area";

    // The row's depth slider sets the depth the audio uses.
    row->depthSlider.getMainParameter()->setValue (nullptr, {}, true, 0.5);
    EXPECT_DOUBLE_EQ (connection->getDepth().getValue(), 0.5);
}

TEST (SourceEditorArea, ClickingASourceOnAConnectionRowMakesItTheShownSource)
{
    ModulatedWindow w;
    auto* area = w.editor->getSourceEditor();
    ASSERT_NE (area, nullptr);
    const int lfoEntry = ModulatedWindow::createEntry (w.bell->gain, "lfo");

    // Two LFOs on the gain: the second made is shown, with both connections' rows.
    w.bell->gain.handleModulationMenu (lfoEntry, w.editor->getContent(), 0);
    w.bell->gain.handleModulationMenu (lfoEntry, w.editor->getContent(), 0);
    runMessages (100);
    ASSERT_EQ (w.bell->gain.getConnections().size(), 2);

    auto* first = w.bell->gain.findConnection (dynamic_cast<ModulationSource*> (area->getShownSource()), -1);
    ASSERT_NE (first, nullptr);
    ModulationConnectionGUI* other = nullptr;

    for (int i = 0; i < area->getNumConnectionRows(); ++i)
        if (auto* row = dynamic_cast<ModulationConnectionGUI*> (area->getConnectionRow (i)); row != nullptr && row->getConnection() != first)
            other = row;

    ASSERT_NE (other, nullptr);
    auto* otherSource = other->getConnection()->getSource();
    other->sourceName.triggerClick();
    runMessages (100);
    EXPECT_EQ (area->getShownSource(), otherSource);
}

TEST (SourceEditorArea, TheControllerEntryOpensTheLearnPopupWhichConnectsAControllerFromTheHostsMidi)
{
    ModulatedWindow w;
    const int controllerEntry = ModulatedWindow::createEntry (w.bell->gain, "controller");
    ASSERT_NE (controllerEntry, 0) << "\"controller\" under \"create new source\"";
    w.bell->gain.handleModulationMenu (controllerEntry, w.editor->getContent(), 0);
    runMessages (50);

    auto* learner = dynamic_cast<MidiModulationConnectionCreator*> (LayoutStore::forFrame (w.frame).getModalComponent());
    ASSERT_NE (learner, nullptr) << "the learn popup is shown over the window";
    EXPECT_EQ (learner->getTopLevelComponent(), w.editor.get());
    learner->getAutoAccept().setValue (nullptr, {}, true, 1.0);

    // The host sends controller 7: the popup hears it, accepts it and connects it.
    juce::MidiBuffer cc;
    cc.addEvent (juce::MidiMessage::controllerEvent (1, 7, 127), 0);
    const double before = w.rmsOfSine (cc);
    runMessages (100);

    EXPECT_EQ (LayoutStore::forFrame (w.frame).getModalComponent(), nullptr) << "the popup closed";
    ASSERT_EQ (w.bell->gain.getConnections().size(), 1);
    EXPECT_NE (dynamic_cast<ControllerModulationSource*> (w.bell->gain.getConnections().getFirst()->getSource()), nullptr);
    EXPECT_NEAR (before, 0.25 / std::sqrt (2.0), 0.005) << "nothing moved the gain while learning";

    // Controller 7 at its top lifts the bell by the starting depth of 15 dB, at its
    // bottom leaves it flat.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (w.rmsOfSine (cc) / (0.25 / std::sqrt (2.0))), 0.25 * 15.0, 0.3);
    juce::MidiBuffer low;
    low.addEvent (juce::MidiMessage::controllerEvent (1, 7, 0), 0);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (w.rmsOfSine (low) / (0.25 / std::sqrt (2.0))), 0.0, 0.3);
}

} // namespace source_editor_area_test
