#pragma once

#include "core/ComponentServices.h"
#include "editor/Skin.h"

class SkinGUI;

/** A component that draws nothing itself and follows a skin. */
class SkinViewComp : public juce::Component,
                     public juce::ChangeListener
{
public:
    explicit SkinViewComp (Skin* skin);

    void paint (juce::Graphics&) override {}
    void childBoundsChanged (juce::Component*) override { repaint(); }

    Skin* getSkin() const { return skin.get(); }

protected:
    juce::WeakReference<Skin> skin;
};

/** The picture of one skin control: the frame its value chooses, shaped by its clip
    mask, at the skin's scale. */
class SkinCompGUI : public BoundDrivenComponent,
                    public juce::TooltipClient
{
public:
    SkinCompGUI (SkinComp* comp, SkinGUI* editor);
    ~SkinCompGUI() override;

    /** The skin's help text of the control (its "help"), which its picture shows in the
        help bar, bound to a parameter or not. */
    juce::String getTooltip() override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void resized() override;
    void paint (juce::Graphics& g) override;

    double getDrawScale() override;
    juce::Point<int> getDrawOffset() override;

    /** The id with its first character in upper case. */
    static juce::String componentIdFor (const juce::String& id);

private:
    int lastType = -1;
    juce::Image clipMask;
    juce::WeakReference<SkinComp> comp;
    juce::Component::SafePointer<SkinGUI> editor;

    JUCE_DECLARE_NON_COPYABLE (SkinCompGUI)
};

/** The invisible mouse area of one skin control, holding the control's own
    interactive component. */
class SkinCompControll : public BoundDrivenComponent,
                         public juce::TooltipClient
{
public:
    SkinCompControll (SkinComp* comp, SkinGUI* editor);
    ~SkinCompControll() override;

    /** The control's help as the skin gives it (a part without a control of its own,
        a meter, is what the pointer rests on). */
    juce::String getTooltip() override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void resized() override { layoutChild(); }
    void layoutChild();

    double getDrawScale() override;
    juce::Point<int> getDrawOffset() override;

    juce::Component* getChild() const { return child.get(); }

private:
    juce::Component::SafePointer<SkinGUI> editor;
    std::unique_ptr<juce::Component> child;
    juce::WeakReference<SkinComp> comp;

    JUCE_DECLARE_NON_COPYABLE (SkinCompControll)
};

/** The default interactive component of a control: an invisible vertical slider that
    drives the control's value; a click steps a switch, a Control-click restores the
    default. */
class SkinKnob : public juce::Slider,
                 public juce::Slider::Listener,
                 public juce::ChangeListener
{
public:
    explicit SkinKnob (SkinComp* comp);
    ~SkinKnob() override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics&) override {}

private:
    juce::WeakReference<SkinComp> comp;

    JUCE_DECLARE_NON_COPYABLE (SkinKnob)
};

/** The editor drawn from a skin: its background, one picture and one mouse area per
    control, a progress screen while the pictures load, the skin's proportions kept on
    every resize, and a chooser that loads another skin document. */
class SkinGUI : public SkinViewComp,
                public juce::FilenameComponentListener,
                public juce::ComponentBoundsConstrainer,
                public juce::Value::Listener,
                public ParameterGroup
{
public:
    /** requestedScale −1 keeps the skin's scale (fitting it to the display when it has
        none yet); any other value is set. */
    SkinGUI (Skin* skin, double requestedScale);
    ~SkinGUI() override;

    virtual SkinCompGUI* createCompGUI (SkinComp* comp);

    /** Sizes the editor to the skin at its scale. */
    void updateSize();

    /** The largest scale at which the window fits on its screen (the main one while
        the editor is not shown); 0 without a screen to go by. */
    double getLargestScaleOnScreen() const;

    /** Pixels kept free for the window's title bar and frame. */
    static constexpr int windowFrameReserve = 40;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void filenameComponentChanged (juce::FilenameComponent* chooser) override;
    void valueChanged (juce::Value& value) override;
    bool showParameterReadouts() override;

    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    juce::FilenameComponent& getFileChooser() { return fileChooser; }

    /** "loading " and the percentage with up to six significant digits. */
    static juce::String progressText (double progress);
    int getNumControls() const { return controls.size(); }
    SkinCompControll* getControl (int index) const { return controls[index]; }
    SkinCompGUI* getCompGUI (int index) const { return compGUIs[index]; }

private:
    void updateLimits();

    juce::OwnedArray<SkinCompGUI> compGUIs;
    juce::OwnedArray<SkinCompControll> controls;
    juce::FilenameComponent fileChooser;
    juce::ResizableBorderComponent resizer { this, this };

    JUCE_DECLARE_NON_COPYABLE (SkinGUI)
};
