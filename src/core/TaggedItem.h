#pragma once

#include "core/ComponentServices.h"
#include "core/NamedObject.h"

/** A small draggable token that stands for something else (a preset file offered by a
    preset list, for example), identified by a value and a kind and shown by its name. */
class TaggedItemBase : public virtual NamedObject,
                       public virtual DraggableObject
{
public:
    ~TaggedItemBase() override = default;

    juce::String getIconName() override = 0;
    virtual juce::String getTagKind() = 0;
    virtual juce::String getTagValue() = 0;

    /** A new, equal token; the caller owns it. */
    virtual TaggedItemBase* cloneTaggedItem() = 0;

    virtual bool differsFrom (TaggedItemBase* other) { return ! equals (other); }

    /** Equal when value and kind match (case-sensitive); names do not matter. */
    virtual bool equals (TaggedItemBase* other);

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (TaggedItemBase)
};

/** A token that stores its value, kind and name. */
class SimpleTaggedItem : public TaggedItemBase,
                         public SimpleNamableObject
{
public:
    SimpleTaggedItem (const juce::String& tagValue, const juce::String& tagKind, const juce::String& displayName);

    juce::String getIconName() override { return "star"; }
    juce::String getTagKind() override { return kind; }
    juce::String getTagValue() override { return value; }
    TaggedItemBase* cloneTaggedItem() override;

private:
    juce::String value, kind;
};

/** Makes a token for dragging; null when it has nothing to offer. */
class TaggedItemSource
{
public:
    virtual ~TaggedItemSource() = default;
    virtual TaggedItemBase* createTaggedItem() = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (TaggedItemSource)
};

/** Accepts dropped tokens. */
class TaggedItemHandler : public UISource
{
public:
    ~TaggedItemHandler() override = default;

    juce::Component* createComponent() override { return nullptr; }
    virtual bool canHandleTaggedItem (TaggedItemBase* item) = 0;
    virtual void handleTaggedItem (TaggedItemBase* item) = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (TaggedItemHandler)
};
