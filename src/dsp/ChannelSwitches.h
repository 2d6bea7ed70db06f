#pragma once

#include "core/NamedObject.h"
#include "core/XmlAble.h"
#include "params/ParameterKinds.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>

/** Five channel switches (all, mid, side, left, right) with a mid/side balance, radio
    mode and follow-master: they select an analyser's curves, and as an EQ's "listen"
    set make one channel heard. In radio behaviour switching a channel on switches the
    others off (clicking the one on toggles it alone / all on) and carries over to the
    linked sets; loading never applies it. process reads the switches, "msRatio" and the
    listen mode as atomics once per block on the audio thread; the rest runs on the
    thread changing a switch. */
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

    /** Rewrites channels 0 and 1 so one channel is heard: the listen mode, else the first
        switch on of side, mid, left, right. Mid plays 0.5 (L + R) x 10^min(0, m), side
        0.5 (L - R) x 10^min(0, -m) (m "msRatio"), so monitoring never raises the level;
        a change fades across the block so it never clicks. No allocation, no lock; a
        mix or a fade runs under flush-to-zero whatever the caller set (an idle instance
        passes its blocks without the denormal switch). */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    /** -1 follows the switches; 0 all (no change), 1 left, 2 right, 3 mid, 4 side. */
    void setListenMode (int mode) noexcept { listenMode.store (mode, std::memory_order_relaxed); }
    int getListenMode() const noexcept { return listenMode.load (std::memory_order_relaxed); }

    /** Adds a set that radio changes of this one carry over to; ignored when it is
        null, this set, or already linked; held weakly. The radio rule writes linked
        switches while the changed one holds its write lock, so linked sets share this
        set's write lock unless the other's switches have an owner's lock. */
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

    /** The operation the listen mode and the switches ask for now (audio thread). */
    Monitoring::Operation getWantedOperation() const noexcept;

    /** The monitoring of an operation with the balance as it stands (audio thread). */
    Monitoring getMonitoringFor (Monitoring::Operation operation) noexcept;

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
