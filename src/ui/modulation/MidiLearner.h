#pragma once

#include "curves/MidiModulationSources.h"
#include "ui/params/ParameterSlider.h"

#include <atomic>

/** The learn popup: waits for a MIDI controller and shows what it heard;
    "Ok" is the subclasses'. handleMessage may run on the MIDI thread, so it only stores,
    counts and posts; the view changes on the message thread. */
class MidiLearner : public MidiListener,
                    public juce::ChangeBroadcaster,
                    public juce::Component,
                    public juce::AsyncUpdater,
                    public juce::Button::Listener
{
public:
    explicit MidiLearner (MidiSender* sender);
    ~MidiLearner() override;

    void handleMessage (const juce::MidiMessage& message) override;
    void handleAsyncUpdate() override;
    void resized() override;
    void buttonClicked (juce::Button* b) override;

    juce::MidiMessage getLastMessage() const;
    int getStep() const { return step.load(); }

    juce::TextButton& getOkButton() { return okButton; }
    juce::TextButton& getCancelButton() { return cancelButton; }
    juce::Label& getTextLabel() { return textLabel; }
    OnOffParameter& getAutoAccept() { return autoAccept; }
    ParameterSlider& getAutoAcceptControl() { return autoAcceptControl; }

protected:
    /** Clears the popup slot above the learner, which deletes it. */
    void closePopup();

private:
    mutable juce::SpinLock messageLock;
    juce::MidiMessage lastMessage = juce::MidiMessage::allNotesOff (1);
    OnOffParameter autoAccept { "auto accept", false };
    juce::TextButton okButton { "Ok" }, cancelButton { "Cancel" };
    ParameterSlider autoAcceptControl;
    juce::Label textLabel { "text", "waiting for input..." };
    std::atomic<int> step { 0 };
};

/** The learn popup of a target: "Ok" learns the heard controller in the hub's MIDI
    sources and connects its source to the target (target index 0), as one undo step
    "learn controller" under the lock above the popup, then closes the popup. */
class MidiModulationConnectionCreator : public MidiLearner
{
public:
    MidiModulationConnectionCreator (MidiRemoteHub* hub, ModulationTarget* target);

    void buttonClicked (juce::Button* b) override;

private:
    /** False (the popup stays) unless the last message is a controller message. */
    bool learnAndConnect();

    juce::WeakReference<MidiRemoteHub> hub;
    juce::WeakReference<ModulationTarget> target;
};
