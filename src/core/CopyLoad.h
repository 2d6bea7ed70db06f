#pragma once

#include <juce_core/juce_core.h>

/** A load that makes a copy (an item duplicated): the copy and every part of it are
    objects of their own, so the parts keep the fresh ids they were made with instead of
    taking the ids the copied state names. */
namespace copyload
{
/** The flags AudioItem::duplicate loads its copy with. */
constexpr int flags = 4;

/** The id a load gives an object that has currentId: the element's (currentId when
    absent), except in a copy, which keeps currentId. */
inline juce::Uuid idToLoad (const juce::XmlElement& element, int loadFlags, const juce::Uuid& currentId)
{
    return loadFlags == flags ? currentId : juce::Uuid (element.getStringAttribute ("id", currentId.toString()));
}
} // namespace copyload
