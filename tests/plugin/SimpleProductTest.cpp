/*
 * Checks what SimpleProduct supplies by itself, through a subclass whose own state functions are
 * empty. Whatever appears in the preset therefore comes from the base class, and the product and
 * its preset list are expected to refer to each other.
 */
#include "plugin/SimpleProduct.h"

#include <gtest/gtest.h>

namespace simple_product_test
{

namespace
{
class Bare : public SimpleProduct<Preset>
{
public:
    Bare() : SimpleProduct<Preset> (nullptr, "Orbalinde") {}
    void prepare (double, int) override {}
    void release() override {}
    void toXml (juce::XmlElement&, int) override {}
    void fromXml (const juce::XmlElement&, int, VexoHistory*) override {}
    juce::String getXmlTagName() override { return "bare"; }
    juce::String getTypeName() override { return "bare"; }
};
} // namespace

TEST (SimpleProduct, StatePresetCarriesTypeAndVersionAndTheListIsTheState)
{
    Bare product;
    // The caller owns the preset that createPreset() returns.
    std::unique_ptr<Preset> preset (product.createPreset (&product.getPresetList(), 1));
    ASSERT_NE (preset, nullptr);
    EXPECT_EQ (preset->getTagName(), "preset");
    EXPECT_EQ (preset->getNumAttributes(), 2);
    EXPECT_EQ (preset->getStringAttribute ("type"), "Orbalinde");
    // The tolerance leaves room for a version held as a float, where 2.2 is about 2.20000005.
    EXPECT_NEAR (preset->getDoubleAttribute ("version"), 2.2, 1e-6);

    EXPECT_EQ (product.getStateObject(), &product.getPresetList());
    EXPECT_EQ (product.getPresetList().getKind(), "Orbalinde");
    EXPECT_EQ (product.getPresetList().getPresetSource(), &product);
    // Together the two folder checks fix the end of the path as "Orbalinde/presets", wherever the
    // user's folder lies.
    EXPECT_EQ (product.getPresetList().getUserFolder().getFileName(), "presets");
    EXPECT_EQ (product.getPresetList().getUserFolder().getParentDirectory().getFileName(), "Orbalinde");
}

} // namespace simple_product_test
