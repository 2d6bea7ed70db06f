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
    setListening (false);
    cancelPendingUpdate();
}

juce::MidiMessage MidiLearner::getLastMessage() const
{
    const juce::SpinLock::ScopedLockType sl (messageLock);
    return lastMessage;
}

void MidiLearner::handleMessage (const juce::MidiMessage& m)
{
    if (! m.isController())
        return;

    {
        const juce::SpinLock::ScopedLockType sl (messageLock);
        lastMessage = m;
    }

    ++step;
    triggerAsyncUpdate();

    if (autoAccept.isOn())
        okButton.triggerClick();
}

void MidiLearner::handleAsyncUpdate()
{
    const int s = step.load();

    if (s == 0)
    {
        textLabel.setText ("waiting for input...", juce::dontSendNotification);
        return;
    }

    if (const auto m = getLastMessage(); m.isController())
        textLabel.setText (ControllerModulationSource::nameFor (m.getControllerNumber()), juce::dontSendNotification);
}

void MidiLearner::resized()
{
    const int h = ShottyLook::getInstance()->rowHeight;
    textLabel.setBounds (0, 0, getWidth(), getHeight() - h);
    // Three equal cells, wide enough for "auto accept" to be read whole.
    const int third = getWidth() / 3;
    okButton.setBounds (0, textLabel.getBottom(), third, h);
    cancelButton.setBounds (okButton.getRight(), textLabel.getBottom(), third, h);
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

    if (source != nullptr && t != nullptr)
    {
        ModulationConnection* made = nullptr;

        {
            const juce::ScopedLock sl (LockSource::findLock (this));
            made = t->connectSource (source, 0, history);
        }

        userconnection::started (made, this);
    }

    return true;
}
