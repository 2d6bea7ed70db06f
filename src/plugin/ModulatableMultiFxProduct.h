#pragma once

#include "plugin/MultiFxProduct.h"
#include "plugin/ProductModulation.h"

/** The product the plug-in makes: a multi-effect product owning the modulation system,
    which it runs before every block at the element's processing rate and saves after
    the element (and reads it back before the element).
    Without a modulation maker it is a plain multi-effect product. */
class ModulatableMultiFxProduct : public MultiFxProduct
{
public:
    VEXO_XMLABLE (ModulatableMultiFxProduct)

    ModulatableMultiFxProduct (MultiFxFrame& frame, MultiFXChainElementFactory* factory);
    ~ModulatableMultiFxProduct() override;

    ProductModulation* getModulation() const { return modulation.get(); }

    void prepare (double sampleRate, int blockSize) override;
    void release() override;

    /** The sources follow the element's new processing rate, inside the element's
        change of rate, while its blocks may run on (ProductModulation::followProcessingRate). */
    void processingRateChanging() override;

    void toXml (juce::XmlElement& element, int flags) override;
    void fromXml (const juce::XmlElement& element, int flags, VexoHistory* history) override;

private:
    /** The sources at the element's rates, with room for blocks at every factor: a
        whole preparation, or (blocksMayRun) the rate followed under blocks that go on. */
    void prepareModulation (bool blocksMayRun);

    std::unique_ptr<ProductModulation> modulation;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ModulatableMultiFxProduct)
};
