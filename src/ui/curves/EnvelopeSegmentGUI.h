#pragma once

#include "curves/FlexibleEnvelope.h"
#include "ui/curves/CurveSourceRowGUI.h"
#include "ui/params/ParameterSlider.h"

/** A miniature of a drawn envelope: the levels scaled by each segment's "vol" over
    a time axis scaled by each segment's "time" factor as the signal path plays it. */
class FlexibleEnvelopeOverViewUI : public juce::ChangeListener,
                                   public juce::Component
{
public:
    explicit FlexibleEnvelopeOverViewUI (FlexibleEnvelope* envelope);
    ~FlexibleEnvelopeOverViewUI() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }
    void paint (juce::Graphics&) override;

private:
    juce::WeakReference<FlexibleEnvelope> envelope;
};

/** The row of a drawn envelope in its source list: the source controls, a slider
    for every segment parameter put into the row, and the envelope's miniature. The
    sliders are rebuilt when the node list changes. */
class EnvelopeSegmentModulationsGUIHorz : public CurveSourceRowGUI
{
public:
    explicit EnvelopeSegmentModulationsGUIHorz (FlexibleEnvelope* envelope);
    ~EnvelopeSegmentModulationsGUIHorz() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void resized() override;

    FlexibleEnvelopeOverViewUI& getOverview() { return *overview; }
    int getNumSliders() const { return sliders.size(); }
    ToolbarSlider* getSlider (int index) const { return sliders[index]; }

private:
    juce::Array<juce::WeakReference<FlexibleEnvelopeSegment>> shownSegments;
    juce::WeakReference<FlexibleEnvelope> envelope;
    std::unique_ptr<FlexibleEnvelopeOverViewUI> overview;
    juce::OwnedArray<ToolbarSlider> sliders;
};

/** One row of the segment list: the segment's name, its "time" and "vol" sliders
    and the two buttons that put them into the envelope's row; highlighted while the
    segment is selected in the curve editor. */
class SegmentModulationsGUI : public juce::Component,
                              public juce::ChangeListener,
                              public juce::Button::Listener
{
public:
    explicit SegmentModulationsGUI (FlexibleEnvelopeSegment* segment);
    ~SegmentModulationsGUI() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void buttonClicked (juce::Button*) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    ToolbarSlider& getTimeSlider() { return timeSlider; }
    ToolbarSlider& getVolSlider() { return volSlider; }
    IconButton& getClockButton() { return clockButton; }
    IconButton& getVolumeButton() { return volumeButton; }
    NamableObjectLabel& getNameLabel() { return nameLabel; }
    FlexibleEnvelopeSegment* getSegment() const { return segment.get(); }

private:
    ToolbarSlider timeSlider;
    ToolbarSlider volSlider;
    IconButton clockButton { "clock" };
    IconButton volumeButton { "volume" };
    NamableObjectLabel nameLabel;
    juce::WeakReference<FlexibleEnvelopeSegment> segment;
    juce::WeakReference<FlexibleEnvelope> envelope;
};

/** The segment list of the envelope editor: one SegmentModulationsGUI per node,
    refreshed when the node list changes. */
class EnvelopeSegmentModulationsGUI : public juce::ListBox,
                                      public juce::ChangeListener
{
public:
    explicit EnvelopeSegmentModulationsGUI (FlexibleEnvelope* envelope);
    ~EnvelopeSegmentModulationsGUI() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    /** The envelope's node list as the list's model, asked only while it lives. */
    struct Rows : public juce::ListBoxModel
    {
        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
        juce::Component* refreshComponentForRow (int row, bool selected, juce::Component* existing) override;

        juce::WeakReference<FlexibleEnvelope> envelope;
    };

    juce::WeakReference<FlexibleEnvelope> envelope;
    juce::Array<juce::WeakReference<AutomationNode>> shownSegments;
    Rows rows;
};
