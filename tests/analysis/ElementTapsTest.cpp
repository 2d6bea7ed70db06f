// The equaliser element with its analyser taps, as the plug-in's creation function
// assembles it: what the taps see of the audio, and the taps in the element's state.

#include "AnalyserTestSupport.h"
#include "analysis/polyviewIO.h"
#include "eq/EQScene.h"
#include "eq/EQScenes.h"
#include "plugin/MultiFxFrame.h"
#include "plugin/MultiFxProduct.h"

#include <gtest/gtest.h>

#include <cmath>

namespace element_taps_test
{

using analysertest::Frames;

namespace
{
/** Installs the taps' maker for one test and removes it afterwards, so other tests
    keep elements without taps. */
struct WithTaps
{
    WithTaps() { polyviewIO::installAsElementTaps(); }
    ~WithTaps() { AnalyserTaps::setMaker ({}); }
};

struct Processor
{
    Processor()
        : frame (new MultiFxFrame()),
          product (new MultiFxProduct (*frame, new EQScenes::Factory ("Orbalinde"))),
          eq (dynamic_cast<EQScenes*> (product->getMainElement())),
          taps (dynamic_cast<polyviewIO*> (eq->getAnalyserTaps()))
    {
    }

    WithTaps installed;
    std::unique_ptr<MultiFxFrame> frame;
    MultiFxProduct* product;
    EQScenes* eq;
    polyviewIO* taps;
};

Frames newest (polyview& tap, int n)
{
    Frames frames ((size_t) n);
    tap.getAnalyser().copyNewest (frames.data(), n);
    return frames;
}
} // namespace

TEST (ElementTaps, TapsSeeTheHostRateInputAndOutputWhateverTheOversamplingOnlyWhileRead)
{
    Processor p;
    ASSERT_NE (p.taps, nullptr);

    auto& os = p.eq->getActiveOverSampler();
    os.getRatioParameter().setValue (nullptr, {}, true, 2.0); // four times the host rate
    p.eq->getScene().dispatchPendingMessages();
    p.frame->prepareToPlay (44100.0, 256);
    EXPECT_EQ (p.taps->getSettings().getSettings().getSampleRate(), 44100.0);

    juce::AudioBuffer<float> input (2, 256 * 8);

    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        input.setSample (0, i, 0.25f * (float) std::sin (0.05 * i));
        input.setSample (1, i, 0.125f * (float) std::cos (0.03 * i));
    }

    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;

    const auto run = [&] (juce::AudioBuffer<float>& audio)
    {
        for (int start = 0; start < audio.getNumSamples(); start += 256)
        {
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start, 256);
            p.frame->processBlock (block, midi);
        }
    };

    // While nothing reads the analysers the taps write nothing.
    juce::AudioBuffer<float> unread (input);
    run (unread);
    EXPECT_EQ (p.taps->getPre().getAnalyser().getWriteIndex(), 0);
    EXPECT_EQ (p.taps->getPost().getAnalyser().getWriteIndex(), 0);

    auto& settings = p.taps->getSettings().getSettings();
    StereoAnalyzerRenderer preReader (&p.taps->getPre().getAnalyser(), &settings);
    StereoAnalyzerRenderer postReader (&p.taps->getPost().getAnalyser(), &settings);
    run (output);

    EXPECT_EQ (p.taps->getPre().getAnalyser().getWriteIndex(), input.getNumSamples());
    EXPECT_EQ (p.taps->getPost().getAnalyser().getWriteIndex(), input.getNumSamples());

    const auto pre = newest (p.taps->getPre(), input.getNumSamples());
    const auto post = newest (p.taps->getPost(), input.getNumSamples());

    for (int i = 0; i < input.getNumSamples(); i += 5)
    {
        ASSERT_EQ ((float) frame::left (pre[(size_t) i]), input.getSample (0, i)) << i;
        ASSERT_EQ ((float) frame::right (pre[(size_t) i]), input.getSample (1, i)) << i;
        ASSERT_EQ ((float) frame::left (post[(size_t) i]), output.getSample (0, i)) << i;
        ASSERT_EQ ((float) frame::right (post[(size_t) i]), output.getSample (1, i)) << i;
    }
}

TEST (ElementTaps, AnOldStateWithItsTapsElementLoadsIntoTheTapsAndIsWrittenBackByThem)
{
    Processor p;
    ASSERT_NE (p.taps, nullptr);

    // A state as an earlier version wrote it: the taps element with a name and two
    // settings, a pre tap with an analyser, and no post tap.
    auto state = std::make_unique<juce::XmlElement> ("state");
    p.eq->toXml (*state, 0);
    state->deleteAllChildElementsWithTagName ("polyviewio");
    auto* old = state->createNewChildElement ("polyviewio");
    old->setAttribute ("type", "polyviewio");
    old->setAttribute ("name", "bass bus");
    auto* range = old->createNewChildElement ("parameter");
    range->setAttribute ("name", "range");
    range->setAttribute ("value", 90.0);
    auto* pre = old->createNewChildElement ("prepolyview");
    const juce::Uuid storedId;
    auto* analyser = pre->createNewChildElement ("preanalyser");
    analyser->setAttribute ("id", storedId.toString());
    analyser->setAttribute ("instanceName", "bass bus");

    p.eq->fromXml (*state, 0, nullptr);

    EXPECT_EQ (p.taps->getSettings().getNameObject().getName(), "bass bus");
    EXPECT_EQ (p.taps->getSettings().getSettings().range.getValue(), 90.0);
    EXPECT_EQ (p.taps->getPre().getAnalyser().getId(), storedId);

    auto written = std::make_unique<juce::XmlElement> ("state");
    p.eq->toXml (*written, 0);
    auto* taps = written->getChildByName ("polyviewio");
    ASSERT_NE (taps, nullptr);
    EXPECT_EQ (taps->getStringAttribute ("name"), "bass bus");
    EXPECT_NE (taps->getChildByName ("postpolyview"), nullptr);
    EXPECT_EQ (taps->getChildByName ("prepolyview")->getChildByName ("preanalyser")->getStringAttribute ("id"),
               storedId.toString());

    // A round trip through a fresh instance keeps the taps.
    Processor q;
    q.eq->fromXml (*written, 0, nullptr);
    EXPECT_EQ (q.taps->getSettings().getNameObject().getName(), "bass bus");
    // Same state in a second live instance: its analysers get ids of their own.
    EXPECT_NE (q.taps->getPre().getAnalyser().getId(), storedId);
}

TEST (ElementTaps, TheElementsPropertiesEndWithTheRefreshRateAndTheDFTSize)
{
    // Property components named after the parameters' host names, bound to them.
    struct Row : public juce::PropertyComponent
    {
        explicit Row (Parameter& p) : juce::PropertyComponent (p.getHostName()), parameter (&p) {}
        void refresh() override {}
        Parameter* parameter;
    };

    Parameter::setPropertyComponentFactory ([] (Parameter& p) -> juce::PropertyComponent* { return new Row (p); });
    Processor p;
    ASSERT_NE (p.taps, nullptr);

    juce::OwnedArray<juce::PropertyComponent> rows;
    rows.addArray (p.eq->getPropertyComponents());
    Parameter::setPropertyComponentFactory (nullptr);

    ASSERT_GE (rows.size(), 2);
    auto& settings = p.taps->getSettings().getSettings();
    const auto* refresh = dynamic_cast<Row*> (rows[rows.size() - 2]);
    const auto* dft = dynamic_cast<Row*> (rows[rows.size() - 1]);
    ASSERT_NE (refresh, nullptr);
    ASSERT_NE (dft, nullptr);
    EXPECT_EQ (refresh->getName(), "analyser refresh rate");
    EXPECT_EQ (refresh->parameter, &settings.refreshRate);
    EXPECT_EQ (dft->getName(), "DFT size");
    EXPECT_EQ (dft->parameter, &settings.order);
}

} // namespace element_taps_test
