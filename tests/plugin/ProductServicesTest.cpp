/*
 * Checks that the installed services reach the classes that use them: an element factory gets its
 * icon name through a lookup, and an element's parameters get their help texts from the
 * translation table. The lookup and the table are shared by the whole process, so each test sets
 * what it needs and clears it at its end.
 */
#include "plugin/MultiFXChainElement.h"
#include "plugin/PresetList.h"
#include "plugin/ProductServices.h"
#include "plugin/Translate.h"

#include <gtest/gtest.h>

namespace product_services_test
{

namespace
{
class Element : public MultiFXChainElement
{
public:
    VEXO_XMLABLE (Element)
    void process (SSE2Buffer&, StereoFrame*) override {}
};

class Factory : public MultiFXChainElementFactory, public SimpleNamableObject
{
public:
    Factory() { SimpleNamableObject::setName ("Orbalinde"); }
    XmlAbleFactoryProduct* createInstance (const juce::XmlElement*) override { return new Element(); }
};
} // namespace

TEST (ProductServices, TheElementFactoriesFindTheirIconsOnceInstalled)
{
    Factory factory;
    ProductServices::install();

    // With no icon ids known, the factory's name matches nothing and the general "fx" is the
    // answer.
    ProductServices::setIconIds ({});
    EXPECT_EQ (factory.getIconName(), "fx");

    // The name "Orbalinde" finds the id "orbalinde", so a difference in case does not prevent the
    // match.
    ProductServices::setIconIds ({ "eq", "orbalinde" });
    EXPECT_EQ (factory.getIconName(), "orbalinde");

    ProductServices::setIconIds ({});
    MultiFXChainElementFactory::setIconLookup (nullptr);
    PresetListBase::setSaveFileChooser (nullptr); // no native dialog in the other tests
}

TEST (ProductServices, EveryElementExplainsItsMonoDryAndWetSettings)
{
    auto* translate = Translate::getInstance();
    translate->setTable (juce::JSON::parse (R"({ "shared": {
        "signalIsMono": "the input is mono",
        "dryThrough": "how much of the input passes",
        "wetThrough": "how much of the effect passes" } })"));

    Element element;
    EXPECT_EQ (element.getMono().getHelpText(), "the input is mono");
    EXPECT_EQ (element.getDry().getHelpText(), "how much of the input passes");
    EXPECT_EQ (element.getWet().getHelpText(), "how much of the effect passes");

    translate->setTable (juce::var());
}

} // namespace product_services_test
