#pragma once

#include "params/ModulationInfo.h"
#include "params/ModulationList.h"

/** A source of the test graphs: an LFO-like source, or a host slot that drives one
    parameter. */
class TestSource : public ModulationSource
{
public:
    VEXO_XMLABLE (TestSource)

    explicit TestSource (const juce::String& name = "lfo", bool host = false) : hostSlot (host)
    {
        SimpleNamableObject::setName (name);
        connectionsUseOwnBuffer = host;
    }

    ModulationConnection* createConnection (ModulationTarget* target, int targetIndex) override
    {
        auto* c = new ModulationConnection (this, target);
        c->setTargetIndex (targetIndex);
        return c;
    }

    ModulationSourceRenderer* createRenderer() override { return nullptr; }
    bool isHostAutomationSource() const override { return hostSlot; }

    bool hostSlot;
};

class TestSourceList : public OwnedModulationSourceList
{
public:
    VEXO_XMLABLE (TestSourceList)
    // The name is stored through the two-argument form, as the product's source lists do:
    // GCC 12 at -O3 folds the one-argument form's virtual call to unreachable when the
    // list is a member of another object (TestModulationGraph), and the code after it
    // falls into a cleanup pad ("unknown C++ exception" in the test body).
    TestSourceList() { SimpleNamableObject::setName ("LFO", false); }
    AudioItem* createItem (const juce::XmlElement*) override { return new TestSource ("made"); }
};

/** A connection list and a source list behind one ModulationInfo, as an element's
    graph holds them; parameters join through setFrom (info). */
struct TestModulationGraph
{
    TestModulationGraph()
    {
        info.setModulationList (&connections);
        info.addSourceList (&sources);
    }

    ModulationList connections;
    TestSourceList sources;
    ModulationInfo info;
};
