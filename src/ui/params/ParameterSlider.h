#pragma once

#include "core/ComponentServices.h"
#include "params/Parameter.h"
#include "ui/dnd/AudioDragAndDropContainer.h"
#include "ui/look/IconButton.h"
#include "ui/look/ParameterControl.h"

/** The control of a parameter: a box with a value bar and an icon or caption, showing
    its main parameter and editing every bound parameter together. Each gesture (drag,
    a run of wheel notches, command-click to default, a toggle, typed text) is one undo
    step under the lock found above the slider. */
class ParameterSlider : public juce::Label,
                        public juce::ChangeListener,
                        public juce::Timer,
                        public HelpCompSource,
                        public ParameterControl
{
public:
    ParameterSlider (Parameter* parameter, const juce::String& caption, bool alwaysShowValue);
    ~ParameterSlider() override;

    //==============================================================================
    void setParameter (Parameter* parameter);
    void addParameter (Parameter* parameter);
    void clearParameters() { parameters.clear(); }
    Parameter* getMainParameter() const;
    juce::Array<juce::WeakReference<Parameter>> getParameters() const { return parameters; }

    void setShowValue (bool shouldShowValue) { showValue = shouldShowValue; repaint(); }
    void setPopupEnabled (bool enabled) { popupDisabled = ! enabled; }
    int getModulationMenuIndex() const { return modulationMenuIndex; }
    void setModulationMenuIndex (int index) { modulationMenuIndex = index; }
    void setIconName (const juce::String& id);
    const juce::String& getIconName() const { return iconName; }
    bool hasIcon() const { return ! iconPath.isEmpty(); }

    /** The fixed caption, else the main parameter's name text, else empty. */
    juce::String getCaption() const;

    /** Whether a wheel gesture's undo step is still open. */
    bool isWheelTransactionOpen() const { return wheelTransactionOpen; }

    // Group helpers, also used by the context menu.
    void storeOldValues();
    void setValueOfAll (double value);
    void recordChanges();

    //==============================================================================
    /** The context menu of the main parameter (built, then applied by the next one). */
    virtual void buildContextMenu (juce::PopupMenu& menu);
    virtual void applyContextMenuResult (int result);

    /** Shows the context menu asynchronously. */
    virtual void showContextMenu();

    virtual bool canShowPopup();

    //==============================================================================
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    juce::Component* createHelpComponent() override;

    /** Makes sliders the default controls and property rows of all parameters. */
    static void registerAsParameterControl();

    /** The value of the text for the parameter: nothing when the text gives no finite
        number, else the reader's value clamped to the range. */
    static std::optional<double> readTypedValue (Parameter& parameter, const juce::String& text);

protected:
    /** Whether drags and the wheel move the parameter (options change by clicks). */
    bool takesPartInDrags (Parameter& p) const;

    /** The bound parameters still alive, in binding order. */
    juce::Array<Parameter*> liveParameters() const;

private:
    void showPopup (bool startEditing);
    bool allBoundHoldMainValue() const;

    /** Listens to the parameter the main one shows while it is greyed out (see
        Parameter::getShownParameter), and to none while it shows its own. */
    void followShownParameter();

    std::unique_ptr<BevelOverlayComp> overlay;
    juce::WeakReference<Parameter> followedParameter;
    bool recentlyChanged = false;
    bool popupDisabled = false;
    bool alwaysShowValue;
    int modulationMenuIndex = 0;
    juce::String caption;
    bool wheelTransactionOpen = false;
    bool showValue = false;
    juce::Path iconPath;
    juce::String iconName;
    juce::WeakReference<Parameter> mainParameter;
    juce::Array<juce::WeakReference<Parameter>> parameters;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ParameterSlider)
    JUCE_DECLARE_NON_COPYABLE (ParameterSlider)
};

/** The slider of toolbars, element editors and parameter rows; dropping modulation
    sources on it connects them to the main parameter. */
class ToolbarSlider : public ParameterSlider,
                      public BigShotDragAndDropTarget
{
public:
    ToolbarSlider (Parameter* parameter, const juce::String& caption, bool alwaysShowValue);

    bool isInterestedInDraggedObjects (BigShotTreeItemDragAndDropComponent* state) override;
    void itemsDropped (int x, int y, BigShotTreeItemDragAndDropComponent* state) override;
    void paintOverChildren (juce::Graphics& g) override { paintDropZones (g); }

private:
    juce::Array<ModulationSource*> draggedSources (BigShotTreeItemDragAndDropComponent* state) const;
};
