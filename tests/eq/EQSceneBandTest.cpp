// A scene band's model: its parameters in list order, the Q it takes from its type, gain
// and the scene, its gain as text, its switches, the curve it draws, its XML, the
// detector band it makes once its dynamics may run, and its move to the spares. What it
// sounds like is in EQSceneBandResponseTest.cpp, and the band on the audio thread in
// EQSceneBandRealtimeTest.cpp.

#include "EQSceneBandTestSupport.h"

#include <cmath>

namespace eq_scene_band_test
{

using namespace eq_scene_band_support;

//==============================================================================
TEST (EQSceneBand, ParametersInListOrderWithTheirSettings)
{
    EQSceneBand band (false);
    juce::StringArray names;

    for (auto* p : band.getParameters())
        names.add (p->getName());

    const int first = names.indexOf ("linearPhase");
    ASSERT_GE (first, 0);
    EXPECT_EQ (names.joinIntoString (",").fromFirstOccurrenceOf ("linearPhase", true, false),
               "linearPhase,bypassDynamics,boostRatio,threshold,ratio,attack,release,range");

    EXPECT_EQ (band.linearPhase.getHostName(), "linear phase");
    ASSERT_EQ (band.linearPhase.getNumOptions(), 2);
    EXPECT_EQ (band.linearPhase.getOptions()[0]->getName(), "minimal phase");
    EXPECT_EQ (band.linearPhase.getOptions()[1]->getIconName(), "linphase");
    EXPECT_EQ (band.boostRatio.getHostName(), "boost ratio");
    EXPECT_EQ (band.getName(), "EQBand");
}

TEST (EQSceneBand, EffectiveQFollowsTypeGainBoostRatioAndSceneScaling)
{
    struct Case
    {
        int type;
        double gainNormalised, boostQ, scaleQ, expected;
    };

    const Case cases[] = {
        { BandTypeParameter::bandPass, 0.0, 1.0, 0.0, 1.0 },
        { BandTypeParameter::bandPass, 1.0, 1.0, 0.0, 100.0 },
        { BandTypeParameter::bandPass, -1.0, 1.0, 0.0, 0.01 },
        { BandTypeParameter::peak, 0.4, 2.0, 0.0, 2.0 },  // boost: times the boost Q
        { BandTypeParameter::peak, -0.4, 2.0, 0.0, 0.5 }, // cut: divided by it
        { BandTypeParameter::lowShelf, 0.4, 2.0, 1.0, 0.1 },
        { BandTypeParameter::peak, 0.0, 1.0, -1.0, 10.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.type) + " gain " + juce::String (c.gainNormalised) + " scaleQ " + juce::String (c.scaleQ));
        OneBand b;
        b.scene.scaleQ = c.scaleQ;
        b.band.type.setValue (nullptr, {}, true, c.type);
        b.band.gain.setValue (nullptr, {}, true, c.gainNormalised);
        b.band.boostRatio.setValue (nullptr, {}, true, -std::log10 (c.boostQ));
        EXPECT_NEAR (b.band.getEffectiveQ(), c.expected, 1e-9 * c.expected);
    }

    // Enabled states: width off for 3..6, gain-Q interaction and boost ratio only on
    // peaks, dynamics controls only while dynamic.
    EQSceneBand band (false);
    band.type.setValue (nullptr, {}, true, BandTypeParameter::notch);
    EXPECT_FALSE (band.width.isEnabled());
    EXPECT_FALSE (band.boostRatio.isEnabled());
    band.type.setValue (nullptr, {}, true, BandTypeParameter::highPass18);
    EXPECT_TRUE (band.width.isEnabled());
    EXPECT_FALSE (band.getCompressor().threshold.isEnabled());
    band.ratio.setValue (nullptr, {}, true, 0.5);
    EXPECT_TRUE (band.getCompressor().threshold.isEnabled());
}

TEST (EQSceneBand, GainTextIsReadInDecibelsOfTheSceneScale)
{
    OneBand b;
    EXPECT_NEAR (b.band.textToValue (&b.band.gain, "6"), 0.4, 1e-12);
    b.band.gain.setValue (nullptr, {}, true, 0.2);
    EXPECT_EQ (b.band.textToValue (&b.band.gain, "loud"), 0.2);
    b.scene.range = 0.0;
    EXPECT_EQ (b.band.textToValue (&b.band.gain, "6"), 0.0);
    EXPECT_FALSE (b.band.isAudible());
    EXPECT_EQ (b.band.getCurveY (0.3, false), 0.5);
}

// The gain's text says what the gain does for the type, and reads back as shown: a
// level in dB, the Q the band uses (after the scene's Q scale), or nothing.
TEST (EQSceneBand, GainTextShowsAndReadsWhatTheGainDoesForTheType)
{
    struct Case
    {
        int type;
        double scaleQ;
        const char* shown; // at the gain value 0.5
        const char* typed;
        double qAfter;     // the band's Q once the typed text is read (0: the text is not a Q)
    };

    const Case cases[] = {
        { BandTypeParameter::peak, 0.0, "7.50dB", "3", 0.0 },
        { BandTypeParameter::gain, 0.0, "7.50dB", "3", 0.0 },
        { BandTypeParameter::notch, 0.0, "Q 10.00", "Q 4", 4.0 },
        { BandTypeParameter::bandPass, 0.0, "Q 10.00", "2.5", 2.5 },
        { BandTypeParameter::highPass, 1.0, "Q 1.00", "q 0.5", 0.5 },
        { BandTypeParameter::highPass18, 0.0, "unused", "4", 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.type) + " " + c.typed);
        OneBand b;
        b.scene.scaleQ = c.scaleQ;
        b.band.type.setValue (nullptr, {}, true, c.type);
        b.band.gain.setValue (nullptr, {}, true, 0.5);
        EXPECT_EQ (b.band.gain.getText(), c.shown);

        const double read = b.band.textToValue (&b.band.gain, c.typed);

        if (c.qAfter > 0.0)
        {
            b.band.gain.setValue (nullptr, {}, true, read);
            EXPECT_NEAR (b.band.getEffectiveQ(), c.qAfter, 1e-9);
            EXPECT_EQ (b.band.textToValue (&b.band.gain, "Q none"), read) << "no number keeps the value";
        }
        else if (c.type == BandTypeParameter::highPass18)
        {
            EXPECT_EQ (read, 0.5) << "a gain that does nothing keeps its value";
        }
        else
        {
            EXPECT_NEAR (read, 0.2, 1e-12) << "3 dB of 15";
        }
    }

    // The inverse of the mapping, held to the gain's range.
    EXPECT_NEAR (EQSceneBand::gainForQ (10.0), 0.5, 1e-12);
    EXPECT_EQ (EQSceneBand::gainForQ (1.0e6), 1.0);
    EXPECT_EQ (EQSceneBand::gainForQ (0.0), -1.0);
}

TEST (EQSceneBand, AudibilityAndVisibilityFollowTheSceneSwitches)
{
    OneBand b;
    EXPECT_TRUE (b.band.isAudible());
    b.band.channel.setValue (nullptr, {}, true, TargetChannelParameter::side);
    b.scene.proc[TargetChannelParameter::side] = false;
    EXPECT_FALSE (b.band.isAudible());
    b.scene.proc[TargetChannelParameter::side] = true;
    b.scene.eqBypassed = true;
    EXPECT_FALSE (b.band.isAudible());
    b.scene.eqBypassed = false;
    b.scene.power = false;
    EXPECT_FALSE (b.band.isAudible());
    b.scene.power = true;
    b.band.setMuted (true);
    EXPECT_FALSE (b.band.isAudible());

    b.scene.view[TargetChannelParameter::side] = false;
    EXPECT_FALSE (b.band.isShownInView());
    b.scene.view[TargetChannelParameter::side] = true;
    EXPECT_TRUE (b.band.isShownInView());
    b.band.setEnabledFlag (false);
    EXPECT_FALSE (b.band.isShownInView());

    // A band outside the band list is inaudible unless it is an auxiliary band.
    EQSceneBand loose (false);
    loose.setScene (&b.scene);
    EXPECT_FALSE (loose.isAudible());
    loose.markAsDetectorBand (true);
    EXPECT_TRUE (loose.isAudible());
    loose.setScene (nullptr);
}

TEST (EQSceneBand, CurveAddsRangeOnlyWhileTheDynamicsApply)
{
    OneBand b;
    setBand (b.band, BandTypeParameter::peak, 1000.0, 6.0, 1.0);
    b.band.range.setValue (nullptr, {}, true, 6.0);
    const double x = std::log (1000.0 / 22000.0) / std::log (1000.0) + 1.0;
    EXPECT_NEAR (b.band.getCurveY (x, true), 0.5 - 6.0 / 30.0, 1e-6);

    // Dynamic: the static response is the full reach, filter plus range.
    b.band.ratio.setValue (nullptr, {}, true, 1.0);
    EXPECT_NEAR (b.band.getCurveY (x, false), 0.5 - 12.0 / 30.0, 1e-6);
}

//==============================================================================
TEST (EQSceneBand, XmlCarriesDetectorSideChainAndTheDuplicateRatio)
{
    EQSceneBand band (true);
    EXPECT_TRUE (band.hasDetectorBand());
    band.setSideChainMode (true);
    band.setSideChainSourceName ("EQ2");
    band.ratio.setValue (nullptr, {}, true, -0.25);

    juce::XmlElement element ("band");
    band.toXml (element, 0);
    EXPECT_EQ (element.getIntAttribute ("bandPassDetector"), 1);
    EXPECT_EQ (element.getIntAttribute ("externalsidechain"), 1);
    EXPECT_EQ (element.getStringAttribute ("sidechainsource"), "EQ2");

    int directRatio = 0;

    for (auto* child : element.getChildWithTagNameIterator ("parameter"))
        if (child->getStringAttribute ("name") == "ratio")
        {
            ++directRatio;
            EXPECT_DOUBLE_EQ (child->getDoubleAttribute ("value"), -0.25);
        }

    EXPECT_EQ (directRatio, 1);

    element.setAttribute ("bandPassDetector", 0);
    EQSceneBand restored (true);
    restored.fromXml (element, 0, nullptr);
    EXPECT_FALSE (restored.hasDetectorBand());
    EXPECT_TRUE (restored.getSideChainMode());
    EXPECT_EQ (restored.getSideChainSourceName(), "EQ2");
    EXPECT_DOUBLE_EQ (restored.ratio.getValue(), -0.25);

    juce::XmlElement again ("band");
    restored.toXml (again, 0);
    EXPECT_EQ (again.getIntAttribute ("bandPassDetector"), 0);

    // Twice on makes one detector band; off without one does nothing.
    restored.setBandPassDetector (true);
    auto* detector = restored.getDetectorBand();
    restored.setBandPassDetector (true);
    EXPECT_EQ (restored.getDetectorBand(), detector);
    EXPECT_TRUE (detector->isDetectorBand());
    EXPECT_EQ (detector->getCachedType(), BandTypeParameter::bandPass);
}


TEST (EQSceneBand, DetectorBandIsMadeOnceTheBandMayRunDynamics)
{
    // A static band that chooses the band-pass detector builds none; the write that makes
    // it dynamic builds it before the ratio is stored, so the very next block's detector
    // hears the band's region only: a loud tone far below the band leaves the dynamics at
    // rest, the same tone at the band's frequency drives them at once. Without the
    // band-pass detector the low tone drives them too.
    struct Case
    {
        double toneHz;
        bool bandPass;
        bool drives;
    };

    for (const auto c : { Case { 40.0, true, false }, Case { 5000.0, true, true }, Case { 40.0, false, true } })
    {
        SCOPED_TRACE (juce::String (c.toneHz) + (c.bandPass ? " band-pass" : " full band"));
        OneBand b (true);
        b.band.setBandPassDetector (c.bandPass);
        setBand (b.band, BandTypeParameter::peak, 5000.0, 12.0, 1.0);
        b.band.getCompressor().attack.setValue (nullptr, {}, true, 0.0);
        b.band.getCompressor().threshold.setValue (nullptr, {}, true, -20.0);
        EXPECT_EQ (b.band.hasDetectorBand(), c.bandPass);
        EXPECT_EQ (b.band.getDetectorBand(), nullptr);

        b.band.ratio.setValue (nullptr, {}, true, 1.0);
        EXPECT_EQ (b.band.getDetectorBand() != nullptr, c.bandPass);

        SSE2Buffer tone (512);

        for (int i = 0; i < tone.size; ++i)
            tone.frames[i] = frame::splat (0.5 * std::sin (juce::MathConstants<double>::twoPi * c.toneHz * i / fs));

        b.scene.process (tone);

        if (c.drives)
            EXPECT_GT (b.band.getDynamicGain(), 0.5);
        else
            EXPECT_LT (b.band.getDynamicGain(), 0.05);
    }
}

TEST (EQSceneBand, ReloadedBandHasItsDetectorWhenItsDynamicsMayRun)
{
    // (ratio, detector chosen): a dynamic band comes back with its detector band, a static
    // one with the choice alone, and a band without the choice with none.
    struct Case
    {
        double ratio;
        bool chosen;
        bool made;
    };

    for (const auto c : { Case { 0.5, true, true }, Case { -0.25, true, true }, Case { 0.0, true, false },
                          Case { 0.5, false, false } })
    {
        SCOPED_TRACE (juce::String (c.ratio) + (c.chosen ? " chosen" : ""));
        EQSceneBand saved (true);
        saved.ratio.setValue (nullptr, {}, true, c.ratio);
        saved.setBandPassDetector (c.chosen);
        juce::XmlElement element ("band");
        saved.toXml (element, 0);

        EQSceneBand restored (true);
        restored.fromXml (element, 0, nullptr);
        EXPECT_EQ (restored.hasDetectorBand(), c.chosen);
        EXPECT_EQ (restored.getDetectorBand() != nullptr, c.made);

        if (c.made)
        {
            EXPECT_TRUE (restored.getDetectorBand()->isDetectorBand());
            EXPECT_EQ (restored.getDetectorBand()->getCachedType(), BandTypeParameter::bandPass);
        }

        juce::XmlElement again ("band");
        restored.toXml (again, 0);
        EXPECT_EQ (again.getIntAttribute ("bandPassDetector"), c.chosen ? 1 : 0);
    }
}


TEST (EQSceneBand, MoveToSparesTakesAMinimumPhaseBandOutAtOnce)
{
    FakeScene scene;
    auto& band = scene.addBand (new EQSceneBand (false), fs);
    scene.rebuildActiveBands();
    ASSERT_TRUE (scene.isInActiveBands (band));
    band.moveToSpares (nullptr);
    EXPECT_EQ (band.getList(), &scene.spares);
    EXPECT_FALSE (scene.isInActiveBands (band));
    EXPECT_FALSE (band.isAudible());
}

} // namespace eq_scene_band_test
