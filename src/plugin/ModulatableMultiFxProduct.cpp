#include "plugin/ModulatableMultiFxProduct.h"
#include "core/ComponentServices.h"
#include "params/ModulationList.h"

ModulatableMultiFxProduct::ModulatableMultiFxProduct (MultiFxFrame& owner, MultiFXChainElementFactory* elementFactory)
    : MultiFxProduct (owner, elementFactory, DefaultState::appliedByDerived)
{
    modulation = ProductModulation::make (owner);

    if (modulation != nullptr)
    {
        auto* element = getMainElement();
        element->copyFrom (modulation->getModulationInfo());
        element->setSourceDriver (modulation.get());

        // Every wiring change (a connection made or removed, re-wired by mute and solo)
        // takes the element's lock; its blocks go on with the wiring published before.
        if (auto* lockSource = dynamic_cast<LockSource*> (element))
            modulation->setProcessingLock (lockSource->getLock());
    }

    // The default state is applied once, with the modulation system there: its sources
    // first, then the element's settings connected to them.
    loadDefault();
}

ModulatableMultiFxProduct::~ModulatableMultiFxProduct()
{
    masterReference.clear();

    if (auto* element = getMainElement())
        element->setSourceDriver (nullptr);

    modulation.reset();
}

void ModulatableMultiFxProduct::prepareModulation (bool blocksMayRun)
{
    auto* element = getMainElement();

    if (modulation == nullptr || element == nullptr)
        return;

    const double processingRate = element->getProcessingSampleRate();
    const double hostRate = element->getSampleRate();
    const double factor = hostRate > 0.0 ? juce::jmax (1.0, processingRate / hostRate) : 1.0;

    // The sources' buffers have room for blocks at every factor the oversampling may
    // take at this host rate: a change of oversampling under blocks that go on (which
    // read them meanwhile) never makes them grow; only the host's preparation does.
    const double largest = juce::jmax (factor, (double) MultiOverSampler::largestFactorAt (hostRate));
    const int maxBlock = (int) std::ceil (element->getPreparedBlockSize() * largest);

    // Under blocks that go on, the sources keep what the blocks run: each block takes the
    // rate it runs at itself.
    element->changeWhileProcessingHeld ([&]
    {
        if (blocksMayRun)
            modulation->followProcessingRate (maxBlock, processingRate, hostRate);
        else
            modulation->prepareToPlay (maxBlock, processingRate, hostRate);
    });
}

void ModulatableMultiFxProduct::prepare (double sampleRate, int blockSize)
{
    // The element and its modulation in one model change (see MultiFxProduct::prepare):
    // a restore on the message thread never finds the sources prepared for another rate
    // than the element.
    if (auto* element = getMainElement())
        element->prepareWhileProcessingHeld ([&]
        {
            MultiFxProduct::prepare (sampleRate, blockSize);
            prepareModulation (false);
        });
}

void ModulatableMultiFxProduct::release()
{
    if (modulation != nullptr)
        modulation->releaseResources();

    MultiFxProduct::release();
}

void ModulatableMultiFxProduct::processingRateChanging()
{
    // Inside the element's change of rate, while its blocks run on: the sources' room
    // does not change (see prepareModulation), and the blocks take the new rate.
    prepareModulation (true);
}

void ModulatableMultiFxProduct::toXml (juce::XmlElement& element, int flags)
{
    MultiFxProduct::toXml (element, flags);

    if (modulation != nullptr)
        modulation->addToXml (element, flags);
}

void ModulatableMultiFxProduct::fromXml (const juce::XmlElement& element, int flags, VexoHistory* history)
{
    // The sources and their connections are replaced while blocks run (a preset from
    // the preset bar): one model change, beside which the blocks go on with the wiring
    // published before each connection changes.
    if (auto* main = getMainElement(); modulation != nullptr && main != nullptr)
        main->changeWhileProcessingRuns ([&] { modulation->loadFromParent (element, flags, history); });
    else if (modulation != nullptr)
        modulation->loadFromParent (element, flags, history);

    MultiFxProduct::fromXml (element, flags, history);
}
