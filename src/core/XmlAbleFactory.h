#pragma once

#include "core/NamedObject.h"
#include "core/XmlAble.h"

class XmlAbleFactoryProduct;

/** Makes objects of one type; the factory's name is that type's name. */
class XmlAbleFactory : public virtual NamedObject
{
public:
    ~XmlAbleFactory() override;

    virtual bool canCreate (const juce::XmlElement& element) = 0;
    virtual juce::String getTypeName() { return getName(); }
    virtual bool isAvailable (int) { return true; }

    /** Makes the object; element may be null. Null when it cannot. */
    virtual XmlAbleFactoryProduct* createInstance (const juce::XmlElement* element) = 0;

    /** Makes the object and ties it to this factory. Made without an element, an
        unnamed product is named after the factory. */
    virtual XmlAbleFactoryProduct* create (const juce::XmlElement* element);

    virtual juce::String getIconName() { return "star"; }

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (XmlAbleFactory)
};

/** The factory of one class T: recognises elements whose tag is T's class name, in
    any case. */
template <typename T>
class XmlAbleFactoryT : public XmlAbleFactory
{
public:
    bool canCreate (const juce::XmlElement& element) override
    {
        return element.getTagName().equalsIgnoreCase (T::getStaticTypeName());
    }
};

/** An object made by a factory; it remembers the factory through a weak reference
    and shows the factory's icon. */
class XmlAbleFactoryProduct : public virtual XmlAble,
                              public virtual NamableObject
{
public:
    ~XmlAbleFactoryProduct() override = default;

    /** The factory's icon; a product has no icon of its own. */
    virtual juce::String getIconName();

    void setFactory (XmlAbleFactory* newFactory) { ownerFactory = newFactory; }

    /** The factory, or null when none was set or it has been deleted. */
    XmlAbleFactory* getFactory() const { return ownerFactory.get(); }

private:
    juce::WeakReference<XmlAbleFactory> ownerFactory;
};

/** A registry of factories in named groups. Groups own their factories. */
class XmlAbleFactoryManager : public juce::DeletedAtShutdown
{
public:
    XmlAbleFactoryManager() = default;
    ~XmlAbleFactoryManager() override;

    /** Hands the factory to the group of that name (made when missing). */
    void registerFactory (XmlAbleFactory* factory, const juce::String& groupName);

    const juce::Array<XmlAbleFactory*>& getAllFactories() const { return allFactories; }
    juce::StringArray getGroupNames() const;

    /** The last registered factory that the predicate accepts, or null. */
    XmlAbleFactory* findLastMatching (std::function<bool (XmlAbleFactory&)> predicate) const;

private:
    struct Group
    {
        explicit Group (const juce::String& n) : name (n) {}
        ~Group() { factories.clear (true); }

        juce::String name;
        juce::OwnedArray<XmlAbleFactory> factories;
    };

    juce::OwnedArray<Group> groups;
    juce::Array<XmlAbleFactory*> allFactories;
};

