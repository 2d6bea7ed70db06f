#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** An object that can show an editor in the editor's context-editor area, and that
    leaves and rejoins the context-editor scene when it goes to the trash and returns.

    The scene and its manager belong to the editor; until an object has been placed in
    a scene, leaving answers false and restoring does nothing.
*/
class ContextEditorSource
{
public:
    virtual ~ContextEditorSource() = default;

    /** Leaves the scene; answers whether the source was its active editor. */
    virtual bool leaveScene()
    {
        wasActive = false;
        return wasActive;
    }

    /** Rejoins the scene when the source was its active editor before it left. */
    virtual void restoreToScene() { wasActive = false; }

    virtual void mouseUp (const juce::MouseEvent&) {}

protected:
    bool wasActive = false;
};
