#pragma once

#include "dsp/ChannelSwitches.h"
#include "ui/params/ParameterSlider.h"

/** A row of buttons for the five switches of a channel switch set, left to right:
    left, right, side, mid, all, with an optional title line above. What a click does
    is the set's own radio rule; the buttons follow the switches through their
    parameters. */
class ChannelSwitcherGUI : public juce::Component
{
public:
    ChannelSwitcherGUI (ChannelSwitches& switches, const juce::String& title);
    ChannelSwitcherGUI (ChannelSwitches* switches, const juce::String& title) : ChannelSwitcherGUI (*switches, title) {}
    ~ChannelSwitcherGUI() override;

    void resized() override;

    ParameterSlider& getButton (const juce::String& channelName);
    juce::Label& getTitleLabel() noexcept { return titleLabel; }

private:
    ParameterSlider all, mid, side, left, right;
    juce::Label titleLabel;

    JUCE_DECLARE_NON_COPYABLE (ChannelSwitcherGUI)
};

/** The switch row of an analyser reference: no title and no "all" button. */
class StereoAnalyzerChannelSwitcherGUI : public ChannelSwitcherGUI
{
public:
    explicit StereoAnalyzerChannelSwitcherGUI (ChannelSwitches* switches);
    ~StereoAnalyzerChannelSwitcherGUI() override;

    void resized() override { ChannelSwitcherGUI::resized(); }
};
