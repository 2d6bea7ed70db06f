/*
 * Checks what happens when a parameter's value changes: clamping and rounding, who is told and in
 * which order, and what the undo history records. A change passes through an equality test, is
 * limited or rounded, and then reaches the recalculator, the host connections and the listeners,
 * which small recording types here write into one shared log. Change messages arrive separately
 * and must be dispatched by hand before they can be counted. Other tests cover menus, parameters
 * that follow one another, names and the enabled state.
 */
#include "core/VexoHistory.h"
#include "params/ModulationConnection.h"
#include "params/ParameterKinds.h"
#include "params/ParameterUndo.h"

#include <gtest/gtest.h>

namespace parameter_test
{

namespace
{

/** Records the order in which a parameter tells the parties of a change. */
struct Spy : public ParamaterRecalculator, public ParameterListener
{
    // The log is held by reference, so several spies can write to one list and their relative
    // order shows. The list must outlive them.
    explicit Spy (juce::StringArray& l, juce::String n = "spy") : log (l), name (std::move (n)) {}

    // Logs the signal value seen during the call, which shows that the new value is already in
    // place when the recalculation runs.
    void recalculate (Parameter* p) override { log.add ("recalc " + juce::String (p->getSignalValue(), 2)); }
    void parameterChanged (Parameter*, VexoHistory* history) override
    {
        // The word "recorded" is added if the history can be undone at this moment, which shows
        // that the undo step exists before the listeners are called.
        log.add ("listener " + name + (history != nullptr && history->canUndo() ? " recorded" : ""));
    }

    juce::StringArray& log;
    juce::String name;
};

struct HostConnection : public ModulationConnection
{
    HostConnection (juce::StringArray& l, juce::String n) : ModulationConnection (nullptr, nullptr), log (l), name (std::move (n)) {}
    void targetValueChanged() override { log.add ("host " + name); }
    juce::StringArray& log;
    juce::String name;
};

// Returns how many change messages the action causes. Messages left over from setup are dispatched
// before the counter is attached, so they are not counted. The second dispatch delivers the
// action's own messages at once instead of waiting for the message loop. Several requests made
// before a dispatch arrive as one, so the result tells whether something was sent, not how often.
int changeMessages (Parameter& p, const std::function<void()>& action)
{
    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;

    p.dispatchPendingMessages();
    p.addChangeListener (&counter);
    action();
    p.dispatchPendingMessages();
    p.removeChangeListener (&counter);
    return counter.count;
}

} // namespace

TEST (Parameter, SetValueCaseTable)
{
    enum Kind { plain, onOff, stepped };

    struct Case
    {
        const char* description;
        Kind kind;
        double initial, input, expected;
        bool notifies;
    };

    const double nan = std::numeric_limits<double>::quiet_NaN();

    // The input is compared with the current value before it is rounded. A switch at 1 that gets
    // 1.4 therefore notifies although it ends at 1 again. Halves go to the even neighbour: 1.5 and
    // 2.5 both give 2, and -0.5 gives 0. NaN is treated as no change, so it cannot enter the
    // parameter.
    const Case cases[] = {
        { "equal value", plain, 0.3, 0.3, 0.3, false },
        { "NaN counts as equal", plain, 0.3, nan, 0.3, false },
        { "clamped above", plain, 0.3, 1.7, 1.0, true },
        { "clamped below", plain, 0.3, -2.0, 0.0, true },
        { "options round 1.5 to 2", stepped, 0.0, 1.5, 2.0, true },
        { "options round 2.5 to 2", stepped, 0.0, 2.5, 2.0, true },
        { "options round -0.5 to 0", stepped, 3.0, -0.5, 0.0, true },
        { "equality comes before rounding", onOff, 1.0, 1.4, 1.0, true },
        { "switch 0.4 is off", onOff, 1.0, 0.4, 0.0, true },
        { "switch 0.6 is on", onOff, 0.0, 0.6, 1.0, true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        std::unique_ptr<SimpleParameter> p;

        switch (c.kind)
        {
            case plain:   p = std::make_unique<SimpleParameter> ("p", 0.0, 1.0, 0.0); break;
            case onOff:   p = std::make_unique<OnOffParameter> ("p", false); break;
            case stepped: p = std::make_unique<SteppedParameter> ("p", 0, 3, 0, false); break;
        }

        // The starting value is set before the listener is attached, and changeMessages discards
        // the message it leaves pending.
        p->setValue (nullptr, {}, true, c.initial);

        juce::StringArray log;
        Spy listener (log);
        p->addListener (&listener);
        log.clear();

        const int messages = changeMessages (*p, [&] { p->setValue (nullptr, {}, true, c.input); });

        EXPECT_EQ (p->getValue(), c.expected);
        EXPECT_FLOAT_EQ (p->getSignalValue(), (float) c.expected);
        EXPECT_EQ (messages, c.notifies ? 1 : 0);
        EXPECT_EQ (log.size(), c.notifies ? 1 : 0);
        // The listener is declared after the parameter and destroyed first, so it must be detached
        // before the scope ends.
        p->removeListener (&listener);
    }
}

TEST (Parameter, NotificationOrder)
{
    VexoHistory history;
    SimpleParameter p ("gain", 0.0, 1.0, 0.0);
    juce::StringArray log;
    Spy recalculator (log), first (log, "first"), second (log, "second");
    HostConnection hostA (log, "A"), hostB (log, "B");

    p.setRecalculator (&recalculator);
    p.addHostConnection (&hostA);
    p.addHostConnection (&hostB);
    p.addListener (&first);
    p.addListener (&second);
    // Adding a listener twice has no effect: "first" appears once in the log below and keeps its
    // place.
    p.addListener (&first); // already present
    log.clear();

    history.beginNewTransaction ("edit");
    p.setValue (&history, "gain", true, 0.5);

    // The host connections are called in reverse order of adding, B before A, while the listeners
    // are called in the order they were added.
    EXPECT_EQ (log.joinIntoString (" | "),
               "recalc 0.50 | host B | host A | listener first recorded | listener second recorded");

    // Without notification the host connections hear nothing.
    log.clear();
    // The flag silences the host connections only. The recalculator and the listeners still run,
    // and "recorded" is missing because no history is passed.
    p.setValue (nullptr, {}, false, 0.25);
    EXPECT_EQ (log.joinIntoString (" | "), "recalc 0.25 | listener first | listener second");

    p.removeListener (&first);
    p.removeListener (&second);
    p.removeHostConnection (&hostA);
    p.removeHostConnection (&hostB);
}

TEST (Parameter, OneGestureRecordsOneNamedStep)
{
    VexoHistory history;
    SimpleParameter gain ("gain", -24.0, 24.0, 0.0);

    // Imitates a mouse drag. The start is noted by beginChange, the moves in between pass no
    // history, and recordChange compares the end with the start and adds one step if they differ.
    auto drag = [&] (std::initializer_list<double> positions)
    {
        gain.beginChange();

        for (double position : positions)
            gain.setNormalisedValue (nullptr, true, position);

        gain.recordChange (&history, "gain");
    };

    gain.setNormalisedValue (nullptr, true, 0.2);

    // The drag begins and ends at 0.2, so the moves through 0.5 and 0.7 leave nothing to undo.
    drag ({ 0.5, 0.7, 0.2 }); // ends where it started
    EXPECT_FALSE (history.canUndo());

    drag ({ 0.4, 0.7 });
    EXPECT_EQ (history.getUndoDescription(), "change \"gain\"");
    // Two moves were made, but the step holds one action that leads from 0.2 straight to 0.7.
    EXPECT_EQ (history.getNumActionsInCurrentTransaction(), 1);

    EXPECT_TRUE (history.undo());
    EXPECT_DOUBLE_EQ (gain.getNormalisedValue(), 0.2);
    EXPECT_FALSE (history.canUndo());
    EXPECT_TRUE (history.redo());
    EXPECT_DOUBLE_EQ (gain.getNormalisedValue(), 0.7);

    // Undo restores the normalised position, even after the range changed.
    gain.setMinimum (0.0);
    gain.setMaximum (100.0);
    history.undo();
    // The step holds position 0.2. In the new range 0..100 this is 20, whereas in the old range
    // -24..24 it was -14.4.
    EXPECT_DOUBLE_EQ (gain.getValue(), 20.0);
}

TEST (Parameter, SingleEditsAndSwitchesRecordThemselves)
{
    VexoHistory history;
    OnOffParameter power ("power", true);

    history.beginNewTransaction ("other");
    // A named edit starts its own transaction, so the description is that of the switch and not
    // "other".
    power.setValue (&history, "power", true, 0.0);
    EXPECT_EQ (history.getUndoDescription(), "change \"power\"");
    history.undo();
    EXPECT_TRUE (power.isOn());

    // An empty action name joins the open transaction.
    history.beginNewTransaction ("outer");
    power.setValue (&history, {}, true, 0.0);
    EXPECT_EQ (history.getUndoDescription(), "outer");

    SimpleParameter silent ("silent", 0.0, 1.0, 0.0);
    silent.setRecordUndo (false);
    // The earlier steps are cleared, so canUndo can report only what the next edit records.
    history.clearUndoHistory();
    silent.setValue (&history, "silent", true, 1.0);
    EXPECT_FALSE (history.canUndo());

    // A step whose parameter is gone fails and changes nothing.
    auto doomed = std::make_unique<SimpleParameter> ("doomed", 0.0, 1.0, 0.0);
    doomed->setValue (&history, "doomed", true, 1.0);
    doomed.reset();
    history.undo(); // the step fails, and the manager drops its history
    EXPECT_FALSE (history.canUndo());

    // This step refers to a parameter that is still alive. It shows that perform works in that
    // case, taking silent from 1 back to 0.
    UndoableParameterChange orphan (&silent, 0.0);
    auto gone = std::make_unique<SimpleParameter> ("gone", 0.0, 1.0, 0.0);
    ParameterChangeHistoryItem gesture (gone.get(), 1.0);
    gone.reset();
    // The item has to notice that its parameter was deleted and return false in both directions
    // instead of using the old pointer.
    EXPECT_FALSE (gesture.undo());
    EXPECT_FALSE (gesture.perform());
    EXPECT_TRUE (orphan.perform());
    EXPECT_EQ (silent.getValue(), 0.0);
}

TEST (Parameter, OptionMenuSelectsAsOneEdit)
{
    VexoHistory history;
    SteppedParameter mode ("mode", 1, 4, 2, true);

    juce::PopupMenu menu;
    // The four options take the ids 11 to 14, counted from the base 10, and the return value 15 is
    // the next free id. The current value 2 is therefore ticked at id 12.
    EXPECT_EQ (mode.addOptionsToMenu (menu, 10), 15);

    juce::StringArray ticked;
    for (juce::PopupMenu::MenuItemIterator i (menu); i.next();)
        if (i.getItem().isTicked)
            ticked.add (i.getItem().text + "=" + juce::String (i.getItem().itemID));
    EXPECT_EQ (ticked.joinIntoString (","), "II=12");

    history.beginNewTransaction ("choose");
    // The base must be the one used to build the menu: 14 less 10 selects option 4.
    mode.selectOption (14, 10, &history); // the fourth option
    EXPECT_EQ (mode.getValue(), 4.0);
    EXPECT_TRUE (history.undo());
    EXPECT_EQ (mode.getValue(), 2.0);

    // The options count from 1 to 4. Both 0, which is also what a dismissed menu returns, and 99
    // lie outside and change nothing.
    mode.selectOption (0, 0, &history);
    mode.selectOption (99, 0, &history);
    EXPECT_EQ (mode.getValue(), 2.0);

    juce::PopupMenu context;
    mode.buildPopupMenu (context, 2, 0);
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator i (context); i.next();)
        texts.add (i.getItem().text);
    // The empty text between the commas is an entry without text that separates the options from
    // the "mode:" entry.
    EXPECT_EQ (texts.joinIntoString (","), "I,II,III,IV,,mode:");
}

TEST (Parameter, FollowsAnotherParameter)
{
    // Plain listeners added before and after the follower, of one type and of another:
    // whatever a leader heard before, a parameter added as its listener follows it.
    struct OtherListener : ParameterListener
    {
        void parameterChanged (Parameter*, VexoHistory*) override { ++heard; }
        int heard = 0;
    };

    for (const int plainFirst : { 0, 1, 2 })
    {
        SCOPED_TRACE ("plain listeners added first: " + juce::String (plainFirst).toStdString());
        juce::StringArray log;
        Spy spy (log);
        OtherListener other;
        SimpleParameter leader ("leader", 0.0, 1.0, 0.3), follower ("follower", 0.0, 1.0, 0.0);
        // The arguments are not in SimpleParameter's order. Read as minimum, maximum and initial
        // value, they would give an empty range that could not hold the 0.3 expected below.
        PercentageParameter otherKind ("mix", 0.0, 0.0, 1.0);

        if (plainFirst > 0)
            leader.addListener (&spy);

        if (plainFirst > 1)
            leader.addListener (&other);

        leader.addListener (&follower);
        EXPECT_DOUBLE_EQ (follower.getValue(), 0.3) << "the follower did not take the leader's value at once";
        // If spy was already added above, this is a duplicate. The log must still show one call
        // for the change.
        leader.addListener (&spy);
        leader.addListener (&otherKind);
        EXPECT_DOUBLE_EQ (otherKind.getValue(), 0.3) << "a parameter added after a plain listener did not follow";
        leader.addListener (&other);

        leader.setValue (nullptr, {}, true, 0.8);
        EXPECT_DOUBLE_EQ (follower.getValue(), 0.8);
        EXPECT_DOUBLE_EQ (otherKind.getValue(), 0.8);
        EXPECT_EQ (log.size(), 1) << "the plain listener did not hear the change once";
        EXPECT_EQ (other.heard, 1);

        leader.removeListener (&follower);
        leader.setValue (nullptr, {}, true, 0.1);
        // After removal the follower keeps its last value, 0.8, although the leader has moved on
        // to 0.1.
        EXPECT_DOUBLE_EQ (follower.getValue(), 0.8);
    }
}

TEST (Parameter, NamesLabelsAndNormalisation)
{
    SimpleParameter gain ("gain", -24.0, 24.0, 0.0);
    EXPECT_EQ (gain.getLabel(), "Gain");
    EXPECT_EQ (gain.getHostName(), "gain");
    gain.setHostName ("output gain");
    EXPECT_EQ (gain.getHostName(), "output gain");
    EXPECT_DOUBLE_EQ (gain.getNormalisedDefault(), 0.5);

    // The lookup is shared by all parameters and is asked with the label "Gain", not the name
    // "gain". A text it returns takes precedence even over the host name set explicitly.
    Parameter::setHelpTitleLookup ([] (const juce::String& key) { return key == "Gain" ? juce::String ("Band Gain") : juce::String(); });
    EXPECT_EQ (gain.getHostName(), "Band Gain");
    // The lookup is static, so leaving it set would change the host names seen by later tests.
    Parameter::setHelpTitleLookup (nullptr);

    SimpleParameter empty ("empty", 3.0, 3.0, 3.0);
    // With equal limits the usual division would be 0/0, so the parameter returns its maximum
    // instead.
    EXPECT_DOUBLE_EQ (empty.getNormalisedValue(), 3.0); // the maximum itself

    SimpleParameter clamped ("c", 0.0, 10.0, 20.0);
    EXPECT_DOUBLE_EQ (clamped.getValue(), 10.0);

    SimpleParameter integer ("i", 0.0, 10.0, 0.0);
    integer.setInteger (true);
    integer.setValue (nullptr, {}, true, 2.5);
    // Halves go to the even neighbour here too: 2.5 gives 2 and 3.5 gives 4.
    EXPECT_DOUBLE_EQ (integer.getValue(), 2.0);
    integer.setValue (nullptr, {}, true, 3.5);
    EXPECT_DOUBLE_EQ (integer.getValue(), 4.0);
}

TEST (Parameter, UndoableEnablementAnnouncesOnlyRealChanges)
{
    VexoHistory history;
    EnableAbleObject object;
    history.beginNewTransaction ("disable");
    history.perform (new UndoableEnablement (&object, false));
    EXPECT_FALSE (object.isEnabled());

    history.undo();
    EXPECT_TRUE (object.isEnabled());

    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;

    // The disabling and its undo above may have left a message pending, which must not reach the
    // counter.
    object.dispatchPendingMessages();
    object.addChangeListener (&counter);
    UndoableEnablement step (&object, false);
    // This step was not performed, so the object is still enabled, which is the state undo leads
    // to. It reports success but sends no message.
    EXPECT_TRUE (step.undo()); // already in the old state
    object.dispatchPendingMessages();
    EXPECT_EQ (counter.count, 0);
    object.removeChangeListener (&counter);
}

} // namespace parameter_test
