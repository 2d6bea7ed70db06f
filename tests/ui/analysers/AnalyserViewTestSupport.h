#pragma once

// Shared pieces of the analyser view tests: a grid list of known frequencies, a pane
// over an axis of its own, and instances of the analyser taps with the views
// installed.

#include "../UITestSupport.h"

#include "analysis/FreqPane.h"
#include "analysis/polyviewIO.h"
#include "core/UserMessage.h"
#include "support/TestPictures.h"
#include "ui/analysers/polyviewUI.h"

namespace anviewtest
{
/** A fresh grid-list folder holding the given frequencies while it lives. */
struct GridList
{
    explicit GridList (std::initializer_list<float> frequencies)
    {
        root = juce::File::createTempFile ("anviews");
        root.createDirectory();
        auto folder = root.getChildFile ("frequency lists");
        folder.createDirectory();

        juce::XmlElement list ("frequencys");

        for (auto f : frequencies)
            list.createNewChildElement ("frequency")->setAttribute ("freq", (double) f);

        list.writeTo (folder.getChildFile ("default.xml"));
        FreqPane::setListFolder (folder);
        UserMessage::setHandler ([] (const juce::String&, const juce::String&) {});
    }

    ~GridList()
    {
        UserMessage::setHandler (nullptr);
        FreqPane::setListFolder ({});
        root.deleteRecursively();
    }

    juce::File root;
};

/** A pane over an axis of its own. */
struct TestPane : FreqPane
{
    double getNyquistFrequency() override { return nyquist; }
    double getRange() override { return range; }
    double getFrequencyAxisRatio() override { return ratio; }

    double nyquist = 22050.0;
    double range = 24.0;
    double ratio = 2205.0;
};

/** The views installed for one test, the makers removed again afterwards. */
struct ScopedViews
{
    ScopedViews() { polyviewUI::installAsViews(); }

    ~ScopedViews()
    {
        polyview::setViewMaker ({});
        polyviewIO::setViewMaker ({});
        AnalyserReference::setEditorMaker ({});
    }
};

/** Writes a rendered view among the tests' pictures (build/<preset>/test-pictures), to
    be looked at. */
inline void writeForReview (const juce::Image& image, const juce::String& name)
{
    testsupport::savePicture (image, name);
}

/** Runs the pass the message thread runs after registrations, then delivers the
    change messages it sent. */
inline void settle()
{
    AnalyserReferences::resolveNow();
    uitest::runMessages (20);
}
} // namespace anviewtest
