/*
 * Holds a parameter's value and carries a change of it to the signal path, recalculator, host
 * connections, undo history and listeners. An ordinary write runs through writeValue under the
 * write lock. A host write is split: storeForSignal only stores the value, and completeStoredWrite
 * later performs the remaining steps without storing again. Work that must not run inside a write
 * is queued per thread and runs when the outermost write ends, after its lock is released. The
 * rest turns values into text, options, menus and XML and back.
 */
#include "params/Parameter.h"

#include "core/RepaintBeforeWork.h"
#include "core/ProcessWide.h"
#include "params/HostConnectionLock.h"
#include "core/MakerHook.h"
#include "core/VexoHistory.h"
#include "params/ModulationConnection.h"
#include "params/ParameterUndo.h"
#include "params/ParameterWriteFollower.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <typeinfo>
#include <utility>
#include <vector>

namespace
{
MakerHook<juce::Component, Parameter>& controlFactory()
{
    // A static inside a function exists from the first call on, so a factory can be registered
    // during static initialisation in any order.
    static MakerHook<juce::Component, Parameter> hook;
    return hook;
}

MakerHook<juce::PropertyComponent, Parameter>& propertyComponentFactory()
{
    static MakerHook<juce::PropertyComponent, Parameter> hook;
    return hook;
}

std::function<juce::String (const juce::String&)>& helpTitleLookup()
{
    static std::function<juce::String (const juce::String&)> lookup;
    return lookup;
}

bool valuesEqual (double a, double b)
{
    // NaN compares neither less nor greater, so it counts as equal.
    return ! (a < b) && ! (a > b);
}

/** The listener as a parameter, or null. The cross-cast through the parameters' virtual
    bases costs more than the rest of addListener, and a band joining its scene hands
    each of its parameters the scene's listener: the last type of listener found to be
    no parameter is kept, and a listener of that type skips the cast (a type's answer
    never changes). Any thread: the type's record is static and never changes. */
Parameter* asParameter (ParameterListener& listener)
{
    static std::atomic<const std::type_info*> lastNonParameter { nullptr };
    const std::type_info& type = typeid (listener);

    if (const auto* known = lastNonParameter.load (std::memory_order_relaxed); known != nullptr && *known == type)
        return nullptr;

    auto* parameter = dynamic_cast<Parameter*> (&listener);

    // Listener types that take turns overwrite each other's record. That costs the cast again but
    // cannot give a wrong answer.
    if (parameter == nullptr)
        lastNonParameter.store (&type, std::memory_order_relaxed);

    return parameter;
}
} // namespace

//==============================================================================
void EnableAbleObject::setEnabled (bool shouldBeEnabled)
{
    if (enabled == shouldBeEnabled)
        return;

    enabled = shouldBeEnabled;
    sendChangeMessage();
}

ParameterOption::ParameterOption (const juce::String& name, double v)
    : ParameterOption (name, {}, v)
{
}

ParameterOption::ParameterOption (const juce::String& name, const juce::String& icon, double v)
    : iconName (icon), value (v)
{
    setName (name);
}

//==============================================================================
Parameter::Parameter (const juce::String& name)
{
    // The parameter is its own converter until setTextConverter names another, so valueToText
    // below supplies the default text with two decimals.
    textConverter = this;
    setName (name);
}

Parameter::~Parameter() = default;

int Parameter::roundHalfToEven (double v)
{
    // Adding 1.5 * 2^52 leaves the integer part in the low mantissa bits, rounded
    // half to even by the FPU.
    const double shifted = v + 6755399441055744.0;
    std::int64_t bits;
    std::memcpy (&bits, &shifted, sizeof (bits));
    return static_cast<std::int32_t> (static_cast<std::uint32_t> (bits));
}

void Parameter::setControlFactory (std::function<juce::Component* (Parameter&)> factory)
{
    controlFactory().set (std::move (factory));
}

void Parameter::setPropertyComponentFactory (std::function<juce::PropertyComponent* (Parameter&)> factory)
{
    propertyComponentFactory().set (std::move (factory));
}

juce::PropertyComponent* Parameter::createPropertyComponent()
{
    return propertyComponentFactory().make (*this);
}

void Parameter::setHelpTitleLookup (std::function<juce::String (const juce::String&)> lookup)
{
    helpTitleLookup() = std::move (lookup);
}

//==============================================================================
namespace
{
struct QueuedWork
{
    parameterwrites::Work work;
    void* owner;
    void* item;
    int flags;
};

/** Writes and model changes under way on this thread, and the work they left. */
thread_local int writesUnderWay = 0;
// Stays null on a thread that never queues work, so ending a write there costs one test and no
// vector is made.
thread_local std::vector<QueuedWork>* queuedWork = nullptr;

/** Marks a write under way for its lifetime; declared before the write's lock, it ends
    once the lock is released. */
struct WriteScope
{
    WriteScope() noexcept { parameterwrites::begin(); }
    ~WriteScope() { parameterwrites::end(); }
    JUCE_DECLARE_NON_COPYABLE (WriteScope)
};
} // namespace

void parameterwrites::begin() noexcept
{
    ++writesUnderWay;
}

void parameterwrites::end()
{
    // Nested writes only lower the count. The queue waits for the outermost one, when this thread
    // has left the locks of its writes.
    if (--writesUnderWay > 0 || queuedWork == nullptr)
        return;

    // Work queued by the work itself runs in this loop too.
    while (queuedWork != nullptr && ! queuedWork->empty())
    {
        // Copied and erased before it runs. The work may start writes of its own, whose end drains
        // this same queue, or may add entries that move the vector's storage, so no reference into
        // it may be held across the call.
        const auto next = queuedWork->front();
        queuedWork->erase (queuedWork->begin());
        next.work (next.owner, next.item, next.flags);
    }
}

void parameterwrites::followUp (Work work, void* owner, void* item, int flags)
{
    // Outside a write there is nothing to wait for, so the work runs before this call returns.
    if (writesUnderWay == 0)
    {
        work (owner, item, flags);
        return;
    }

    if (queuedWork == nullptr)
    {
        static thread_local std::vector<QueuedWork> queue;
        queuedWork = &queue;
    }

    for (auto& q : *queuedWork)
    {
        // The same work for the same owner and item is queued once, at its first place, with the
        // flags joined: requests with flags 1 and 4 lead to one call with 5.
        if (q.work == work && q.owner == owner && q.item == item)
        {
            q.flags |= flags;
            return;
        }
    }

    queuedWork->push_back ({ work, owner, item, flags });
}

void parameterwrites::forget (const void* owner) noexcept
{
    // For an owner about to go away: its queued entries hold a plain pointer to it. The queue is
    // thread local, so this reaches the calling thread's entries.
    if (queuedWork != nullptr)
        queuedWork->erase (std::remove_if (queuedWork->begin(), queuedWork->end(),
                                           [owner] (const QueuedWork& q) { return q.owner == owner; }),
                           queuedWork->end());
}

juce::CriticalSection& parameterwrites::getFollowUpLock() noexcept
{
    static auto& lock = makeProcessWide<juce::CriticalSection>();
    return lock;
}

void Parameter::setValue (VexoHistory* history, const juce::String& actionName, bool notifyObservers, double v)
{
    writeValue (history, actionName, notifyObservers, v, false);
}

namespace
{
/** The parameter whose host write the calling thread completes. */
thread_local const void* storedWriteCompleted = nullptr;
} // namespace

bool parameterwrites::completesStoredWrite (const void* parameter) noexcept
{
    return parameter != nullptr && parameter == storedWriteCompleted;
}

namespace
{
/** The completion passes under way on this thread. */
thread_local int completionPasses = 0;
} // namespace

parameterwrites::CompletionPass::CompletionPass() noexcept
{
    // Counts as a write under way, so follow-ups from the single completions inside the pass
    // gather in the queue, where equal ones merge, until the pass ends.
    begin();
    ++completionPasses;
}

parameterwrites::CompletionPass::~CompletionPass()
{
    // The pass's follow-ups run as the outermost write ends, after the pass: what they
    // do is done at once.
    --completionPasses;
    end();
}

bool parameterwrites::completesHostWrites() noexcept
{
    return completionPasses > 0;
}

void Parameter::completeStoredWrite()
{
    // Tells writeValue, for this parameter on this thread only, that the value is already stored.
    // Other parameters written by listeners meanwhile are stored as usual, and the setter puts the
    // previous mark back, so completions can nest.
    const juce::ScopedValueSetter<const void*> completing (storedWriteCompleted, this);
    // The current value is passed in, which would count as unchanged; the last argument forces the
    // notifications all the same.
    writeValue (nullptr, {}, true, getValue(), true);
}

// The part of a write that a host thread can do itself: no write lock, no listeners and no
// history. True means that the value changed and the rest of the write is still due through
// completeStoredWrite.
bool Parameter::storeForSignal (double v) noexcept
{
    // The upper limit is raised to the minimum if it lies below it, since jlimit needs its limits
    // in order.
    if (clamping)
        v = juce::jlimit (getMinimum(), juce::jmax (getMinimum(), getMaximum()), v);

    if (hasOptions())
        v = snapToOption (v);

    // Compared after clamping and snapping, so a host that sends 2.2 and then 2.3 to a parameter
    // with whole-number options stores 2 once.
    if (valuesEqual (v, getValue()))
        return false;

    storeValue (v);
    setValueInternal (v);

    // Counted after both stores and with release order: a thread that reads the new count with
    // acquire order also sees what was stored before it.
    if (signalStores != nullptr)
        signalStores->fetch_add (1, std::memory_order_release);

    if (auto* r = recalculator.get())
        r->valueStoredForSignal (this);

    return true;
}

// The order of the steps matters. The undo position is taken from the old value before the new one
// is stored, the recalculator runs before anyone is told so that observers find derived values up
// to date, and the listeners come last. The lock is held throughout, callbacks included.
void Parameter::writeValue (VexoHistory* history, const juce::String& actionName, bool notifyObservers, double v, bool evenIfUnchanged)
{
    const WriteScope scope; // ends after the lock below is released
    const juce::ScopedLock sl (*writeLock);
    const double old = getValue();

    if (valuesEqual (v, old) && ! evenIfUnchanged)
        return;

    if (clamping)
    {
        if (v < getMinimum())
            v = getMinimum();
        else if (v > getMaximum())
            v = getMaximum();
    }

    if (history != nullptr)
    {
        const double range = getMaximum() - getMinimum();
        // The old value as a position for recordChange below: 2.5 in a range of 0 to 10 gives
        // 0.25. An empty range gives the maximum, as getNormalisedValue does, so the two compare
        // equal and nothing is recorded.
        gestureStartPosition = range != 0.0 ? (old - getMinimum()) / range : getMaximum();
    }

    if (hasOptions())
        v = snapToOption (v);

    // The completion of a stored write leaves the value alone: storeForSignal stored it,
    // and a host thread may have stored a newer one since v was read.
    if (storedWriteCompleted != this)
    {
        storeValue (v);
        setValueInternal (v);
    }

    if (auto* r = recalculator.get())
        r->recalculate (this);

    if (notifyObservers)
    {
        // Copied under its lock (a host thread's preparation may rewire the list), told
        // outside it.
        juce::Array<ModulationConnection*> told;

        {
            const juce::ScopedLock hostLock (hostConnectionLock());
            told = hostConnections;
        }

        for (int i = told.size(); --i >= 0;)
            if (auto* c = told[i])
                c->targetValueChanged();
    }

    if (history != nullptr)
        recordChange (history, actionName);

    sendChangeMessage();

    // The size is read again at each step, so the loop stays within bounds when a callback
    // shortens the list.
    for (int i = 0; i < listeners.size(); ++i)
        listeners.getUnchecked (i)->parameterChanged (this, history);
}

double Parameter::snapToOption (double v) const
{
    // Any thread (a host write snaps here): the list itself, not getOptions().
    if (! hasOptions())
        return roundHalfToEven (v);

    const auto& list = *options;
    bool allIntegers = true;

    // An empty list leaves this true, so getFirst() below is reached only when there is an option.
    for (auto* option : list)
        allIntegers = allIntegers && option->getValue() == std::floor (option->getValue());

    if (allIntegers)
        return roundHalfToEven (v);

    // Fractional choices (note values, for example): the nearest one, the lower on a tie.
    double best = list.getFirst()->getValue();

    for (auto* option : list)
    {
        const double candidate = option->getValue();
        const double d = std::abs (candidate - v), bestD = std::abs (best - v);

        // With options 0.25, 0.5 and 1, a value of 0.375 is 0.125 away from the first two and
        // becomes 0.25, whatever their order in the list.
        if (d < bestD || (d == bestD && candidate < best))
            best = candidate;
    }

    return best;
}

void Parameter::setValueInternal (double v)
{
    // The signal path reads this float copy, so it has to be refreshed whenever the double is
    // stored.
    setSignalValue (static_cast<float> (v));
}

double Parameter::getNormalisedValue()
{
    const double min = getMinimum(), max = getMaximum();

    // An empty range has no positions, and dividing by it would give NaN or infinity. The maximum
    // stands in, here and in getNormalisedDefault.
    if (max == min)
        return max;

    return (getValue() - min) / (max - min);
}

void Parameter::setNormalisedValue (VexoHistory* history, bool notifyObservers, double position)
{
    setValue (history, {}, notifyObservers, getMinimum() + (getMaximum() - getMinimum()) * position);
}

double Parameter::getNormalisedDefault()
{
    const double min = getMinimum(), max = getMaximum();

    if (max == min)
        return max;

    return (getDefault() - min) / (max - min);
}

void Parameter::beginChange()
{
    // Remembers where a gesture starts. Writes without a history leave this alone, so a whole drag
    // can be recorded as one step by recordChange at its end.
    gestureStartPosition = getNormalisedValue();
}

void Parameter::recordChange (VexoHistory* history, const juce::String& actionName)
{
    if (history == nullptr || ! recordUndo)
        return;

    const double position = getNormalisedValue();

    // A release without a press, or a gesture that ends where it began, records nothing.
    if (std::isnan (gestureStartPosition) || position == gestureStartPosition)
        return;

    // Without an action name the change joins the transaction that is already open.
    if (actionName.isNotEmpty())
        history->beginNewTransaction ("change \"" + actionName + "\"");

    history->perform (new ParameterChangeHistoryItem (this, position));
}

void Parameter::setFromDrag (const juce::MouseEvent&, double delta, double factor)
{
    // Counted from the start of the gesture, not from the last step, so clamping and snapping on
    // the way do not add up. From 0.25, a delta of 50 with factor 0.01 gives 0.75, which is 7.5 in
    // a range of 0 to 10.
    const double position = gestureStartPosition + delta * factor;
    setValue (nullptr, {}, true, getMinimum() + (getMaximum() - getMinimum()) * position);
}

void Parameter::parameterChanged (Parameter* followed, VexoHistory* history)
{
    // Two parameters may follow each other: when A goes to 5, B is set to 5 and writes 5 back to
    // A, where the write ends because the value is unchanged.
    if (followed != nullptr)
        setValue (history, {}, true, followed->getValue());
}

void Parameter::addListener (ParameterListener* listener)
{
    if (listener == nullptr || listeners.contains (listener))
        return;

    listeners.add (listener);

    // A parameter added as listener follows this one from now on, starting at once.
    if (auto* follower = asParameter (*listener))
        follower->parameterChanged (this, nullptr);
}

void Parameter::removeListener (ParameterListener* listener)
{
    listeners.removeAllInstancesOf (listener);
}

//==============================================================================
juce::String Parameter::getText()
{
    return textForValue (getValue());
}

juce::String Parameter::textForValue (double v)
{
    // With two options the first name needs an exact match and any other value shows the second,
    // so a switch always has a text.
    if (getOptions().size() == 2)
        return getOptions()[0]->getValue() == v ? getOptions()[0]->getName() : getOptions()[1]->getName();

    for (int i = getOptions().size(); --i >= 0;)
        if (getOptions()[i]->getValue() == v)
            return getOptions()[i]->getName();

    if (auto* converter = textConverter.get())
        return converter->valueToText (this, v);

    // Used only when the converter is gone: 1.5 then reads 1.500 instead of the 1.50 of the
    // default converter.
    return juce::String (v, 3);
}

double Parameter::valueForText (const juce::String& text)
{
    const auto trimmed = text.trim();

    // Option names come first, so a name that contains digits is taken as that option and not read
    // as a number.
    for (auto* option : getOptions())
        if (option->getName().equalsIgnoreCase (trimmed))
            return option->getValue();

    double v = getValue();

    if (auto* reader = getTextReader())
        v = reader->textToValue (this, trimmed);
    else if (trimmed.containsAnyOf ("0123456789"))
        v = trimmed.getDoubleValue();

    if (! std::isfinite (v))
        return getValue();

    if (clamping)
        v = juce::jlimit (getMinimum(), juce::jmax (getMinimum(), getMaximum()), v);

    return ! hasOptions() ? v : snapToOption (v);
}

double Parameter::valueAtPosition (double position)
{
    // Position 0.75 in a range of -12 to 12 gives -12 + 24 * 0.75 = 6.
    double v = getMinimum() + (getMaximum() - getMinimum()) * position;

    if (clamping)
        v = juce::jlimit (getMinimum(), juce::jmax (getMinimum(), getMaximum()), v);

    return ! hasOptions() ? v : snapToOption (v);
}

juce::String Parameter::valueToText (Parameter*, double v)
{
    return juce::String (v, 2);
}

juce::String Parameter::nameToText (Parameter* p)
{
    return p->getHostName();
}

juce::String Parameter::getIconName()
{
    if (auto* option = getSelectedOption())
        if (option->getIconName().isNotEmpty())
            return option->getIconName();

    return iconName;
}

void Parameter::addOption (ParameterOption* option)
{
    if (option == nullptr)
        return;

    // A shared list may serve other parameters as well, so it is copied before the first change,
    // and the new option goes into the copy only.
    if (options == nullptr || optionsShared)
    {
        auto own = std::make_shared<OptionList>();

        for (auto* shared : getOptions())
            own->add (new ParameterOption (shared->getName(), shared->getIconName(), shared->getValue()));

        options = std::move (own);
        optionsShared = false;
    }

    options->add (option);
}

const Parameter::OptionList& Parameter::getOptions() const
{
    static const OptionList none;
    return options != nullptr ? *options : none;
}

void Parameter::shareOptions (std::shared_ptr<const OptionList> shared)
{
    // The const is dropped only so that one member can hold both kinds of list. The optionsShared
    // flag is what keeps addOption from changing a shared one.
    options = std::const_pointer_cast<OptionList> (std::move (shared));
    optionsShared = options != nullptr;
}

std::shared_ptr<const Parameter::OptionList> Parameter::makeSharedOptions (std::initializer_list<OptionSpec> specs)
{
    auto list = std::make_shared<OptionList>();

    for (const auto& spec : specs)
        list->add (new ParameterOption (spec.name, spec.icon != nullptr ? juce::String (spec.icon) : juce::String(), spec.value));

    return list;
}

void Parameter::setName (const juce::String& newName, bool force)
{
    // The tag follows the name, so renaming a parameter also changes what it is found by.
    setTagPrefix (newName);
    SimpleNamableObject::setName (newName, force);
}

void Parameter::setHostName (const juce::String& name)
{
    hostName = name;
    sendChangeMessage();
}

juce::String Parameter::getHostName()
{
    // The registered lookup comes first, asked with the label, then the host name set on the
    // parameter, then its plain name.
    if (auto& lookup = helpTitleLookup())
    {
        const auto title = lookup (getLabel());

        if (title.isNotEmpty())
            return title;
    }

    return hostName.isNotEmpty() ? hostName : getName();
}

void Parameter::setTextConverter (ParameterTextConverter* converter)
{
    textConverter = converter;
    sendChangeMessage();
}

ParameterOption* Parameter::getSelectedOption()
{
    const double v = getValue();

    for (auto* option : getOptions())
        if (option->getValue() == v)
            return option;

    return nullptr;
}

int Parameter::addOptionsToMenu (juce::PopupMenu& menu, int firstId)
{
    auto* selected = getSelectedOption();

    for (int i = 0; i < getOptions().size(); ++i)
    {
        auto* option = getOptions().getUnchecked (i);
        juce::PopupMenu::Item item (option->getName());
        // Ids start one above firstId because a popup menu reports 0 when nothing is chosen. With
        // firstId 0, three options get 1, 2 and 3, and 4 is returned as the next free id.
        item.itemID = firstId + 1 + i;
        item.isEnabled = true;
        item.isTicked = option == selected;
        menu.addItem (std::move (item));
    }

    return firstId + 1 + getOptions().size();
}

void Parameter::selectOption (int result, int firstId, VexoHistory* history)
{
    if (result == 0)
        return;

    // The reverse of addOptionsToMenu: with firstId 0, result 3 is the option at index 2. A result
    // that matches no option changes nothing.
    auto* option = getOptions()[result - 1 - firstId];

    if (option == nullptr)
        return;

    if (history != nullptr)
        beginChange();

    // Written without the history, and recorded afterwards from the position beginChange kept. The
    // empty name below adds the step to the transaction already open.
    setValue (nullptr, {}, true, option->getValue());

    if (history != nullptr)
        recordChange (history, {});
}

void Parameter::showOptionsMenu (VexoHistory* history)
{
    if (! hasOptions())
        return;

    juce::PopupMenu menu;
    addOptionsToMenu (menu, 0);

    juce::WeakReference<Parameter> self (this);
    juce::WeakReference<VexoHistory> weakHistory (history);
    // The menu answers later, when the parameter or the history may be gone. This tells a history
    // that was never given, where the choice still applies, from one that has since been deleted,
    // where the choice is dropped.
    const bool hadHistory = history != nullptr;

    menu.showMenuAsync ({}, RepaintBeforeWork::choice<int> (nullptr, [self, weakHistory, hadHistory] (int result)
    {
        if (auto* p = self.get(); p != nullptr && (! hadHistory || weakHistory.get() != nullptr))
            p->selectOption (result, 0, weakHistory.get());
    }));
}

void Parameter::buildPopupMenu (juce::PopupMenu& menu, int numParametersOnControl, int modulationMenuIndex)
{
    // Option ids count up from 1 and the modulation ids begin at 100, so the two stay apart for up
    // to 99 options.
    addOptionsToMenu (menu, 0);
    menu.addSeparator();

    if (numParametersOnControl >= 2)
        menu.addSectionHeader (getName() + ":");

    addModulationMenu (menu, modulationMenuIndex);
}

Parameter& Parameter::getShownParameter()
{
    auto* inForce = shownWhileDisabled.get();
    // The other parameter stands in only while this one is disabled, and a reference to itself is
    // ignored.
    return inForce != nullptr && inForce != this && ! isEnabled() ? *inForce : *this;
}

juce::String Parameter::getLabel()
{
    if (label.isNotEmpty())
        return label;

    const auto name = getName();
    // Without a label of its own the name is shown with a capital first letter: "cutoff" becomes
    // "Cutoff".
    return name.substring (0, 1).toUpperCase() + name.substring (1);
}

void Parameter::setIconName (const juce::String& name)
{
    iconName = name;
    sendChangeMessage();
}

void Parameter::setReferenceValue (double v)
{
    if (referenceValue == v)
        return;

    referenceValue = v;
    sendChangeMessage();
}

juce::Component* Parameter::createComponent()
{
    return controlFactory().make (*this);
}

//==============================================================================
double Parameter::sanitiseLoadedValue (double loaded)
{
    if (! std::isfinite (loaded))
        return getValue();

    // Limits the value even when clamping is off for ordinary writes, since a stored value may
    // come from anywhere.
    return juce::jlimit (getMinimum(), juce::jmax (getMinimum(), getMaximum()), loaded);
}

void Parameter::toXml (juce::XmlElement& element, int flags)
{
    element.setAttribute ("name", getName());
    setDoubleAttribute (element, "value", getValue());
    ModulationTarget::toXml (element, flags);
}

void Parameter::fromXml (const juce::XmlElement& element, int flags, VexoHistory* history)
{
    // With flags 0 a locked parameter still loads; with other flags neither its value nor its
    // connections are touched.
    if (flags != 0 && locked)
        return;

    // The name belongs to the code that made the parameter (it is also its tag): a
    // stored name is only matched, never taken over.
    if (element.hasAttribute ("name") && ! element.getStringAttribute ("name").equalsIgnoreCase (getName()))
        return;

    locked = element.getBoolAttribute ("locked", locked);

    // A missing value keeps the current one, but the connections are still replaced below. An
    // element without modulations therefore removes them.
    if (element.hasAttribute ("value"))
        setValue (history, {}, true, sanitiseLoadedValue (readDoubleAttribute (element, "value", 0.0)));

    ModulationTarget::fromXml (element, flags, history);
}

juce::XmlElement* Parameter::createParameterXml (const juce::String& suffix, int flags)
{
    auto* element = new juce::XmlElement ("parameter");
    // The suffix keeps parameters of the same name apart in one parent: "gain" with suffix "2" is
    // stored as "gain2", and loadFromParametersXml needs the same suffix to find it.
    element->setAttribute ("name", getName() + suffix);
    setDoubleAttribute (*element, "value", getValue());
    ModulationTarget::toXml (*element, flags);
    return element;
}

void Parameter::addToParametersXml (juce::XmlElement& parent, int flags, const juce::String& suffix)
{
    // The parent takes ownership of the new element.
    parent.addChildElement (createParameterXml (suffix, flags));
}

const juce::XmlElement* Parameter::findParametersXml (const juce::XmlElement& element, const juce::String& fullName)
{
    // The element itself may be the parameter, matched without regard to case; the children below
    // must match exactly.
    if (element.hasTagName ("parameter") && element.getStringAttribute ("name").equalsIgnoreCase (fullName))
        return &element;

    // Inside a "parameters" element only "parameter" children are looked at: the
    // "stepsize" elements beside them carry the name of their parameter too.
    for (auto* child : element.getChildWithTagNameIterator ("parameter"))
        if (child->getStringAttribute ("name") == fullName)
            return child;

    return nullptr;
}

void Parameter::loadFromParametersXml (const juce::XmlElement& element, int flags, VexoHistory* history,
                                       const juce::String& suffix)
{
    // Unlike in fromXml, the lock holds here whatever the flags are.
    if (locked)
        return;

    const auto fullName = getName() + suffix;
    auto* found = findParametersXml (element, fullName);

    if (found == nullptr)
        return;

    // An absent or non-finite value keeps the current one; anything else is clamped,
    // so a stored file can never put an out-of-range value into the signal path.
    const juce::String attribute = found->hasAttribute (fullName) ? fullName : juce::String ("value");

    if (found->hasAttribute (attribute))
    {
        const double v = sanitiseLoadedValue (readDoubleAttribute (*found, attribute, 0.0));

        // With a history the change is carried out by performing an undoable action; without one
        // it is written directly.
        if (history != nullptr)
            history->perform (new UndoableParameterChange (this, v));
        else
            setValue (nullptr, {}, true, v);
    }

    ModulationTarget::fromXml (*found, flags, history);
}
