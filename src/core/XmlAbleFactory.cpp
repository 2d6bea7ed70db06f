/*
 * Creates products through registered factories and sorts the factories into named groups.
 * create() wraps createInstance() and ties the product to its factory, which the product later
 * asks for its icon. The manager lists each factory twice: its group owns it, and allFactories
 * serves the search across groups.
 */
#include "core/XmlAbleFactory.h"

XmlAbleFactory::~XmlAbleFactory() = default;

XmlAbleFactoryProduct* XmlAbleFactory::create (const juce::XmlElement* element)
{
    auto* product = createInstance (element);

    if (product == nullptr)
        return nullptr;

    product->setFactory (this);

    // Only a product made without XML gets the default name; one made from an element may be
    // unnamed on purpose.
    if (element == nullptr && product->getName().isEmpty())
        product->setName (getTypeName());

    return product;
}

juce::String XmlAbleFactoryProduct::getIconName()
{
    auto* f = ownerFactory.get();
    jassert (f != nullptr); // a product without a live factory has no icon to show
    return f != nullptr ? f->getIconName() : juce::String();
}

XmlAbleFactoryManager::~XmlAbleFactoryManager()
{
    // Emptied first, so this list does not point to factories the groups are deleting.
    allFactories.clear();

    for (int i = groups.size(); --i >= 0;)
        groups.remove (i, true); // each group deletes its factories last to first
}

void XmlAbleFactoryManager::registerFactory (XmlAbleFactory* factory, const juce::String& groupName)
{
    if (factory == nullptr)
        return;

    Group* group = nullptr;

    for (auto* g : groups)
        if (g->name == groupName)
            group = g;

    // A group is made only when its name is new, so names stay unique.
    if (group == nullptr)
        group = groups.add (new Group (groupName));

    group->factories.add (factory);
    allFactories.add (factory);
}

juce::StringArray XmlAbleFactoryManager::getGroupNames() const
{
    juce::StringArray names;

    for (auto* g : groups)
        names.add (g->name);

    return names;
}

XmlAbleFactory* XmlAbleFactoryManager::findLastMatching (std::function<bool (XmlAbleFactory&)> predicate) const
{
    // Runs backwards, so of two matching factories the one registered later wins.
    for (int i = allFactories.size(); --i >= 0;)
        if (predicate (*allFactories.getUnchecked (i)))
            return allFactories.getUnchecked (i);

    return nullptr;
}
