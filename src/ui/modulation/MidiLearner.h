#pragma once

#include "core/AudioThreadFifo.h"
#include "curves/MidiModulationSources.h"
#include "ui/params/ParameterSlider.h"

/** The learn popup: waits for a MIDI controller and shows what it heard;
    "Ok" is the subclasses'. MIDI reaches it on the thread that runs the blocks, which
    only queues the short messages it may learn from (no lock, allocation or post); the
    message thread takes them from the queue once the process's builder has seen it
    (see AudioThreadFifo), counts them, keeps the last and changes the view. */
class MidiLearner : public MidiListener,
                    public juce::ChangeBroadcaster,
                    public juce::Component,
                    public juce::Button::Listener,
                    private juce::Timer
{
public:
    explicit MidiLearner (MidiSender* sender);
    ~MidiLearner() override;

    /** Any thread, one at a time (the blocks' thread): queues a controller
        message for the message thread. */
    void handleMessage (const juce::MidiMessage& message) override;

    /** The same for every event of the buffer, read in place. */
    void handleBuffer (const juce::MidiBuffer& buffer) override;

    void resized() override;
    void buttonClicked (juce::Button* b) override;

    /** What the message thread has taken so far: the last accepted message and the
        number of accepted messages. */
    juce::MidiMessage getLastMessage() const { return lastMessage; }
    int getStep() const { return step; }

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

    /** How many messages found the queue full and were not heard. */
    int getNumMessagesLost() const noexcept { return heard.getNumDropped(); }

protected:
    /** Clears the popup slot above the learner, which deletes it. */
    void closePopup();

private:
    /** A short MIDI message as the blocks' thread queues it. */
    struct Heard
    {
        juce::uint8 bytes[3];
        juce::uint8 size;
    };

    /** Queues the three bytes of a controller message. */
    void queue (const juce::uint8* data, int numBytes) noexcept;

    /** The message thread: takes the queued messages, then refreshes the text and, with
        auto accept, clicks "Ok" once for the controllers taken. */
    void takeHeardMessages();
    void showStep();

    void timerCallback() override;
    void showWaitingText();

    juce::MidiMessage lastMessage = juce::MidiMessage::allNotesOff (1);
    OnOffParameter autoAccept { "auto accept", false };
    juce::TextButton okButton { "Ok" }, cancelButton { "Cancel" };
    ParameterSlider autoAcceptControl;
    juce::Label textLabel { "text", "waiting for input..." };
    int step = 0;
    std::function<bool()> midiArrived;

    // Last: gone first, so that its handler never runs on a learner being destroyed.
    AudioThreadFifo<Heard> heard { 256, [this] { takeHeardMessages(); } };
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
