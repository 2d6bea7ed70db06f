#pragma once

#include "core/NamedObject.h"
#include "core/XmlAble.h"
#include "params/ParameterKinds.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>

/** A set of five on/off switches for the channel views all, mid, side, left and right,
    with a mid/side balance, a radio-mode switch and a follow-master switch.

    The same set selects the curves an analyser or a reference shows, and (as the
    "listen" set of an EQ) rewrites the effect's output so that one channel is heard.

    Radio rule: when a switch changes while the set is in radio behaviour (always, for a
    set built with the radio default on; else while "radioMode" is on, Shift inverting
    it for one change), switching a channel on switches the others off, and clicking the
    channel that is on toggles between it alone and all five on. The change then carries
    over to the linked sets (see addLinkedSwitches). Loading never applies the rule.

    Threads: process runs on the audio thread and reads the switch values, "msRatio"
    and the listen mode as plain atomics, once per block; everything else runs on the
    thread that changes a switch, normally the message thread. */
class ChannelSwitches : public SimpleNamableObject,
                        public ParamaterRecalculator,
                        public virtual XmlAble
{
public:
    VEXO_XMLABLE (ChannelSwitches)

    /** Colours by channel name; it announces its changes. */
    class Colors : public juce::HashMap<juce::String, juce::Colour>,
                   public juce::ChangeBroadcaster
    {
    };

    /** The listen-mode codes, as the EQ band's target channel numbers its channels. */
    enum ListenMode
    {
        followSwitches = -1,
        listenAll = 0,
        listenLeft = 1,
        listenRight = 2,
        listenMid = 3,
        listenSide = 4
    };

    /** The switches are named prefix + "all" ... prefix + "right" and start at the
        switch default; the prefix is also the XML tag prefix. A set with the radio
        default on is always in radio behaviour. */
    ChannelSwitches (const juce::String& prefix, bool switchDefault, bool radioDefault);
    ~ChannelSwitches() override;

    /** Rewrites channels 0 and 1 of the block in place so that one channel is heard:
        the listen mode when one is set, else the first switch that is on of side, mid,
        left, right decides ("all" is never consulted). Left and right play one channel
        on both sides; mid plays 0.5 (L + R) x 10^min(0, m) and side 0.5 (L - R) x
        10^min(0, -m) on both, m being "msRatio": monitoring never raises the level, and
        a mono signal heard on mid keeps its level. When the operation or the balance
        changes, the block fades from the previous one to the new one, so the switch
        never clicks. The listen mode, the switches and the balance are read once per
        block. Blocks with fewer than two channels or no samples are left alone.
        Real-time safe: no allocation, no lock. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    /** -1 follows the switches; 0 all (no change), 1 left, 2 right, 3 mid, 4 side. */
    void setListenMode (int mode) noexcept { listenMode.store (mode, std::memory_order_relaxed); }
    int getListenMode() const noexcept { return listenMode.load (std::memory_order_relaxed); }

    /** Adds a set that radio changes of this one carry over to; ignored when it is
        null, this set, or already linked. Only a weak reference is kept.

        The radio rule writes switches while the changed one holds its write lock, in
        this set and in the linked ones, so the switches of linked sets share one write
        lock (this set's), unless the other set's switches were given a lock of their
        owner's. */
    void addLinkedSwitches (ChannelSwitches* other);

    /** Sets the description of each switch (shown as its control's tooltip) to the
        text followed by the switch's host name. */
    void setParameterPrefix (const juce::String& text);

    /** The switches in the order left, right, mid, side, all. */
    juce::Array<Parameter*> getSwitches() const { return switches; }

    /** The switch of a channel name ("left", "right", "mid", "side", "all"), or null. */
    OnOffParameter* getSwitch (const juce::String& channelName) const;

    /** Whether the set is always in radio behaviour (the radio default it was built
        with). */
    bool isAlwaysRadio() const noexcept { return alwaysRadio; }

    Colors& getColours() noexcept { return colours; }

    /** 0 left, 1 right, 2 mid, 3 side, 4 all; any other index gives transparent black. */
    static juce::Colour getDefaultColour (int index);

    /** "left", "right", "mid", "side" or "all"; any other name gives transparent black. */
    static juce::Colour getDefaultColourByName (const juce::String& name);

    /** The radio rule, run after a switch changed. */
    void recalculate (Parameter* changed) override;

    void fromXml (const juce::XmlElement& element, int flags, VexoHistory* history) override;
    void toXml (juce::XmlElement& element, int flags) override;

    OnOffParameter all, mid, side, left, right;
    PanParameter msRatio;
    OnOffParameter radioMode, followMaster;

private:
    /** Sets a value without history and without running the parameter's recalculator. */
    static void setWithoutRecalculation (Parameter& parameter, double value);

    /** Carries a radio change over to one linked set. */
    void updateLinkedSet (ChannelSwitches& linked, bool allSwitchedOn, bool altDown);

    bool isRadioBehaviour (const juce::ModifierKeys& keys) const;

    /** What monitoring does to a stereo frame: left' = ll L + lr R, right' = rl L + rr R,
        together with the operation, which steady blocks run exactly (a copy stays a copy
        whatever the other channel holds). */
    struct Monitoring
    {
        enum class Operation { none, left, right, mid, side };

        Operation operation = Operation::none;
        float ll = 1.0f, lr = 0.0f, rl = 0.0f, rr = 1.0f;

        bool operator== (const Monitoring& other) const noexcept;
    };

    /** The monitoring the listen mode, the switches and the balance ask for now
        (audio thread). */
    Monitoring getWantedMonitoring() noexcept;

    /** Fades a block from one monitoring to the other. */
    static void fade (float* __restrict l, float* __restrict r, int n,
                      const Monitoring& from, const Monitoring& to) noexcept;

    /** 10^exponent, computed again only when the exponent changes (audio thread). */
    float getBalanceGain (double exponent) noexcept;

    /** Makes the five switches serialise their writers with the lock. */
    void useSwitchLock (std::shared_ptr<juce::CriticalSection> lock);

    juce::HashMap<juce::String, OnOffParameter*> switchesByName;
    juce::Array<Parameter*> switches;
    juce::Array<juce::WeakReference<ChannelSwitches>> linkedSwitches;
    const bool alwaysRadio;
    Colors colours;
    std::atomic<int> listenMode { followSwitches };

    /** The monitoring the last block ended with, and the last balance gain (audio
        thread only). */
    Monitoring monitoring;
    double balanceExponent = 0.0;
    float balanceGain = 1.0f;

    /** The write lock of the five switches, shared with linked sets: one lock, so the
        rule's nested writes can never take two of them in opposite orders. */
    std::shared_ptr<juce::CriticalSection> switchLock;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ChannelSwitches)
    JUCE_DECLARE_NON_COPYABLE (ChannelSwitches)
};
