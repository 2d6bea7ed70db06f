/*
 * Checks how an object writes itself as a child of a parent element and finds that child again by
 * its tag. addToXml appends a child with the type, the id and the object's own attributes;
 * loadFromParent takes the first child whose tag matches and restores state and id from it.
 * copyStateFrom carries the state over but not the id. A ChangeCounter attached to an object shows
 * which steps announce a change: in these tests, only those that give it a different id.
 */
#include "CoreTestObjects.h"

namespace xml_able_test
{

using namespace coretest;

namespace
{
bool isLowerHex32 (const juce::String& s)
{
    return s.length() == 32 && s.containsOnly ("0123456789abcdef");
}
} // namespace

// Attribute positions are part of the check: type at 0 and id at 1 come before what the item
// itself adds, here muted and value.
TEST (XmlAble, WritesTagTypeFirstIdSecondThenOwnState)
{
    MuteSoloItem item;
    item.muted = true;
    item.value = 42;

    juce::XmlElement parent ("parent");
    item.addToXml (parent, 0);

    ASSERT_EQ (parent.getNumChildElements(), 1);
    auto* e = parent.getChildElement (0);
    EXPECT_EQ (e->getTagName(), "mutesoloitem");
    ASSERT_EQ (e->getNumAttributes(), 4);
    EXPECT_EQ (e->getAttributeName (0), "type");
    EXPECT_EQ (e->getAttributeValue (0), "mutesoloitem");
    EXPECT_EQ (e->getAttributeName (1), "id");
    EXPECT_TRUE (isLowerHex32 (e->getAttributeValue (1))) << e->getAttributeValue (1);
    EXPECT_EQ (e->getAttributeValue (1), item.getId().toString());
    EXPECT_EQ (e->getAttributeName (2), "muted");
    EXPECT_EQ (e->getAttributeValue (2), "1");
    EXPECT_EQ (e->getAttributeName (3), "value");

    // A second write appends after the first.
    item.addToXml (parent, 0);
    EXPECT_EQ (parent.getNumChildElements(), 2);
}

// Prefix and type name are joined and lower-cased to form the tag, while the type attribute stays
// unprefixed. This lets two members of the same type share one parent.
TEST (XmlAble, TagPrefixChangesOnlyTheTag)
{
    MuteSoloItem input ("inputSaturation"), output ("outputSaturation");
    input.value = 1;
    output.value = 2;

    juce::XmlElement parent ("scene");
    input.addToXml (parent, 0);
    output.addToXml (parent, 0);

    auto* e = parent.getChildElement (0);
    EXPECT_EQ (e->getTagName(), "inputsaturationmutesoloitem");
    EXPECT_EQ (e->getStringAttribute ("type"), "mutesoloitem");

    // Side by side, each member finds its own element.
    MuteSoloItem readInput ("inputSaturation"), readOutput ("outputSaturation");
    // Read in the opposite order to the writing, so a lookup by position instead of by tag would
    // fail here.
    readOutput.loadFromParent (parent, 0, nullptr);
    readInput.loadFromParent (parent, 0, nullptr);
    EXPECT_EQ (readInput.value, 1);
    EXPECT_EQ (readOutput.value, 2);
    EXPECT_EQ (readInput.getId(), input.getId());
    EXPECT_EQ (readOutput.getId(), output.getId());
}

// The foreign child holding 99 is passed over because of its tag, and the second item's 2 is not
// reached.
TEST (XmlAble, LoadReadsOnlyTheFirstMatchingChildAndRestoresTheId)
{
    MuteSoloItem first, second;
    first.value = 1;
    second.value = 2;

    juce::XmlElement parent ("parent");
    parent.createNewChildElement ("foreign")->setAttribute ("value", 99);
    first.addToXml (parent, 0);
    second.addToXml (parent, 0);

    MuteSoloItem reader;
    ChangeCounter changes (reader);
    reader.loadFromParent (parent, 0, nullptr);

    EXPECT_EQ (reader.value, 1);
    EXPECT_EQ (reader.getId(), first.getId());
    EXPECT_EQ (changes.flush(), 1); // the id changed
}

// An element without an id still loads its value, so 5 becomes 7; with no matching child nothing
// is touched. Neither load announces a change, since the id stays the same.
TEST (XmlAble, LoadKeepsIdWhenMissingAndStateWhenNoChild)
{
    MuteSoloItem reader;
    reader.value = 5;
    const auto originalId = reader.getId();
    ChangeCounter changes (reader);

    juce::XmlElement withoutId ("parent");
    withoutId.createNewChildElement ("mutesoloitem")->setAttribute ("value", 7);
    reader.loadFromParent (withoutId, 3, nullptr);
    EXPECT_EQ (reader.value, 7);
    EXPECT_EQ (reader.getId(), originalId);

    juce::XmlElement empty ("parent");
    empty.createNewChildElement ("other")->setAttribute ("value", 9);
    reader.loadFromParent (empty, 3, nullptr);
    EXPECT_EQ (reader.value, 7);
    EXPECT_EQ (reader.getId(), originalId);
    EXPECT_EQ (reader.getLoadFlags(), 7);
    EXPECT_EQ (changes.flush(), 0);
}

TEST (XmlAble, LoadFlagsAreTheCallersInsideALoadAndSevenOtherwise)
{
    MuteSoloItem item;
    juce::XmlElement parent ("parent");
    item.addToXml (parent, 0);

    for (int flags : { 0, 1, 3 })
    {
        // The flags passed in are in force only while fromXml runs; afterwards getLoadFlags() is
        // back at 7.
        item.loadFromParent (parent, flags, nullptr);
        EXPECT_EQ (item.flagsSeenInFromXml, flags);
        EXPECT_EQ (item.getLoadFlags(), 7);
    }

    // Calling fromXml directly does not set the load flags: the 1 passed here leaves
    // getLoadFlags() at 7 even during the call.
    item.fromXml (*parent.getChildElement (0), 1, nullptr);
    EXPECT_EQ (item.flagsSeenInFromXml, 7);
    EXPECT_EQ (item.getLoadFlags(), 7);
}

// The copy goes through fromXml, as the recorded flags show, yet the target's id survives it, so
// source and target stay distinguishable.
TEST (XmlAble, CopyStateFromKeepsTheTargetIdentity)
{
    MuteSoloItem source, target;
    source.muted = true;
    source.value = 11;
    const auto targetId = target.getId();
    ChangeCounter changes (target);

    target.copyStateFrom (source);

    EXPECT_TRUE (target.muted);
    EXPECT_EQ (target.value, 11);
    EXPECT_EQ (target.getId(), targetId);
    EXPECT_NE (target.getId(), source.getId());
    EXPECT_EQ (target.flagsSeenInFromXml, 7);
    EXPECT_EQ (changes.flush(), 0);
}

TEST (IdObject, ChangeMessagesOnlyForADifferentId)
{
    MuteSoloItem item;
    ChangeCounter changes (item);

    item.setId (item.getId());
    EXPECT_EQ (changes.flush(), 0);

    juce::Uuid other;
    item.setId (other);
    EXPECT_EQ (item.getId(), other);
    EXPECT_EQ (changes.flush(), 1);

    item.regenerateId();
    EXPECT_NE (item.getId(), other);
    // flush() returns a running total, so 2 means one more message since the previous check.
    EXPECT_EQ (changes.flush(), 2);

    MuteSoloItem a, b;
    EXPECT_NE (a.getId(), b.getId());
}

} // namespace xml_able_test
