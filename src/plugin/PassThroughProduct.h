#pragma once

#include "plugin/MultiFxFrame.h"
#include "plugin/Product.h"

/** The product the program runs until its effect chain is in place: the block goes
    out as it came in, with no latency. It carries the product's name, settings, data
    folders and default state like any product. */
class PassThroughProduct : public Product,
                           public MultiFxFrame::AudioClient
{
public:
    VEXO_XMLABLE (PassThroughProduct)

    PassThroughProduct (MultiFxFrame& owner, const juce::String& name);
    ~PassThroughProduct() override;

    void prepare (double, int) override {}
    void release() override {}

    void process (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    void setChannelCounts (int, int) override {}
    void setNonRealtime (bool) override {}

    void toXml (juce::XmlElement&, int) override {}
    void fromXml (const juce::XmlElement&, int, VexoHistory*) override {}
};
