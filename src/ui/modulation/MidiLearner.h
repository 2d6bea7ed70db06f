#pragma once

#include "curves/MidiModulationSources.h"
#include "ui/params/ParameterSlider.h"

#include <atomic>

/** The learn popup: waits for a MIDI controller (or key range) and shows what it heard;
    "Ok" is the subclasses'. handleMessage may run on the MIDI thread, so it only stores,
    counts and posts; the view changes on the message thread. */
class MidiLearner : public MidiListener,
                    public juce::ChangeBroadcaster,
                    public juce::Component,
                    public juce::AsyncUpdater,
                    public juce::Button::Listener,
                    private juce::Timer
{
public:
    explicit MidiLearner (MidiSender* sender);
    ~MidiLearner() override;

    void handleMessage (const juce::MidiMessage& message) override;
    void handleAsyncUpdate() override;
    void resized() override;
    void buttonClicked (juce::Button* b) override;

    /** Learns a key zone instead of a controller (null: a controller). */
    void setKeyRange (KeyRange* range) { keyRange = range; }

    juce::MidiMessage getLastMessage() const;
    int getStep() const { return step.load(); }

    /** Whether MIDI reaches the learner's source at all (asked while it waits): while it
        says no, the popup says where MIDI comes from. Unset: it is taken as yes. */
    void setMidiArrivalCheck (std::function<bool()> check);

    /** What the popup says while it waits for the first message: "waiting for input...",
        with the hint when no MIDI has arrived (in the stand-alone application: where its
        MIDI inputs are switched on, and that it takes ALSA's). */
    static juce::String waitingText (bool midiArrived, bool standalone);

    juce::TextButton& getOkButton() { return okButton; }
    juce::TextButton& getCancelButton() { return cancelButton; }
    juce::Label& getTextLabel() { return textLabel; }
    OnOffParameter& getAutoAccept() { return autoAccept; }
    ParameterSlider& getAutoAcceptControl() { return autoAcceptControl; }

protected:
    /** Clears the popup slot above the learner, which deletes it. */
    void closePopup();

private:
    void timerCallback() override;
    void showWaitingText();

    mutable juce::SpinLock messageLock;
    juce::MidiMessage lastMessage = juce::MidiMessage::allNotesOff (1);
    OnOffParameter autoAccept { "auto accept", false };
    juce::TextButton okButton { "Ok" }, cancelButton { "Cancel" };
    ParameterSlider autoAcceptControl;
    juce::Label textLabel { "text", "waiting for input..." };
    KeyRange* keyRange = nullptr;
    std::atomic<int> step { 0 };
    std::function<bool()> midiArrived;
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
