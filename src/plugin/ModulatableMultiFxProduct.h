#pragma once

#include "plugin/MultiFxProduct.h"
#include "plugin/ProductModulation.h"

/** The product the plug-in makes: a multi-effect product that also owns the
    modulation system, offers it to the main element, runs its driver before every
    block of the element, keeps it prepared at the element's processing rate, and
    saves it after the element (reading it back before the element). Without an
    installed modulation maker it behaves as a plain multi-effect product. */
class ModulatableMultiFxProduct : public MultiFxProduct
{
public:
    VEXO_XMLABLE (ModulatableMultiFxProduct)

    ModulatableMultiFxProduct (MultiFxFrame& frame, MultiFXChainElementFactory* factory);
    ~ModulatableMultiFxProduct() override;

    ProductModulation* getModulation() const { return modulation.get(); }

    void prepare (double sampleRate, int blockSize) override;
    void release() override;

    /** Re-prepares the sources at the element's processing rate, whatever rate is
        reported, then reports the latency. */
    void processingRateChanged (double rate) override;

    void toXml (juce::XmlElement& element, int flags) override;
    void fromXml (const juce::XmlElement& element, int flags, VexoHistory* history) override;

private:
    void prepareModulation();

    std::unique_ptr<ProductModulation> modulation;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ModulatableMultiFxProduct)
};
