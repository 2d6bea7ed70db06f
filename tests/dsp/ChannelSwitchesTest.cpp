/*
 * Exercises a set of five channel switches with its balance and listen mode, from the radio rule
 * that a click triggers, through copying into linked sets and storing as XML, to the audio
 * processing. Switch states are written and compared as five-character patterns, and two setters
 * feed them: one detaches the rule to place a state directly, the other clicks with the rule
 * attached. Modifier keys come from a global that a scope object sets and clears. Audio tests
 * first run a one-frame block so that a pending fade is finished before levels are compared. The
 * last tests run writers, and a processing loop, on a second thread.
 */
#include "dsp/ChannelSwitches.h"
#include "core/VexoHistory.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

namespace channel_switches_test
{

namespace
{
/** Holds the modifier keys the radio rule reads for one scope (without a window the
    realtime query answers the stored modifiers). */
struct HeldKeys
{
    // The modifiers are one static value shared by the whole process. The destructor resets it to
    // no keys, not to what was held before, so two of these must not be nested.
    explicit HeldKeys (int flags) { juce::ModifierKeys::currentModifiers = juce::ModifierKeys (flags); }
    ~HeldKeys() { juce::ModifierKeys::currentModifiers = juce::ModifierKeys(); }
};

/** The switch values in the order all, mid, side, left, right, as "10010". */
std::string pattern (const ChannelSwitches& s)
{
    std::string text;

    // This order differs from getSwitches(), which gives left, right, mid, side, all. Read a
    // pattern by this list and not by switch index.
    for (auto* p : { &s.all, &s.mid, &s.side, &s.left, &s.right })
        text += p->getValue() != 0.0 ? '1' : '0';

    return text;
}

/** Sets the switches from a pattern as loading would: no radio rule. */
void setPattern (ChannelSwitches& s, const std::string& text)
{
    OnOffParameter* const ordered[] = { &s.all, &s.mid, &s.side, &s.left, &s.right };

    // The text needs at least five characters, since each one is read by position.
    for (size_t i = 0; i < 5; ++i)
    {
        // With the recalculator detached, each write stands alone. Left attached, the rule would
        // react to every single write, and a state such as "01100" could not be placed in an
        // always-radio set.
        ordered[i]->setRecalculator (nullptr);
        ordered[i]->setValue (nullptr, {}, true, text[i] == '1' ? 1.0 : 0.0);
        ordered[i]->setRecalculator (&s);
    }
}

/** A user click on a switch: a toggle of its value. */
void click (Parameter& p)
{
    // The recalculator stays attached here, so this one write can change the other switches and
    // the linked sets too. The rule reads the held keys during the call, so a HeldKeys must be in
    // scope before it.
    p.setValue (nullptr, {}, true, p.isOn() ? 0.0 : 1.0);
}

struct ChangeCounter : juce::ChangeListener
{
    // Runs when pending messages are dispatched, not when a switch changes. A ChangeBroadcaster
    // merges messages sent before a dispatch into one callback, so the count is of dispatches that
    // had something to tell.
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

OnOffParameter& byName (ChannelSwitches& s, const char* name)
{
    // getSwitch() answers null for an unknown name, so only "left", "right", "mid", "side" and
    // "all" may be passed.
    return *s.getSwitch (name);
}
} // namespace

//==============================================================================
TEST (ChannelSwitches, ParametersAsBuilt)
{
    // The second argument is the starting value of all five switches. The third makes the set
    // always radio and also turns radioMode on; the "analyzer" set below shows the opposite of
    // both.
    ChannelSwitches s ("listen", false, true);

    const char* const names[] = { "listenleft", "listenright", "listenmid", "listenside", "listenall" };
    const char* const hostNames[] = { "Left", "Right", "Mid", "Side", "All" };
    const char* const icons[] = { "c_left", "c_right", "c_mid", "c_side", "c_all" };
    const auto switches = s.getSwitches();

    ASSERT_EQ (switches.size(), 5);

    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE (names[i]);
        EXPECT_EQ (switches[i]->getName(), names[i]);
        EXPECT_EQ (switches[i]->getHostName(), hostNames[i]);
        EXPECT_EQ (switches[i]->getIconName(), icons[i]);
        EXPECT_EQ (switches[i]->getValue(), 0.0);
        // Each switch has the set itself as recalculator, which is how a write reaches the radio
        // rule. The balance has none, as checked below, so moving it does not run the rule.
        EXPECT_EQ (switches[i]->getRecalculator(), &s);
    }

    EXPECT_EQ (switches[4], &s.all);
    EXPECT_EQ (s.msRatio.getName(), "msRatio");
    EXPECT_EQ (s.msRatio.getIconName(), "listen");
    EXPECT_EQ (s.msRatio.getMinimum(), -1.0);
    EXPECT_EQ (s.msRatio.getMaximum(), 1.0);
    EXPECT_EQ (s.msRatio.getValue(), 0.0);
    EXPECT_EQ (s.radioMode.getName(), "radioMode");
    EXPECT_TRUE (s.radioMode.isOn());
    EXPECT_TRUE (s.isAlwaysRadio());
    EXPECT_FALSE (s.followMaster.isOn());
    EXPECT_EQ (s.msRatio.getRecalculator(), nullptr);
    // A negative mode means no override: the switches decide what is heard.
    EXPECT_EQ (s.getListenMode(), -1);
    EXPECT_TRUE (s.getName().isEmpty());

    ChannelSwitches analyser ("analyzer", true, false);
    EXPECT_EQ (pattern (analyser), "11111");
    EXPECT_FALSE (analyser.radioMode.isOn());
    EXPECT_FALSE (analyser.isAlwaysRadio());
    // Lookup goes by the short name, without the prefix that getName() carries.
    EXPECT_EQ (analyser.getSwitch ("mid"), &analyser.mid);
    EXPECT_EQ (analyser.getSwitch ("centre"), nullptr);
}

TEST (ChannelSwitches, SwitchesRecordNoUndoButTheBalanceDoes)
{
    ChannelSwitches s ("view", true, false);
    VexoHistory history;

    s.mid.setValue (&history, "mid", true, 0.0);
    EXPECT_FALSE (history.canUndo());

    // Nor do the changes the radio rule makes, here or in a linked set.
    ChannelSwitches listen ("listen", false, true);
    s.addLinkedSwitches (&listen);
    // Both settings are needed for the click below to be copied into "listen": radioMode makes it
    // a radio change, and followMaster passes it on without a held key.
    s.radioMode.setValue (nullptr, {}, true, 1.0);
    s.followMaster.setValue (nullptr, {}, true, 1.0);
    setPattern (s, "01000");
    // A full gesture of begin, set and record, so that recording at the end of a drag is covered
    // as well as a single write.
    s.left.beginChange();
    s.left.setValue (&history, "left", true, 1.0);
    s.left.recordChange (&history, "left");
    EXPECT_EQ (pattern (listen), "00010");
    EXPECT_FALSE (history.canUndo());

    // The same history is still empty at this point, so the undo step found next can only come
    // from the balance.
    s.msRatio.setValue (&history, "ratio", true, 0.5);
    EXPECT_TRUE (history.canUndo());
}

TEST (ChannelSwitches, ParameterPrefixDescribesTheSwitches)
{
    ChannelSwitches s ("view", true, false);
    s.setParameterPrefix ("view: ");

    EXPECT_EQ (s.left.getHelpText(), "view: Left");
    EXPECT_EQ (s.all.getHelpText(), "view: All");
    // The prefix reaches the five switches but not the balance, whose help text stays empty.
    EXPECT_TRUE (s.msRatio.getHelpText().isEmpty());
}

TEST (ChannelSwitches, DefaultColours)
{
    const juce::uint32 argb[] = { 0xff5fdb76, 0xfffc9a9a, 0xff589fff, 0xfffef365, 0xffffffff };
    const char* const names[] = { "left", "right", "mid", "side", "all" };

    for (int i = 0; i < 5; ++i)
    {
        // Colour indices follow the getSwitches() order, so index 2 is mid and index 4 is all.
        EXPECT_EQ (ChannelSwitches::getDefaultColour (i).getARGB(), argb[i]) << i;
        EXPECT_EQ (ChannelSwitches::getDefaultColourByName (names[i]).getARGB(), argb[i]) << names[i];
    }

    // An index outside 0 to 4 gives the default colour, which is transparent black, instead of
    // reading past the table.
    for (int index : { -1, 5, 1000 })
        EXPECT_EQ (ChannelSwitches::getDefaultColour (index), juce::Colour()) << index;

    // Names match by exact case, so "Left" is unknown although "left" is not.
    EXPECT_EQ (ChannelSwitches::getDefaultColourByName ("Left"), juce::Colour());
    EXPECT_EQ (ChannelSwitches::getDefaultColourByName (""), juce::Colour());
}

//==============================================================================
TEST (ChannelSwitchesRadio, RuleByCase)
{
    struct Case
    {
        const char* what;
        // The first flag goes to the constructor as always radio. The second is written to
        // radioMode afterwards, which allows the otherwise unusual pair of an always-radio set
        // with radioMode off.
        bool radioDefault, radioMode;
        int keys;
        const char* before;
        const char* clicked;
        const char* after;
    };

    // Shift inverts radioMode for the one click, in both directions, unless the set is always
    // radio. From "00100", a click on left with Shift gives "00010" when radioMode is off and
    // "00110" when it is on.
    constexpr int shift = juce::ModifierKeys::shiftModifier;

    // Patterns: all, mid, side, left, right.
    const Case cases[] = {
        { "switch on in radio mode",           false, true,  0,     "00010", "mid",   "01000" },
        { "active switched off: all on",       false, true,  0,     "01000", "mid",   "11111" },
        { "all on, one off: that one alone",   false, true,  0,     "11111", "side",  "00100" },
        { "always radio: active stays alone",  true,  true,  0,     "01000", "mid",   "01000" },
        { "always radio ignores radioMode",    true,  false, 0,     "00010", "right", "00001" },
        { "always radio ignores Shift",        true,  true,  shift, "00010", "all",   "10000" },
        { "radio off: others keep values",     false, false, 0,     "00100", "left",  "00110" },
        { "radio off, Shift: radio",           false, false, shift, "00100", "left",  "00010" },
        { "radio on, Shift: not radio",        false, true,  shift, "00100", "left",  "00110" },
        { "radio off: switching off stays",    false, false, 0,     "11111", "mid",   "10111" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ChannelSwitches s ("x", false, c.radioDefault);
        s.radioMode.setValue (nullptr, {}, true, c.radioMode ? 1.0 : 0.0);
        setPattern (s, c.before);

        // Lives until the end of this round, so the keys are held during the click and released
        // before the next case.
        const HeldKeys held (c.keys);
        // Switching off is where the rule differs from a plain toggle. From "01000" a click on mid
        // would leave nothing on, so all five come on; from "11111" a click on side would switch
        // it off, yet it ends as the only one on.
        click (byName (s, c.clicked));
        EXPECT_EQ (pattern (s), c.after);
    }
}

TEST (ChannelSwitchesRadio, ActiveSwitchTogglesBetweenAloneAndAll)
{
    ChannelSwitches s ("view", true, false);
    s.radioMode.setValue (nullptr, {}, true, 1.0);

    // The set starts at "11111", so this click writes 0 to left, and the rule turns that into left
    // alone.
    click (s.left);
    EXPECT_EQ (pattern (s), "00010");
    click (s.left);
    EXPECT_EQ (pattern (s), "11111");
    click (s.left);
    EXPECT_EQ (pattern (s), "00010");
}

//==============================================================================
class ChannelSwitchesLinks : public ::testing::Test
{
protected:
    ChannelSwitchesLinks()
    {
        // The links run both ways, so a copy made by one set arrives in a set that links back to
        // it. Tests here rely on that copy ending there.
        listen.addLinkedSwitches (&view);
        view.addLinkedSwitches (&listen);
        // The set is built without radio, and only radio changes are passed on to linked sets, so
        // the link tests need this.
        view.radioMode.setValue (nullptr, {}, true, 1.0);
    }

    ChannelSwitches view { "view", true, false };
    ChannelSwitches listen { "listen", false, true };
};

TEST_F (ChannelSwitchesLinks, ViewCopiesIntoListenWithAltUnlessFollowing)
{
    struct Case
    {
        bool followMaster;
        int keys;
        bool copies;
    };

    // Alt inverts followMaster for one click, so a copy happens when exactly one of the two is
    // set. That gives the four cases below.
    constexpr int alt = juce::ModifierKeys::altModifier;

    for (const auto& c : { Case { false, 0, false }, Case { false, alt, true },
                           Case { true, 0, true }, Case { true, alt, false } })
    {
        SCOPED_TRACE (testing::Message() << "followMaster " << c.followMaster << ", keys " << c.keys);
        view.followMaster.setValue (nullptr, {}, true, c.followMaster ? 1.0 : 0.0);
        setPattern (view, "11111");
        // Starts on right, which the click on side never produces, so a copy and a missing copy
        // look different.
        setPattern (listen, "00001");

        const HeldKeys held (c.keys);
        click (view.side);
        EXPECT_EQ (pattern (view), "00100");
        EXPECT_EQ (pattern (listen), c.copies ? "00100" : "00001");
    }
}

TEST_F (ChannelSwitchesLinks, AllOnReachesAnAlwaysRadioSetAsItsAllSwitch)
{
    // "view" toggles to all five on; "listen" cannot show them and switches "all" on,
    // keeping its other values, whatever followMaster says.
    view.followMaster.setValue (nullptr, {}, true, 1.0);
    setPattern (view, "01000");
    setPattern (listen, "00010");

    click (view.mid);
    EXPECT_EQ (pattern (view), "11111");
    EXPECT_EQ (pattern (listen), "10010");
}

TEST_F (ChannelSwitchesLinks, CopiesDoNotRunTheLinkedRule)
{
    // A set that is not always radio and follows with all on takes all five as they
    // are; the copy does not bounce back either.
    ChannelSwitches proc ("proc", false, false);
    // The fixture has already linked "view", so "listen" now copies into two sets from one click.
    listen.addLinkedSwitches (&proc);
    listen.followMaster.setValue (nullptr, {}, true, 1.0);
    setPattern (view, "11111");
    setPattern (proc, "11111");

    // "view" is in radio mode at "11111", where a user switching one off would get that one alone.
    // The copied zeros must therefore land as plain values for it to end at "00010".
    click (listen.left);
    EXPECT_EQ (pattern (listen), "00010");
    EXPECT_EQ (pattern (proc), "00010");
    EXPECT_EQ (pattern (view), "00010");
}

TEST_F (ChannelSwitchesLinks, NonRadioChangeLeavesLinkedSetsAlone)
{
    view.radioMode.setValue (nullptr, {}, true, 0.0);
    view.followMaster.setValue (nullptr, {}, true, 1.0);
    setPattern (listen, "00001");

    // Without radio this is a plain toggle, 1 to 0 on mid, and it is not copied although
    // followMaster is on.
    click (view.mid);
    EXPECT_EQ (pattern (view), "10111");
    EXPECT_EQ (pattern (listen), "00001");
}

TEST_F (ChannelSwitchesLinks, LinkedSetsAnnounceTheChangeAndDeletedOnesAreSkipped)
{
    ChangeCounter viewCount, listenCount;
    view.addChangeListener (&viewCount);
    listen.addChangeListener (&listenCount);

    auto gone = std::make_unique<ChannelSwitches> ("ref", false, false);
    view.addLinkedSwitches (gone.get());
    // Linking the same set twice, itself or null must all be harmless to the click that follows.
    view.addLinkedSwitches (gone.get());
    view.addLinkedSwitches (&view);
    view.addLinkedSwitches (nullptr);
    // The set is destroyed while "view" is still linked to it, so the click has to notice that the
    // target is gone before writing to it.
    gone.reset();

    click (view.left);
    // Delivers the pending message at once on this thread, so no running message loop is needed.
    view.dispatchPendingMessages();
    listen.dispatchPendingMessages();

    EXPECT_EQ (viewCount.count, 1);
    EXPECT_EQ (listenCount.count, 1);
    EXPECT_EQ (pattern (view), "00010");

    // The counters are locals and die before the fixture's sets, so they must be taken off the
    // listener lists first.
    view.removeChangeListener (&viewCount);
    listen.removeChangeListener (&listenCount);
}

//==============================================================================
TEST (ChannelSwitchesXml, ElementFormAndOrder)
{
    ChannelSwitches s ("listen", false, true);
    juce::XmlElement parent ("scene");
    s.addToXml (parent, 0);

    ASSERT_EQ (parent.getNumChildElements(), 1);
    auto* e = parent.getChildElement (0);
    // The tag is the set's name followed by "channelswitches". Several sets can share one parent
    // because each looks for its own tag.
    EXPECT_EQ (e->getTagName(), "listenchannelswitches");
    ASSERT_EQ (e->getNumAttributes(), 2);
    EXPECT_EQ (e->getAttributeName (0), "type");
    EXPECT_EQ (e->getAttributeValue (0), "channelswitches");
    EXPECT_EQ (e->getAttributeName (1), "id");
    EXPECT_EQ (e->getAttributeValue (1), s.getId().toString());

    juce::StringArray names;

    for (auto* child : e->getChildWithTagNameIterator ("parameter"))
        names.add (child->getStringAttribute ("name"));

    // Elements are written in the pattern order, with all first, and not in the order of
    // getSwitches().
    EXPECT_EQ (names.joinIntoString (","),
               "listenall,listenmid,listenside,listenleft,listenright,msRatio,radioMode,followMaster");
}

TEST (ChannelSwitchesXml, RoundTripKeepsValuesIdAndSkipsTheRule)
{
    ChannelSwitches source ("listen", false, true);
    // Two switches on is a state no click can leave in an always-radio set, so a load that ran the
    // rule would be seen.
    setPattern (source, "01100");
    source.msRatio.setValue (nullptr, {}, true, -0.25);
    source.followMaster.setValue (nullptr, {}, true, 1.0);

    juce::XmlElement parent ("scene");
    // Another set's element comes first, so the load must choose by tag and not take the first
    // child.
    ChannelSwitches ("view", true, false).addToXml (parent, 0);
    source.addToXml (parent, 0);

    ChannelSwitches loaded ("listen", false, true);
    ChannelSwitches linked ("view", true, false);
    loaded.addLinkedSwitches (&linked);
    loaded.loadFromParent (parent, 0, nullptr);

    // Two switches on in an always-radio set stand as stored; the link is untouched.
    EXPECT_EQ (pattern (loaded), "01100");
    // This set was built with everything on; had the load been passed along the link, the pattern
    // would have changed.
    EXPECT_EQ (pattern (linked), "11111");
    EXPECT_EQ (loaded.msRatio.getValue(), -0.25);
    EXPECT_TRUE (loaded.followMaster.isOn());
    EXPECT_TRUE (loaded.radioMode.isOn());
    EXPECT_EQ (loaded.getId(), source.getId());
    EXPECT_EQ (loaded.getLoadFlags(), XmlAble::idleLoadFlags);

    // The rule is back in force after the load.
    click (loaded.left);
    EXPECT_EQ (pattern (loaded), "00010");
}

TEST (ChannelSwitchesXml, SetsFindOnlyTheirOwnElement)
{
    ChannelSwitches view ("view", true, false), listen ("listen", false, true);
    // The two balances sit at opposite ends, so reading the wrong element would give the wrong
    // sign.
    view.msRatio.setValue (nullptr, {}, true, 1.0);
    listen.msRatio.setValue (nullptr, {}, true, -1.0);

    juce::XmlElement parent ("scene");
    view.addToXml (parent, 0);
    listen.addToXml (parent, 0);

    ChannelSwitches view2 ("view", true, false), listen2 ("listen", false, true), proc ("proc", true, false);
    const auto procId = proc.getId();
    // Differs from the "11111" the set was built with, so a reset to defaults would show up as
    // well as a wrong load.
    setPattern (proc, "00100");

    view2.loadFromParent (parent, 0, nullptr);
    listen2.loadFromParent (parent, 0, nullptr);
    proc.loadFromParent (parent, 0, nullptr);

    EXPECT_EQ (view2.msRatio.getValue(), 1.0);
    EXPECT_EQ (listen2.msRatio.getValue(), -1.0);
    EXPECT_EQ (view2.getId(), view.getId());

    // No element of its own: nothing changes, the id included.
    EXPECT_EQ (proc.getId(), procId);
    EXPECT_EQ (pattern (proc), "00100");
}

//==============================================================================
namespace
{
constexpr int blockSize = 512;

/** A block with a 440 Hz sine of amplitude a on the left and b times it on the right
    (b = 1 mono, b = -1 pure side), plus an unrelated 1 kHz tone on the right when asked. */
juce::AudioBuffer<float> makeBlock (float a, float b, bool distinctRight = false)
{
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (int i = 0; i < blockSize; ++i)
    {
        const float s = a * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / 48000.0);
        // Without this tone the right is only a scaled left, and a test could not tell copied
        // channels apart by shape.
        const float t = distinctRight ? 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / 48000.0) : 0.0f;
        buffer.setSample (0, i, s);
        buffer.setSample (1, i, b * s + t);
    }

    return buffer;
}

juce::AudioBuffer<float> makeConstantBlock (float l, float r, int length)
{
    juce::AudioBuffer<float> buffer (2, length);

    for (int i = 0; i < length; ++i)
    {
        buffer.setSample (0, i, l);
        buffer.setSample (1, i, r);
    }

    return buffer;
}

/** Lets the set reach the monitoring its settings ask for (a change fades in over the
    next block; a one-frame block completes the fade at once). */
void settle (ChannelSwitches& s)
{
    juce::AudioBuffer<float> scratch (2, 1);
    // A new AudioBuffer holds undefined samples, so it is cleared before it is processed. The
    // result is thrown away; only the finished fade matters.
    scratch.clear();
    s.process (scratch);
}

double rmsRatioDb (const juce::AudioBuffer<float>& out, int channel, const juce::AudioBuffer<float>& in, int inChannel)
{
    // 512 frames hold about 4.7 periods of 440 Hz, so the RMS is not the textbook sine value, but
    // both readings cover the same frames and the error cancels. A silent output would give minus
    // infinity, so nulls are checked by magnitude instead.
    return 20.0 * std::log10 (out.getRMSLevel (channel, 0, blockSize) / in.getRMSLevel (inChannel, 0, blockSize));
}

bool channelEquals (const juce::AudioBuffer<float>& a, int ca, const juce::AudioBuffer<float>& b, int cb)
{
    // The comparison is exact, and a NaN never equals itself, so a NaN in either channel makes the
    // result false. The second buffer must be at least as long as the first.
    for (int i = 0; i < a.getNumSamples(); ++i)
        if (a.getSample (ca, i) != b.getSample (cb, i))
            return false;

    return true;
}
} // namespace

TEST (ChannelSwitchesProcess, LeftAndRightCopyOneChannelOntoBoth)
{
    ChannelSwitches s ("listen", false, true);
    const auto input = makeBlock (0.5f, 0.2f, true);

    setPattern (s, "00010");
    settle (s);
    auto left = input;
    s.process (left);
    EXPECT_TRUE (channelEquals (left, 0, input, 0));
    EXPECT_TRUE (channelEquals (left, 1, input, 0));

    // "all" is never consulted: with it on as well the right switch decides.
    setPattern (s, "10001");
    settle (s);
    auto right = input;
    s.process (right);
    EXPECT_TRUE (channelEquals (right, 0, input, 1));
    EXPECT_TRUE (channelEquals (right, 1, input, 1));

    // A channel that is not heard cannot spoil the one that is.
    auto broken = input;
    // Even a gain of zero would let this through, as zero times NaN is NaN. The unheard channel
    // must be left out of the sum altogether.
    broken.setSample (0, 7, std::numeric_limits<float>::quiet_NaN());
    s.process (broken);
    EXPECT_TRUE (channelEquals (broken, 0, input, 1));
}

TEST (ChannelSwitchesProcess, MidAndSideNeverRaiseTheLevel)
{
    // A mono tone heard on mid and a pure side tone heard on side keep their level at
    // m = 0; the balance only lowers the other one, by 20 dB at its end. The opposite
    // component nulls.
    for (double m : { -1.0, -0.5, 0.0, 0.5, 1.0 })
    {
        SCOPED_TRACE (m);
        ChannelSwitches s ("listen", false, true);
        s.msRatio.setValue (nullptr, {}, true, m);

        setPattern (s, "01000");
        settle (s);
        const auto mono = makeBlock (0.25f, 1.0f);
        auto mid = mono;
        s.process (mid);
        // At m = -0.5 mid drops by 10 dB, and at m = 0.5 it stays at 0 dB because the minimum cuts
        // off the boost.
        EXPECT_NEAR (rmsRatioDb (mid, 0, mono, 0), 20.0 * std::min (0.0, m), 1.0e-4);
        EXPECT_TRUE (channelEquals (mid, 0, mid, 1));

        const auto sideOnly = makeBlock (0.25f, -1.0f);
        auto midOfSide = sideOnly;
        s.process (midOfSide);
        EXPECT_LT (midOfSide.getMagnitude (0, 0, blockSize), 1.0e-6f);

        setPattern (s, "00100");
        settle (s);
        auto side = sideOnly;
        s.process (side);
        // The sign is turned round for side: m = 0.5 lowers it by 10 dB, and m = -0.5 leaves it
        // alone.
        EXPECT_NEAR (rmsRatioDb (side, 1, sideOnly, 0), 20.0 * std::min (0.0, -m), 1.0e-4);
        EXPECT_TRUE (channelEquals (side, 0, side, 1));

        auto sideOfMono = mono;
        s.process (sideOfMono);
        EXPECT_EQ (sideOfMono.getMagnitude (0, 0, blockSize), 0.0f);
    }
}

TEST (ChannelSwitchesProcess, ListenTable)
{
    struct Case
    {
        const char* what;
        const char* switches; // all, mid, side, left, right
        // Zero or above overrides the switches: 0 all, 1 left, 2 right, 3 mid, 4 side, and 5
        // passes the input through. Negative values leave the choice to the switches, tried in the
        // order side, mid, left, right.
        int listenMode;
        double m;
        float inLeft, inRight, outLeft, outRight;
    };

    // Mid is half the sum and side half the difference: 0.5 and 0.25 give 0.375 and 0.125. Turned
    // fully away, the level is a tenth, so a side of (0.8 - 0.3) / 2 = 0.25 becomes 0.025.
    const Case cases[] = {
        { "only all on: unchanged",          "10000", -1,  0.0, 0.5f, 0.25f, 0.5f,    0.25f },
        { "nothing on: unchanged",           "00000", -1,  0.0, 0.5f, 0.25f, 0.5f,    0.25f },
        { "side wins over mid",              "01100", -1,  0.0, 0.5f, 0.25f, 0.125f,  0.125f },
        { "mid wins over left",              "01011", -1,  0.0, 0.5f, 0.25f, 0.375f,  0.375f },
        { "left wins over right",            "00011", -1,  0.0, 0.5f, 0.25f, 0.5f,    0.5f },
        { "listen all overrides side",       "00100",  0,  0.0, 0.5f, 0.25f, 0.5f,    0.25f },
        { "listen left",                     "00100",  1,  0.0, 0.5f, 0.25f, 0.5f,    0.5f },
        { "listen right",                    "01000",  2,  0.0, 0.5f, 0.25f, 0.25f,   0.25f },
        { "mono on mid keeps its level",     "00000",  3,  0.0, 0.5f, 0.5f,  0.5f,    0.5f },
        { "mid turned towards: no boost",    "00000",  3,  1.0, 0.5f, 0.5f,  0.5f,    0.5f },
        { "mid turned away: -20 dB",         "00000",  3, -1.0, 0.5f, 0.5f,  0.05f,   0.05f },
        { "side turned away: -20 dB",        "01000",  4,  1.0, 0.8f, 0.3f,  0.025f,  0.025f },
        { "side turned towards: no boost",   "01000",  4, -1.0, 0.8f, 0.3f,  0.25f,   0.25f },
        { "side of mono is silence",         "00100", -1,  0.0, 0.5f, 0.5f,  0.0f,    0.0f },
        { "unknown code: unchanged",         "00100",  5,  0.0, 0.5f, 0.25f, 0.5f,    0.25f },
        { "negative code follows switches",  "00010", -7,  0.0, 0.5f, 0.25f, 0.5f,    0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ChannelSwitches s ("listen", false, true);
        setPattern (s, c.switches);
        s.setListenMode (c.listenMode);
        s.msRatio.setValue (nullptr, {}, true, c.m);
        // Otherwise the four frames below would hold the fade from the starting state and not the
        // steady values of the table.
        settle (s);

        auto buffer = makeConstantBlock (c.inLeft, c.inRight, 4);
        s.process (buffer);

        for (int i = 0; i < 4; ++i)
        {
            EXPECT_FLOAT_EQ (buffer.getSample (0, i), c.outLeft) << i;
            EXPECT_FLOAT_EQ (buffer.getSample (1, i), c.outRight) << i;
        }
    }
}

TEST (ChannelSwitchesProcess, ChangesFadeAcrossTheBlockWithoutAJump)
{
    // On a steady input a change of the operation or of the balance must not step the
    // output at the block boundary: the block moves from the old level to the new one
    // in equal steps and ends on the new one, which the next block holds.
    struct Case
    {
        const char* what;
        int modeBefore;
        double mBefore;
        const char* switchesAfter;
        int modeAfter;
        double mAfter;
    };

    // The input of 0.9 and -0.3 gives mid 0.3 and side 0.6, four different levels, so each case
    // moves both outputs. From none to side, the left goes from 0.9 to 0.6 and the right from -0.3
    // to 0.6.
    const Case cases[] = {
        { "listen mode: none to side",   0,  0.0, "00000",  4,  0.0 },
        { "listen mode: left to right",  1,  0.0, "00000",  2,  0.0 },
        { "switch: mid to side",         3,  0.0, "00100", -1,  0.0 },
        { "switch: side off",            4,  0.0, "00000", -1,  0.0 },
        { "balance moves on side",       4,  0.0, "00000",  4,  1.0 },
        { "balance moves on mid",        3, -1.0, "00000",  3,  0.0 },
    };

    constexpr int length = 64;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ChannelSwitches s ("listen", false, true);
        s.setListenMode (c.modeBefore);
        s.msRatio.setValue (nullptr, {}, true, c.mBefore);
        settle (s);

        auto before = makeConstantBlock (0.9f, -0.3f, length);
        s.process (before);

        // All three settings change between two blocks, so the next block has one fade to make
        // from the old sound to the new.
        setPattern (s, c.switchesAfter);
        s.setListenMode (c.modeAfter);
        s.msRatio.setValue (nullptr, {}, true, c.mAfter);

        auto change = makeConstantBlock (0.9f, -0.3f, length);
        s.process (change);

        auto after = makeConstantBlock (0.9f, -0.3f, length);
        s.process (after);

        for (int channel = 0; channel < 2; ++channel)
        {
            const float from = before.getSample (channel, length - 1);
            const float to = after.getSample (channel, 0);
            // In equal steps the first case moves the left by 0.3 / 64, about 0.0047 a frame. The
            // small addition allows for float rounding.
            const float largestStep = std::abs (to - from) / length + 1.0e-6f;
            // Starting from the last frame of the block before makes the first comparison cover
            // the block boundary.
            float previous = from;

            ASSERT_NE (from, to) << "the case must change the output";

            for (int i = 0; i < length; ++i)
            {
                EXPECT_LE (std::abs (change.getSample (channel, i) - previous), largestStep) << channel << ", " << i;
                previous = change.getSample (channel, i);
            }

            // The fade may reach its end with a rounding error, while the block after it must hold
            // the steady value exactly.
            EXPECT_FLOAT_EQ (change.getSample (channel, length - 1), to);
            EXPECT_EQ (after.getSample (channel, length - 1), to);
        }
    }
}

TEST (ChannelSwitchesProcess, DegenerateBlocksAreSafe)
{
    ChannelSwitches s ("listen", false, true);
    // There is no settle() here on purpose: the fade to side must still be pending when the empty
    // block arrives.
    setPattern (s, "00100");

    // An empty block is left alone and does not use up the fade.
    juce::AudioBuffer<float> empty (2, 0);
    s.process (empty);
    EXPECT_EQ (empty.getNumSamples(), 0);

    auto first = makeConstantBlock (1.0f, 0.0f, 4);
    s.process (first);
    // Side of 1 and 0 is 0.5, so a fade over four frames starts at 1 - 0.5 / 4 = 0.875. Had the
    // empty block used the fade up, this frame would already be 0.5.
    EXPECT_GT (first.getSample (0, 0), 0.6f);

    juce::AudioBuffer<float> mono (1, 8);
    mono.clear();
    mono.setSample (0, 3, 0.5f);
    // With one channel there is no side to form, so the samples pass unchanged although side is
    // switched on.
    s.process (mono);
    EXPECT_EQ (mono.getSample (0, 3), 0.5f);
}

TEST (ChannelSwitchesProcess, AllocatesNothing)
{
    ChannelSwitches s ("listen", false, true);
    auto block = makeBlock (0.5f, 0.3f, true);

    // Created after the set and the block, so that their own allocations are not counted.
    testsupport::AllocationCounter allocations;

    for (int round = 0; round < 40; ++round)
    {
        // Runs through the modes -1 to 4, so blocks that fade between operations are measured as
        // well as steady ones.
        s.setListenMode ((round % 6) - 1);
        s.process (block);
    }

    EXPECT_EQ (allocations.count(), 0);
}

TEST_F (ChannelSwitchesLinks, LinkedSetsShareOneSwitchLock)
{
    // The rule writes other switches, of both sets, while the changed one holds its
    // lock: with one lock for all of them two writers can never wait on each other.
    for (auto* p : view.getSwitches())
        EXPECT_EQ (&p->getWriteLock(), &listen.left.getWriteLock());

    ChannelSwitches ownLocked ("ref", false, false);
    juce::CriticalSection ownerLock;

    // These switches already have a lock from their owner, and linking must keep it instead of
    // putting the shared one in its place.
    for (auto* p : ownLocked.getSwitches())
        p->setWriteLock (&ownerLock);

    view.addLinkedSwitches (&ownLocked);
    EXPECT_EQ (&ownLocked.mid.getWriteLock(), &ownerLock);
}

TEST_F (ChannelSwitchesLinks, WritersOnTwoThreads)
{
    // With both sets following, each thread's clicks also write into the set the other thread is
    // clicking, which is where two separate locks could deadlock.
    view.followMaster.setValue (nullptr, {}, true, 1.0);
    listen.followMaster.setValue (nullptr, {}, true, 1.0);

    std::thread other ([this]
    {
        for (int round = 0; round < 500; ++round)
            click (*listen.getSwitches()[round % 5]);
    });

    // The offset of two starts this thread on a different switch from the other one.
    for (int round = 0; round < 500; ++round)
        click (*view.getSwitches()[(round + 2) % 5]);

    // The patterns are read only after the other writer has finished.
    other.join();

    // Whatever the interleaving, every write left at least one channel of the
    // always-radio set on.
    EXPECT_NE (pattern (listen), "00000");
}

TEST (ChannelSwitchesProcess, RunsWhileTheMessageThreadSwitches)
{
    // The audio thread reads the switches, the balance and the listen mode while they
    // change. On a mono input every operation and every fade between them gives the
    // same finite value on both sides (to rounding), never above the input.
    ChannelSwitches s ("listen", false, true);
    std::atomic<bool> stop { false };
    std::atomic<int> badBlocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 64);

        while (! stop.load())
        {
            for (int i = 0; i < 64; ++i)
            {
                // Refilled for every block because process() works in place. With 0.5 on both
                // sides, left, right and mid give 0.5 and side gives 0, so each fade stays within
                // that range.
                buffer.setSample (0, i, 0.5f);
                buffer.setSample (1, i, 0.5f);
            }

            s.process (buffer);

            for (int i = 0; i < 64; ++i)
            {
                const float l = buffer.getSample (0, i);

                // The finite check is needed by itself, since comparisons with NaN are false and
                // the limits would let it pass.
                if (! std::isfinite (l) || std::abs (l - buffer.getSample (1, i)) > 1.0e-6f
                    || l < -1.0e-6f || l > 0.5f + 1.0e-6f)
                {
                    // Counts a bad block once and leaves the rest of it; the total is checked on
                    // the main thread after the join.
                    ++badBlocks;
                    break;
                }
            }
        }
    });

    OnOffParameter* const order[] = { &s.left, &s.mid, &s.side, &s.right, &s.all };

    // The cycles of 5 switches, 3 balances and 7 modes share no factor, so all 105 combinations
    // come round, about 19 times in 2000 rounds. Modes run from -2 to 4, so the switches decide in
    // two rounds out of seven.
    for (int round = 0; round < 2000; ++round)
    {
        click (*order[round % 5]);
        s.msRatio.setValue (nullptr, {}, true, (round % 3) - 1.0);
        s.setListenMode ((round % 7) - 2);
    }

    // Must come before the join, as the audio loop ends only on this flag.
    stop = true;
    audio.join();
    EXPECT_EQ (badBlocks.load(), 0);
}

} // namespace channel_switches_test
