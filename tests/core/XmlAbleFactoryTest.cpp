/*
 * Drives a small factory through creation, tag matching and teardown, then hands several to a
 * manager to check grouping, search and deletion order. The factory builds its product from a
 * preset name and an optional element, and the inherited create() then settles whether the product
 * still needs a name. The tests own what create() returns, while the manager owns the factories
 * registered with it.
 */
#include "CoreTestObjects.h"
#include "core/XmlAbleFactory.h"

namespace xml_able_factory_test
{

using namespace coretest;

namespace
{

class MultiFXChainElement : public XmlAbleFactoryProduct,
                            public SimpleNamableObject
{
public:
    VEXO_XMLABLE (MultiFXChainElement)

    void toXml (juce::XmlElement& e, int) override { e.setAttribute ("name", getName()); }
    void fromXml (const juce::XmlElement& e, int, VexoHistory*) override { setName (e.getStringAttribute ("name")); }
};

/** A factory whose products start with a fixed name (empty by default). */
class ElementFactory : public XmlAbleFactoryT<MultiFXChainElement>,
                       public SimpleNamableObject
{
public:
    explicit ElementFactory (const juce::String& name, juce::String initialProductName = {},
                             juce::StringArray* deletionLog = nullptr)
        : productName (std::move (initialProductName)), log (deletionLog)
    {
        SimpleNamableObject::setName (name);
    }

    ~ElementFactory() override
    {
        if (log != nullptr)
            log->add (getName());
    }

    // Applies productName first and the element second, so the element wins: one without a name
    // attribute leaves the name empty, because getStringAttribute falls back to an empty string.
    // The caller owns the result.
    XmlAbleFactoryProduct* createInstance (const juce::XmlElement* element) override
    {
        if (refuse)
            return nullptr;

        auto* product = new MultiFXChainElement();
        product->setName (productName);

        if (element != nullptr)
            product->fromXml (*element, 0, nullptr);

        return product;
    }

    juce::String productName;
    // Not owned and may be null; when set it must outlive the factory, whose destructor writes to
    // it.
    juce::StringArray* log;
    bool refuse = false;
};

} // namespace

// Without an element, an empty product name is replaced by the factory's own, while "kept"
// survives. With an element, even an empty name stays as loaded.
TEST (XmlAbleFactory, CreateNamesUnnamedProductsOnlyWithoutAnElement)
{
    ElementFactory factory ("EQScenes");

    std::unique_ptr<XmlAbleFactoryProduct> plain (factory.create (nullptr));
    ASSERT_NE (plain, nullptr);
    EXPECT_EQ (plain->getName(), "EQScenes");
    EXPECT_EQ (plain->getFactory(), &factory);
    EXPECT_EQ (plain->getIconName(), "star");

    juce::XmlElement element ("multifxchainelement");
    element.setAttribute ("name", "");
    std::unique_ptr<XmlAbleFactoryProduct> fromElement (factory.create (&element));
    EXPECT_EQ (fromElement->getName(), ""); // the element's business

    factory.productName = "kept";
    std::unique_ptr<XmlAbleFactoryProduct> named (factory.create (nullptr));
    EXPECT_EQ (named->getName(), "kept");

    factory.refuse = true;
    EXPECT_EQ (factory.create (nullptr), nullptr);
    EXPECT_TRUE (factory.isAvailable (0));
    EXPECT_EQ (factory.getTypeName(), "EQScenes");
}

// Case is ignored but the whole tag has to match: the plural, one letter longer, is refused.
TEST (XmlAbleFactory, RecognisesItsClassTagInAnyCase)
{
    ElementFactory factory ("f");

    for (auto* tag : { "MultiFXChainElement", "multifxchainelement", "MULTIFXCHAINELEMENT" })
        EXPECT_TRUE (factory.canCreate (juce::XmlElement (tag))) << tag;

    for (auto* tag : { "multifxchainelements", "eqscenes", "a" })
        EXPECT_FALSE (factory.canCreate (juce::XmlElement (tag))) << tag;
}

// The product's link back turns null when the factory goes, so code using getFactory() has to
// allow for null.
TEST (XmlAbleFactory, ProductsOutliveTheirFactory)
{
    auto factory = std::make_unique<ElementFactory> ("f");
    std::unique_ptr<XmlAbleFactoryProduct> product (factory->create (nullptr));
    factory.reset();
    EXPECT_EQ (product->getFactory(), nullptr);
}

TEST (XmlAbleFactoryManager, GroupsOwnFactoriesAndTeardownRunsLastToFirst)
{
    juce::StringArray deletions;

    {
        XmlAbleFactoryManager manager;
        manager.registerFactory (new ElementFactory ("a1", {}, &deletions), "A");
        manager.registerFactory (new ElementFactory ("b1", {}, &deletions), "B");
        manager.registerFactory (new ElementFactory ("a2", {}, &deletions), "A");
        // A null factory is ignored, hence the count of 3 below.
        manager.registerFactory (nullptr, "A");

        EXPECT_EQ (manager.getGroupNames(), juce::StringArray ("A", "B"));
        EXPECT_EQ (manager.getAllFactories().size(), 3);

        auto* found = manager.findLastMatching ([] (XmlAbleFactory& f) { return f.getName().startsWith ("a"); });
        ASSERT_NE (found, nullptr);
        EXPECT_EQ (found->getName(), "a2");
        EXPECT_EQ (manager.findLastMatching ([] (XmlAbleFactory& f) { return f.getName() == "subChain"; }), nullptr);
    }

    // Groups go last to first, and so do the factories inside each: B gives up b1, then A gives up
    // a2 and a1. Plain reverse registration order would give a2,b1,a1.
    EXPECT_EQ (deletions.joinIntoString (","), "b1,a2,a1");
}

} // namespace xml_able_factory_test
