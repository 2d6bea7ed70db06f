/*
 * Lays out five parameter sliders, one per channel switch, under an optional title. The
 * constructor binds the sliders to the switches, and resized() divides the width by whether the
 * "all" slider is visible. The stereo variant hides that slider while it is being constructed, so
 * its layouts use four columns.
 */
#include "ui/analysers/ChannelSwitcherGUI.h"

ChannelSwitcherGUI::ChannelSwitcherGUI (ChannelSwitches& switches, const juce::String& title)
    : all (&switches.all, {}, false),
      mid (&switches.mid, {}, false),
      side (&switches.side, {}, false),
      left (&switches.left, {}, false),
      right (&switches.right, {}, false),
      titleLabel ("title", title)
{
    for (auto* button : { &all, &mid, &side, &left, &right })
        addAndMakeVisible (button);

    titleLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (titleLabel);
}

ChannelSwitcherGUI::~ChannelSwitcherGUI() = default;

ParameterSlider& ChannelSwitcherGUI::getButton (const juce::String& channelName)
{
    if (channelName == "mid")
        return mid;

    if (channelName == "side")
        return side;

    if (channelName == "left")
        return left;

    if (channelName == "right")
        return right;

    // Any unmatched name ends here, "all" as well as a misspelt one, so a wrong name gives no
    // error.
    return all;
}

void ChannelSwitcherGUI::resized()
{
    const int w = getWidth(), h = getHeight();
    const bool withAll = all.isVisible();
    // With a width of 403, five columns are 80 wide and "all" takes the remaining 83; without
    // "all", four are 100 wide and "mid" takes 103.
    const int column = w / (withAll ? 5 : 4);
    int top = 0, height = h;

    if (titleLabel.getText().isNotEmpty())
    {
        titleLabel.setBounds (0, 0, w, h / 2);
        top = h / 2;
        height = h / 2;
    }

    left.setBounds (0, top, column, height);
    right.setBounds (left.getRight(), top, column, height);
    side.setBounds (right.getRight(), top, column, height);

    // The last button takes what rounding left over.
    if (withAll)
    {
        mid.setBounds (side.getRight(), top, column, height);
        all.setBounds (mid.getRight(), top, w - mid.getRight(), height);
    }
    else
    {
        mid.setBounds (side.getRight(), top, w - side.getRight(), height);
    }
}

//==============================================================================
StereoAnalyzerChannelSwitcherGUI::StereoAnalyzerChannelSwitcherGUI (ChannelSwitches* switches)
    : ChannelSwitcherGUI (*switches, {})
{
    // Visibility is the flag resized() reads, so hiding the button also frees its column.
    getButton ("all").setVisible (false);
}

StereoAnalyzerChannelSwitcherGUI::~StereoAnalyzerChannelSwitcherGUI() = default;
