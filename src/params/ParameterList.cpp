/*
 * Keeps parameters in an ordered array, their keys at the same indices in a string array, and a
 * map from key to parameter. Insertion and replacement update all three before sending the change
 * message. For XML, each parameter writes and reads its own entry.
 */
#include "params/ParameterList.h"

ParameterList::ParameterList() = default;

ParameterList::~ParameterList() = default;

void ParameterList::addParameter (Parameter* parameter, const juce::String& key)
{
    insertParameter (-1, parameter, key);
}

void ParameterList::insertParameter (int index, Parameter* parameter, const juce::String& key)
{
    if (parameter == nullptr)
        return;

    const auto k = key.isNotEmpty() ? key : parameter->getHostName();

    // Settles the index once, so that both arrays insert at the same place.
    if (index < 0 || index > parameters.size())
        index = parameters.size();

    parameters.insert (index, parameter);
    keys.insert (index, k);
    // With a duplicate key the map finds the newer parameter, while the arrays keep both.
    map.set (k, parameter);
    sendChangeMessage();

    if (insertionCallback)
        insertionCallback();
}

void ParameterList::replaceParameter (int index, Parameter* parameter, bool deleteOld)
{
    // An index out of range gives nullptr, and the list stays unchanged.
    auto* old = parameters[index];
    jassert (old != nullptr && parameter != nullptr);

    if (old == nullptr || parameter == nullptr)
        return;

    // Must come before parameters.set, which may delete the old parameter, and before map.set, so
    // that a replacement with the same name keeps its entry.
    map.remove (old->getHostName());

    const auto k = parameter->getHostName();
    keys.set (index, k);
    map.set (k, parameter);
    parameters.set (index, parameter, deleteOld);
    sendChangeMessage();
}

juce::Array<Parameter*> ParameterList::getParameters() const
{
    juce::Array<Parameter*> result;

    for (auto* p : parameters)
        result.add (p);

    return result;
}

void ParameterList::resetCount()
{
    // The parameters may be gone already (their owner went first): they are not touched.
    parameters.clear (false);
}

void ParameterList::createXml (juce::XmlElement& parent, int flags)
{
    auto* element = new juce::XmlElement ("parameters");
    element->setAttribute ("name", getName());

    for (int i = parameters.size(); --i >= 0;)
        parameters.getUnchecked (i)->addToParametersXml (*element, flags, {});

    parent.addChildElement (element);
}

void ParameterList::restoreFromXml (const juce::XmlElement& element, int flags, VexoHistory* history)
{
    // Stays in use when no child matches; otherwise the first match wins.
    const juce::XmlElement* source = &element;

    for (auto* child : element.getChildWithTagNameIterator ("parameters"))
    {
        if (! child->hasAttribute ("name") || child->getStringAttribute ("name") == getName())
        {
            source = child;
            break;
        }
    }

    for (int i = parameters.size(); --i >= 0;)
        parameters.getUnchecked (i)->loadFromParametersXml (*source, flags, history, {});
}
