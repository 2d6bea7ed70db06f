#include "core/Preset.h"
#include "core/VexoHistory.h"
#include "eq/EQScene.h"
#include "eq/EQScenes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace eq_scene_test
{

namespace
{

/** One EQ instance prepared at 44.1 kHz with 256-frame blocks, no oversampling. */
struct Instance
{
    Instance() { eq.prepareToPlay (44100.0, 256); }

    EQScene& scene() { return eq.getScene(); }

    EQSceneBand* add (int type, double hz, double gain, VexoHistory* history = nullptr)
    {
        return scene().createBand (history, type, hz, gain);
    }

    /** Runs a block through the three steps of the element. */
    void run (juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        eq.preProcess (buffer, midi);
        eq.process (*eq.getOversampledPairs()[0], nullptr);
        eq.postProcess (buffer);
    }

    EQScenes eq;
};

juce::AudioBuffer<float> sine (double hz, int samples, float amplitude = 0.5f)
{
    juce::AudioBuffer<float> b (2, samples);

    for (int i = 0; i < samples; ++i)
        for (int c = 0; c < 2; ++c)
            b.setSample (c, i, amplitude * (float) std::sin (2.0 * 3.141592653589793 * hz * i / 44100.0));

    return b;
}

double rms (const juce::AudioBuffer<float>& b, int channel, int from)
{
    double sum = 0.0;

    for (int i = from; i < b.getNumSamples(); ++i)
        sum += (double) b.getSample (channel, i) * b.getSample (channel, i);

    return std::sqrt (sum / (b.getNumSamples() - from));
}

/** The amplitude of the component at hz over n frames of the left channel from `from`
    (n holds whole cycles of it). */
double amplitudeIn (const juce::AudioBuffer<float>& b, double hz, int from, int n)
{
    double re = 0.0, im = 0.0;

    for (int i = from; i < from + n; ++i)
    {
        const double w = 2.0 * 3.141592653589793 * hz * i / 44100.0;
        re += b.getSample (0, i) * std::cos (w);
        im += b.getSample (0, i) * std::sin (w);
    }

    return 2.0 * std::sqrt (re * re + im * im) / n;
}

/** Runs a signal through the instance in its 256-frame blocks, in place; before the
    block starting at frame f, beforeBlock (f). */
void runBlocks (Instance& instance, juce::AudioBuffer<float>& signal, const std::function<void (int)>& beforeBlock = {})
{
    for (int start = 0; start < signal.getNumSamples(); start += 256)
    {
        if (beforeBlock)
            beforeBlock (start);

        juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), 2, start, 256);
        instance.run (block);
    }
}

} // namespace

TEST (EQScene, AnEmptySceneAndAFlatBandPassAudioUnchanged)
{
    Instance instance;
    auto input = sine (1000.0, 256);
    auto buffer = input;
    instance.run (buffer);

    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (buffer.getSample (0, i), input.getSample (0, i)) << i;

    EXPECT_EQ (instance.scene().getTotalLatency(), 0);
    EXPECT_EQ (instance.eq.getOverSamplerLatency(), 0);
}

TEST (EQScene, BandsFilterInTheSignalPath)
{
    Instance instance;
    auto* band = instance.add (0, 1000.0, 12.0 / 15.0); // +12 dB peak at 1 kHz
    ASSERT_NE (band, nullptr);
    EXPECT_EQ (instance.scene().getBands().size(), 1);

    // Let the band's glide settle, then measure the gain at its centre.
    auto buffer = sine (1000.0, 256);
    for (int block = 0; block < 40; ++block)
    {
        buffer = sine (1000.0, 256);
        instance.run (buffer);
    }

    const double gainDb = 20.0 * std::log10 (rms (buffer, 0, 0) / rms (sine (1000.0, 256), 0, 0));
    EXPECT_NEAR (gainDb, 12.0, 0.5) << "band gain " << band->gain.getValue() << " audible " << band->isAudible()
                                    << " active " << instance.scene().isInActiveBands (*band);

    // Power off: the bands stop filtering, faded out within a few milliseconds rather
    // than cut (a click); from then on the input passes untouched.
    instance.scene().getPowerParameter().setValue (nullptr, {}, true, 0.0);
    instance.scene().rebuildActiveBands();

    for (int block = 0; block < 8; ++block)
    {
        buffer = sine (1000.0, 256);
        instance.run (buffer);
    }

    EXPECT_NEAR (rms (buffer, 0, 0), rms (sine (1000.0, 256), 0, 0), 1e-6);
}

// The monitor band (listening to one band, the band handle held with alt) is heard only
// while someone listens. While nobody does, the blocks come out as from a twin instance
// that never listened, to the bit, and its filter runs on none of them; listening starts
// at the values of the band listened to then, not from where the monitor stood when it
// was last heard.
TEST (EQScene, TheMonitorBandRestsWhileNobodyListensAndStartsAtTheBandListenedTo)
{
    Instance instance, twin;
    auto& scene = instance.scene();
    auto* monitor = scene.getMonitorBand();
    constexpr int window = 882; // whole cycles of both tones

    const auto twoTones = [] (int blocks)
    {
        auto b = sine (100.0, blocks * 256, 0.25f);
        const auto high = sine (5000.0, blocks * 256, 0.25f);

        for (int c = 0; c < 2; ++c)
            b.addFrom (c, 0, high, c, 0, b.getNumSamples());

        return b;
    };

    // Listening to a flat bell at 100 Hz: its tone alone is heard. The twin has the same
    // band and nobody listens to it.
    instance.add (0, 100.0, 0.0);
    twin.add (0, 100.0, 0.0);
    scene.unmuteMonitorBand();
    auto heard = twoTones (40), twinHeard = heard;
    runBlocks (instance, heard);
    runBlocks (twin, twinHeard);
    const int end = heard.getNumSamples() - window;
    ASSERT_NEAR (amplitudeIn (heard, 100.0, end, window), 0.25, 0.03) << "listening to the band at 100 Hz";
    ASSERT_LT (amplitudeIn (heard, 5000.0, end, window), 0.025) << "listening to the band at 100 Hz";

    // Nobody listens: after the fade out of the first block every block is the twin's,
    // and the monitor's filter hears none of them.
    scene.muteMonitorBand();
    auto passed = twoTones (10), twinPassed = passed;
    const auto historyAfter = [&] { return frame::left (*monitor->getSmoother().y1); };
    double historyAtRest = 0.0;
    runBlocks (instance, passed, [&] (int start) { if (start == 256) historyAtRest = historyAfter(); });
    runBlocks (twin, twinPassed);

    for (int i = 256; i < passed.getNumSamples(); ++i)
        ASSERT_EQ (passed.getSample (0, i), twinPassed.getSample (0, i))
            << "frame " << i << " after listening stopped differs from an instance nobody listened to";

    EXPECT_EQ (historyAfter(), historyAtRest) << "the monitor band filtered blocks nobody listened to";

    // Another band made while nobody listens is the one listened to next: at 5 kHz, heard
    // once the fade in of the first block is done, without the monitor gliding there from
    // 100 Hz over the blocks that follow.
    instance.add (0, 5000.0, 0.0);
    auto unheard = twoTones (10);
    runBlocks (instance, unheard);
    scene.unmuteMonitorBand();
    auto listened = twoTones (5);
    runBlocks (instance, listened);
    EXPECT_NEAR (amplitudeIn (listened, 5000.0, 256, window), 0.25, 0.03) << "listening again, to the band at 5 kHz";
    EXPECT_LT (amplitudeIn (listened, 100.0, 256, window), 0.025) << "listening again, the band at 100 Hz is still heard";
}

// Listening starts and stops with a fade, as a band's mute does: the output never steps
// from the whole signal to the band-passed one between two frames (a click).
TEST (EQScene, ListeningToABandFadesInAndOutWithoutAStep)
{
    Instance instance;
    auto& scene = instance.scene();
    instance.add (0, 5000.0, 0.0); // the monitor listens at 5 kHz

    // A 100 Hz sine at its peak where listening starts: the band pass at 5 kHz takes almost
    // all of it, so the monitored signal is nearly silence.
    constexpr int blocks = 30, startAt = 10 * 256, stopAt = 21 * 256;
    constexpr double amplitude = 0.5, w = 2.0 * 3.141592653589793 * 100.0 / 44100.0;
    juce::AudioBuffer<float> signal (2, blocks * 256);

    for (int i = 0; i < signal.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            signal.setSample (c, i, (float) (amplitude * std::cos (w * (i - startAt))));

    const auto input = signal;
    runBlocks (instance, signal, [&] (int start)
    {
        if (start == startAt)
            scene.unmuteMonitorBand();
        else if (start == stopAt)
            scene.muteMonitorBand();
    });

    float largestStep = 0.0f;
    int where = 0;

    for (int i = 1; i < signal.getNumSamples(); ++i)
        if (const float step = std::abs (signal.getSample (0, i) - signal.getSample (0, i - 1)); step > largestStep)
        {
            largestStep = step;
            where = i;
        }

    // The sine's own largest step is amplitude x w; the fades add a little to it.
    EXPECT_LT (largestStep, 2.0 * amplitude * w) << "a step of " << largestStep << " at frame " << where
                                                 << " (listening from " << startAt << " to " << stopAt << ")";

    const auto level = [] (const juce::AudioBuffer<float>& b, int from, int n) { return b.getRMSLevel (0, from, n); };
    EXPECT_LT (level (signal, startAt + 2 * 256, 8 * 256), 0.1f * level (input, startAt + 2 * 256, 8 * 256))
        << "listening to the band at 5 kHz, the 100 Hz sine is still heard";
    EXPECT_EQ (level (signal, stopAt + 2 * 256, 7 * 256), level (input, stopAt + 2 * 256, 7 * 256))
        << "listening stopped, the sine is not heard as it was";
}

TEST (EQScene, CreateBandRulesAndTheSparePool)
{
    Instance instance;
    auto& scene = instance.scene();

    auto* low = instance.add (12, 200.0, 0.0);
    EXPECT_EQ ((int) low->type.getValue(), 10); // clamped to the last type
    auto* lowPass = instance.add (4, 5000.0, 0.0);
    EXPECT_NEAR (lowPass->width.getValue(), 0.15, 1e-12);
    auto* third = instance.add (-3, 800.0, 0.5);
    EXPECT_EQ ((int) third->type.getValue(), 0);

    auto bands = scene.getBands();
    ASSERT_EQ (bands.size(), 3);
    EXPECT_EQ (bands[0], third); // last first
    EXPECT_EQ (bands[2], low);

    // Clearing parks the bands; a load then reuses them in order.
    juce::XmlElement saved ("state");
    scene.addToXml (saved, 0);
    scene.clearBands (nullptr);
    EXPECT_EQ (scene.getBands().size(), 0);
    EXPECT_EQ (scene.getSparePool().size(), 3);

    scene.loadFromParent (saved, 0, nullptr);
    auto restored = scene.getBands();
    ASSERT_EQ (restored.size(), 3);
    EXPECT_EQ (restored[2], low); // the same band objects come back
    EXPECT_EQ ((int) restored[2]->type.getValue(), 10);
    EXPECT_EQ (scene.getSparePool().size(), 0);

    // With the "listen" set on "side" a new band works on the side channel.
    scene.getListenSwitches().side.setValue (nullptr, {}, true, 1.0);
    auto* side = instance.add (0, 1000.0, 0.2);
    EXPECT_EQ ((int) side->channel.getValue(), 4);
}

// A spare handed out again with a history starts as a band made afresh (its values,
// new ids of its own and of each of its parts) in one recorded step, and undo gives
// the band back as it was, ids included.
TEST (EQScene, ASpareResetWithAHistoryIsANewBandUntilUndone)
{
    Instance instance;
    VexoHistory history;
    auto* band = instance.add (3, 300.0, 0.6);
    auto* other = instance.add (1, 2000.0, -0.2);
    band->setName ("Kick", false);
    band->ratio.setValue (nullptr, {}, true, 0.5);

    const auto stateOf = [] (EQSceneBand& b)
    {
        auto state = std::unique_ptr<juce::XmlElement> (b.createXmlElement());
        b.toXml (*state, 1);
        return state;
    };

    const auto idsOf = [] (const juce::XmlElement& state)
    {
        juce::StringArray ids;
        std::function<void (const juce::XmlElement&)> collect = [&] (const juce::XmlElement& e)
        {
            if (e.hasAttribute ("id"))
                ids.add (e.getStringAttribute ("id"));

            for (auto* child : e.getChildIterator())
                collect (*child);
        };

        collect (state);
        return ids;
    };

    const auto before = stateOf (*band);
    EQSceneBand fresh (true);

    for (auto* reused : { band, other })
    {
        history.beginNewTransaction ("reuse");
        reused->resetForReuse (&history);
    }

    // What a band of the scene reset without a history holds: a band made afresh
    // copied in.
    auto* third = instance.add (5, 9000.0, 0.1);
    third->resetToDefaults (nullptr);
    const auto first = stateOf (*band), second = stateOf (*other);
    EXPECT_TRUE (Preset::isSameXml (*first, *stateOf (*third))) << first->toString();
    EXPECT_TRUE (Preset::isSameXml (*second, *first));
    EXPECT_EQ (band->getName(), fresh.getName());
    EXPECT_NE (band->getId().toString(), before->getStringAttribute ("id"));

    // No id the reset wrote is handed out twice.
    auto ids = idsOf (*first);
    ids.addArray (idsOf (*second));
    ASSERT_GT (ids.size(), 2);
    const int count = ids.size();
    ids.removeDuplicates (false);
    EXPECT_EQ (ids.size(), count);

    history.undo();
    history.undo();
    EXPECT_EQ (stateOf (*band)->toString(), before->toString());
    EXPECT_EQ (band->getName(), "Kick");
}

// A new band gets a name a user reads: "Band <n>", the lowest number no band of the
// scene uses; a loaded band keeps the name it was saved with.
TEST (EQScene, NewBandsAreNumberedByTheLowestFreeNumber)
{
    Instance instance;
    auto& scene = instance.scene();

    auto* first = instance.add (0, 200.0, 0.0);
    auto* second = instance.add (0, 400.0, 0.0);
    EXPECT_EQ (first->getName(), "Band 1");
    EXPECT_EQ (second->getName(), "Band 2");

    first->setName ("Kick", false);
    EXPECT_EQ (instance.add (0, 800.0, 0.0)->getName(), "Band 1") << "a renamed band frees its number";
    EXPECT_EQ (instance.add (0, 1600.0, 0.0)->getName(), "Band 3");

    juce::XmlElement saved ("state");
    scene.addToXml (saved, 0);
    scene.clearBands (nullptr);
    scene.loadFromParent (saved, 0, nullptr);
    juce::StringArray names;

    for (auto* band : scene.getBands())
        names.add (band->getName());

    names.sort (false);
    EXPECT_EQ (names, juce::StringArray ({ "Band 1", "Band 2", "Band 3", "Kick" }));
}

TEST (EQScene, XmlStructureAndAxes)
{
    Instance instance;
    auto& scene = instance.scene();
    instance.add (0, 1000.0, 0.3);

    juce::XmlElement parent ("state");
    scene.addToXml (parent, 0);
    auto* e = parent.getChildByName ("eqscene");
    ASSERT_NE (e, nullptr);

    juce::StringArray children;
    for (auto* child : e->getChildIterator())
        children.add (child->getTagName() + (child->hasAttribute ("name") ? ":" + child->getStringAttribute ("name") : juce::String()));

    EXPECT_EQ (children.joinIntoString (","),
               "audioitemlist,procchannelswitches,viewchannelswitches,listenchannelswitches,"
               "parameter:bypassEq,parameter:saturation,parameter:scale,parameter:scaleQ,"
               "inputsaturationmultifxchainelement:,multifxchainelement:,parameter:gain,parameter:bypass,parameter:gaining");
    EXPECT_EQ (e->getChildByName ("audioitemlist")->getStringAttribute ("type"), "eqscene");
    EXPECT_EQ (e->getChildByName ("audioitemlist")->getNumChildElements(), 1);

    double hz = 0.0, gain = 0.0;
    scene.pointToBandValues (hz, gain, 0.0, 0.0);
    EXPECT_NEAR (hz, 22000.0 / scene.getFrequencyAxisRatio(), 1e-9);
    EXPECT_DOUBLE_EQ (gain, 1.0);
    scene.pointToBandValues (hz, gain, 1.0, 1.0);
    EXPECT_NEAR (hz, 22000.0, 1e-9);
    EXPECT_DOUBLE_EQ (gain, -1.0);

    scene.getScaleParameter().setValue (nullptr, {}, true, 0.0);
    EXPECT_DOUBLE_EQ (scene.dbToY (12.0), 0.5);
    EXPECT_FALSE (scene.getScaleParameter().isEnabled());
}

TEST (EQScenes, UniqueNamesGainAndSilencing)
{
    auto first = std::make_unique<EQScenes>();
    EQScenes second, third;
    EXPECT_EQ (first->getName(), "EQ");
    EXPECT_EQ (second.getName(), "EQ1");
    EXPECT_EQ (third.getName(), "EQ2");
    first.reset();
    EQScenes fourth;
    EXPECT_EQ (fourth.getName(), "EQ");
    EXPECT_NEAR (fourth.getColour().getBrightness(), 0.8f, 0.01f);

    // Input gain +6 dB.
    Instance instance;
    instance.scene().getGainParameter().setValue (nullptr, {}, true, 20.0 * std::log10 (2.0));
    auto buffer = sine (100.0, 256);
    const auto input = buffer;
    instance.run (buffer);
    EXPECT_NEAR (buffer.getSample (0, 100), 2.0f * input.getSample (0, 100), 1e-5f);

    // Another instance soloed: this one's output is silent.
    second.getInstanceMuteSolo().setSoloed (true);
    buffer = input;
    instance.run (buffer);
    EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);
    second.getInstanceMuteSolo().setSoloed (false);
}

TEST (EQScenes, LatencyCountsTheScenesBandsAtTheProcessingRate)
{
    Instance instance;
    auto& os = instance.eq.getRealtimeOverSampler();
    os.getTypeParameter().setValue (nullptr, {}, true, 0.0);
    os.getRatioParameter().setValue (nullptr, {}, true, 2.0); // x4 polyphase: no latency of its own
    instance.eq.prepareToPlay (44100.0, 256);
    EXPECT_EQ (instance.eq.getOverSamplerLatency(), 0);

    auto* band = instance.add (0, 1000.0, 0.5);
    band->linearPhase.setValue (nullptr, {}, true, 1.0);
    instance.scene().rebuildActiveBands();

    const int sceneLatency = instance.scene().getTotalLatency();
    EXPECT_GT (sceneLatency, 0);
    EXPECT_EQ (instance.eq.getOverSamplerLatency(), sceneLatency / 4);
}

} // namespace eq_scene_test
