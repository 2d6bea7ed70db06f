/*
 * Checks the settings of a spectrum analyser: defaults, values derived from the parameters, change
 * messages, curve smoothing, slope tilt and the XML form. Each test builds its own settings object
 * inside a fixture that first points the static grid-list folder at a temporary path. Parameters
 * are then set directly, and the results are read through the getters, through a listener counting
 * callbacks, or from a curve smoothed in place. The folder and the translation table are shared by
 * the whole process, so whoever sets them also clears them.
 */
#include "analysis/AnalyserSettings.h"
#include "core/UserMessage.h"
#include "plugin/Translate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace analyser_settings_test
{

namespace
{
/** Settings whose grid list lives in a folder of their own. */
class AnalyserSettingsTest : public ::testing::Test
{
protected:
    AnalyserSettingsTest()
    {
        // createTempFile only picks an unused name and creates nothing. The folder has to be set
        // here, before a test body constructs its settings, or they would work with whatever
        // folder was set before.
        folder = juce::File::createTempFile ("settings");
        FreqPane::setListFolder (folder);
    }

    ~AnalyserSettingsTest() override
    {
        // The setting is static and outlives the fixture, so it is cleared before the folder goes;
        // later code would otherwise keep a path that no longer exists.
        FreqPane::setListFolder ({});
        folder.deleteRecursively();
    }

    juce::File folder;
};

struct ChangeCounter : juce::ChangeListener
{
    // Counts deliveries, not sends: JUCE merges change messages posted before a delivery into one
    // callback.
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

// Takes the curve by value because smoothCurve writes in place; the caller's input stays intact
// for comparison with the result.
std::vector<float> smoothed (AnalyserSettings& settings, std::vector<float> curve)
{
    settings.smoothCurve (curve.data(), (int) curve.size());
    return curve;
}
} // namespace

//==============================================================================
TEST_F (AnalyserSettingsTest, DefaultsAndDerivedValues)
{
    AnalyserSettings s;

    EXPECT_EQ (s.release.getValue(), 0.5);
    EXPECT_EQ (s.center.getValue(), 45.0);
    EXPECT_EQ (s.range.getValue(), 60.0);
    EXPECT_EQ (s.slope.getValue(), 4.5);
    EXPECT_EQ (s.smooth.getValue(), 0.0);
    EXPECT_EQ (s.order.getValue(), 14.0);
    EXPECT_EQ (s.refreshRate.getValue(), 20.0);

    // The order is an exponent: 2^14 = 16384.
    EXPECT_EQ (s.getFftSize(), 16384);
    // The expected number is 0.5^0.1, the default release raised to one tenth.
    EXPECT_NEAR (s.getRelease(), 0.93303, 1.0e-5);
    EXPECT_EQ (s.getSmoothing(), 0.0);
    EXPECT_EQ (s.getFrequencyAxisRatio(), 2205.0);
    EXPECT_EQ (s.getCenter(), 45.0);
    EXPECT_EQ (s.getGainRange(), 60.0);
    EXPECT_EQ (s.getRange(), 60.0);
    EXPECT_EQ (s.getSlope(), 4.5);
    EXPECT_FALSE (s.hasChanged());

    // The rate: unknown until the effect is prepared, and unknown again for nonsense.
    EXPECT_EQ (s.getSampleRate(), -1.0);
    // Half of the -1 that stands for an unknown rate, so callers must expect a negative frequency
    // here.
    EXPECT_EQ (s.getNyquistFrequency(), -0.5);
    s.setSampleRate (44100.0);
    EXPECT_EQ (s.getNyquistFrequency(), 22050.0);

    // A valid rate is set just before, so these cases also show that a bad value replaces it
    // instead of being ignored.
    for (double bad : { 0.0, -48000.0, std::nan (""), HUGE_VAL })
    {
        s.setSampleRate (bad);
        EXPECT_EQ (s.getNyquistFrequency(), -0.5) << bad;
    }

    // The grid list is there too.
    EXPECT_EQ (s.getFrequencies().size(), 13);
}

TEST_F (AnalyserSettingsTest, ParameterDecorationsAndFftChoices)
{
    AnalyserSettings s;

    struct Case
    {
        Parameter* p;
        const char* name;
        const char* icon;
        const char* hostName;
    };

    // The plain name is also what the XML form stores for a parameter, so changing one changes
    // saved data. The host name is separate, as "order" against "DFT size" shows.
    const Case cases[] = {
        { &s.release, "release", "release", "release" },
        { &s.center, "center", "offset", "center" },
        { &s.range, "range", "gainRange", "range" },
        { &s.slope, "slope", nullptr, "slope" },
        { &s.smooth, "smooth", "smooth", "smooth" },
        { &s.order, "order", nullptr, "DFT size" },
        { &s.refreshRate, "refreshRate", "fps", "analyser refresh rate" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.p->getName(), c.name);
        EXPECT_EQ (c.p->getHostName(), c.hostName);

        // "slope" keeps its kind's icon; "order" shows the FFT size as text.
        if (c.icon != nullptr)
        {
            EXPECT_EQ (c.p->getIconName(), c.icon);
        }
    }

    EXPECT_TRUE (s.center.getText().endsWith ("dB"));

    juce::StringArray choices;

    for (auto* option : s.order.getOptions())
        choices.add (option->getName() + "=" + juce::String (option->getValue()));

    EXPECT_EQ (choices.joinIntoString (","),
               "256=8,512=9,1024=10,2048=11,4096=12,8192=13,16384=14,32768=15,65536=16");
    EXPECT_EQ (s.order.getText(), "16384");

    // A fractional value between two choices: getOrder yields the whole number 10, and size and
    // text follow from that, 2^10 = 1024.
    s.order.setValue (nullptr, {}, true, 10.4);
    EXPECT_EQ (s.getOrder(), 10);
    EXPECT_EQ (s.getFftSize(), 1024);
    EXPECT_EQ (s.order.getText(), "1024");

    // One wheel notch is one unit of the span.
    EXPECT_NEAR (s.center.getStepSize (juce::ModifierKeys(), true) * s.center.getRange(), 1.0, 1.0e-9);
}

TEST_F (AnalyserSettingsTest, TooltipsComeFromTheTranslationTable)
{
    auto* translate = Translate::getInstance();
    translate->setTable (juce::JSON::parse (R"json({ "Analyzer": { "0": "level span", "4": "fall back" },
                                                     "polyView": { "order": "FFT size" } })json"));
    AnalyserSettings s;
    // Cleared before the texts are read, so they must have been taken from the table during
    // construction. It also keeps the entries from reaching later tests through the singleton.
    translate->setTable (juce::var());

    EXPECT_EQ (s.range.getHelpText(), "level span");
    EXPECT_EQ (s.release.getHelpText(), "fall back");
    EXPECT_EQ (s.order.getHelpText(), "FFT size");
    EXPECT_FALSE (s.refreshRate.getHelpText().isEmpty());
    EXPECT_FALSE (s.refreshRate.getHelpText().containsAnyOf ("!$")) << "no entry: the plain text, no placeholder";
}

TEST_F (AnalyserSettingsTest, OnlyRangeAndOrderAnnounceChanges)
{
    AnalyserSettings s;
    ChangeCounter counter;
    s.addChangeListener (&counter);

    struct Case
    {
        Parameter* p;
        double value;
        int messages;
    };

    // Every value differs from its default, so a count of 0 cannot come from setting what was
    // already there.
    const Case cases[] = {
        { &s.range, 80.0, 1 },      { &s.order, 12.0, 1 },   { &s.center, 10.0, 0 }, { &s.slope, 3.0, 0 },
        { &s.smooth, 0.3, 0 },      { &s.release, 0.9, 0 },  { &s.refreshRate, 50.0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.p->getName());
        counter.count = 0;
        c.p->setValue (nullptr, {}, true, c.value);
        // Change messages are asynchronous; without this call none would have arrived when the
        // count is checked.
        s.dispatchPendingMessages();
        EXPECT_EQ (counter.count, c.messages);
    }

    // Marked changed for good; every mark is announced.
    for (int round = 1; round <= 2; ++round)
    {
        counter.count = 0;
        // In the second round the flag is already set, which must not suppress the message.
        s.markChanged();
        s.dispatchPendingMessages();
        EXPECT_EQ (counter.count, 1);
        EXPECT_TRUE (s.hasChanged());
    }

    // The counter is declared after the settings and so destroyed first; removing it leaves them
    // no dangling listener.
    s.removeChangeListener (&counter);
}

TEST_F (AnalyserSettingsTest, SmoothingLowersPeaksAndNeverRaisesAPoint)
{
    AnalyserSettings s;

    struct Case
    {
        const char* what;
        double smooth;
        std::vector<float> in, out;
    };

    // The coefficient is smooth^0.1, so smooth = 0.5^10 gives one half.
    const Case cases[] = {
        { "none at 0", 0.0, { 3, -1, 7, 2, 2 }, { 3, -1, 7, 2, 2 } },
        { "half on a spike", std::pow (0.5, 10.0), { 0, 0, 10, 0, 0 }, { 0, 0, 2.5f, 0, 0 } },
        { "full flattens to the minimum", 1.0, { 3, -1, 7, 2, 5 }, { -1, -1, -1, -1, -1 } },
        { "one point stays", 1.0, { 4 }, { 4 } },
        { "valley keeps its depth", std::pow (0.5, 10.0), { 10, 10, 0, 10, 10 }, { 7.5f, 5, 0, 5, 7.5f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        s.smooth.setValue (nullptr, {}, true, c.smooth);
        // The halves fit one pass in each direction that keeps half of every rise above the
        // previous point: the spike goes 10, 5, 2.5, while falls are followed at once. With a
        // coefficient of 1 the same passes become a running minimum, -1 throughout.
        EXPECT_EQ (smoothed (s, c.in), c.out);
    }

    // On any curve and any setting no point ends above where it started.
    juce::Random random (3);
    // The fixed seed makes a failure repeatable; values run from -80 to just under 20.
    std::vector<float> curve (300);

    for (auto& v : curve)
        v = random.nextFloat() * 100.0f - 80.0f;

    for (double amount : { 0.1, 0.5, 0.9 })
    {
        s.smooth.setValue (nullptr, {}, true, amount);
        const auto out = smoothed (s, curve);

        for (size_t i = 0; i < curve.size(); ++i)
            ASSERT_LE (out[i], curve[i]) << amount << " at " << i;
    }

    // No result to compare: a null curve or a zero length passes by returning normally.
    s.smoothCurve (nullptr, 10);
    s.smoothCurve (curve.data(), 0);
}

TEST_F (AnalyserSettingsTest, TiltIsZeroAtNyquistAndNeverFromALogOfNothing)
{
    AnalyserSettings s;
    s.slope.setValue (nullptr, {}, true, 3.0);

    // No rate yet: nothing to tilt against.
    for (double f : { 0.0, 1000.0, -5.0 })
        EXPECT_EQ (s.getTiltAt (f), 0.0) << f;

    s.setSampleRate (44100.0);
    EXPECT_NEAR (s.getTiltAt (22050.0), 0.0, 1.0e-12);
    // The tilt is slope times log2 (f / Nyquist): one octave down gives 3 * -1 = -3, two give -6.
    EXPECT_NEAR (s.getTiltAt (11025.0), -3.0, 1.0e-12);
    EXPECT_NEAR (s.getTiltAt (5512.5), -6.0, 1.0e-12);

    // The DC bin and anything below the axis take the tilt of the axis' bottom.
    const auto bottom = s.getTiltAt (22050.0 / 2205.0);
    // The axis begins at 22050 / 2205 = 10 Hz, where the tilt is about -33.3. Zero and negative
    // frequencies are held there, since their logarithm has no finite value.
    EXPECT_NEAR (bottom, 3.0 * std::log2 (1.0 / 2205.0), 1.0e-9);
    EXPECT_EQ (s.getTiltAt (0.0), bottom);
    EXPECT_EQ (s.getTiltAt (-100.0), bottom);
    EXPECT_EQ (s.getTiltAt (std::nan ("")), 0.0);
}

TEST_F (AnalyserSettingsTest, XmlFormAndRoundTrip)
{
    AnalyserSettings source;
    // None is a default, so a parameter skipped on loading shows up. All are exact in binary,
    // which lets the round trip be compared for equality.
    const double values[] = { 0.25, -12.5, 90.0, -3.0, 0.75, 11.0, 60.0 };
    Parameter* const parameters[] = { &source.release, &source.center, &source.range, &source.slope,
                                      &source.smooth, &source.order, &source.refreshRate };

    for (int i = 0; i < 7; ++i)
        parameters[i]->setValue (nullptr, {}, true, values[i]);

    juce::XmlElement parent ("polyviewio");
    source.addToXml (parent, 0);

    ASSERT_EQ (parent.getNumChildElements(), 1);
    auto* e = parent.getChildElement (0);
    EXPECT_EQ (e->getTagName(), "analysersettings");
    EXPECT_EQ (e->getStringAttribute ("type"), "analysersettings");
    EXPECT_EQ (e->getStringAttribute ("id"), source.getId().toString());

    juce::StringArray names;

    for (auto* child : e->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "parameter");
        names.add (child->getStringAttribute ("name"));
    }

    EXPECT_EQ (names.joinIntoString (","), "release,center,range,slope,smooth,order,refreshRate");

    AnalyserSettings loaded;
    // Takes the parent, not the settings' own element, and adopts the stored id along with the
    // values.
    loaded.loadFromParent (parent, 0, nullptr);
    EXPECT_EQ (loaded.getId(), source.getId());
    EXPECT_EQ (loaded.getLoadFlags(), XmlAble::idleLoadFlags);

    Parameter* const loadedParameters[] = { &loaded.release, &loaded.center, &loaded.range, &loaded.slope,
                                            &loaded.smooth, &loaded.order, &loaded.refreshRate };

    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (loadedParameters[i]->getValue(), values[i]) << loadedParameters[i]->getName();

    // Nothing of its own in the parent: nothing changes, the id included.
    AnalyserSettings untouched;
    const auto id = untouched.getId();
    juce::XmlElement empty ("polyviewio");
    untouched.loadFromParent (empty, 0, nullptr);
    EXPECT_EQ (untouched.getId(), id);
    EXPECT_EQ (untouched.range.getValue(), 60.0);
    // The load flags must return to idle on this path too, where no element was found.
    EXPECT_EQ (untouched.getLoadFlags(), XmlAble::idleLoadFlags);
}

} // namespace analyser_settings_test
