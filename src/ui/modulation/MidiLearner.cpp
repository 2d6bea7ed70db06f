/*
 * Carries controller messages from the thread that delivers MIDI to the message thread, and turns
 * the last one into a connection. handleMessage and handleBuffer filter the bytes into a queue;
 * takeHeardMessages drains it, counts in step and renews the label. While step is 0 the popup is
 * waiting, and a timer keeps its hint up to date. In the derived creator "Ok" connects the
 * controller before the popup closes.
 */
#include "ui/modulation/MidiLearner.h"

#include "core/VexoHistory.h"
#include "params/UserConnection.h"
#include "ui/layout/LayoutSlotProvider.h"
#include "ui/look/ShottyLook.h"

MidiLearner::MidiLearner (MidiSender* midiSender)
    : MidiListener (midiSender), autoAcceptControl (&autoAccept, {}, false)
{
    okButton.addListener (this);
    cancelButton.addListener (this);
    setListening (true);
    setSize (250, 250);

    addAndMakeVisible (okButton);
    addAndMakeVisible (cancelButton);
    addAndMakeVisible (autoAcceptControl);
    addAndMakeVisible (textLabel);
}

MidiLearner::~MidiLearner()
{
    // Returns once no delivery can reach the learner any more.
    stopTimer();
    setListening (false);
}

// An unset check counts as arrived, so the timer starts only when a set check says no.
void MidiLearner::setMidiArrivalCheck (std::function<bool()> check)
{
    midiArrived = std::move (check);
    showWaitingText();

    // MIDI may start to arrive while the popup waits (an input switched on meanwhile).
    if (midiArrived && ! midiArrived())
        startTimer (500);
}

juce::String MidiLearner::waitingText (bool arrived, bool standalone)
{
    juce::String text ("waiting for input...");

    if (arrived)
        return text;

    if (standalone)
        return text + "\n\nNo MIDI has reached Orbalinde yet. Switch a MIDI input on under Options, "
                      "\"Audio/MIDI Settings...\" (the stand-alone application takes MIDI from ALSA; "
                      "JACK's MIDI ports are not offered there), then move the controller.";

    return text + "\n\nNo MIDI has reached this instance yet: send it MIDI from the host, then move the controller.";
}

void MidiLearner::showWaitingText()
{
    // Once a controller has been taken, its name is on the label and a late timer tick must not
    // replace it.
    if (step != 0)
        return;

    const bool arrived = ! midiArrived || midiArrived();
    textLabel.setText (waitingText (arrived, juce::JUCEApplicationBase::isStandaloneApp()), juce::dontSendNotification);
}

void MidiLearner::timerCallback()
{
    // Refreshed before the stop test, so the tick that first sees MIDI arrive also removes the
    // hint.
    showWaitingText();

    if (step != 0 || ! midiArrived || midiArrived())
        stopTimer();
}

void MidiLearner::queue (const juce::uint8* data, int numBytes) noexcept
{
    // The size tests come first: they make data[0] readable and keep the copy within the three
    // bytes of Heard. The length test drops incomplete messages: B0 07 lacks its third byte and is
    // refused.
    if (numBytes < 1 || numBytes > 3 || juce::MidiMessage::getMessageLengthFromFirstByte (data[0]) != numBytes)
        return;

    // The mask removes the channel, so B5 becomes B0 and controllers on all sixteen channels pass.
    const int status = data[0] & 0xf0;

    if (status != 0xb0) // controllers: what the popup learns
        return;

    Heard h {};
    std::copy (data, data + numBytes, h.bytes);
    h.size = (juce::uint8) numBytes;
    heard.push (h);
}

void MidiLearner::handleMessage (const juce::MidiMessage& m)
{
    queue (m.getRawData(), m.getRawDataSize());
}

void MidiLearner::handleBuffer (const juce::MidiBuffer& buffer)
{
    for (const auto metadata : buffer)
        queue (metadata.data, metadata.numBytes);
}

// Every controller raises step, but lastMessage keeps the newest: controllers 1, 7 and 10 in one
// drain add 3 and leave 10. triggerClick posts its click, so the popup is not deleted while this
// handler still runs.
void MidiLearner::takeHeardMessages()
{
    bool controllerTaken = false;

    heard.drain ([&] (const Heard* from, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            const juce::MidiMessage m (from[i].bytes, from[i].size);

            if (! m.isController())
                continue;

            lastMessage = m;
            controllerTaken = true;
            ++step;
        }
    });

    showStep();

    // One click however many controllers came: the click closes the popup.
    if (controllerTaken && autoAccept.isOn())
        okButton.triggerClick();
}

void MidiLearner::showStep()
{
    // The count decides here and not lastMessage, which starts as an all-notes-off and so is a
    // controller message before anything was heard.
    if (step == 0)
    {
        showWaitingText();
        return;
    }

    if (lastMessage.isController())
        textLabel.setText (ControllerModulationSource::nameFor (lastMessage.getControllerNumber()), juce::dontSendNotification);
}

void MidiLearner::resized()
{
    const int h = ShottyLook::getInstance()->rowHeight;
    textLabel.setBounds (0, 0, getWidth(), getHeight() - h);
    // Three equal cells, wide enough for "auto accept" to be read whole.
    const int third = getWidth() / 3;
    okButton.setBounds (0, textLabel.getBottom(), third, h);
    cancelButton.setBounds (okButton.getRight(), textLabel.getBottom(), third, h);
    // The last cell takes the rounding remainder: at width 250 the first two are 83 wide and this
    // one 84.
    autoAcceptControl.setBounds (cancelButton.getRight(), textLabel.getBottom(), getWidth() - cancelButton.getRight(), h);
}

void MidiLearner::buttonClicked (juce::Button* b)
{
    if (b == &cancelButton)
        closePopup();
}

void MidiLearner::closePopup()
{
    if (auto* provider = LayoutSlotProvider::findFor (this))
        provider->showInSlot (nullptr, this, {});
}

//==============================================================================
MidiModulationConnectionCreator::MidiModulationConnectionCreator (MidiRemoteHub* h, ModulationTarget* t)
    : MidiLearner (h), hub (h), target (t)
{
    // The check captures the weak reference and not the learner; once the hub is gone it answers
    // no.
    setMidiArrivalCheck ([weakHub = hub] { return weakHub.get() != nullptr && weakHub.get()->hasHeardMidi(); });
}

void MidiModulationConnectionCreator::buttonClicked (juce::Button* b)
{
    if (b == &getOkButton() && ! learnAndConnect())
        return;

    if (b == &getOkButton() || b == &getCancelButton())
        closePopup();
}

bool MidiModulationConnectionCreator::learnAndConnect()
{
    const auto m = getLastMessage();

    if (! m.isController())
        return false;

    auto* h = hub.get();

    // With the hub gone there is nothing to learn into, and true lets the popup close.
    if (h == nullptr)
        return true;

    const int number = m.getControllerNumber();
    auto* history = HistorySource::beginTransaction ("learn controller", this);
    auto& sources = h->getMidiSources();

    // Learning the controller is not part of the step: undo takes the connection back
    // and leaves the learned source for the next time.
    ClassicMidiModulationSources::UndoableControllerLearn (&sources, -1, number).perform();

    auto* source = sources.findControllerSource (number);
    auto* t = target.get();

    // The target may have gone while the popup waited; the popup then closes without a connection.
    if (source != nullptr && t != nullptr)
    {
        ModulationConnection* made = nullptr;

        {
            // The lock covers just the connecting and is released before userconnection::started
            // runs.
            const juce::ScopedLock sl (LockSource::findLock (this));
            made = t->connectSource (source, 0, history);
        }

        userconnection::started (made, this);
    }

    return true;
}
