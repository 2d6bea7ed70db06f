#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/AnyThreadBroadcaster.h"

#include "params/HostModulationSource.h"
#include "params/ParameterList.h"

#include <atomic>
#include <memory>

/** The processor layer under the frame: answers the host from one list of the system's
    own parameters ("pluginParameters": the main element's, then the host slots), through
    one HostParameter per entry, made as the entry is listed, and wraps the state
    document.

    A host write off the message thread is stored for the signal path at once, without
    a lock, and the model's write follows on the message thread (one poller for every
    instance); in real time a parameter that says it takes no early store waits for that
    write. A stepped parameter keeps the host's position (a switch
    written 0.3 reads back 0.3), saved with the state. */
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

class AudioProcessorLight : public juce::AudioProcessor,
                            private AnyThreadUpdater
{
public:
    explicit AudioProcessorLight (const BusesProperties& buses);
    ~AudioProcessorLight() override;

    const juce::String getName() const override { return "unnamed"; }

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return true; }

    //==============================================================================
    /** The host's value of the entry at index: any thread, atomics only (see the class
        comment). */
    float getHostValue (int index);

    /** A host write to the entry at index. Any thread (see the class comment); off the
        message thread it neither waits nor allocates. */
    void writeHostValue (int index, float value);

    /** Answers a host question from the entry at index: for a host-automation slot, from
        the one binding it holds for the call. fn only reads. */
    template <typename Fn>
    auto readHostEntry (int index, Fn&& fn)
    {
        return HostSlotParameter::readHostEntry (pluginParameters, index, std::forward<Fn> (fn));
    }

    /** The id the host knows the entry at index by: the index as text, but a host slot's
        own fixed id, which never changes with what stands before the slots nor meets an
        id the plug-in format reserves. */
    juce::String hostIdFor (int index);

    //==============================================================================
    int getNumPrograms() override { return 0; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& block) override;
    void getCurrentProgramStateInformation (juce::MemoryBlock& block) override;
    void setStateInformation (const void* data, int size) override;
    void setCurrentProgramStateInformation (const void* data, int size) override;

    //==============================================================================
    const juce::String getInputChannelName (int index) const override;
    const juce::String getOutputChannelName (int index) const override;
    bool isInputChannelStereoPair (int) const override { return true; }
    bool isOutputChannelStereoPair (int) const override { return true; }

    /** True unless the entry is hidden from the host. */
    virtual bool isParameterForHost (int index);

    /** Applies a state document; nothing here (the frame applies it). */
    virtual void restoreFromXml (const juce::XmlElement& xml);

    /** Bytes handed to setStateInformation that are no state block: a file a user chose
        in the stand-alone application's "Load a saved state..." (a preset the program
        saved, say). Nothing here (the frame loads what it can read, or says what the
        file is not). */
    virtual void restoreFromOtherData (const juce::MemoryBlock& data);

    /** A new state document, or null; the caller owns it. Null here (the frame builds
        it). */
    virtual juce::XmlElement* createXml();

    /** The lock the model's edits take; a state is read under it. */
    virtual juce::CriticalSection& getModelLock() { return ownModelLock; }

    ParameterList& getHostParameters() { return pluginParameters; }

    /** Completes the host writes made off the message thread so far. Message-thread
        code; the shared poller calls it. */
    void applyPendingHostWrites();

    /** Whether the calling thread is applying a host write to index of this
        processor: the host need not be told of the value it wrote itself. */
    bool isApplyingHostWrite (int index) const noexcept;

    /** Tells the host's listeners of the entry's value, unless the calling thread is
        restoring a state of this processor: a host may hold its own locks around the
        restore, so the value is told from the message thread once the restore has
        returned (the value the entry has then). */
    void announceHostValue (int index, float value);

    /** The entry at index answers for another parameter now: the position the host
        wrote there is forgotten. Message-thread code. */
    void hostEntryRebound (int index);

    /** The host's view kept beside the model: free slots' values and stepped
        parameters' host positions, as "hostparameters" of "parameter" ("id", "value"). */
    void writeHostValues (juce::XmlElement& root);

    /** After the model is restored: free slots take their values, stepped parameters
        their positions where these still stand for the value. */
    void restoreHostValues (const juce::XmlElement& root);

    /** How many entries can have a host write pending: an entry beyond them takes its
        host writes whole on the calling thread. */
    static constexpr int maxHandedOverEntries = 1024;

    static constexpr juce::uint32 stateBlockMagic = 0x21324356;

    /** Writes a state document in the framework's state block format. */
    static void writeStateBlock (const juce::XmlElement& xml, juce::MemoryBlock& block);

    /** Reads a state block; null for a block that is short, has the wrong magic, claims
        more text than it holds, or whose text is not XML (or declares a document type or
        nests deeper than BoundedFile takes). */
    static std::unique_ptr<juce::XmlElement> readStateBlock (const void* data, int size);

    /** "In 1 L", "In 1 R", "In 2 L", ... (prefix "In" or "Out"). */
    static juce::String channelName (const juce::String& prefix, int index);

    /** Whether the calling thread has run a block of any instance (a host's audio thread),
        or is inside a call made from the blocks' side (BlocksSideCall): such a thread may
        post no message and wait for no block. */
    static bool currentThreadRunsBlocks() noexcept;

    /** Whether the calling thread is the message thread; false without a message
        manager. The model's record of the message thread answers first
        (AnyThreadUpdater::isLastSeenMessageThread); a thread that runs blocks goes by it
        alone, and another asks the framework only through its call that takes the lock
        of the name (the framework's other calls read the name without it, while a host's
        run loop takes the name over when an editor is attached on Linux). A thread that
        merely holds the message manager's lock does not count. */
    static bool currentThreadIsMessageThread() noexcept;

    /** While it lives, the calling thread counts as one that runs blocks (when
        isBlocksSide): for a host call that may come with the blocks on a thread that has
        run none yet (a wrapper tells the rendering mode at each block, its first one
        included). */
    class BlocksSideCall
    {
    public:
        explicit BlocksSideCall (bool isBlocksSide) noexcept;
        ~BlocksSideCall();

        BlocksSideCall (const BlocksSideCall&) = delete;
        BlocksSideCall& operator= (const BlocksSideCall&) = delete;

    private:
        const bool outer;
    };

    /** Whether the host prepared the instance and has not released it (any thread). */
    bool isPrepared() const noexcept { return prepared.load (std::memory_order_acquire); }

    /** Asks the builder's thread for a call of completeBackgroundWork on every instance,
        whether or not a message loop runs. Any thread: from one that runs blocks two
        atomic stores (taken at the builder's next pass), from another a wake of the
        builder as well. */
    static void oweBackgroundWork() noexcept;

    /** oweBackgroundWork for an offline block that is about to wait for that work: the
        builder is woken at once, from a thread that runs blocks too (a post to it, which
        a real-time block never makes). */
    static void oweBackgroundWorkWaitedFor() noexcept;

    /** Returns once the builder's thread runs no instance's background work (a host
        thread releasing an instance waits for a mode switch under way there). Never
        called on the builder's thread nor while holding a lock that work takes. */
    static void waitForBackgroundPass();

protected:
    /** Leaves the shared poller; the frame calls it before its product goes. */
    void stopApplyingHostWrites();

    /** Asks the shared poller for a call of completeOwedWork on the message thread: an
        atomic store, so the audio thread may ask. Without a message loop nothing runs. */
    void oweMessageThreadWork() noexcept;

    /** What a thread that may not allocate or wait left for the message thread. */
    virtual void completeOwedWork() {}

    /** The builder's thread, under the shared poller's lock (the instance stays alive
        meanwhile): what oweBackgroundWork asked for, which may prepare, allocate and try
        locks, but needs no message thread. False while some of it cannot be done yet (a
        lock it tried was busy): it is asked again a few milliseconds later. */
    virtual bool completeBackgroundWork() { return true; }

    /** Notes a block about to run (audio thread: two stores). The shared poller looks
        for writes every 100 ms while blocks run, on the process's builder thread, and
        seldom or never once they stop; the message thread wakes only for what it finds. */
    void noteBlockRuns() noexcept;

    /** Notes that the host prepared (true) or released (false) the instance. While one
        is prepared and no block runs, the poller looks once a second; while none is,
        it rests until a write from a thread that runs no blocks or a preparation. */
    void notePrepared (bool isPrepared);

public:
    /** Whether the shared poller looks from time to time (for tests: an idle process's
        poller rests). */
    static bool isPollerLooking();

protected:

private:
    /** What the message thread owes one index (the model's write of pendingValue, or
        completing a stored value), and a stepped parameter's host position with the
        value it was applied as. Atomics: written from any host thread. */
    struct HostEntryState
    {
        static constexpr int completeStored = 1, writePending = 2, positionOnly = 4;
        std::atomic<float> pendingValue { 0.0f };
        std::atomic<int> pending { 0 };
        std::atomic<float> position { -1.0f };
        std::atomic<double> positionAppliedAs { 0.0 };
        std::atomic<bool> announcementOwed { false };
    };

    /** The message thread: tells the host the values a restore changed. */
    void handleAsyncUpdate() override;

    class Poller;

    /** A host write off the message thread: stored for the signal path, the rest
        owed to the message thread. */
    void storeHostWrite (int index, float value);

    /** The position a host wrote to a stepped parameter. */
    void keepHostPosition (int index, Parameter& entry, float value);

    /** A host write as message-thread code: the value through Parameter::setValue, and
        the host's position kept for a stepped parameter. */
    void applyHostWrite (int index, float value);

    /** The normalised value, or the host's position while it stands for it. */
    float hostValueOf (int index, Parameter& entry);

    static bool isMessageThreadCode();

    /** Makes the host's parameter objects of the entries listed since the last call. */
    void addHostParameters();

    ParameterList pluginParameters;
    juce::CriticalSection ownModelLock;
    std::unique_ptr<HostEntryState[]> hostEntries;
    std::atomic<bool> anyWritePending { false };
    std::atomic<bool> workOwed { false };
    std::atomic<bool> prepared { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioProcessorLight)
};

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
