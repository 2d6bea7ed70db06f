/*
 * Tracks which editor source is active in each scene: a scene keeps its sources in an array whose
 * last entry is the active one, and scenes register with their manager while they live. A click or
 * a re-parented component reaches attachAbove, which finds the manager and its current scene, and
 * the scene's activate then moves the source to the end. Changes to the source arrays run under
 * the manager's lock. Managers, scenes and remembered links are held weakly, so these objects can
 * be destroyed in different orders.
 */
#include "core/ContextEditorManager.h"

#include "core/ComponentServices.h"

ContextEditorManager::~ContextEditorManager()
{
    // Scenes and sources that outlive the manager read null from here on, so a later scene
    // destructor skips unregistering.
    masterReference.clear();
}

ContextEditorManager* ContextEditorManager::findAbove (juce::Component* component)
{
    if (auto* source = findServiceAbove<Source> (component))
        return source->getContextEditorManager();

    return nullptr;
}

ContextEditorManagerScene* ContextEditorManager::getCurrentScene() const
{
    return current.get();
}

void ContextEditorManager::setCurrentScene (ContextEditorManagerScene* scene)
{
    if (scene == current.get())
        return;

    current = scene;
    sendChangeMessage();
}

bool ContextEditorManager::removeFromAllScenes (ContextEditorSource* source)
{
    bool wasActive = false;

    for (int i = scenes.size(); --i >= 0;)
    {
        auto* scene = scenes[i];

        if (scene == nullptr || scene->manager.get() == nullptr)
            continue;

        const juce::ScopedLock sl (lock);
        // Asked before the removal below, which would make another source the last one. Finding it
        // active in one scene is enough, whatever the other scenes answer.
        wasActive = wasActive || (! scene->sources.isEmpty() && scene->sources.getLast() == source);
        scene->sources.removeAllInstancesOf (source);
        sendChangeMessage();
    }

    return wasActive;
}

//==============================================================================
ContextEditorManagerScene::ContextEditorManagerScene (ContextEditorManager* m)
    : manager (m)
{
    if (m != nullptr)
        m->scenes.add (this);
}

ContextEditorManagerScene::~ContextEditorManagerScene()
{
    if (auto* m = manager.get())
        m->scenes.removeAllInstancesOf (this);

    masterReference.clear();
}

bool ContextEditorManagerScene::isActive (ContextEditorSource* source) const
{
    if (sources.isEmpty())
        return source == nullptr;

    return sources.getLast() == source;
}

void ContextEditorManagerScene::activate (ContextEditorSource* source)
{
    if (auto* m = manager.get())
    {
        const juce::ScopedLock sl (m->lock);
        // Removing first keeps a source in the array once: with A, B, C, activating A gives B, C,
        // A, and removing A later makes C active again.
        sources.removeAllInstancesOf (source);
        sources.add (source);
        m->sendChangeMessage();
    }
}

void ContextEditorManagerScene::remove (ContextEditorSource* source)
{
    if (auto* m = manager.get())
    {
        const juce::ScopedLock sl (m->lock);
        sources.removeAllInstancesOf (source);
        m->sendChangeMessage();
    }
}

//==============================================================================
ContextEditorSource::~ContextEditorSource()
{
    // Scenes hold their sources by plain pointer: a source deleted outright (not
    // through the trash, which deactivates it) must not stay behind in one.
    if (auto* s = scene.get())
        s->remove (this);

    if (auto* m = manager.get())
        m->removeFromAllScenes (this);

    masterReference.clear();
}

ContextEditorManagerScene* ContextEditorSource::getScene() const
{
    return scene.get();
}

ContextEditorManager* ContextEditorSource::getManager() const
{
    return manager.get();
}

bool ContextEditorSource::attachAbove (juce::Component* component)
{
    auto* m = component != nullptr ? ContextEditorManager::findAbove (component) : nullptr;

    if (m == nullptr)
        return false;

    // With no current scene, the manager is still stored and the scene remembered earlier stays.
    manager = m;

    if (auto* s = m->getCurrentScene())
        if (s != scene.get())
            scene = s;

    return true;
}

void ContextEditorSource::activateFromComponent (juce::Component* component)
{
    if (! attachAbove (component))
        return;

    if (auto* s = scene.get())
        s->activate (this);
}

void ContextEditorSource::mouseDown (const juce::MouseEvent& e)
{
    activateFromComponent (e.eventComponent);
}

void ContextEditorSource::componentParentHierarchyChanged (juce::Component& component)
{
    if (attachAbove (&component))
        reactivate();
}

void ContextEditorSource::activateInScene (ContextEditorManagerScene* s)
{
    if (s != nullptr && s != scene.get())
        scene = s;

    if (auto* remembered = scene.get())
        remembered->activate (this);
}

bool ContextEditorSource::deactivate()
{
    if (auto* s = scene.get())
    {
        // Must be read before remove, after which the answer would be false. A second deactivate
        // before reactivate overwrites the remembered true with false.
        wasActive = s->isActive (this);
        s->remove (this);
    }
    else if (auto* m = manager.get())
    {
        wasActive = m->removeFromAllScenes (this);
    }
    else
    {
        wasActive = false;
    }

    return wasActive;
}

void ContextEditorSource::reactivate()
{
    if (wasActive)
        if (auto* s = scene.get())
            s->activate (this);

    // Cleared even when no scene was there to activate in, so one deactivate leads to at most one
    // reactivation.
    wasActive = false;
}
