#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ContextEditorManager;
class ContextEditorManagerScene;

/** An object that can be a scene's active context editor (the one whose component was
    clicked last): a click activates it on the manager above the component. It calls
    deactivate when it goes to the trash and reactivate when it comes back. */
class ContextEditorSource : public virtual juce::MouseListener,
                            public virtual juce::ComponentListener
{
public:
    ContextEditorSource() = default;
    ~ContextEditorSource() override;

    /** A new editor component for the object; the caller owns it. */
    virtual juce::Component* createContextEditor() = 0;

    /** The object's kind, in lower case. */
    virtual juce::String getTypeName() = 0;

    /** Activates the source on the manager above the clicked component's parent. */
    void mouseDown (const juce::MouseEvent&) override;

    /** Follows a re-parented component to the manager above it, and restores the
        source there when it was active before. */
    void componentParentHierarchyChanged (juce::Component&) override;

    /** Activates the source on the manager above the component's parent. */
    void activateFromComponent (juce::Component* component);

    /** Remembers the scene (when given) and activates the source in it. */
    void activateInScene (ContextEditorManagerScene* scene);

    /** Leaves the scene (or every scene of the manager); answers whether the source
        was active. */
    bool deactivate();

    /** Activates the source again when it was active when it left. */
    void reactivate();

    ContextEditorManagerScene* getScene() const;
    ContextEditorManager* getManager() const;

protected:
    bool wasActive = false;

private:
    /** Remembers the manager above the component's parent and its current scene;
        false when there is none. */
    bool attachAbove (juce::Component* component);

    juce::WeakReference<ContextEditorManagerScene> scene;
    juce::WeakReference<ContextEditorManager> manager;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ContextEditorSource)
};
