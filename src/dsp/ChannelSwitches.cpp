/*
 * The five switches serve two paths. On the audio thread, process asks getWantedOperation what
 * should be heard, lets getMonitoringFor turn that into four gains and compares them with those
 * the last block ended on: equal ones run steadily, different ones go through fade. On the thread
 * changing a switch, recalculate applies the radio rule, carries the outcome to the linked sets
 * and then announces it. The rule writes through setWithoutRecalculation, so its own writes do not
 * start it again.
 */
#include "dsp/ChannelSwitches.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
/** Channel names in the order of the switch list and of the default colours. */
const char* const channelNames[] = { "left", "right", "mid", "side", "all" };
// Must match both the names above and the constructor's ordered array, since one loop indexes the
// two up to this count.
constexpr int numChannelNames = 5;

void setUpSwitch (OnOffParameter& p, const char* icon, const char* hostName, ParamaterRecalculator* owner)
{
    p.setIconName (icon);
    p.setHostName (hostName);
    p.setRecalculator (owner);

    // Switch changes are view and monitoring choices, never undo steps.
    p.setRecordUndo (false);
}
} // namespace

// Only the five switches take the prefix and this set as their recalculator; msRatio, radioMode
// and followMaster keep bare names and are given no recalculator here.
ChannelSwitches::ChannelSwitches (const juce::String& prefix, bool switchDefault, bool radioDefault)
    : XmlAble (prefix),
      all (prefix + "all", switchDefault),
      mid (prefix + "mid", switchDefault),
      side (prefix + "side", switchDefault),
      left (prefix + "left", switchDefault),
      right (prefix + "right", switchDefault),
      msRatio ("msRatio"),
      radioMode ("radioMode", radioDefault),
      followMaster ("followMaster", false),
      alwaysRadio (radioDefault)
{
    setUpSwitch (all, "c_all", "All", this);
    setUpSwitch (mid, "c_mid", "Mid", this);
    setUpSwitch (side, "c_side", "Side", this);
    setUpSwitch (left, "c_left", "Left", this);
    setUpSwitch (right, "c_right", "Right", this);

    msRatio.setIconName ("listen");

    // The order has to follow channelNames: entry i is filed under name i, so a swap here would
    // make getSwitch ("mid") return another channel's switch.
    OnOffParameter* const ordered[] = { &left, &right, &mid, &side, &all };

    for (int i = 0; i < numChannelNames; ++i)
    {
        switches.add (ordered[i]);
        switchesByName.set (channelNames[i], ordered[i]);
    }

    useSwitchLock (std::make_shared<juce::CriticalSection>());
}

// Members are destroyed in reverse order of declaration, so switchLock, declared after the
// switches, is released first. A switch that was given some other lock keeps it.
ChannelSwitches::~ChannelSwitches()
{
    // The lock may go before the switches do.
    for (auto* p : switches)
        if (&p->getWriteLock() == switchLock.get())
            p->setWriteLock (nullptr);
}

OnOffParameter* ChannelSwitches::getSwitch (const juce::String& channelName) const
{
    return switchesByName.contains (channelName) ? switchesByName[channelName] : nullptr;
}

//==============================================================================
bool ChannelSwitches::Monitoring::operator== (const Monitoring& other) const noexcept
{
    // The gains are compared exactly, so a moved balance counts as a change even when the
    // operation stays. For mid, going from m = -0.2 to -0.3 starts a fade, while 0.2 to 0.3 does
    // not, as both give the exponent 0.
    return operation == other.operation && ll == other.ll && lr == other.lr && rl == other.rl && rr == other.rr;
}

// Remembers a single result. The starting pair, exponent 0 and gain 1, already agrees with 10^0 =
// 1. A NaN would never equal the remembered exponent, but getMonitoringFor passes finite ones
// only.
float ChannelSwitches::getBalanceGain (double exponent) noexcept
{
    if (exponent != balanceExponent)
    {
        balanceExponent = exponent;
        balanceGain = static_cast<float> (std::pow (10.0, exponent));
    }

    return balanceGain;
}

// A listen mode of 0 or more overrides the switches: listenAll, like a code without a case, gives
// none even while the side switch is on. Below 0 the first switch found on wins; "all" is not
// read, so a set with only that one on gives none as well.
ChannelSwitches::Monitoring::Operation ChannelSwitches::getWantedOperation() const noexcept
{
    using Operation = Monitoring::Operation;

    if (const int mode = listenMode.load (std::memory_order_relaxed); mode >= 0)
    {
        switch (mode)
        {
            case listenLeft:  return Operation::left;
            case listenRight: return Operation::right;
            case listenMid:   return Operation::mid;
            case listenSide:  return Operation::side;
            default:          return Operation::none;
        }
    }

    if (side.getValue() != 0.0)  return Operation::side;
    if (mid.getValue() != 0.0)   return Operation::mid;
    if (left.getValue() != 0.0)  return Operation::left;
    if (right.getValue() != 0.0) return Operation::right;
    return Operation::none;
}

ChannelSwitches::Monitoring ChannelSwitches::getMonitoringFor (Monitoring::Operation operation) noexcept
{
    using Operation = Monitoring::Operation;

    Monitoring wanted;
    wanted.operation = operation;

    switch (operation)
    {
        case Operation::left:  wanted = { operation, 1.0f, 0.0f, 1.0f, 0.0f }; break;
        case Operation::right: wanted = { operation, 0.0f, 1.0f, 0.0f, 1.0f }; break;

        case Operation::mid:
        case Operation::side:
        {
            // The balance only ever attenuates the channel it turns away from.
            auto m = msRatio.getValue();
            // A NaN or infinite balance counts as centred. The clamp keeps the exponent below
            // within -1 .. 0, and so the balance gain within 0.1 .. 1.
            m = std::isfinite (m) ? juce::jlimit (-1.0, 1.0, m) : 0.0;

            const bool isMid = operation == Operation::mid;
            // With m = -0.5, mid has the exponent -0.5 and g = 0.5 x 0.316 = 0.158, while side has
            // min (0, 0.5) = 0 and keeps g = 0.5. Both output rows are the same, so the two
            // channels play one signal.
            const auto g = 0.5f * getBalanceGain (std::min (0.0, isMid ? m : -m));
            wanted = { operation, g, isMid ? g : -g, g, isMid ? g : -g };
            break;
        }

        case Operation::none:
            break;
    }

    return wanted;
}

namespace
{
/** Both channels become gl L + gr R. */
void mixOntoBoth (float* __restrict l, float* __restrict r, int n, float gl, float gr) noexcept
{
    // The sum is complete before either channel is stored, so it uses the untouched frame. The two
    // pointers must not overlap.
    for (int i = 0; i < n; ++i)
        l[i] = r[i] = gl * l[i] + gr * r[i];
}
} // namespace

void ChannelSwitches::process (juce::AudioBuffer<float>& buffer) noexcept
{
    // A block without a right channel has nothing to monitor, and a channel that does
    // not exist must not be touched.
    const int n = buffer.getNumSamples();

    if (buffer.getNumChannels() < 2 || n <= 0)
        return;

    using Operation = Monitoring::Operation;
    const auto operation = getWantedOperation();

    // Nothing monitored, before as now: every monitoring without an operation is the
    // unchanged pair.
    if (operation == Operation::none && monitoring.operation == Operation::none)
        return;

    const auto wanted = getMonitoringFor (operation);
    // The target becomes the stored state at once, because this block ends on it whether it runs
    // steadily or fades. Going back to none thus takes one fading block, and the next block
    // returns at the check above.
    const auto previous = std::exchange (monitoring, wanted);

    if (wanted == previous)
    {
        if (wanted.operation == Operation::none)
            return;

        float* l = buffer.getWritePointer (0);
        float* r = buffer.getWritePointer (1);

        // Copies stay exact copies, whatever the channel that is not heard holds.
        if (wanted.operation == Operation::left)
            std::copy (l, l + n, r);
        else if (wanted.operation == Operation::right)
            std::copy (r, r + n, l);
        else
        {
            // Mid and side have equal rows, so ll and lr describe both outputs.
            const juce::ScopedNoDenormals noDenormals;
            mixOntoBoth (l, r, n, wanted.ll, wanted.lr);
        }

        return;
    }

    const juce::ScopedNoDenormals noDenormals;
    fade (buffer.getWritePointer (0), buffer.getWritePointer (1), n, previous, wanted);
}

void ChannelSwitches::fade (float* __restrict l, float* __restrict r, int n,
                            const Monitoring& from, const Monitoring& to) noexcept
{
    // From one monitoring to the other across the block, reaching the new one on the
    // last frame.
    const auto length = (float) n;
    const float dll = (to.ll - from.ll) / length, dlr = (to.lr - from.lr) / length;
    const float drl = (to.rl - from.rl) / length, drr = (to.rr - from.rr) / length;

    for (int i = 0; i < n; ++i)
    {
        // Counting from 1 puts the full step on the last frame. From none to left over four
        // frames, the right output is 0.25 L + 0.75 R on the first frame and L on the last.
        const auto k = (float) (i + 1);
        // Both inputs are kept first, since l[i] is overwritten before r[i] is computed from it.
        const float inL = l[i], inR = r[i];

        l[i] = (from.ll + k * dll) * inL + (from.lr + k * dlr) * inR;
        r[i] = (from.rl + k * drl) * inL + (from.rr + k * drr) * inR;
    }
}

//==============================================================================
void ChannelSwitches::addLinkedSwitches (ChannelSwitches* other)
{
    if (other == nullptr || other == this)
        return;

    for (auto& linked : linkedSwitches)
        if (linked.get() == other)
            return;

    linkedSwitches.add (other);

    // The left switch stands for all five, as useSwitchLock sets them together. If it no longer
    // uses the other set's own lock, an owner has replaced it and that choice is kept.
    if (&other->left.getWriteLock() == other->switchLock.get() && other->switchLock != switchLock)
        other->useSwitchLock (switchLock);
}

void ChannelSwitches::useSwitchLock (std::shared_ptr<juce::CriticalSection> lock)
{
    // The switches get a raw pointer; this shared one keeps the lock alive even if the set it came
    // from is destroyed first.
    switchLock = std::move (lock);

    for (auto* p : switches)
        p->setWriteLock (switchLock.get());
}

// No separator is inserted: the text "Band " gives the mid switch "Band Mid".
void ChannelSwitches::setParameterPrefix (const juce::String& text)
{
    // The description is what the switch's control shows as its tooltip.
    for (auto* p : switches)
        p->setHelpText (text + p->getHostName());
}

//==============================================================================
juce::Colour ChannelSwitches::getDefaultColour (int index)
{
    // The index becomes a name first, so both lookups share one colour table; index 2 is "mid".
    return getDefaultColourByName (juce::isPositiveAndBelow (index, numChannelNames) ? channelNames[index] : "");
}

juce::Colour ChannelSwitches::getDefaultColourByName (const juce::String& name)
{
    if (name == "left")  return juce::Colour::fromString ("0xff5fdb76");
    if (name == "right") return juce::Colour::fromString ("0xfffc9a9a");
    if (name == "mid")   return juce::Colour::fromString ("0xff589fff");
    if (name == "side")  return juce::Colour::fromString ("0xfffef365");

    // The look-and-feel's white.
    if (name == "all")   return juce::Colours::white;

    return {};
}

//==============================================================================
void ChannelSwitches::setWithoutRecalculation (Parameter& parameter, double value)
{
    // The recalculator is remembered and put back, not assumed to be this set, because the
    // parameter may belong to a linked one.
    auto* recalculator = parameter.getRecalculator();
    parameter.setRecalculator (nullptr);
    parameter.setValue (nullptr, {}, true, value);
    parameter.setRecalculator (recalculator);
}

bool ChannelSwitches::isRadioBehaviour (const juce::ModifierKeys& keys) const
{
    // Shift inverts the radio mode for this one change.
    return alwaysRadio || (radioMode.isOn() != keys.isShiftDown());
}

void ChannelSwitches::recalculate (Parameter* changed)
{
    // Read once, so Shift and Alt are judged from the same moment throughout the change.
    const auto keys = juce::ModifierKeys::getCurrentModifiersRealtime();

    if (! switches.contains (changed) || ! isRadioBehaviour (keys))
    {
        sendChangeMessage();
        return;
    }

    double others = 0.0;

    // The changed switch is turned back on before the search, so it cannot count as one that is
    // off. With mid alone on, clicking mid finds the others at 0 and turns all five on; clicking
    // it again finds none at 0, so others stays 0 and mid is left alone.
    if (changed->getValue() == 0.0)
    {
        // Clicking the channel that is on keeps it on; a set that is not always in
        // radio behaviour toggles between all five on and this one alone.
        setWithoutRecalculation (*changed, 1.0);

        if (! alwaysRadio)
            for (auto* p : switches)
                if (p->getValue() == 0.0)
                    others = 1.0;
    }

    for (auto* p : switches)
        if (p != changed)
            setWithoutRecalculation (*p, others);

    // The links are weak, so a set that has been destroyed yields null and is skipped.
    for (int i = linkedSwitches.size(); --i >= 0;)
        if (auto* linked = linkedSwitches.getReference (i).get())
            updateLinkedSet (*linked, others != 0.0, keys.isAltDown());

    sendChangeMessage();
}

// The followMaster consulted is this set's, not the linked one's. With it off and Alt up nothing
// is copied, yet the linked set still announces a change. Its own radio rule does not run, so the
// change goes no further than the directly linked sets, and two sets linked to each other do not
// loop.
void ChannelSwitches::updateLinkedSet (ChannelSwitches& linked, bool allSwitchedOn, bool altDown)
{
    if (allSwitchedOn && linked.alwaysRadio)
    {
        // A set that is always in radio behaviour cannot show five channels at once.
        setWithoutRecalculation (linked.all, 1.0);
    }
    else if (followMaster.isOn() != altDown)
    {
        // Alt inverts "followMaster" for this one change.
        for (auto* name : channelNames)
            if (auto* target = linked.getSwitch (name))
                setWithoutRecalculation (*target, getSwitch (name)->getValue());
    }

    linked.sendChangeMessage();
}

//==============================================================================
void ChannelSwitches::toXml (juce::XmlElement& element, int flags)
{
    Parameter* const ordered[] = { &all, &mid, &side, &left, &right, &msRatio, &radioMode, &followMaster };

    for (auto* p : ordered)
        p->addToParametersXml (element, flags, {});
}

void ChannelSwitches::fromXml (const juce::XmlElement& element, int flags, VexoHistory* history)
{
    // The values stand as stored: loading neither applies the radio rule nor touches
    // the linked sets.
    for (auto* p : switches)
        p->setRecalculator (nullptr);

    Parameter* const ordered[] = { &all, &left, &right, &mid, &side, &msRatio, &radioMode, &followMaster };

    for (auto* p : ordered)
        p->loadFromParametersXml (element, flags, history, {});

    // Puts back what the constructor set; without this, later clicks would no longer reach
    // recalculate.
    for (auto* p : switches)
        p->setRecalculator (this);
}
