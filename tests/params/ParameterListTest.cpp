/*
 * Checks how parameters and the list that holds them are written to XML and read back, and how the
 * list finds, inserts and replaces its entries. A value travels in two forms: an element of its
 * own, tagged with the lower-case parameter name plus "parameter", or a "parameter" entry inside a
 * "parameters" element, found by its name attribute. Most tests save from one object and load into
 * a second one that starts with different values, so a load that did nothing would show. Loads
 * take a mode number and an optional history, which decide whether a lock holds and whether the
 * load can be undone.
 */
#include "core/VexoHistory.h"
#include "params/ParameterKinds.h"
#include "params/ParameterList.h"
#include "support/CommaLocale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace parameter_list_test
{

namespace
{

/** A list named "parameters" holding a (0..1), b (-24..24 dB) and c (0..10). */
struct ThreeParameters
{
    // The members a, b and c are set while the list is filled, so tests can reach a parameter
    // without a lookup. The order of the calls matters: the tests compare the order of the written
    // entries with it.
    ThreeParameters()
    {
        list.setName ("parameters");
        list.addParameter (a = new SimpleParameter ("a", 0.0, 1.0, 0.1));
        list.addParameter (b = new DBParameter ("b", -24.0, 24.0, 0.0));
        list.addParameter (c = new SimpleParameter ("c", 0.0, 10.0, 5.0));
    }

    ParameterList list;
    SimpleParameter *a, *b, *c;
};

// Flattens the direct children to "tag:name" in document order, so one string comparison checks
// kind, owner and order together. A child without a name attribute shows as the tag and a bare
// colon.
juce::String childNames (const juce::XmlElement& e)
{
    juce::StringArray names;

    for (auto* child : e.getChildIterator())
        names.add (child->getTagName() + ":" + child->getStringAttribute ("name"));

    return names.joinIntoString (",");
}

} // namespace

TEST (ParameterXml, XmlAbleFormWritesNameValueAndModulations)
{
    SimpleParameter gain ("Gain", -24.0, 24.0, 0.0);
    // The arguments are the history, the action name, whether to notify, and the value. A null
    // history means that no undo step is recorded.
    gain.setValue (nullptr, {}, true, 0.1);

    juce::XmlElement parent ("band");
    gain.addToXml (parent, 0);
    auto* e = parent.getFirstChildElement();

    // The tag comes from the name in lower case: "Gain" gives "gainparameter".
    EXPECT_EQ (e->getTagName(), "gainparameter");
    EXPECT_EQ (e->getAttributeName (0), "type");
    EXPECT_EQ (e->getAttributeValue (0), "parameter");
    EXPECT_EQ (e->getAttributeName (1), "id");
    EXPECT_EQ (e->getStringAttribute ("name"), "Gain");
    // The double nearest to 0.1 lies slightly above it, and the digits 555 at the end are that
    // difference. Writing so many digits is what lets the reader arrive at the same double again.
    EXPECT_EQ (e->getStringAttribute ("value"), "0.10000000000000000555"); // 20 significant digits
    EXPECT_EQ (e->getChildByName ("modulations"), nullptr); // written only for connections

    SimpleParameter restored ("Gain", -24.0, 24.0, 0.0);
    restored.loadFromParent (parent, 0, nullptr);
    EXPECT_DOUBLE_EQ (restored.getValue(), 0.1);
    // The id is part of the stored element, so a second parameter that loads it must end up with
    // the same id.
    EXPECT_EQ (restored.getId(), gain.getId());
}

TEST (ParameterXml, LoadedValuesAreSanitised)
{
    struct Case { const char* description; const char* value; double expected; };
    // Finite numbers are clamped to -24..24, so 1000000 becomes 24. Values that are not finite are
    // refused instead of clamped: "inf" leaves the initial 7 and does not become 24. A missing
    // value also leaves 7.
    const Case cases[] = {
        { "in range", "3", 3.0 },
        { "above the range", "1000000", 24.0 },
        { "below the range", "-1e9", -24.0 },
        { "not a number", "nan", 7.0 },
        { "infinite", "inf", 7.0 },
        { "absent", nullptr, 7.0 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.description);

        // XmlAble form.
        DBParameter gain ("gain", -24.0, 24.0, 7.0);
        juce::XmlElement element ("gainparameter");
        if (c.value != nullptr)
            element.setAttribute ("value", c.value);
        gain.fromXml (element, 0, nullptr);
        EXPECT_DOUBLE_EQ (gain.getValue(), c.expected);
        EXPECT_EQ (gain.getName(), "gain"); // no "name" attribute keeps the name
        // The signal value is checked as well, because a NaN or infinity could reach it even when
        // the plain value looks right.
        EXPECT_TRUE (std::isfinite (gain.getSignalValue()));

        // List form.
        DBParameter listed ("gain", -24.0, 24.0, 7.0);
        juce::XmlElement parameters ("parameters");
        auto* entry = parameters.createNewChildElement ("parameter");
        entry->setAttribute ("name", "gain");
        if (c.value != nullptr)
            entry->setAttribute ("value", c.value);
        // The list form searches the children of the element it is given for an entry with the
        // parameter's name, so the name attribute is needed here, unlike in the direct fromXml
        // call above.
        listed.loadFromParametersXml (parameters, 0, nullptr, {});
        EXPECT_DOUBLE_EQ (listed.getValue(), c.expected);
    }
}

TEST (ParameterXml, LockedParametersIgnoreLoads)
{
    SimpleParameter p ("p", 0.0, 1.0, 0.0);
    juce::XmlElement lockIt ("pparameter");
    lockIt.setAttribute ("locked", 1);
    lockIt.setAttribute ("value", 0.5);
    // The parameter is still unlocked when this load begins, so the value 0.5 is taken although
    // the same element also sets the lock.
    p.fromXml (lockIt, 0, nullptr);
    ASSERT_TRUE (p.isLocked());
    EXPECT_DOUBLE_EQ (p.getValue(), 0.5);

    juce::XmlElement change ("pparameter");
    change.setAttribute ("value", 0.9);
    p.fromXml (change, 1, nullptr); // a preset: the lock holds
    EXPECT_DOUBLE_EQ (p.getValue(), 0.5);

    juce::XmlElement list ("parameters");
    auto* entry = list.createNewChildElement ("parameter");
    entry->setAttribute ("name", "p");
    entry->setAttribute ("value", 0.9);
    p.loadFromParametersXml (list, 0, nullptr, {}); // list loads always respect the lock
    EXPECT_DOUBLE_EQ (p.getValue(), 0.5);

    // Mode 0 overrides the lock for a parameter's own element, so 0.9 replaces 0.5. The list load
    // above used mode 0 too and was refused, so the two forms differ here.
    p.fromXml (change, 0, nullptr); // a whole state
    EXPECT_DOUBLE_EQ (p.getValue(), 0.9);
}

TEST (ParameterXml, ValuesRoundTripExactlyUnderADecimalCommaLocale)
{
    testsupport::ScopedCommaLocale comma;
    // Without an active comma locale the rest would pass without testing anything, so the test
    // stops here with a hint on how to get one.
    ASSERT_TRUE (comma.isActive()) << testsupport::ScopedCommaLocale::howToBuild();

    // Values below 0.1 begin with zeros after the point, which the framework's reader
    // counts among the 18 digits it keeps.
    std::vector<double> values { 0.75, 1.0 / 3.0, -0.1, 1.0e-300, 2.5e-7, (double) 0.2f, 0.0031547443941235542297,
                                 -0.0066511258482933044434, 0.00010369073133915662766 };
    // The fixed seed gives the same 200 values on each run, so a failure can be repeated.
    juce::Random random (17);

    for (int i = 0; i < 200; ++i)
        values.push_back ((random.nextDouble() * 2.0 - 1.0) * std::pow (10.0, -1 - random.nextInt (4)));

    // Failures are collected instead of reported one by one, so the final message can give their
    // number and the first example.
    juce::StringArray changed;

    for (const double v : values)
    {
        // The range -1..1 contains all the values tested, so clamping cannot be the cause of a
        // difference.
        SimpleParameter saved ("p", -1.0, 1.0, 0.0);
        saved.setValue (nullptr, {}, true, v);

        juce::XmlElement parent ("parent");
        saved.addToXml (parent, 0);
        // Both forms go into the same parent. They do not collide, because the tags differ:
        // "pparameter" for the element and "parameter" for the list entry.
        saved.addToParametersXml (parent, 0, {});
        // Nothing in this document needs a comma, so one found anywhere means that a number was
        // written with the locale's decimal sign, such as 0,75.
        ASSERT_FALSE (parent.toString().containsChar (',')) << parent.toString();

        // Both start at 0, which is not among the fixed values, so a load that finds nothing is
        // counted as a change.
        SimpleParameter fromElement ("p", -1.0, 1.0, 0.0), fromList ("p", -1.0, 1.0, 0.0);
        fromElement.loadFromParent (parent, 0, nullptr);
        fromList.loadFromParametersXml (parent, 0, nullptr, {});

        // Exact, not approximately.
        if (fromElement.getValue() != v || fromList.getValue() != v)
            changed.add (XmlAble::doubleToText (v) + " read back as " + XmlAble::doubleToText (fromElement.getValue()) + " and "
                         + XmlAble::doubleToText (fromList.getValue()));
    }

    EXPECT_TRUE (changed.isEmpty()) << changed.size() << " of " << values.size()
                                    << " values came back as other doubles, the first: " << changed[0];
}

TEST (ParameterXml, AStoredNameNeverRenamesTheParameter)
{
    struct Case { const char* description; const char* storedName; double expected; };
    // The element's tag matches in all three cases, so the stored name decides. It is compared
    // without regard to case, and a name that belongs to another parameter makes the load skip the
    // element, which leaves 7.
    const Case cases[] = {
        { "same name", "gain", 3.0 },
        { "other letter case", "Gain", 3.0 },
        { "another parameter's element", "frequency", 7.0 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        DBParameter gain ("gain", -24.0, 24.0, 7.0);
        juce::XmlElement parent ("band");
        auto* element = parent.createNewChildElement ("gainparameter");
        element->setAttribute ("name", c.storedName);
        element->setAttribute ("value", 3.0);

        gain.loadFromParent (parent, 0, nullptr);
        EXPECT_DOUBLE_EQ (gain.getValue(), c.expected);
        // Taking over "Gain" or "frequency" would change the tag or name used by later saves, and
        // this parameter's stored value would then no longer be found.
        EXPECT_EQ (gain.getName(), "gain");

        // The next save still writes the element the next load looks for.
        juce::XmlElement saved ("band");
        gain.addToXml (saved, 0);
        EXPECT_NE (saved.getChildByName ("gainparameter"), nullptr);
        EXPECT_EQ (saved.getChildByName ("gainparameter")->getStringAttribute ("name"), "gain");
    }
}

TEST (ParameterList, WritesReverseOrderAndReadsBack)
{
    ThreeParameters source;
    source.a->setValue (nullptr, {}, true, 0.25);
    source.b->setValue (nullptr, {}, true, -3.0);
    source.c->setValue (nullptr, {}, true, 9.0);

    juce::XmlElement parent ("element");
    source.list.createXml (parent, 0);
    auto* parameters = parent.getChildByName ("parameters");
    ASSERT_NE (parameters, nullptr);
    EXPECT_EQ (parameters->getStringAttribute ("name"), "parameters");
    // The parameters were added as a, b, c and are written last to first. Reading goes by name, so
    // the order does not affect the values restored below.
    EXPECT_EQ (childNames (*parameters), "parameter:c,parameter:b,parameter:a");
    EXPECT_EQ (parameters->getChildElement (1)->getStringAttribute ("value"), "-3");

    ThreeParameters target;
    target.list.restoreFromXml (parent, 0, nullptr);
    EXPECT_DOUBLE_EQ (target.a->getValue(), 0.25);
    EXPECT_DOUBLE_EQ (target.b->getValue(), -3.0);
    EXPECT_DOUBLE_EQ (target.c->getValue(), 9.0);
}

TEST (ParameterList, PicksTheElementNamedLikeTheListOrFallsBack)
{
    juce::XmlElement parent ("element");
    auto addEntry = [] (juce::XmlElement& e, const char* name, double value)
    {
        auto* entry = e.createNewChildElement ("parameter");
        entry->setAttribute ("name", name);
        entry->setAttribute ("value", value);
    };

    auto* other = parent.createNewChildElement ("parameters");
    other->setAttribute ("name", "other");
    addEntry (*other, "a", 0.9);

    {
        ThreeParameters l;
        // The element named "other" does hold an entry for a, but it belongs to a different list.
        // Nothing lies directly under the parent yet, so a keeps its initial 0.1.
        l.list.restoreFromXml (parent, 0, nullptr); // only "other": look directly under the element
        EXPECT_DOUBLE_EQ (l.a->getValue(), 0.1);

        addEntry (parent, "a", 0.7);
        l.list.restoreFromXml (parent, 0, nullptr);
        EXPECT_DOUBLE_EQ (l.a->getValue(), 0.7);
    }

    auto* mine = parent.createNewChildElement ("parameters");
    mine->setAttribute ("name", "parameters");
    addEntry (*mine, "a", 0.3);

    ThreeParameters l;
    // The parent now offers 0.9 in "other", 0.7 directly and 0.3 in the matching element. The
    // matching element wins, and the direct entry is not used once it exists.
    l.list.restoreFromXml (parent, 0, nullptr);
    EXPECT_DOUBLE_EQ (l.a->getValue(), 0.3);
    EXPECT_DOUBLE_EQ (l.c->getValue(), 5.0); // no entry: unchanged
}

TEST (ParameterList, LoadsWithAHistoryAreUndoable)
{
    ThreeParameters source, target;
    source.c->setValue (nullptr, {}, true, 2.0);
    juce::XmlElement parent ("element");
    source.list.createXml (parent, 0);

    VexoHistory history;
    // The transaction is opened before the load, so whatever the load changes belongs to one step
    // and a single undo brings c back from 2 to 5.
    history.beginNewTransaction ("load preset");
    target.list.restoreFromXml (parent, 1, &history);
    EXPECT_DOUBLE_EQ (target.c->getValue(), 2.0);

    history.undo();
    EXPECT_DOUBLE_EQ (target.c->getValue(), 5.0);
}

TEST (ParameterList, StepSizesBelongToTheirParameter)
{
    ThreeParameters source;
    const juce::ModifierKeys shift (juce::ModifierKeys::shiftModifier);
    // The number given is a count of steps over the range, and getStepSize returns its reciprocal:
    // 40 gives 1/40. A parameter without a step of its own answers 1/5000 here.
    source.a->setStepSize (shift, false, 40.0);

    juce::XmlElement parent ("element");
    source.list.createXml (parent, 0);
    auto* parameters = parent.getChildByName ("parameters");
    // The step is a sibling of the entries, not a child of one, and its name attribute ties it to
    // a. The parameters b and c have no step set and write none.
    EXPECT_EQ (childNames (*parameters), "parameter:c,parameter:b,parameter:a,stepsize:a");

    ThreeParameters target;
    target.list.restoreFromXml (parent, 0, nullptr);
    EXPECT_DOUBLE_EQ (target.a->getStepSize (shift, false), 1.0 / 40.0);
    EXPECT_DOUBLE_EQ (target.c->getStepSize (shift, false), 1.0 / 5000.0);

    // An older file's unnamed step applies to every parameter read from the element.
    parameters->getChildByName ("stepsize")->removeAttribute ("name");
    ThreeParameters legacy;
    legacy.list.restoreFromXml (parent, 0, nullptr);
    EXPECT_DOUBLE_EQ (legacy.c->getStepSize (shift, false), 1.0 / 40.0);

    // A damaged step ("nan", "inf") is not taken, so it is never written back: the
    // parameter keeps the step it had.
    for (const char* damaged : { "nan", "inf", "-inf" })
    {
        SCOPED_TRACE (damaged);
        // The name was removed for the unnamed case above, so it is put back to make the damaged
        // step belong to a again.
        parameters->getChildByName ("stepsize")->setAttribute ("name", "a");
        parameters->getChildByName ("stepsize")->setAttribute ("value", damaged);
        ThreeParameters read;
        // A step other than the default is set first, so keeping the old step can be told apart
        // from falling back to 1/5000.
        read.a->setStepSize (shift, false, 40.0);
        read.list.restoreFromXml (parent, 0, nullptr);
        EXPECT_DOUBLE_EQ (read.a->getStepSize (shift, false), 1.0 / 40.0);

        juce::XmlElement saved ("element");
        read.list.createXml (saved, 0);
        // No tag or parameter name used here contains these letters, so the whole text can be
        // searched.
        EXPECT_FALSE (saved.toString().containsIgnoreCase ("nan")) << saved.toString();
        EXPECT_FALSE (saved.toString().containsIgnoreCase ("inf")) << saved.toString();
    }

    // A parameter without drag steps writes none.
    juce::XmlElement plain ("element");
    ThreeParameters().list.createXml (plain, 0);
    EXPECT_EQ (plain.getFirstChildElement()->getChildByName ("stepsize"), nullptr);
}

TEST (ParameterList, KeysAndReplacement)
{
    ParameterList list;
    auto* first = new SimpleParameter ("x", 0.0, 1.0, 0.0);
    auto* second = new SimpleParameter ("y", 0.0, 1.0, 0.0);
    list.addParameter (first, "key");
    // Keys need not be unique. Both parameters stay in the list, and the lookup returns the one
    // added later.
    list.addParameter (second, "key");
    EXPECT_EQ (list.size(), 2);
    EXPECT_EQ (list.findParameter ("key"), second);
    EXPECT_EQ (list.findParameter ("KEY"), nullptr);

    auto* third = new SimpleParameter ("z", 0.0, 1.0, 0.0);
    third->setHostName ("zed");
    // No key is given, so the host name "zed" serves as the key and not the name "z".
    list.insertParameter (0, third);
    EXPECT_EQ (list.indexOf (third), 0);
    EXPECT_EQ (list.getKeys()[0], "zed");

    // Swapping in a parameter owned elsewhere leaves the old one alive.
    SimpleParameter slot ("parameter-3", 0.0, 1.0, 0.0);
    // With false as the last argument the list lets go of the old parameter without deleting it.
    // The old key goes with it, so "zed" is no longer found.
    list.replaceParameter (0, &slot, false);
    EXPECT_EQ (list.getParameterAt (0), &slot);
    EXPECT_EQ (list.findParameter ("parameter-3"), &slot);
    EXPECT_EQ (list.findParameter ("zed"), nullptr);
    EXPECT_EQ (list.getParameterName (0), "parameter-3");
    third->setValue (nullptr, {}, true, 1.0); // still alive
    // The local slot was declared after the list and is destroyed before it. Putting third back
    // first keeps the list from pointing at a dead object.
    list.replaceParameter (0, third, false);
    EXPECT_EQ (list.getParameterAt (0), third);
}

} // namespace parameter_list_test
