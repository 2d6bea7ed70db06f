/*
 * Checks the four parameters of an equaliser band (frequency, gain, width and type) on the way
 * between stored value, displayed text, typed text and XML. Each stores a plain number and
 * converts it on request; the frequency also depends on bounds supplied by the band that owns it.
 * Out-of-range figures are generally clamped, while input that is not a usable number leaves the
 * old value or a stated fallback. Further cases cover undo, names that follow the band, the step
 * sizes of mouse gestures and the type menu.
 */
#include "core/VexoHistory.h"
#include "dsp/BiquadPeakEQCoeffs.h"

#include <gtest/gtest.h>

#include <cmath>

namespace band_parameters_test
{

namespace
{
/** A designer whose band range can be changed, as the scene's bands have. */
struct RangedBand : BiquadPeakEQCoeffs
{
    // The parameter asks for its bounds through these overrides when it converts, so changing the
    // fields takes effect without telling it.
    double getMinFrequency() override { return minHz; }
    double getMaxFrequency() override { return maxHz; }

    double minHz = 20.0, maxHz = 20000.0;
};

// Only converts: the parameter keeps its value, which lets a test look at the reader's answer
// before any storing.
double typedValue (Parameter& p, const juce::String& text)
{
    return p.getTextReader()->textToValue (&p, text);
}

// What a user's entry does: convert the text, then store the result. No history is passed, so
// typing here leaves nothing to undo.
void type (Parameter& p, const juce::String& text)
{
    p.setValue (nullptr, {}, true, typedValue (p, text));
}
} // namespace

TEST (BiquadWidthParameter, QMappingAndTypedText)
{
    // The stored value is the negative base-10 logarithm of Q: 0 gives 1, -2 gives 100 and 2 gives
    // 0.01. A wider band therefore has a larger value. The parameter also works without an owner.
    BiquadWidthParameter width (nullptr);
    EXPECT_EQ (width.getText(), "1.00");
    EXPECT_EQ (width.getQ(), 1.0);
    EXPECT_TRUE (width.isBipolar());
    EXPECT_EQ (width.getReferenceValue(), 0.0);

    width.setValue (nullptr, {}, true, -2.0);
    EXPECT_EQ (width.getText(), "100.00");
    width.setValue (nullptr, {}, true, 2.0);
    EXPECT_NEAR (width.getQ(), 0.01, 1e-15);

    struct Case { const char* text; double value; };
    // Typed figures are Q values and end up between -2 and 2. "0.001" would be 3 and is held at 2,
    // and "1000" would be -3 and is held at -2. Text without a number gives the same result as
    // "0", the widest setting.
    const Case cases[] = { { "0", 2.0 }, { "0.001", 2.0 }, { "no number", 2.0 }, { "1000", -2.0 }, { "2", -std::log10 (2.0) }, { "0.5", std::log10 (2.0) } };

    for (auto& c : cases)
        EXPECT_NEAR (typedValue (width, c.text), c.value, 1e-12) << c.text;
}

TEST (BiquadFrequencyParameter, MapsBetweenTheOwnersBounds)
{
    RangedBand band;
    auto& f = band.frequency;
    // The scale is logarithmic, min * (max / min)^value. The default value 0.5 is the geometric
    // middle: the square root of 20 * 20000, about 632.46.
    EXPECT_EQ (f.getText(), "632.46Hz");

    // log(1000 / 20) / log(20000 / 20) = 1.699 / 3, about 0.5663.
    EXPECT_NEAR (typedValue (f, "1000"), 0.5663, 1e-4);
    EXPECT_NEAR (typedValue (f, "5000"), 0.7993, 1e-4);
    type (f, "1000");
    EXPECT_EQ (f.getText(), "1000.00Hz");
    EXPECT_NEAR (f.getFrequency(), 1000.0, 1e-9);

    // Below the range clamps; unit suffixes are not read.
    for (auto* text : { "10", "1k" })
    {
        // Starts each case from 1000 Hz, so that the 20 Hz left by the case before cannot make
        // this one pass.
        type (f, "1000");
        type (f, text);
        EXPECT_EQ (f.getText(), "20.00Hz") << text;
    }

    // The same stored value means another frequency once the bounds change.
    f.setValue (nullptr, {}, true, 0.25);
    // 20 * 1000^0.25 is about 112.47; with the bounds changed below, 10 * 4000^0.25 is about
    // 79.53.
    EXPECT_NEAR (f.getFrequency(), 112.47, 0.005);
    band.minHz = 10.0;
    band.maxHz = 40000.0;
    EXPECT_NEAR (f.getFrequency(), 79.53, 0.005);
    EXPECT_EQ (f.getValue(), 0.25);
}

TEST (BiquadFrequencyParameter, RefusesFiguresThatAreNotPositiveFrequencies)
{
    BiquadPeakEQCoeffs band;
    type (band.frequency, "1000");

    // Unlike "10", which is a real frequency and gets clamped, these have no place on a
    // logarithmic scale: zero, negative, not a number or infinite. "1e999" is too large for a
    // double and belongs with the infinities.
    for (auto* text : { "0", "-5", "no number", "nan", "inf", "-inf", "1e999" })
    {
        type (band.frequency, text);
        EXPECT_EQ (band.frequency.getText(), "1000.00Hz") << text;
    }
}

TEST (BiquadFrequencyParameter, AngularFrequencyStaysBelowNyquist)
{
    RangedBand band;
    band.minHz = 10.0;
    band.maxHz = 22000.0;
    // The top of the range, 22000 Hz, which lies above half of the lower sample rates below.
    band.frequency.setValue (nullptr, {}, true, 1.0);

    for (double fs : { 22050.0, 32000.0, 44100.0, 96000.0 })
    {
        band.setSampleRate (fs);
        // The design frequency is capped at 0.49 of the sample rate: 10804.5 Hz at 22050, 21609 at
        // 44100, but the full 22000 at 96000. The angular frequency thus stays under pi. Only the
        // design is capped: the displayed frequency and the stored value do not move with the
        // sample rate.
        const double expectedHz = std::min (22000.0, 0.49 * fs);
        EXPECT_NEAR (band.frequency.getDesignFrequency(), expectedHz, 1e-9) << fs;
        EXPECT_NEAR (band.frequency.getAngularFrequency(), 2.0 * juce::MathConstants<double>::pi * expectedHz / fs, 1e-12) << fs;
        EXPECT_EQ (band.frequency.getValue(), 1.0) << "the stored value is untouched";
        EXPECT_NEAR (band.frequency.getFrequency(), 22000.0, 1e-9);
    }
}

//==============================================================================
class FrequencyXml : public ::testing::Test
{
protected:
    /** A "parameters" element holding one entry of the band's frequency. */
    static juce::XmlElement entry (const juce::String& name, const juce::String& absolute, const juce::String& value)
    {
        // An empty absolute leaves that attribute out altogether, which is a different input from
        // "0" even though both should be read as a stored value.
        juce::XmlElement parameters ("parameters");
        auto* p = parameters.createNewChildElement ("parameter");
        p->setAttribute ("name", name);
        if (absolute.isNotEmpty())
            p->setAttribute ("absolute", absolute);
        p->setAttribute ("value", value);
        return parameters;
    }

    // The whole list is handed over, and the parameter looks for the entry with its own name.
    // Without a history the load cannot be undone.
    void load (const juce::XmlElement& parameters, VexoHistory* history = nullptr)
    {
        band.frequency.loadFromParametersXml (parameters, 0, history, {});
    }

    // GoogleTest builds the fixture anew for each test, so names and values set in one do not
    // reach the next.
    BiquadPeakEQCoeffs band;
};

TEST_F (FrequencyXml, WritesTheFrequencyInHz)
{
    type (band.frequency, "1000");
    juce::XmlElement parameters ("parameters");
    band.frequency.addToParametersXml (parameters, 0, {});

    auto* p = parameters.getChildByName ("parameter");
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getStringAttribute ("name"), "EQBand-frequency");
    // The mark tells a reader that the value is in Hz. A file then keeps its meaning even if the
    // band's bounds change, which a stored position between 0 and 1 would not.
    EXPECT_EQ (p->getIntAttribute ("absolute"), 1);
    EXPECT_NEAR (p->getDoubleAttribute ("value"), 1000.0, 1e-9);

    // The XmlAble form carries the same, under the class's own type name.
    juce::XmlElement parent ("parent");
    band.frequency.addToXml (parent, 0);
    auto* own = parent.getFirstChildElement();
    ASSERT_NE (own, nullptr);
    EXPECT_EQ (own->getStringAttribute ("type"), "biquadfrequencyparameter");
    EXPECT_EQ (own->getIntAttribute ("absolute"), 1);
    EXPECT_NEAR (own->getDoubleAttribute ("value"), 1000.0, 1e-9);
}

TEST_F (FrequencyXml, ReadsAbsoluteAndStoredValues)
{
    struct Case { const char* absolute; const char* value; double expectedHz; };
    // Only "1" makes the value a frequency; with "0" or no mark, 0.25 is the stored position,
    // hence 112.47 Hz. Frequencies outside 20 to 20000 Hz are pulled to the nearer end.
    const Case cases[] = {
        { "1", "5000", 5000.0 },
        { "0", "0.25", 112.47 },
        { "", "0.25", 112.47 },
        { "1", "1000000", 20000.0 }, // clamped to the range
        { "1", "10", 20.0 },
    };

    for (auto& c : cases)
    {
        // The second and third cases expect the same frequency, so the value is moved away in
        // between to show that each load really took effect.
        type (band.frequency, "1000");
        load (entry ("EQBand-frequency", c.absolute, c.value));
        EXPECT_NEAR (band.frequency.getFrequency(), c.expectedHz, 0.005) << c.absolute << " " << c.value;
    }

    load (entry ("EQBand-frequency", "1", "5000"));
    // The Hz figure is converted on loading: what is stored is the position, log(250) / log(1000).
    EXPECT_NEAR (band.frequency.getValue(), 0.7993, 1e-4);
}

TEST_F (FrequencyXml, RefusedFrequenciesKeepTheValue)
{
    type (band.frequency, "1000");

    for (auto* value : { "0", "-3", "nan", "inf", "not a number" })
    {
        load (entry ("EQBand-frequency", "1", value));
        EXPECT_EQ (band.frequency.getText(), "1000.00Hz") << value;

        // The same figures by the second way in: fromXml is given the element itself, so no entry
        // is looked up by name. Both ways must refuse alike.
        juce::XmlElement own ("freqbiquadfrequencyparameter");
        own.setAttribute ("absolute", 1);
        own.setAttribute ("value", value);
        band.frequency.fromXml (own, 0, nullptr);
        EXPECT_EQ (band.frequency.getText(), "1000.00Hz") << value;
    }
}

TEST_F (FrequencyXml, AnAbsoluteLoadIsOneUndoStep)
{
    VexoHistory history;
    type (band.frequency, "1000");
    // Separates the load from anything earlier. The 1000 Hz typed before it was stored without a
    // history, so it is the state to which the undo should return.
    history.beginNewTransaction ("load");
    load (entry ("EQBand-frequency", "1", "5000"), &history);
    EXPECT_NEAR (band.frequency.getFrequency(), 5000.0, 1e-6);

    // One undo must go all the way back. A load that recorded an intermediate value as a
    // transaction of its own would stop there instead.
    history.undo();
    EXPECT_NEAR (band.frequency.getFrequency(), 1000.0, 1e-6);
}

TEST_F (FrequencyXml, FollowsTheBandsName)
{
    type (band.frequency, "1000");
    juce::XmlElement written ("parameters");
    band.frequency.addToParametersXml (written, 0, {});

    // The parameter's name is built from the band's, so renaming the band also changes the key
    // under which its XML entries are written and found.
    band.setName ("Low", false);
    EXPECT_EQ (band.frequency.getName(), "Low-frequency");
    EXPECT_EQ (band.frequency.getLabel(), "Low-frequency");

    // Differs from the 1000 Hz in the old XML, so that an entry loaded by mistake would be
    // noticed.
    type (band.frequency, "200");
    load (written); // written under the old name: not found
    EXPECT_EQ (band.frequency.getText(), "200.00Hz");

    juce::XmlElement renamed ("parameters");
    band.frequency.addToParametersXml (renamed, 0, {});
    EXPECT_EQ (renamed.getChildByName ("parameter")->getStringAttribute ("name"), "Low-frequency");
}

//==============================================================================
TEST (BandParameters, NamesIconsAndGainText)
{
    BiquadPeakEQCoeffs band;
    EXPECT_EQ (band.gain.getName(), "EQBand-gain");
    EXPECT_EQ (band.width.getName(), "EQBand-width");
    EXPECT_EQ (band.type.getName(), "EQBand-type");
    EXPECT_EQ (band.gain.getHostName(), "gain");
    EXPECT_EQ (band.frequency.getHostName(), "frequency");
    // The host name leaves out the band's name, and for the width it is "Q", not the last part of
    // the full name.
    EXPECT_EQ (band.width.getHostName(), "Q");
    EXPECT_EQ (band.type.getHostName(), "type");
    EXPECT_EQ (band.frequency.getIconName(), "eqFreq");
    EXPECT_EQ (band.gain.getIconName(), "eqGain");

    EXPECT_EQ (band.gain.getText(), "0.00dB");
    // The stored gain runs from -1 to 1 for 15 dB either way: 0.4 * 15 = 6 dB.
    band.gain.setValue (nullptr, {}, true, 0.4);
    EXPECT_EQ (band.gain.getText(), "6.00dB");
    band.gain.setValue (nullptr, {}, true, -1.0);
    EXPECT_EQ (band.gain.getText(), "-15.00dB");

    // Without an owner there is no band name to put in front, so the name is used as it is.
    BiquadWidthParameter boost (nullptr);
    boost.setName ("boostRatio");
    EXPECT_EQ (boost.getName(), "boostRatio");
    EXPECT_EQ (BandTypeParameter (nullptr).getName(), "type");
}

TEST (BandParameters, AltStepsMatchTheUnmodifiedGesture)
{
    BiquadPeakEQCoeffs band;
    // In JUCE's modifier flags alt is 4 and the left mouse button is 16, so 20 is a drag with alt
    // held down.
    const juce::ModifierKeys none, alt (4), altDrag (20), shift (juce::ModifierKeys::shiftModifier);

    struct Case { const char* description; SimpleParameter* p; juce::ModifierKeys keys; bool wheel; double steps; };
    // The last column says how many steps make up one unit of stored value. Alt changes the width
    // wheel from 50 steps to 500 and the frequency wheel from 100 to 500, but leaves the gain
    // wheel at 200. Shift makes the gain wheel ten times finer.
    const Case cases[] = {
        { "width wheel with alt", &band.width, alt, true, 500 },
        { "width drag with alt", &band.width, altDrag, false, 500 },
        { "width wheel", &band.width, none, true, 50 },
        { "frequency wheel with alt", &band.frequency, alt, true, 500 },
        { "frequency drag with alt", &band.frequency, altDrag, false, 500 },
        { "frequency wheel", &band.frequency, none, true, 100 },
        { "gain wheel with alt", &band.gain, alt, true, 200 },
        { "gain drag with alt", &band.gain, altDrag, false, 500 },
        { "gain wheel", &band.gain, none, true, 200 },
        { "gain wheel with shift is finer", &band.gain, shift, true, 2000 },
        { "type drag with alt is finer", &band.type, altDrag, false, 5000 },
    };

    for (auto& c : cases)
        EXPECT_NEAR (c.p->getStepSize (c.keys, c.wheel), 1.0 / c.steps, 1e-12) << c.description;
}

TEST (BandTypeParameter, OptionsTextAndIcon)
{
    BandTypeParameter t (nullptr);
    const char* names[] = { "peak", "low shelf", "high shelf", "band pass", "low pass", "high pass",
                            "high pass (18db)", "high pass (6db)", "low pass (6db)", "notch", "gain" };
    // The menu order is not the order of the values: the seventh option, "high pass (18db)", has
    // value 8, and "notch" comes tenth with value 6. Code that stores an option's position instead
    // of its value would select the wrong filter.
    const int values[] = { 0, 1, 2, 3, 4, 5, 8, 9, 10, 6, 7 };
    const char* icons[] = { "pk", "ls", "hs", "bp", "lp", "hp", "hp", "hp", "lp", "nt", "volume" };

    // Stops here if the count is wrong, since the loop below indexes all eleven options.
    ASSERT_EQ (t.getNumOptions(), 11);

    for (int i = 0; i < 11; ++i)
    {
        auto* option = t.getOptions()[i];
        EXPECT_EQ (option->getName(), names[i]);
        EXPECT_EQ (option->getValue(), values[i]);
        EXPECT_EQ (option->getIconName(), icons[i]);

        t.setValue (nullptr, {}, true, values[i]);
        EXPECT_EQ (t.getText(), names[i]);
        EXPECT_EQ (t.getIconName(), icons[i]);
    }

    // Names are matched without regard to case. Unknown text gives back the current value, so
    // storing the answer changes nothing.
    EXPECT_EQ (typedValue (t, "Notch"), 6.0);
    EXPECT_EQ (typedValue (t, "HIGH PASS (18DB)"), 8.0);
    EXPECT_EQ (typedValue (t, "bogus"), t.getValue());

    t.setValue (nullptr, {}, true, 3.5); // options round half to even
    EXPECT_EQ (t.getValue(), 4.0);
}

TEST (BandTypeParameter, TypeMenuBuilderAndHandler)
{
    juce::PopupMenu menu;
    // Returns the first number after the item ids, which run from 1 to 11.
    EXPECT_EQ (BandTypeParameter::buildTypeMenu (menu), 12);

    juce::StringArray names;
    juce::Array<int> ids;
    int ticked = 0;

    for (juce::PopupMenu::MenuItemIterator i (menu); i.next();)
    {
        names.add (i.getItem().text);
        ids.add (i.getItem().itemID);
        if (i.getItem().isTicked)
            ticked = i.getItem().itemID;
    }

    EXPECT_EQ (names.joinIntoString (","),
               "peak,low shelf,high shelf,band pass,low pass,high pass,high pass (18db),high pass (6db),low pass (6db),notch,gain");
    EXPECT_EQ (ids, juce::Array<int> ({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }));
    EXPECT_EQ (ticked, 1) << "the shared instance stays at peak";

    // Indexed by menu result. An item's id is its position plus one, so result 7 is the seventh
    // option, value 8. Zero, which JUCE returns for a dismissed menu, and 12, which is past the
    // last item, both give -1.
    const int expected[] = { -1, 0, 1, 2, 3, 4, 5, 8, 9, 10, 6, 7, -1 };

    for (int result = 0; result <= 12; ++result)
        EXPECT_EQ (BandTypeParameter::typeForMenuResult (result), expected[result]) << result;

    BiquadPeakEQCoeffs band;
    VexoHistory history;
    // Item 10 is "notch", so the type becomes 6, and the cached type must follow at once.
    EXPECT_TRUE (BandTypeParameter::applyTypeMenuResult (10, band, &history));
    EXPECT_EQ (band.type.getValue(), 6.0);
    EXPECT_EQ (band.getCachedType(), 6);
    // A dismissed menu is reported as false and leaves the type alone.
    EXPECT_FALSE (BandTypeParameter::applyTypeMenuResult (0, band, &history));
    EXPECT_EQ (band.type.getValue(), 6.0);

    // The single undo goes back to the initial peak, so the refused call above left no step in the
    // history.
    history.undo();
    EXPECT_EQ (band.type.getValue(), 0.0);
    // Applying a choice changes the given band, not the shared instance from which the menu is
    // built.
    EXPECT_EQ (BandTypeParameter::getSharedInstance().getValue(), 0.0);
}

TEST (BandParameters, LoadedValuesAreClampedAndNonNumbersRefused)
{
    BiquadPeakEQCoeffs band;
    // Values away from the default of 0, so that keeping a value can be told from resetting it.
    band.gain.setValue (nullptr, {}, true, 0.2);
    band.width.setValue (nullptr, {}, true, 0.5);

    juce::XmlElement parameters ("parameters");
    const std::pair<const char*, const char*> entries[] = {
        { "EQBand-gain", "7" }, { "EQBand-width", "nan" }, { "EQBand-type", "99" }
    };

    for (auto& [name, value] : entries)
    {
        auto* p = parameters.createNewChildElement ("parameter");
        p->setAttribute ("name", name);
        p->setAttribute ("value", value);
    }

    // The casts give the list one element type; the three parameters are of different classes.
    for (Parameter* p : { (Parameter*) &band.gain, (Parameter*) &band.width, (Parameter*) &band.type })
        p->loadFromParametersXml (parameters, 0, nullptr, {});

    // Gain 7 is a number and is clamped to the top of its range, and type 99 to the highest value,
    // 10. The width's "nan" cannot be clamped, so the old 0.5 stays.
    EXPECT_EQ (band.gain.getValue(), 1.0);
    EXPECT_EQ (band.width.getValue(), 0.5);
    EXPECT_EQ (band.type.getValue(), 10.0);
    // Loading has to update the cached type as well, just as a menu choice does.
    EXPECT_EQ (band.getCachedType(), 10);
}

} // namespace band_parameters_test
