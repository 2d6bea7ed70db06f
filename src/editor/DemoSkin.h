#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A small skin whose pictures are drawn here: a 400 × 300 panel with a dial (a
    continuous control with an elliptic clip), a switch, a level display and a second
    dial for the first equaliser band's frequency. The
    program installs it as an example; the tests draw it. */
class DemoSkin
{
public:
    /** Writes "skin.vexoskin", "background.jpg" and one picture per control into the
        folder (created when missing). Answers whether every file was written. */
    static bool writeTo (const juce::File& folder);

    /** The skin document. */
    static std::unique_ptr<juce::XmlElement> createDocument();

    static juce::Image drawBackground();
    static juce::Image drawDialStrip();
    static juce::Image drawSwitchStrip();
    static juce::Image drawMeterStrip();

    /** Frame counts and sizes of the controls, as the document describes them. */
    static constexpr int dialFrames = 32, dialSize = 80;
    static constexpr int switchWidth = 60, switchHeight = 30;
    static constexpr int meterFrames = 16, meterWidth = 24, meterHeight = 160;

    /** The id of the band dial: the name of the first band's frequency parameter. */
    static constexpr const char* bandDialId = "Band 1-frequency";
};
