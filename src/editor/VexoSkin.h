#pragma once

#include "editor/Skin.h"
#include "params/Parameter.h"
#include "plugin/ProductSkin.h"

/** The product's skin: its controls bind by name to the parameters of the product's
    main effect element. Readouts start off. */
class VexoSkin : public Skin,
                 public ProductSkin
{
public:
    VexoSkin();

    /** Makes every product built from now on own a VexoSkin. */
    static void installAsProductSkin();

    SkinComp* createComp() override;

    /** Each parameter, from the last to the first, binds to the last control whose id
        equals its name (case-sensitive). Everything else stays as it is. */
    void bindSkinComps (const juce::Array<Parameter*>& parameters);

    //==============================================================================
    void loadSkinFile (const juce::File& file) override { loadFromFile (file); }
    juce::File getLoadedSkinFile() const override { return getSkinFile(); }
    bool hasSkinSize() const override { return hasSize(); }
    juce::Rectangle<int> getScaledSkinBounds() const override;
    double getSkinScale() const override { return getScale(); }
    void setSkinScale (double newScale, bool notifyNow) override { setScale (newScale, notifyNow); }
    bool showsSkinReadouts() const override { return showsReadouts(); }
    void setShowSkinReadouts (bool show) override { getReadouts() = show; }
    juce::String getSkinPropertiesTitle() override { return getPropertiesTitle(); }
    juce::Array<juce::PropertyComponent*> getSkinPropertyComponents() override { return getPropertyComponents(); }
    juce::Component* createSkinEditor() override { return createEditor (-1.0); }
    void bindParameters (const juce::Array<Parameter*>& parameters) override { bindSkinComps (parameters); }
};

/** A skin control that shows a parameter's normalised value and whose mouse area
    drives the parameter. */
class VexoSkinComp : public SkinComp,
                     public ParameterListener
{
public:
    explicit VexoSkinComp (Skin* skin);
    ~VexoSkinComp() override;

    /** Follows the parameter, hands it the help text and exchanges titles with it. */
    void setParameter (Parameter* parameter);
    Parameter* getParameter() const { return parameter.get(); }

    juce::Component* createComponent() override;
    double getDefaultValue() override;
    void setDisplayValue (double value) override;
    double getDisplayValue() override;

    /** May be called on any thread: only posts a change message. */
    void parameterChanged (Parameter* parameter, VexoHistory* history) override;

private:
    juce::WeakReference<Parameter> parameter;
};

/** The invisible control of a bound skin control: dragging or turning the wheel sets
    the parameter under the lock found above it, one undo step per gesture. */
class VexoSkinCompParameterSlider : public juce::Slider,
                                    public juce::ChangeListener
{
public:
    VexoSkinCompParameterSlider (VexoSkinComp* comp, Parameter* parameter, const juce::String& caption,
                                 bool alwaysShowValue);
    ~VexoSkinCompParameterSlider() override;

    /** Whether this control may open its value popup: the skin's readouts setting. */
    virtual bool canShowPopup();

    void valueChanged() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics&) override {}
    void paintOverChildren (juce::Graphics&) override {}

private:
    void endGesture();

    juce::WeakReference<Skin> skin;
    juce::WeakReference<SkinComp> comp;
    juce::WeakReference<Parameter> parameter;
    juce::String caption;
    bool following = false;

    JUCE_DECLARE_NON_COPYABLE (VexoSkinCompParameterSlider)
};
