/*
 * Saves instances to XML with toXml, loads them with fromXml and checks what survives, what a
 * partial restore leaves alone and what a second live instance must not take over. The later tests
 * drive the master link, which is held as an id, resolved to a live instance on request and
 * refused if it would close a cycle. The instances share the registry EQInstanceList, whose change
 * messages stay pending until settle() delivers them, so a test that reads or saves rebuilt
 * reference lists must call it first.
 */
#include "eq/EQScene.h"
#include "eq/EQScenes.h"
#include "eq/EQScenesChildren.h"

#include <gtest/gtest.h>

namespace eq_scenes_persistence_test
{

namespace
{

/** Delivers the registry's pending change messages: every reference list rebuilds. */
void settle()
{
    // Asking without creating means that a call with no registry alive does nothing, instead of
    // bringing one into being.
    if (auto* registry = EQInstanceList::getInstanceWithoutCreating())
        registry->dispatchPendingMessages();
}

std::unique_ptr<juce::XmlElement> stateOf (EQScenes& eq, int flags = 0)
{
    auto element = std::make_unique<juce::XmlElement> ("state");
    // The flags must match those later given to fromXml: the full tests use 0 on both sides, the
    // partial restore uses 1 on both.
    eq.toXml (*element, flags);
    return element;
}

/** The bands as "frequency/gain" texts, in list order. */
juce::String bandsOf (EQScenes& eq)
{
    juce::StringArray result;
    auto& list = eq.getScene().getBandList();

    // Rounding to one and three decimals means that equal texts show bands agreeing to that
    // precision, in the same order. A scene without bands gives an empty text.
    for (auto* band : list.getTypedMembers())
        result.add (juce::String (band->frequency.getValue(), 1) + "/" + juce::String (band->gain.getValue(), 3));

    return result.joinIntoString (",");
}

/** The children of the element as tags, list-form parameters by their name; the step
    sizes that follow some parameters are left out. */
juce::StringArray childNames (const juce::XmlElement& element)
{
    juce::StringArray names;

    for (auto* child : element.getChildIterator())
        if (! child->hasTagName ("stepsize"))
            names.add (child->hasTagName ("parameter") ? child->getStringAttribute ("name") : child->getTagName());

    return names;
}

} // namespace

//==============================================================================
TEST (EQScenesPersistence, SameInstanceRoundTripIsEqualAndInTheWrittenOrder)
{
    EQScenes eq;
    EQScenes master;
    eq.getScene().createBand (nullptr, 0, 1000.0, 0.5);
    eq.getScene().createBand (nullptr, 1, 120.0, -0.25);
    eq.setMaster (&master);
    // The master has to reach the rebuilt reference list before the state is saved, or the count
    // of two list entries below would not hold.
    settle();

    const auto id = eq.getId();
    const auto name = eq.getName();
    const auto colour = eq.getColour();
    auto first = stateOf (eq);

    const auto names = childNames (*first);
    EXPECT_EQ (names[0], "audioitemlist");
    EXPECT_EQ (first->getChildElement (0)->getNumChildElements(), 2); // itself and its master

    // indexOf gives -1 for a missing tag, which would shift the index sums below. Zero is excluded
    // too, as the reference list comes first.
    const int scene = names.indexOf ("eqscene");
    ASSERT_GT (scene, 0);
    const juce::StringArray settings { "dotScale", "gridContrast", "referenceGroup", "monitorFollowChannel", "monitorLegacyMode",
                                       "order", "bandlist", "showPopUps", "chooseOnCreate", "Q", "gainQInteraction", "linPhase",
                                       "boostRatio", "invertQWheel", "lockparameter" };

    for (int i = 0; i < settings.size(); ++i)
        EXPECT_EQ (names[scene + 1 + i], settings[i]) << i;

    // The 15 settings directly follow the scene, so the total is scene + 16 and nothing may come
    // after the lock.
    EXPECT_EQ (names.size(), scene + 1 + settings.size());
    EXPECT_EQ (first->getChildByName ("lockparameter")->getStringAttribute ("name"), "lock"); // in the object form
    EXPECT_EQ (first->getStringAttribute ("parent"), master.getId().toString());
    EXPECT_EQ (first->getStringAttribute ("color"), colour.toString());
    // Counting from the end pins these two as the last attributes, however many others are written
    // before them.
    const int numAttributes = first->getNumAttributes();
    EXPECT_EQ (first->getAttributeName (numAttributes - 2), "parent");
    EXPECT_EQ (first->getAttributeName (numAttributes - 1), "color");
    EXPECT_EQ (first->getStringAttribute ("name"), name);

    // The state carries the id of the very instance that loads it, so there is no clash and the
    // identity is kept, unlike a load into a second live instance.
    eq.fromXml (*first, 0, nullptr);
    settle();
    auto second = stateOf (eq);

    // The false makes the order of attributes count as well, so a reordered save fails here.
    EXPECT_TRUE (first->isEquivalentTo (second.get(), false));
    EXPECT_EQ (eq.getId(), id);
    EXPECT_EQ (eq.getName(), name);
    EXPECT_EQ (eq.getColour(), colour);
    EXPECT_EQ (eq.getMaster(), &master);
}

TEST (EQScenesPersistence, StoredAnalyserTapsAreKeptInTheirPlace)
{
    EQScenes eq;
    auto state = stateOf (eq);

    // Insert a taps element where a full state carries it: after the settings, before the lock.
    auto* taps = new juce::XmlElement ("polyviewio");
    // A random id shows that the stored element itself is written back, since a newly built one
    // could not match it.
    taps->setAttribute ("id", juce::Uuid().toString());
    taps->createNewChildElement ("prepolyview")->setAttribute ("bgimage", "x.png");
    // The state takes ownership here. The pointer stays usable for the comparison at the end
    // because the state lives until the test returns.
    state->insertChildElement (taps, childNames (*state).indexOf ("lockparameter"));

    eq.fromXml (*state, 0, nullptr);
    settle();
    auto saved = stateOf (eq);

    const auto names = childNames (*saved);
    const int at = names.indexOf ("polyviewio");
    ASSERT_GE (at, 0);
    EXPECT_EQ (names[at - 1], "invertQWheel");
    EXPECT_EQ (names[at + 1], "lockparameter");
    EXPECT_TRUE (saved->getChildByName ("polyviewio")->isEquivalentTo (taps, false));
}

TEST (EQScenesPersistence, LockIsRestoredFromItsOwnElement)
{
    EQScenes eq;
    // An untouched lock reads 0, so a restored 1 can't be mistaken for the default.
    eq.getLockParameterOfInstance().setValue (nullptr, {}, true, 1.0);
    auto state = stateOf (eq);

    EQScenes other;
    other.fromXml (*state, 0, nullptr);

    // The "mono", dry and wet parameters come first; none of them may stand in.
    EXPECT_EQ (other.getLockParameterOfInstance().getValue(), 1.0);
    EXPECT_EQ (other.getLockParameterOfInstance().getName(), "lock");
}

TEST (EQScenesPersistence, RestoringIntoASecondLiveInstanceMakesItDistinctAndLeavesTheSourceAlone)
{
    EQScenes first;
    // The plain name goes to the first instance and the next one gets a number, so these two
    // asserts need a process in which no earlier instance is still alive.
    ASSERT_EQ (first.getName(), "EQ");
    auto second = std::make_unique<EQScenes>();
    ASSERT_EQ (second->getName(), "EQ1");
    EQScenes master;

    first.getScene().createBand (nullptr, 0, 500.0, 0.5);
    first.getScene().createBand (nullptr, 2, 8000.0, -0.5);
    first.getDotScale().setValue (nullptr, {}, true, 1.5);
    first.setMaster (&master);
    settle();

    auto state = stateOf (first);
    // A deep copy, taken before the load, against which any change to the caller's element would
    // show.
    const juce::XmlElement untouched (*state);
    const auto colourBefore = second->getColour();

    second->fromXml (*state, 0, nullptr);
    settle();

    EXPECT_TRUE (state->isEquivalentTo (&untouched, false)); // the caller's element is never changed
    EXPECT_NE (second->getId(), first.getId());
    EXPECT_NE (second->getColour(), first.getColour());
    // The colour is neither the source's nor the one held before the load, so the clash leads to a
    // newly chosen one.
    EXPECT_NE (second->getColour(), colourBefore);
    EXPECT_FLOAT_EQ (second->getColour().getBrightness(), 0.8f);
    EXPECT_EQ (second->getName(), "EQ1");
    EXPECT_EQ (bandsOf (*second), bandsOf (first));
    EXPECT_EQ (second->getDotScale().getValue(), 1.5);
    EXPECT_EQ (second->getMaster(), &master);

    // The first instance is untouched by its twin.
    EXPECT_EQ (first.getName(), "EQ");
    // Had the twin taken over the id, this lookup could return the wrong instance. The cast gives
    // the base pointer that the registry hands out.
    EXPECT_EQ (EQInstanceList::getInstance()->findById (first.getId()), static_cast<EQInstance*> (&first));

    // The same state restored again (redo) still carries the identity of the first.
    second->fromXml (*state, 0, nullptr);
    EXPECT_NE (second->getId(), first.getId());
    EXPECT_TRUE (state->isEquivalentTo (&untouched, false));
}

TEST (EQScenesPersistence, PartialRestoreChangesOnlyTheSceneAndFiveSettings)
{
    EQScenes source, target, master;
    // Each source value differs from what the target holds, so a setting that is wrongly copied or
    // wrongly skipped shows up below.
    source.getScene().createBand (nullptr, 0, 300.0, 0.25);
    source.getLinPhase().setValue (nullptr, {}, true, 1.0);
    source.getGainQInteraction().setValue (nullptr, {}, true, 1.0);
    source.getDefaultQ().setValue (nullptr, {}, true, 1.0);
    source.getDefaultBoostRatio().setValue (nullptr, {}, true, -1.0);
    source.getTransformer().getOrderParameter().setValue (nullptr, {}, true, 11.0);
    source.getDotScale().setValue (nullptr, {}, true, 0.5);
    source.getReferenceGroup().setValue (nullptr, {}, true, 3.0);
    source.getLockParameterOfInstance().setValue (nullptr, {}, true, 1.0);
    source.getInvertQWheel().setValue (nullptr, {}, true, 1.0);

    // Two bands against the source's one: the texts can only be equal if the restore replaces the
    // target's bands instead of adding to them.
    target.getScene().createBand (nullptr, 1, 90.0, -0.5);
    target.getScene().createBand (nullptr, 1, 900.0, -0.5);
    target.setMaster (&master);

    const auto id = target.getId();
    const auto name = target.getName();
    const auto colour = target.getColour();

    target.fromXml (*stateOf (source, 1), 1, nullptr);

    EXPECT_EQ (bandsOf (target), bandsOf (source));
    EXPECT_EQ (target.getLinPhase().getValue(), 1.0);
    EXPECT_EQ (target.getGainQInteraction().getValue(), 1.0);
    EXPECT_EQ (target.getDefaultQ().getValue(), 1.0);
    EXPECT_EQ (target.getDefaultBoostRatio().getValue(), -1.0);
    EXPECT_EQ (target.getTransformer().getOrderParameter().getValue(), 11.0);

    // From here on the target keeps its own values. The source had 0.5, 3, 1 and 1 for these four
    // settings.
    EXPECT_EQ (target.getDotScale().getValue(), 1.0);
    EXPECT_EQ (target.getReferenceGroup().getValue(), 1.0);
    EXPECT_EQ (target.getLockParameterOfInstance().getValue(), 0.0);
    EXPECT_EQ (target.getInvertQWheel().getValue(), 0.0) << "a window setting, not the sound";
    EXPECT_EQ (target.getId(), id);
    EXPECT_EQ (target.getName(), name);
    EXPECT_EQ (target.getColour(), colour);
    EXPECT_EQ (target.getMaster(), &master);
}

//==============================================================================
TEST (EQScenesMaster, NullMasterIsZerosAndADeletedMasterResolvesToNullUntilItsIdReturns)
{
    EQScenes eq;
    eq.setMaster (nullptr);
    // A null id is written as 32 zeros, the length of a Uuid's text without dashes, so the
    // attribute is present even without a master.
    EXPECT_EQ (stateOf (eq)->getStringAttribute ("parent"), juce::String::repeatedString ("0", 32));

    juce::Uuid masterId;
    {
        EQScenes master;
        masterId = master.getId();
        EXPECT_TRUE (eq.setMaster (&master));
        EXPECT_EQ (eq.getMaster(), &master);
    }

    // The master was destroyed at the closing brace. The lookup by id yields null where a stored
    // pointer would dangle.
    EXPECT_EQ (eq.getMaster(), nullptr);
    EXPECT_EQ (eq.getMasterId(), masterId); // the link survives as an id

    EQScenes back;
    back.setId (masterId);
    EXPECT_EQ (eq.getMaster(), &back);

    // A master that takes another id stops being the master.
    back.regenerateId();
    EXPECT_EQ (eq.getMaster(), nullptr);
}

TEST (EQScenesMaster, SetMasterWithTheCurrentMasterSendsNothing)
{
    EQScenes eq, master;
    eq.setMaster (&master);
    // Delivers what the construction and the first link left pending, which the counter would
    // otherwise count as its own.
    settle();

    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;

    auto* registry = EQInstanceList::getInstance();
    registry->addChangeListener (&counter);
    eq.setMaster (&master);
    settle();
    EXPECT_EQ (counter.count, 0);
    // A real change must arrive, which proves that the zero above did not come from a listener
    // that hears nothing.
    eq.setMaster (nullptr);
    settle();
    EXPECT_EQ (counter.count, 1);
    // The counter lives on the stack, so it has to leave the registry before it goes out of scope.
    registry->removeChangeListener (&counter);
}

TEST (EQScenesMaster, MastersThatWouldCloseACycleAreRefusedOnEditAndOnLoad)
{
    EQScenes a, b, c;

    EXPECT_FALSE (a.setMaster (&a));
    EXPECT_TRUE (b.setMaster (&a));
    EXPECT_TRUE (c.setMaster (&b));
    EXPECT_FALSE (a.setMaster (&c)); // a <- b <- c: c may not become a's master
    EXPECT_EQ (a.getMaster(), nullptr);

    // Dependencies follow the masters downward.
    auto deps = a.getDependencies();
    EXPECT_TRUE (deps.contains (static_cast<DependecyNode*> (&b)));
    EXPECT_TRUE (deps.contains (static_cast<DependecyNode*> (&c)));
    EXPECT_TRUE (a.dependsOn (&c));
    EXPECT_FALSE (c.dependsOn (&a));

    // A stored pair naming each other as parent: the second load is refused.
    auto stateA = stateOf (a);
    // c follows b and b follows a, so loading c as the parent would give a, c, b, a. The load
    // drops the link and the next save writes zeros.
    stateA->setAttribute ("parent", c.getId().toString());
    a.fromXml (*stateA, 0, nullptr);
    EXPECT_EQ (a.getMaster(), nullptr);
    EXPECT_TRUE (stateOf (a)->getStringAttribute ("parent").containsOnly ("0"));

    // A parent naming the instance itself is refused as well.
    stateA->setAttribute ("parent", a.getId().toString());
    a.fromXml (*stateA, 0, nullptr);
    EXPECT_EQ (a.getMaster(), nullptr);
}

TEST (EQScenesMaster, DependencyWalksEndOnALoopFormedBehindTheirBack)
{
    // a's master is an id nobody has yet; b follows a; then b takes that id.
    EQScenes a, b;
    // A default-constructed Uuid is random, so no instance carries it yet.
    const juce::Uuid pending;
    auto state = stateOf (a);
    state->setAttribute ("parent", pending.toString());
    // setMaster takes an instance, so a link to an id without one has to come in through a state.
    // No cycle can be seen at this point.
    a.fromXml (*state, 0, nullptr);
    ASSERT_TRUE (b.setMaster (&a));

    // Taking the id closes the loop without passing the check in setMaster, so the walks
    // themselves have to stop at a node already met.
    b.setId (pending);
    ASSERT_EQ (a.getMaster(), &b);
    ASSERT_EQ (b.getMaster(), &a);

    EXPECT_FALSE (a.getDependencies().contains (static_cast<DependecyNode*> (&a)));
    EXPECT_TRUE (a.dependsOn (&b));
    EXPECT_TRUE (b.dependsOn (&a));

    settle(); // the reference lists rebuild their children views without hanging
    EXPECT_EQ (a.getChildren().getChildrenView().size(), 1);
}

} // namespace eq_scenes_persistence_test
