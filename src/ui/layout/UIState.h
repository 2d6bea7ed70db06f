#pragma once

#include "ui/look/IconButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Hands out the UI-state element (shown panels, split-layout row sizes) to components
    below, which keep one "state" child per component ID ("id", "visible"; split
    layouts add "row" children with "index", "size" and "visible"). */
class UIStateSource
{
public:
    virtual ~UIStateSource() = default;

    /** The UI-state element, owned by the source; may be null. */
    virtual juce::XmlElement* getUIStateXml() = 0;

    /** The nearest source among the component's parents (not the component itself). */
    static UIStateSource* findFor (const juce::Component* component);

    /** The child whose "id" is the id, appended as a new "state" when missing; null
        when the source has no UI-state element. */
    static juce::XmlElement* getStateFor (UIStateSource* source, const juce::String& id);

    /** The child whose "id" is the id, or null; nothing is created. */
    static juce::XmlElement* findStateFor (UIStateSource* source, const juce::String& id);
};

/** Remembers one component's visibility under its component ID: restored once when the
    component first finds a source, written whenever it is shown or hidden. */
class UIStateComponentManager : public juce::ComponentListener
{
public:
    explicit UIStateComponentManager (juce::Component* component);
    ~UIStateComponentManager() override;

    void componentVisibilityChanged (juce::Component&) override;
    void componentParentHierarchyChanged (juce::Component&) override;

    bool isRestored() const { return restored; }

private:
    juce::WeakReference<juce::Component> component;
    bool restored = false;
};

/** Shows or hides a component found by its ID in the same window. */
class UIController : public juce::ComponentListener
{
public:
    explicit UIController (const juce::String& controlledName);
    ~UIController() override = default;

    void componentParentHierarchyChanged (juce::Component&) override { restoreFromState(); }
    virtual void restoreFromState() {}

    /** The root when its ID matches, else a depth-first search of its children from
        the last to the first; null when none matches. */
    static juce::Component* findComponentByID (juce::Component* root, const juce::String& id);

    /** The controlled component, searched from the top-level component of from when
        not yet found (or gone) and then remembered; may be null. */
    juce::Component* getControlled (juce::Component* from);

    const juce::String& getControlledName() const { return controlledName; }

protected:
    juce::String controlledName;
    juce::WeakReference<juce::Component> controlled;
};

/** A toggle button's listener that shows the controlled component while the button is
    on (or, inverted, while it is off). */
class UIControllerButtonListener : public juce::Button::Listener,
                                   public UIController
{
public:
    UIControllerButtonListener (const juce::String& controlledName, bool inverted);

    void buttonClicked (juce::Button*) override;

protected:
    bool inverted;
};

/** A toolbar button that shows or hides a named panel, and follows the panel's stored
    visibility. */
class UIControllButton : public juce::Component,
                         public UIControllerButtonListener
{
public:
    UIControllButton (const juce::String& controlledName, bool initialState, const juce::String& iconName);
    ~UIControllButton() override;

    IconButton& getButton() { return button; }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void resized() override;
    void restoreFromState() override;

private:
    IconButton button;
};
