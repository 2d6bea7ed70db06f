/*
 * Pins down, through the public calls, how the parameter classes convert a stored value into step
 * sizes, display text, icons and the number the signal path uses, and how typed text turns back
 * into a value. The larger checks run over tables whose rows pair a parameter with an input and
 * the expected result. Parameters are local to each test, so nothing carries over between tests.
 * Within a test the order does matter, because text and signal values follow the latest setValue
 * and the rows of a table share their parameters.
 */
#include "params/ParameterKinds.h"

#include <gtest/gtest.h>

namespace parameter_kinds_test
{

TEST (SimpleParameter, StepSizeTable)
{
    const juce::ModifierKeys none, shift (juce::ModifierKeys::shiftModifier), ctrl (juce::ModifierKeys::ctrlModifier),
        alt (juce::ModifierKeys::altModifier);

    SimpleParameter unit ("unit", 0.0, 1.0, 0.0), wide ("wide", -24.0, 24.0, 0.0), custom ("custom", 0.0, 1.0, 0.0);
    PercentageParameter percent ("mix", 1.0, 0.0, 1.0);
    // The stored number divides the range rather than being the step itself: 50 comes back as 1/50
    // = 0.02 in the table. It is filed under alt and drag, so a shift drag on the same parameter
    // still gets the default.
    custom.setStepSize (alt, false, 50.0);

    // The expected step is a fraction of the whole range, not an amount in the parameter's own
    // units. For the range -24 to 24, one unit is 1/48, and shift makes it a tenth of that, 1/480.
    struct Case { const char* description; SimpleParameter* p; juce::ModifierKeys keys; bool wheel; double expected; };
    const Case cases[] = {
        { "unit wheel", &unit, none, true, 0.01 },
        { "unit wheel with shift", &unit, shift, true, 0.001 },
        { "unit drag", &unit, none, false, 0.002 },
        { "unit drag with ctrl", &unit, ctrl, false, 0.0002 },
        { "wide wheel moves one unit", &wide, none, true, 1.0 / 48.0 },
        { "wide wheel with shift", &wide, shift, true, 1.0 / 480.0 },
        { "percentage wheel is a tenth", &percent, none, true, 0.1 },
        { "percentage wheel with shift", &percent, shift, true, 0.01 },
        { "stored drag step for exact keys", &custom, alt, false, 0.02 },
        { "stored step not used for other keys", &custom, shift, false, 0.0002 },
    };

    for (auto& c : cases)
        EXPECT_NEAR (c.p->getStepSize (c.keys, c.wheel), c.expected, 1e-12) << c.description;
}

TEST (ParameterKinds, TextBothWays)
{
    DBParameter db ("gain", -24.0, 24.0, 0.0);
    PercentageParameter percent ("mix", 1.0, 0.0, 1.0);
    RatioParameter ratio ("ratio", 0.0);
    SteppedParameter roman ("group", 1, 16, 1, true), plain ("slot", 1, 8, 1, false);
    OnOffParameter onOff ("power", false);
    TargetChannelParameter channel;
    PanParameter pan ("pan");

    struct Out { Parameter* p; double value; const char* text; };
    // A ratio is held as 1 - 1/ratio, so 0.75 reads as 1 / (1 - 0.75) = 4 and 0.0 as 1:1.
    const Out outs[] = {
        { &db, -6.0, "-6.00dB" },
        { &percent, 0.25, "25.00%" },
        { &ratio, 0.75, "4.00:1" },
        { &ratio, 0.0, "1.00:1" },
        { &roman, 14.0, "XIV" },
        { &plain, 3.0, "3" },
        { &onOff, 1.0, "on" },
        { &channel, 3.0, "mid" },
        { &pan, -0.5, "-0.50" },
    };

    for (auto& o : outs)
    {
        o.p->setValue (nullptr, {}, true, o.value);
        EXPECT_EQ (o.p->getText(), o.text);
    }

    plain.setValue (nullptr, {}, true, 3.0);
    // Calling valueToText directly gives numerals even for a parameter built with false, whose
    // getText returned "3" for the same value in the table.
    EXPECT_EQ (plain.valueToText (&plain, plain.getValue()), "III");

    struct In { Parameter* p; const char* text; double expected; };
    // Text without a number reads as 0.0, not as the current value: db still holds -6.0 from the
    // first table when "loud" is read. Numerals are parsed leniently, so "IIII" adds up to 4 and
    // "IC" is 100 - 1 = 99. That 99 also shows that the reader does not limit its result to the
    // parameter's range of 1 to 16.
    const In ins[] = {
        { &db, "-6.5 dB", -6.5 },
        { &db, "loud", 0.0 },
        { &percent, "40 %", 0.4 },
        { &ratio, "4:1", 0.75 },
        { &ratio, "2", 0.5 },
        { &ratio, "1:1", 0.0 },
        { &roman, "XIV", 14.0 },
        { &roman, "xiv", 14.0 },
        { &roman, "14", 14.0 },
        { &roman, "IIII", 4.0 },
        { &roman, "IC", 99.0 },
        { &onOff, "ON", 1.0 },
        { &channel, "mid", 3.0 },
        { &channel, "Side", 4.0 },
    };

    for (auto& i : ins)
        EXPECT_NEAR (i.p->getTextReader()->textToValue (i.p, i.text), i.expected, 1e-12) << i.text;

    onOff.setValue (nullptr, {}, true, 0.0);
    EXPECT_EQ (onOff.getTextReader()->textToValue (&onOff, "maybe"), 0.0); // no match keeps the value
}

TEST (ParameterKinds, OptionTextRules)
{
    // Two options: the second is shown whenever the value is not the first's.
    SimpleParameter two ("two", 0.0, 5.0, 0.0), three ("three", 0.0, 5.0, 0.0);
    two.addOption (new ParameterOption ("zero", 0.0));
    two.addOption (new ParameterOption ("one", 1.0));
    three.addOption (new ParameterOption ("zero", 0.0));
    three.addOption (new ParameterOption ("one", 1.0));
    three.addOption (new ParameterOption ("two", 2.0));

    two.setValue (nullptr, {}, true, 4.0);
    three.setValue (nullptr, {}, true, 4.0);
    EXPECT_EQ (two.getText(), "one");
    // With three options there is no fallback to the last one: 4.0 matches none of them, so the
    // plain number is shown with two decimals.
    EXPECT_EQ (three.getText(), "4.00");
}

// The parameters of a kind share their choices; one given a choice of its own gets it
// alone, and each goes on snapping and naming its values by the choices it has.
TEST (ParameterKinds, AChoiceAddedToOneParameterOfAKindReachesNoOther)
{
    OnOffParameter plain ("plain", false), extended ("extended", false);
    TargetChannelParameter channel, ownChannel;

    extended.addOption (new ParameterOption ("half", 0.5));
    ownChannel.addOption (new ParameterOption ("both", "c_both", 5.0));

    EXPECT_EQ (plain.getNumOptions(), 2);
    EXPECT_EQ (extended.getNumOptions(), 3);
    // Built after extended gained its third choice, so this would count three if the addition had
    // reached the set that new parameters start from.
    EXPECT_EQ (OnOffParameter ("later", true).getNumOptions(), 2);
    EXPECT_EQ (channel.getNumOptions(), 5);
    EXPECT_EQ (ownChannel.getNumOptions(), 6);

    // The same 0.4 goes to both: plain snaps to 0.0, the nearer of 0 and 1, while extended has 0.5
    // only 0.1 away.
    plain.setValue (nullptr, {}, true, 0.4);
    extended.setValue (nullptr, {}, true, 0.4);
    EXPECT_EQ (plain.getValue(), 0.0);
    EXPECT_EQ (extended.getValue(), 0.5);
    EXPECT_EQ (extended.getText(), "half");
    EXPECT_EQ (plain.getText(), "off");

    ownChannel.setValue (nullptr, {}, true, 1.0);
    EXPECT_EQ (ownChannel.getText(), "left") << "the copied choices keep their names";
    EXPECT_EQ (ownChannel.getIconName(), "c_left") << "and their icons";
}

TEST (ParameterKinds, SignalPathFormsAndIcons)
{
    DBParameter db ("gain", -24.0, 24.0, -6.0);
    // No setValue has run yet, so the gain must come from construction: -6 dB is 10^(-6/20) =
    // 10^-0.3, about 0.501.
    EXPECT_NEAR (db.getLinearGain(), std::pow (10.0, -0.3), 1e-12); // right from the start
    EXPECT_NEAR (db.getSignalValue(), 0.501187f, 1e-5f);
    EXPECT_FALSE (db.isAdditive());
    EXPECT_TRUE (db.isBipolar());
    EXPECT_EQ (db.getIconName(), "volume");
    db.setValue (nullptr, {}, true, 0.0);
    EXPECT_FLOAT_EQ (db.getSignalValue(), 1.0f);

    ExponentialParameter time ("time", 0.0, 1.0, 0.5);
    // The signal receives the square of the value, here 0.5 * 0.5, and 0.2 gives 0.04 below.
    EXPECT_FLOAT_EQ (time.getSignalValue(), 0.25f);
    time.setValue (nullptr, {}, true, 0.2);
    EXPECT_NEAR (time.getSignalValue(), 0.04f, 1e-7f);

    TargetChannelParameter channel;
    channel.setValue (nullptr, {}, true, 3.0);
    EXPECT_EQ (channel.getName(), "chan");
    EXPECT_EQ (channel.getHostName(), "channel");
    EXPECT_EQ (channel.getIconName(), "c_mid");

    PanParameter pan ("pan");
    EXPECT_EQ (pan.getDepthMin(), -2.0f);
    EXPECT_EQ (pan.getDepthMax(), 2.0f);
    EXPECT_EQ (pan.getIconName(), "pan");

    // A simple parameter's own icon wins over its options' icons.
    SimpleParameter withIcon ("x", 0.0, 1.0, 0.0);
    withIcon.addOption (new ParameterOption ("a", "optionIcon", 0.0));
    // Checked before setIconName, since the option's icon shows only while the parameter has none
    // of its own.
    EXPECT_EQ (withIcon.getIconName(), "optionIcon");
    withIcon.setIconName ("own");
    EXPECT_EQ (withIcon.getIconName(), "own");

    EXPECT_EQ (SteppedParameter::toRoman (0), "");
    // The conversion is not tied to a parameter's range: 1994 splits into 1000 + 900 + 90 + 4, or
    // M, CM, XC, IV, while zero has no numeral and gives empty text.
    EXPECT_EQ (SteppedParameter::toRoman (1994), "MCMXCIV");
}

} // namespace parameter_kinds_test
