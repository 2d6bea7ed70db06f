/*
 * Resolves the services a component needs by walking up its parents, and supplies what happens
 * when no ancestor offers one: a shared lock, a direct perform, a default group or nothing. Hover
 * help runs through one timer per renderer: a hover stores its target and starts the delay, and
 * the timer callback shows whatever target is still alive. Setting either kind of target replaces
 * the other, so one request waits at a time.
 */
#include "core/ComponentServices.h"
#include "core/ProcessWide.h"
#include "core/VexoHistory.h"

juce::CriticalSection& LockSource::getFallbackLock()
{
    static auto& fallback = makeProcessWide<juce::CriticalSection>();
    return fallback;
}

juce::CriticalSection& LockSource::findLock (const juce::Component* component)
{
    // A null component or one without a parent finds no source, so it ends at the fallback lock
    // too.
    if (auto* source = findServiceAbove<LockSource> (component))
        return source->getLock();

    return getFallbackLock();
}

VexoHistory* HistorySource::findHistory (const juce::Component* component)
{
    if (auto* source = findServiceAbove<HistorySource> (component))
        return source->getHistory();

    return nullptr;
}

bool HistorySource::perform (juce::UndoableAction* action, const juce::Component* component)
{
    if (auto* history = findHistory (component))
        return history->perform (action);

    // Takes ownership, so the action is deleted on return even though no history keeps it; a null
    // action is tolerated.
    std::unique_ptr<juce::UndoableAction> owned (action);

    if (owned != nullptr)
        owned->perform();

    // False means that nothing was recorded for undo, whatever the action's own perform answered.
    return false;
}

VexoHistory* HistorySource::beginTransaction (const juce::String& name, const juce::Component* component)
{
    auto* history = findHistory (component);

    if (history != nullptr)
        history->beginNewTransaction (name);

    return history;
}

ParameterGroup& ParameterGroup::findFor (const juce::Component* component)
{
    if (auto* group = findServiceAbove<ParameterGroup> (component))
        return *group;

    static ParameterGroup defaultGroup;
    return defaultGroup;
}

void HelpRenderer::setHoveredComponent (juce::Component* component)
{
    pendingSource = nullptr;
    hasPendingSource = false;
    pendingComponent = component;

    // A null component cancels the wait; another one restarts the full delay, so with 500 ms a
    // move after 400 ms shows help 900 ms after the first hover.
    if (component == nullptr)
        stopTimer();
    else
        startTimer (getHelpDelay());
}

void HelpRenderer::setHelpSource (HelpCompSource* source)
{
    pendingComponent = nullptr;
    pendingSource = source;
    // Kept apart from the weak reference, which turns null by itself if the source is deleted
    // during the delay.
    hasPendingSource = source != nullptr;

    if (source == nullptr)
        stopTimer();
    else
        startTimer (getHelpDelay());
}

void HelpRenderer::timerCallback()
{
    if (auto* component = pendingComponent.get())
        showHelpForComponent (component);

    if (hasPendingSource)
    {
        if (auto* source = pendingSource.get())
            showHelpFor (source);

        pendingSource = nullptr;
        hasPendingSource = false;
    }

    pendingComponent = nullptr;
    // A JUCE timer repeats until stopped; this makes each hover show once.
    stopTimer();
}

HelpRenderer* HelpRenderer::findFor (const juce::Component* component)
{
    if (auto* renderer = findServiceAbove<HelpRenderer> (component))
        return renderer;

    if (auto* relay = findServiceAbove<HelpRelay> (component))
        if (auto* standIn = relay->getHelpStandIn(); standIn != nullptr && standIn != component)
            return findServiceAbove<HelpRenderer> (standIn);

    return nullptr;
}

void HelpRenderer::notifyHover (HelpCompSource* source, juce::Component* component, bool delayed)
{
    auto* renderer = findFor (component);

    if (renderer == nullptr)
        return;

    // A delayed null source cancels the pending help.
    if (delayed)
        renderer->setHelpSource (source);
    else
        renderer->showHelpFor (source);
}

void HelpRenderer::notifyDoubleClick (juce::Component* component)
{
    if (auto* renderer = findFor (component))
        renderer->handleDoubleClick();
}

void HelpRenderer::notifyHelpTextChanged (juce::Component* component)
{
    if (auto* renderer = findFor (component))
        renderer->helpTextChanged (component);
}

void PropertySource::addPropertiesTo (juce::PropertyPanel& panel)
{
    addSection (panel, getPropertiesTitle(), getPropertyComponents());
}

void PropertySource::addSection (juce::PropertyPanel& panel, const juce::String& title,
                                 const juce::Array<juce::PropertyComponent*>& components)
{
    // Avoids an empty titled section in the panel.
    if (components.isEmpty())
        return;

    for (auto* component : components)
    {
        component->setPreferredHeight (20);
        component->setOpaque (false);

        for (int i = component->getNumChildComponents(); --i >= 0;)
            component->getChildComponent (i)->setOpaque (false);

        component->setColour (juce::PropertyComponent::labelTextColourId, juce::Colours::white);
    }

    // True opens the section, and -1 appends it after the existing ones; the panel then owns the
    // components.
    panel.addSection (title, components, true, -1);
}
