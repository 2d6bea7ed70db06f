#pragma once

#include "ui/params/ParameterSlider.h"
#include "ui/status/StatusBar.h"

#include <functional>

class Product;

/** The floating editor of one parameter, shown in the program's floating popup next
    to the slider that opened it: the caption (the handle that moves the popup) above
    a value slider. The popup lives outside the editor's components, so it answers the
    lock and history lookups with those found above its anchor; once the anchor is
    gone it closes instead of editing without them. */
class ParameterPopup : public juce::Component,
                       public LockSource,
                       public HistorySource,
                       private juce::ComponentListener
{
public:
    ParameterPopup (Parameter* parameter, juce::Component* anchor);
    ~ParameterPopup() override;

    /** Opens (or, for the parameter already shown, only moves) the popup under the
        anchor; startEditing opens the value's text editor and keeps the popup open. */
    static void show (Parameter* parameter, juce::Component* anchor, bool startEditing);

    ParameterSlider& getSlider() { return slider; }
    juce::Label& getCaptionLabel() { return captionLabel; }
    juce::Component* getAnchor() const { return anchor.get(); }

    void updateSize();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void resized() override;

    juce::CriticalSection& getLock() override;
    VexoHistory* getHistory() override;

private:
    void componentBeingDeleted (juce::Component&) override;

    juce::Label captionLabel;
    ParameterSlider slider;
    juce::ComponentDragger dragger;
    juce::WeakReference<juce::Component> anchor;
    juce::WeakReference<Parameter> parameter;
};

/** The help row of a parameter (icon, title, text, live slider), shown in the status bar
    while its slider is hovered. The text is the control's own, else its help key's
    entry (the control's ID tells a band's gain from the master gain), else the
    parameter label's. */
class ParameterAnalyzer : public juce::Component
{
public:
    explicit ParameterAnalyzer (Parameter* parameter, const juce::String& helpKey = {}, const juce::String& ownText = {});

    void update (Parameter* parameter);
    void resized() override;

    ParameterSlider* getSlider() const { return slider.get(); }
    juce::Label& getTitleLabel() { return titleLabel; }
    juce::Label& getTextLabel() { return textLabel; }
    /** The whole help text (the label breaks it into lines, and shows "..." only where
        three lines cannot hold it). */
    const juce::String& getHelpText() const { return helpText; }

    /** Where help titles and texts come from (the help database registers itself). */
    using Lookup = std::function<juce::String (const juce::String& key)>;
    static void setHelpLookup (Lookup title, Lookup text);

private:
    void updateText();

    IconButton iconButton { "star" };
    juce::Label titleLabel;
    StatusBar::HelpLine textLabel; // the help whole, in two or three lines where one does not hold it
    juce::String helpText, helpKey, ownText;
    juce::WeakReference<Parameter> parameter;
    std::unique_ptr<ParameterSlider> slider;
};

/** A property-panel row holding a parameter slider. */
class ParameterPropertyComp : public juce::PropertyComponent
{
public:
    explicit ParameterPropertyComp (Parameter* parameter);

    static ParameterPropertyComp* create (Parameter* parameter) { return new ParameterPropertyComp (parameter); }

    void refresh() override {}
    void resized() override;

    /** Over the row's name the help shows what it shows over the row's control: the
        parameter's own help, not that of the panel around the row. */
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    ParameterSlider& getSlider() { return slider; }

private:
    ParameterSlider slider;
};

/** Ties on/off parameters together: switching one with the command key held (and
    shift not) sets every other member to the opposite state. Deleting the group
    unregisters it from its members. */
class ParameterRadioGroup : public ParameterListener
{
public:
    ParameterRadioGroup() = default;
    ~ParameterRadioGroup() override;

    void addParameter (Parameter* parameter);
    void parameterChanged (Parameter* parameter, VexoHistory* history) override;

    /** Switches the member on and every other member off (the command-click of a
        switch in the group). */
    void select (Parameter* member, VexoHistory* history);

    /** Where the modifier keys come from (the real-time state unless replaced). */
    static void setModifierQuery (std::function<juce::ModifierKeys()> query);

private:
    juce::Array<juce::WeakReference<Parameter>> members;
    bool selecting = false;
};

/** The generic editor of an object with parameters: one slider per parameter,
    stacked, the last parameter on top. */
class ParameterSourceGUI : public juce::Component,
                           public juce::ChangeListener
{
public:
    explicit ParameterSourceGUI (Product* product);

    static ParameterSourceGUI* create (Product* product) { return new ParameterSourceGUI (product); }

    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    int getNumSliders() const { return sliders.size(); }
    ToolbarSlider* getSlider (int index) const { return sliders[index]; }

private:
    juce::OwnedArray<ToolbarSlider> sliders;
    juce::WeakReference<Product> source;
};
