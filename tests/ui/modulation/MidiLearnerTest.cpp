// The learn popup: its texts, messages handed in from a MIDI caller, key mode, auto
// accept, learning and connecting in one step, and the controller-mode editor.

#include "ModulationEditorsTestSupport.h"

#include "core/VexoHistory.h"
#include "plugin/MultiFxFrame.h"
#include "ui/layout/LayoutSlotProvider.h"
#include "ui/modulation/MidiLearner.h"
#include "ui/modulation/MidiModulationConnectionGUI.h"
#include "support/BuilderPasses.h"

#include <thread>

namespace midi_learner_test
{

using namespace uitest;

namespace
{

/** A learner that counts the clicks of "Ok". */
struct CountingLearner : MidiLearner
{
    using MidiLearner::MidiLearner;

    // Counts before passing the click on, so the count stands whatever the base class then does
    // with it.
    void buttonClicked (juce::Button* b) override
    {
        if (b == &getOkButton())
            ++okClicks;

        MidiLearner::buttonClicked (b);
    }

    int okClicks = 0;
};

/** The editor: the popup slot, the history and the lock above the popup. */
struct PopupHost : juce::Component,
                   LayoutSlotProvider,
                   HistorySource,
                   LockSource
{
    explicit PopupHost (LayoutStore* layoutStore) : LayoutSlotProvider (layoutStore, this) { setSize (400, 400); }
    VexoHistory* getHistory() override { return &history; }
    juce::CriticalSection& getLock() override { return lock; }

    // Declared before the history, which is built with its address and so is destroyed before the
    // lock.
    juce::CriticalSection lock;
    VexoHistory history { &lock };
};

/** The hub's sources offered to one parameter, and the learn popup of that parameter
    open in the host's slot. The builder passes as while a host's blocks run, so what
    the learner heard reaches the message thread. */
struct LearnFixture : LookFixture
{
    LearnFixture()
    {
        connections.prepareToPlay (44100.0, 64);
        info.setModulationList (&connections);
        info.addSourceList (&hub);
        target.setFrom (info);
    }

    // Opens the popup in the host's slot and keeps a watch on it. The watch turns null when the
    // popup is deleted, which is how the tests see it close; the returned pointer must not be used
    // after that.
    MidiModulationConnectionCreator* openPopup()
    {
        auto* popup = new MidiModulationConnectionCreator (&hub, &target);
        host.showInSlot (popup, &hub, {}, {});
        watched = popup;
        return popup;
    }

    ClassicMidiModulationSources& sources() { return hub.getMidiSources(); }

    ModulationList connections;
    MidiRemoteHub hub;
    ModulationInfo info;
    SimpleParameter target { "gain", 0.0, 1.0, 0.5 };
    LayoutStore store;
    PopupHost host { &store };
    juce::Component::SafePointer<juce::Component> watched;
    // Declared last, so the passes end before the hub, the connection list and the host are
    // destroyed.
    testsupport::BuilderPasses passes;
};

} // namespace

TEST_F (LearnFixture, ANewPopupWaitsForInputAndListensToTheHub)
{
    CountingLearner learner (&hub);
    EXPECT_EQ (learner.getWidth(), 250);
    EXPECT_EQ (learner.getHeight(), 250);
    EXPECT_EQ (learner.getTextLabel().getText(), "waiting for input...");
    EXPECT_EQ (learner.getOkButton().getButtonText(), "Ok");
    EXPECT_EQ (learner.getCancelButton().getButtonText(), "Cancel");
    EXPECT_FALSE (learner.getAutoAccept().isOn());
    EXPECT_EQ (learner.getAutoAccept().getName(), "auto accept");
    EXPECT_TRUE (hub.getActiveListeners().contains (&learner));

    learner.resized();
    EXPECT_EQ (learner.getTextLabel().getBounds(), juce::Rectangle<int> (0, 0, 250, 226));
    // Three buttons of equal width share the bottom row, so none is cut short.
    EXPECT_EQ (learner.getOkButton().getBounds(), juce::Rectangle<int> (0, 226, 83, 24));
    EXPECT_EQ (learner.getCancelButton().getBounds(), juce::Rectangle<int> (83, 226, 83, 24));
    // 250 / 3 is 83 with one pixel over, which the last control takes: 166 + 84 = 250.
    EXPECT_EQ (learner.getAutoAcceptControl().getBounds(), juce::Rectangle<int> (166, 226, 84, 24));
    modtest::writeSnapshot (learner, "MidiLearner");
}

TEST_F (LearnFixture, ControllerMessagesFromTheHubShowTheirNames)
{
    CountingLearner learner (&hub);

    // One learner hears these in turn, so their order matters. The note and the pitch wheel leave
    // step and text as they were; a controller raises the step by one. Controller 7 has a name of
    // its own, while 3 shows as \"CC:3\". The channel does not appear in the text.
    const struct
    {
        juce::MidiMessage message;
        int stepAfter;
        const char* text;
    } cases[] = {
        { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0, "waiting for input..." },
        { juce::MidiMessage::controllerEvent (1, 7, 100), 1, "Volume (coarse)" },
        { juce::MidiMessage::controllerEvent (2, 3, 1), 2, "CC:3" },
        { juce::MidiMessage::pitchWheel (1, 100), 2, "CC:3" },
    };

    for (auto& k : cases)
    {
        juce::MidiBuffer buffer;
        buffer.addEvent (k.message, 0);

        // The hub hands messages over on the MIDI caller's thread.
        std::thread caller ([&] { hub.processMidi (buffer); });
        // The join ensures the hub has taken in the buffer before the wait below begins. The label
        // changes later, when the message loop runs.
        caller.join();

        runMessagesUntil ([&] { return learner.getStep() == k.stepAfter && learner.getTextLabel().getText() == k.text; });
        EXPECT_EQ (learner.getStep(), k.stepAfter) << k.message.getDescription();
        EXPECT_EQ (learner.getTextLabel().getText(), juce::String (k.text)) << k.message.getDescription();
    }

    // Lets messages run a little longer, so that a click still on its way would be counted.
    runMessages (20);
    EXPECT_EQ (learner.okClicks, 0) << "without auto accept nothing is accepted";

    learner.getAutoAccept().setValue (nullptr, {}, false, 1.0);
    // Given to the learner directly, without passing through the hub. The click it causes arrives
    // through the message loop, hence the wait.
    learner.handleMessage (juce::MidiMessage::controllerEvent (1, 10, 5));
    EXPECT_TRUE (runMessagesUntil ([&] { return learner.okClicks == 1; })) << "auto accept clicks \"Ok\"";
}

TEST_F (LearnFixture, OkLearnsTheHeardControllerAndConnectsItInOneStep)
{
    auto* popup = openPopup();
    popup->handleMessage (juce::MidiMessage::controllerEvent (1, 7, 64));
    ASSERT_TRUE (runMessagesUntil ([&] { return popup->getStep() == 1; }));

    // triggerClick posts the click instead of performing it, so messages must run before its
    // effects can be seen.
    popup->getOkButton().triggerClick();
    ASSERT_TRUE (runMessagesUntil ([&] { return watched == nullptr; })) << "a successful \"Ok\" closes the popup";

    auto* volume = sources().findControllerSource (7);
    ASSERT_NE (volume, nullptr);
    EXPECT_EQ (volume->getName(), "Volume (coarse)");
    // Index -1 does not ask for one particular index: the connection it finds here has target
    // index 0.
    auto* c = target.findConnection (volume, -1);
    ASSERT_NE (dynamic_cast<MidiModulationConnection*> (c), nullptr);
    EXPECT_EQ (c->getTargetIndex(), 0);
    EXPECT_EQ (host.history.getUndoDescriptions(), juce::StringArray ("learn controller"));

    host.history.undo();
    EXPECT_EQ (target.findConnection (volume, -1), nullptr);
    // The history covers the connection and not the learning. The source stays in the list as the
    // same object, and redo connects to it again.
    EXPECT_EQ (sources().findControllerSource (7), volume) << "undo leaves the learned source";

    host.history.redo();
    ASSERT_NE (target.findConnection (volume, -1), nullptr);

    // Learning the same controller again for the same target adds nothing.
    openPopup()->handleMessage (juce::MidiMessage::controllerEvent (1, 7, 1));
    ASSERT_TRUE (runMessagesUntil ([&] { return dynamic_cast<MidiLearner*> (watched.getComponent())->getStep() == 1; }));
    dynamic_cast<MidiLearner*> (watched.getComponent())->getOkButton().triggerClick();
    ASSERT_TRUE (runMessagesUntil ([&] { return watched == nullptr; }));
    EXPECT_EQ (target.getConnections().size(), 1);
    // The four sources a fresh hub offers plus controller 7, learned twice but listed once.
    EXPECT_EQ (sources().size(), 5);
}

TEST_F (LearnFixture, OkBeforeAnyInputLearnsAllNotesOffAndCancelChangesNothing)
{
    openPopup();
    dynamic_cast<MidiLearner*> (watched.getComponent())->getCancelButton().triggerClick();
    ASSERT_TRUE (runMessagesUntil ([&] { return watched == nullptr; }));
    EXPECT_EQ (sources().size(), 4);
    EXPECT_TRUE (target.getConnections().isEmpty());
    EXPECT_TRUE (host.history.getUndoDescriptions().isEmpty());

    openPopup();
    dynamic_cast<MidiLearner*> (watched.getComponent())->getOkButton().triggerClick();
    ASSERT_TRUE (runMessagesUntil ([&] { return watched == nullptr; }));

    // With nothing heard, \"Ok\" falls back to controller 123, which the MIDI standard assigns to
    // All Notes Off.
    auto* allNotesOff = sources().findControllerSource (123);
    ASSERT_NE (allNotesOff, nullptr);
    EXPECT_EQ (allNotesOff->getName(), "All Notes Off");
    EXPECT_EQ (allNotesOff->getSourceId(), "cc123");
    EXPECT_EQ (sources().getSource (sources().size() - 1), allNotesOff) << "appended at the end";
    EXPECT_NE (target.findConnection (allNotesOff, 0), nullptr);
}

TEST_F (LearnFixture, ADeadTargetGetsNoConnectionAndThePopupStillCloses)
{
    auto ownTarget = std::make_unique<SimpleParameter> ("gone", 0.0, 1.0, 0.5);
    ownTarget->setFrom (info);
    auto* popup = new MidiModulationConnectionCreator (&hub, ownTarget.get());
    host.showInSlot (popup, &hub, {}, {});
    watched = popup;
    // The target goes away while the popup made for it is open. The popup must notice this by the
    // time \"Ok\" is clicked; learning needs just the hub, so that part still succeeds.
    ownTarget.reset();

    popup->handleMessage (juce::MidiMessage::controllerEvent (1, 9, 1));
    ASSERT_TRUE (runMessagesUntil ([&] { return popup->getStep() == 1; }));
    popup->getOkButton().triggerClick();
    ASSERT_TRUE (runMessagesUntil ([&] { return watched == nullptr; }));
    EXPECT_NE (sources().findControllerSource (9), nullptr) << "the controller is learned";
    EXPECT_EQ (connections.size(), 0) << "but nothing is connected";
}

//==============================================================================
TEST_F (LearnFixture, ControllerModeEditorSetsTheModeFromItsMenu)
{
    auto* cc = sources().getControllerSource (1);
    cc->setEncoderMode (1);
    ControllerModulationSourceEditor editor (cc);
    editor.setSize (100, 100);
    EXPECT_EQ (editor.getModeButton().getBounds(), editor.getLocalBounds());
    EXPECT_EQ (editor.getModeButton().getButtonText(), "encoder controller");

    juce::Array<std::pair<juce::String, bool>> items;
    // The hook below reads this by reference, so a new value changes the answer to the next menu.
    // 0 stands for a menu closed without a choice.
    int choice = 0;
    editor.presentMenu = [&] (juce::PopupMenu& menu, std::function<void (int)> chosen) {
        // The hook runs again each time the button is clicked, so items from the previous menu are
        // dropped first.
        items.clear();

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            items.add ({ it.getItem().text, it.getItem().isTicked });

        chosen (choice);
    };

    editor.buttonClicked (&editor.getModeButton());
    ASSERT_EQ (items.size(), 2);
    EXPECT_EQ (items[0], std::make_pair (juce::String ("absolute controller"), false));
    EXPECT_EQ (items[1], std::make_pair (juce::String ("encoder controller"), true));
    EXPECT_EQ (cc->getEncoderMode(), 1) << "dismissing changes nothing";

    choice = ControllerModulationSourceEditor::absoluteId;
    editor.buttonClicked (&editor.getModeButton());
    EXPECT_EQ (cc->getEncoderMode(), 0);
    // Choosing an item writes the mode to the source and leaves the button alone. The text is read
    // again when the source's change message arrives, so a mode changed elsewhere would show in
    // the same way.
    EXPECT_EQ (editor.getModeButton().getButtonText(), "encoder controller") << "the text waits for the source";

    cc->sendSynchronousChangeMessage();
    EXPECT_EQ (editor.getModeButton().getButtonText(), "absolute controller");
}

} // namespace midi_learner_test
