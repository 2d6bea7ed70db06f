/*
 * Compares tokens by value and kind, and copies a token from its stored strings.
 */
#include "core/TaggedItem.h"

bool TaggedItemBase::equals (TaggedItemBase* other)
{
    // A null token equals nothing, so differsFrom (nullptr) gives true.
    if (other == nullptr)
        return false;

    return getTagValue() == other->getTagValue()
        && getTagKind() == other->getTagKind();
}

SimpleTaggedItem::SimpleTaggedItem (const juce::String& tagValue, const juce::String& tagKind,
                                    const juce::String& displayName)
    : value (tagValue), kind (tagKind)
{
    SimpleNamableObject::setName (displayName);
}

TaggedItemBase* SimpleTaggedItem::cloneTaggedItem()
{
    return new SimpleTaggedItem (value, kind, getName());
}
