/*
 * Looks up entries by ID in the UI state's XML and ties the visibility of components, and of
 * buttons that control them, to those entries. UIStateSource gives out the entries and, when its
 * state is replaced, walks the component tree so that each reader takes the new values.
 * UIStateComponentManager saves one component's visibility as it changes and reads it back when a
 * source appears above it. The controllers find their target by component ID and show or hide it,
 * and UIControllButton takes its toggle from the target's entry.
 */
#include "ui/layout/UIState.h"

#include "core/ComponentServices.h"

UIStateSource* UIStateSource::findFor (const juce::Component* component)
{
    return findServiceAbove<UIStateSource> (component);
}

// Creates nothing, so a caller can tell a missing entry from a stored one.
juce::XmlElement* UIStateSource::findStateFor (UIStateSource* source, const juce::String& id)
{
    auto* xml = source != nullptr ? source->getUIStateXml() : nullptr;
    return xml != nullptr ? xml->getChildByAttribute ("id", id) : nullptr;
}

// Creates a missing entry, but gives null while the state is being read again: components shown or
// hidden by a reader would otherwise write into what others have yet to read. Callers must handle
// null.
juce::XmlElement* UIStateSource::getStateFor (UIStateSource* source, const juce::String& id)
{
    auto* xml = source != nullptr && ! source->readingAgain ? source->getUIStateXml() : nullptr;

    if (xml == nullptr)
        return nullptr;

    if (auto* state = xml->getChildByAttribute ("id", id))
        return state;

    auto* state = xml->createNewChildElement ("state");
    state->setAttribute ("id", id);
    return state;
}

void UIStateSource::readAgain (juce::Component& root)
{
    const juce::ScopedValueSetter<bool> reading (readingAgain, true);

    // Parents first: a layout takes its rows' visibility before a row's own parts read
    // theirs. A reader may hide, show or remake the components below it.
    std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
    {
        // The reader may delete its own component, so c is not touched again before this is
        // checked.
        const juce::Component::SafePointer<juce::Component> alive (&c);

        if (auto* reader = dynamic_cast<UIStateReader*> (&c))
            reader->readUIStateAgain (*this);

        if (alive == nullptr)
            return;

        // Copied after the reader has run, so children it has just made are visited too. The safe
        // pointers skip those deleted while a sibling is read.
        juce::Array<juce::Component::SafePointer<juce::Component>> children;

        for (auto* child : c.getChildren())
            children.add (child);

        for (auto& child : children)
            if (auto* stillThere = child.getComponent())
                visit (*stillThere);
    };

    visit (root);
}

//==============================================================================
UIStateComponentManager::UIStateComponentManager (juce::Component* c)
    : component (c)
{
    if (c != nullptr)
        c->addComponentListener (this);
}

UIStateComponentManager::~UIStateComponentManager()
{
    if (auto* c = component.get())
        c->removeComponentListener (this);
}

void UIStateComponentManager::componentVisibilityChanged (juce::Component& c)
{
    const auto id = c.getComponentID();

    // A component without an area has not been laid out, and its visibility is not stored.
    if (id.isEmpty() || c.getWidth() < 1 || c.getHeight() < 1)
        return;

    if (auto* state = UIStateSource::getStateFor (UIStateSource::findFor (&c), id))
        state->setAttribute ("visible", c.isVisible() ? 1 : 0);
}

void UIStateComponentManager::componentParentHierarchyChanged (juce::Component& c)
{
    auto* source = UIStateSource::findFor (&c);

    // Tried again on later changes of parents until the source holds a state; after the first
    // read, only a direct call to readAgain() reads.
    if (source == nullptr || restored || c.getComponentID().isEmpty() || source->getUIStateXml() == nullptr)
        return;

    readAgain (*source);
}

void UIStateComponentManager::readAgain (UIStateSource& source)
{
    auto* c = component.get();

    if (c == nullptr || c->getComponentID().isEmpty())
        return;

    // The default is taken once, before the first read changes the visibility, so later states
    // without an entry return to it.
    if (! std::exchange (restored, true))
        defaultVisible = c->isVisible();

    auto* state = UIStateSource::findStateFor (&source, c->getComponentID());
    c->setVisible (state != nullptr ? state->getBoolAttribute ("visible", defaultVisible) : defaultVisible);
}

//==============================================================================
UIController::UIController (const juce::String& name)
    : controlledName (name)
{
}

// Looks at the root itself, then depth first through its children from the last to the first; the
// first match wins.
juce::Component* UIController::findComponentByID (juce::Component* root, const juce::String& id)
{
    if (root == nullptr)
        return nullptr;

    if (root->getComponentID() == id)
        return root;

    for (int i = root->getNumChildComponents(); --i >= 0;)
        if (auto* found = findComponentByID (root->getChildComponent (i), id))
            return found;

    return nullptr;
}

juce::Component* UIController::getControlled (juce::Component* from)
{
    // The whole window is searched only while no target is held. A null from then just returns
    // null.
    if (controlled.get() == nullptr && from != nullptr)
        controlled = findComponentByID (from->getTopLevelComponent(), controlledName);

    return controlled.get();
}

//==============================================================================
UIControllerButtonListener::UIControllerButtonListener (const juce::String& name, bool isInverted)
    : UIController (name), inverted (isInverted)
{
}

void UIControllerButtonListener::buttonClicked (juce::Button* b)
{
    if (b == nullptr)
        return;

    if (auto* c = getControlled (b))
        c->setVisible (b->getToggleState() != inverted);
}

//==============================================================================
UIControllButton::UIControllButton (const juce::String& name, bool initiallyOn, const juce::String& iconName)
    : UIControllerButtonListener (name, false), button (iconName), initialState (initiallyOn)
{
    addAndMakeVisible (button);
    setMouseCursor (button.getMouseCursor());
    addComponentListener (this);
    button.setToggleStateQuietly (initialState);
    // The inner button takes no mouse events; this component receives them and passes on hover and
    // clicks.
    button.setInterceptsMouseClicks (false, false);
    button.setClickingTogglesState (true);
    // Added last, so setting up the toggle does not reach buttonClicked() and change the target.
    button.addListener (this);
}

UIControllButton::~UIControllButton()
{
    button.removeListener (this);
    removeComponentListener (this);
}

void UIControllButton::mouseEnter (const juce::MouseEvent&)
{
    button.setState (juce::Button::buttonOver);
}

void UIControllButton::mouseExit (const juce::MouseEvent&)
{
    button.setState (juce::Button::buttonNormal);
}

void UIControllButton::mouseUp (const juce::MouseEvent& e)
{
    // The click is posted as a message, so the toggle changes and the target follows after this
    // returns.
    if (e.mods.isLeftButtonDown())
        button.triggerClick();
}

void UIControllButton::resized()
{
    button.setBounds (getLocalBounds());
}

void UIControllButton::restoreFromState()
{
    auto* source = UIStateSource::findFor (this);

    if (source == nullptr)
        return;

    if (source->getUIStateXml() == nullptr)
        return;

    auto* state = UIStateSource::findStateFor (source, controlledName);
    // A state without an entry gives the initial state, while a source with no state at all leaves
    // the button as it is.
    button.setToggleStateQuietly (state != nullptr ? state->getBoolAttribute ("visible", initialState) : initialState);

    // Called directly so that the target follows the toggle just set.
    buttonClicked (&button);
}
