#pragma once

#include "dsp/MeterGUI.h"
#include "eq/EQScenes.h"
#include "eqeditor/GraphButton.h"
#include "eqeditor/ParentChooser.h"
#include "ui/items/AudioItemComp.h"
#include "ui/layout/ColorPickerButton.h"
#include "ui/params/ParameterSlider.h"

class Saturation;

/** A slider of a reference entry whose popup clicks belong to the entry's own menus
    (saturation type, audible curves, listened channel), not to the parameter's menu. */
class ReferenceRowSlider : public ToolbarSlider
{
public:
    ReferenceRowSlider (Parameter* parameter, const juce::String& captionText);

    void mouseUp (const juce::MouseEvent&) override;
    void showContextMenu() override {}
};

/** The entry of one reference: an EQ instance's colour, name, power, mute and solo
    among the instances of the process, analyser and curve options, balance, gain,
    scale, saturations, meter and lock. Its controls act on the
    referenced instance itself (under its own lock), so the same entry serves the
    editor's header and the references pane's rows. With alt, a press links a control
    to the same parameter of every listed (or selected) instance. */
class ReferenceGUI : public AudioItemComp
{
public:
    explicit ReferenceGUI (EQScenesInstanceReference* reference);
    ~ReferenceGUI() override;

    /** Makes this entry the list row of every reference. */
    static void registerAsReferenceRow();

    //==============================================================================
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void selectWithModifiers (ListItem* item, juce::ModifierKeys mods) override;

    //==============================================================================
    /** The instances an alt gesture reaches: those of the owner's list (last first),
        only the selected ones when two or more are selected; the entry's own instance
        alone without alt. Unresolved references are left out. */
    juce::Array<EQScenes*> getScope (bool alt);

    /** Binds the slider to its own parameter, and with alt to the same parameter of
        every instance in the alt scope. */
    void linkSlider (ParameterSlider& slider, bool alt);

    /** Mutes the saturation unit (input or output) of every instance in the scope when
        the entry's own unit plays, else unmutes them; "mix" is enabled exactly while the
        unit plays. One "change saturation" step. */
    void toggleSaturation (bool input, const juce::Array<EQScenes*>& scope);

    void buildSaturationTypeMenu (juce::PopupMenu& menu, bool input);
    void applySaturationType (int result, bool input, const juce::Array<EQScenes*>& scope);
    void buildAudibleCurvesMenu (juce::PopupMenu& menu);
    void buildListenMenu (juce::PopupMenu& menu);

    /** The entry's controls that a press links, in their fixed order; the same list of
        every instance lines up position by position. */
    static juce::Array<Parameter*> linkableParameters (EQScene& scene);
    static Saturation& saturationOf (EQScene& scene, bool input);

    static constexpr int saturationTypeBase = 1000;

    //==============================================================================
    EQScenesInstanceReference* getReference() const { return reference.get(); }
    EQScenes* getInstance() const { return instance.get(); }

    ReferenceRowSlider& getInputSaturationMix() { return *inputSaturationMix; }
    ReferenceRowSlider& getOutputSaturationMix() { return *outputSaturationMix; }
    ToolbarSlider& getSaturationSwitch() { return *saturationSwitch; }
    ReferenceRowSlider& getCurveSwitch() { return *curveSwitch; }
    ReferenceRowSlider& getMonitorBalance() { return *monitorBalance; }
    ToolbarSlider& getGainSlider() { return *gainSlider; }
    ToolbarSlider& getScaleSlider() { return *scaleSlider; }
    GraphButton& getGraphButton() { return *graphButton; }
    CurveButton& getCurveButton() { return *curveButton; }
    ColorPickerButton& getColourButton() { return *colourButton; }
    ToolbarSlider& getPowerSwitch() { return *powerSwitch; }
    MeterGUI& getMeter() { return *meter; }
    MuteButton& getInstanceMuteButton() { return *instanceMuteButton; }
    SoloButton& getInstanceSoloButton() { return *instanceSoloButton; }
    ParentChooser& getParentChooser() { return *parentChooser; }
    ToolbarSlider& getLockSwitch() { return *lockSwitch; }
    NamableObjectLabel& getInstanceNameLabel() { return *instanceNameLabel; }

private:
    /** Puts the reference into the owner's shown set and edit selection by the
        modifiers, for each set that it follows. */
    void followSelection (EQScenesInstanceReference& r, juce::ModifierKeys mods, bool removeFirst);
    bool isInsideList() const;

    juce::WeakReference<EQScenes> instance, owner;
    juce::WeakReference<Parameter> refreshRate;

    std::unique_ptr<ReferenceRowSlider> inputSaturationMix, outputSaturationMix;
    std::unique_ptr<ToolbarSlider> saturationSwitch;
    std::unique_ptr<ReferenceRowSlider> curveSwitch, monitorBalance;
    std::unique_ptr<ToolbarSlider> gainSlider, scaleSlider;
    std::unique_ptr<GraphButton> graphButton;
    std::unique_ptr<CurveButton> curveButton;
    std::unique_ptr<ColorPickerButton> colourButton;
    std::unique_ptr<ToolbarSlider> powerSwitch;
    std::unique_ptr<MeterGUI> meter;
    std::unique_ptr<MuteButton> instanceMuteButton;
    std::unique_ptr<SoloButton> instanceSoloButton;
    std::unique_ptr<ParentChooser> parentChooser;
    std::unique_ptr<ToolbarSlider> lockSwitch;
    std::unique_ptr<NamableObjectLabel> instanceNameLabel;
    juce::WeakReference<EQScenesInstanceReference> reference;
};
