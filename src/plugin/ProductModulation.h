#pragma once

#include "params/ModulationInfo.h"
#include "params/ModulationList.h"
#include "plugin/MultiFXChainElement.h"

#include <functional>
#include <memory>

class VexoFrame;
class VexoHistory;

/** A product's modulation system as the plug-in core sees it: sources and connections
    behind one ModulationInfo, kept and saved with the product, and the driver rendering
    the sources each block. It lives above this layer; the creation function installs
    the maker. */
class ProductModulation : public MultiFXChainElement::SourceDriver
{
public:
    using Maker = std::function<std::unique_ptr<ProductModulation> (VexoFrame&)>;

    ~ProductModulation() override = default;

    virtual ModulationInfo& getModulationInfo() = 0;

    /** The sources at the element's processing rate; maxBlockSize is the largest
        block the element processes at that rate. While no block runs (the host's
        preparation). */
    virtual void prepareToPlay (int maxBlockSize, double processingRate, double hostRate) = 0;

    /** A new processing rate while blocks may run the sources (a change of
        oversampling): nothing the blocks run is written, and each block takes the rate it
        runs at itself (renderSources). Here: a whole preparation. */
    virtual void followProcessingRate (int maxBlockSize, double processingRate, double hostRate)
    {
        prepareToPlay (maxBlockSize, processingRate, hostRate);
    }
    virtual void releaseResources() = 0;

    /** The lock the element holds while its blocks read the connections: every wiring
        change (a connection made or removed, a source added or removed, re-wiring by
        mute and solo) takes it, before any list's own lock. */
    virtual void setProcessingLock (juce::CriticalSection& lock) = 0;

    virtual void addToXml (juce::XmlElement& parent, int flags) = 0;
    virtual void loadFromParent (const juce::XmlElement& parent, int flags, VexoHistory* history) = 0;

    static void setMaker (Maker maker);

    /** A new system for the frame, or null while no maker is installed. */
    static std::unique_ptr<ProductModulation> make (VexoFrame& frame);
};
