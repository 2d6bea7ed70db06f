#pragma once

#include "editor/Skin.h"
#include "params/Parameter.h"
#include "plugin/ProductSkin.h"
#include "ui/params/ParameterSlider.h"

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

    /** Binds every control to the first parameter named as its id (case-sensitive);
        a control whose id names none is unbound. Controls of a type other than
        display-only left unbound are reported once per skin document (see
        getUnboundReports). */
    void bindNamedParameters (const juce::Array<NamedParameter>& parameters);

    /** The same, with each parameter under its own name. */
    void bindSkinComps (const juce::Array<Parameter*>& parameters);

    /** The ids of the operable controls that were left without a parameter, each
        reported (to the log) once since the document was loaded. */
    const juce::StringArray& getUnboundReports() const { return reportedUnbound; }

    //==============================================================================
    void loadSkinFile (const juce::File& file) override
    {
        reportedUnbound.clear();
        loadFromFile (file);
    }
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
    void bindParameters (const juce::Array<NamedParameter>& parameters) override { bindNamedParameters (parameters); }

private:
    juce::StringArray reportedUnbound;
};

/** A skin control that shows a parameter's normalised value and whose mouse area
    drives the parameter. */
class VexoSkinComp : public SkinComp,
                     public ParameterListener
{
public:
    explicit VexoSkinComp (Skin* skin);
    ~VexoSkinComp() override;

    /** Follows the parameter, hands it the help text and exchanges titles with it;
        the parameter bound before (if another) gets back its own host name and help
        text. Null unbinds. */
    void setParameter (Parameter* parameter);
    Parameter* getParameter() const { return parameter.get(); }

    juce::Component* createComponent() override;
    double getDefaultValue() override;
    void setDisplayValue (double value) override;
    double getDisplayValue() override;

    /** May be called on any thread: only posts a change message. */
    void parameterChanged (Parameter* parameter, VexoHistory* history) override;

private:
    /** Gives the bound parameter back what binding changed, and stops following it. */
    void release();

    juce::WeakReference<Parameter> parameter;

    /** What binding changed: the parameter's host name as it was set and its help
        text, and the control's own title. */
    juce::String parameterHostName, parameterHelpText, ownTitle;
    bool bound = false;
};

/** The invisible control of a bound skin control: the program's parameter slider
    (drags, the wheel, the context menu, one undo step per gesture, its help in the
    status bar), drawn by the skin's pictures instead of itself. Its value popup
    follows the skin's "show parameter readouts" setting. */
class VexoSkinCompParameterSlider : public ParameterSlider
{
public:
    VexoSkinCompParameterSlider (VexoSkinComp* comp, Parameter* parameter, const juce::String& caption,
                                 bool alwaysShowValue);

    bool canShowPopup() override;
    void paint (juce::Graphics&) override {}
    void paintOverChildren (juce::Graphics&) override {}

private:
    juce::WeakReference<Skin> skin;

    JUCE_DECLARE_NON_COPYABLE (VexoSkinCompParameterSlider)
};
