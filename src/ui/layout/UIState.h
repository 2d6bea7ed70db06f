#pragma once

#include "ui/look/IconButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Hands out the UI-state element (shown panels, split-layout row sizes) to components
    below, which keep one "state" child per component ID ("id", "visible"; split
    layouts add "row" children with "index", "size" and "visible"). What a component
    shows as it was made (its default) is written only once the user changed it, so a
    state whose window never left its defaults holds no layout. */
class UIStateSource
{
public:
    virtual ~UIStateSource() = default;

    /** The UI-state element, owned by the source; may be null. */
    virtual juce::XmlElement* getUIStateXml() = 0;

    /** The nearest source among the component's parents (not the component itself). */
    static UIStateSource* findFor (const juce::Component* component);

    /** For writing: the child whose "id" is the id, appended as a new "state" when
        missing; null when the source has no UI-state element, or while its components
        read it again (see readAgain). */
    static juce::XmlElement* getStateFor (UIStateSource* source, const juce::String& id);

    /** For reading: the child whose "id" is the id, or null; nothing is created. */
    static juce::XmlElement* findStateFor (UIStateSource* source, const juce::String& id);

    /** The element was replaced (a host restored a state): every UIStateReader at or
        below root takes what the element now holds, parents before their children, and
        nothing is written into it meanwhile. The message thread. */
    void readAgain (juce::Component& root);

    /** While readAgain runs. */
    bool isReadingAgain() const { return readingAgain; }

private:
    bool readingAgain = false;
};

/** A component (or a part of one) that shows what the UI state holds for it. */
class UIStateReader
{
public:
    virtual ~UIStateReader() = default;

    /** Shows what the source's state now holds for it, or its default where the state
        holds nothing, as if it were first shown on that state; writes nothing. */
    virtual void readUIStateAgain (UIStateSource& source) = 0;
};

/** Remembers one component's visibility under its component ID: restored once when the
    component first finds a source (its visibility then is its default), and again when
    the source's state is replaced; written whenever it is shown or hidden. */
class UIStateComponentManager : public juce::ComponentListener
{
public:
    explicit UIStateComponentManager (juce::Component* component);
    ~UIStateComponentManager() override;

    void componentVisibilityChanged (juce::Component&) override;
    void componentParentHierarchyChanged (juce::Component&) override;

    /** The component takes the visibility the source's state holds, or its default. */
    void readAgain (UIStateSource& source);

    bool isRestored() const { return restored; }

private:
    juce::WeakReference<juce::Component> component;
    bool restored = false;
    bool defaultVisible = true;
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
                         public UIControllerButtonListener,
                         public UIStateReader
{
public:
    UIControllButton (const juce::String& controlledName, bool initialState, const juce::String& iconName);
    ~UIControllButton() override;

    IconButton& getButton() { return button; }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void resized() override;
    /** The stored visibility of the panel, or the button's initial state where the state
        holds none; the panel follows. */
    void restoreFromState() override;
    void readUIStateAgain (UIStateSource&) override { restoreFromState(); }

private:
    IconButton button;
    const bool initialState;
};
