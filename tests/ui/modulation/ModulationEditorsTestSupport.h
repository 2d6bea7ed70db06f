#pragma once

// A small modulation graph (a connection list, a source list, parameters) and an
// editor-like host with a history, a lock and a drag container, for the tests of the
// modulation editors.

#include "../ItemTestObjects.h"
#include "params/ModulationTestObjects.h"

#include "params/SimpleParameter.h"
#include "support/TestPictures.h"
#include "ui/modulation/ModulationEditors.h"

namespace modtest
{

/** A source whose poly and target-node flags the test chooses. */
class FlagSource : public TestSource
{
public:
    FlagSource (const juce::String& name, bool isPolySource, bool isTargetNode) : TestSource (name)
    {
        setPolyFlag (isPolySource);
        targetNode = isTargetNode;
    }
};

/** A parameter whose voice-constant permission the test chooses. */
class FlagParameter : public SimpleParameter
{
public:
    explicit FlagParameter (const juce::String& name) : SimpleParameter (name, 0.0, 1.0, 0.5) {}
    void allowVoiceConstant (bool allowed) { voiceConstantAllowed = allowed; }
};

/** The parts of the product's modulation system the editors touch. */
struct Graph : TestModulationGraph
{
    Graph()
    {
        sources.prepareToPlay (44100.0, 64);
        connections.prepareToPlay (44100.0, 64);
        info.addFactory (&sources);

        for (auto* p : { &a, &b, &c })
            p->setFrom (info);
    }

    TestSource* addSource (TestSource* s)
    {
        s->moveTo (&sources);
        return s;
    }

    FlagParameter a { "a" }, b { "b" }, c { "c" };
};

/** Installs the editors' makers once for the test binary. */
inline void installEditors()
{
    static const bool installed = [] { ModulationEditors::install(); return true; }();
    juce::ignoreUnused (installed);
}

/** The snapshot of a component written among the tests' pictures (build/<preset>/
    test-pictures, wherever the tests are run from), for looking at it. */
inline void writeSnapshot (juce::Component& c, const juce::String& name)
{
    testsupport::savePicture (c.createComponentSnapshot (c.getLocalBounds()), name);
}

} // namespace modtest
