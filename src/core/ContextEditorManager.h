#pragma once

#include "core/ContextEditorSource.h"

#include <juce_events/juce_events.h>

/** Keeps the scenes of context editors and the current scene, and announces every
    change of a scene's sources or of the current scene. */
class ContextEditorManager : public juce::ChangeBroadcaster
{
public:
    /** Implemented by the component (the editor window) through which the sources
        inside it find the manager. */
    class Source
    {
    public:
        virtual ~Source() = default;
        virtual ContextEditorManager* getContextEditorManager() = 0;
    };

    ContextEditorManager() = default;
    ~ContextEditorManager() override;

    /** The manager of the nearest Source above the component's parent, or null. */
    static ContextEditorManager* findAbove (juce::Component* component);

    ContextEditorManagerScene* getCurrentScene() const;
    void setCurrentScene (ContextEditorManagerScene* scene);

    /** Removes the source from every scene; answers whether it was the active source
        of one of them. */
    bool removeFromAllScenes (ContextEditorSource* source);

    juce::CriticalSection& getLock() { return lock; }

private:
    friend class ContextEditorManagerScene;

    juce::Array<ContextEditorManagerScene*> scenes;
    juce::CriticalSection lock;
    juce::WeakReference<ContextEditorManagerScene> current;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ContextEditorManager)
    JUCE_DECLARE_NON_COPYABLE (ContextEditorManager)
};

/** The sources of one scene; the last one is the active source. */
class ContextEditorManagerScene
{
public:
    explicit ContextEditorManagerScene (ContextEditorManager* manager);
    ~ContextEditorManagerScene();

    /** True for the last source; an empty scene answers true only for null. */
    bool isActive (ContextEditorSource* source) const;
    ContextEditorSource* getActiveSource() const { return sources.getLast(); }
    int getNumSources() const { return sources.size(); }

    /** Moves the source to the end, making it the active one. */
    void activate (ContextEditorSource* source);
    void remove (ContextEditorSource* source);

    ContextEditorManager* getManager() const { return manager.get(); }

private:
    friend class ContextEditorManager;

    juce::Array<ContextEditorSource*> sources;
    juce::WeakReference<ContextEditorManager> manager;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ContextEditorManagerScene)
    JUCE_DECLARE_NON_COPYABLE (ContextEditorManagerScene)
};
