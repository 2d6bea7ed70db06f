/*
 * Shows the name of an EQ instance's master and lets a click choose another. A change in the
 * registry refreshes the text; mouseUp builds a menu, and the chosen id comes back to
 * applyMenuResult, which looks the instance up again and repeats the cycle test. Ids are list
 * positions plus firstInstanceId, so building and applying must count alike.
 */
#include "eqeditor/ParentChooser.h"

#include "eqeditor/GraphSubscriptions.h"
#include "eqeditor/ReferenceMenuPanels.h"
#include "ui/look/ShottyLook.h"

ParentChooser::ParentChooser (EQScenes* instance) : juce::Label ({}, {}), scenes (instance)
{
    setJustificationType (juce::Justification::centred);

    if (auto* registry = EQInstanceList::getInstance())
        registry->addChangeListener (this);

    updateText();
}

ParentChooser::~ParentChooser()
{
    // Asks without creating, so that a label destroyed late does not make a new registry just to
    // leave it.
    if (auto* registry = EQInstanceList::getInstanceWithoutCreating())
        registry->removeChangeListener (this);
}

void ParentChooser::updateText()
{
    auto* instance = scenes.get();

    if (instance == nullptr)
        return;

    auto* master = instance->getMaster();
    setText (master != nullptr ? master->getName() : juce::String ("-"), juce::dontSendNotification);
}

void ParentChooser::buildMenu (juce::PopupMenu& menu)
{
    auto* instance = scenes.get();
    auto* registry = EQInstanceList::getInstanceWithoutCreating();

    if (instance == nullptr || registry == nullptr)
        return;

    auto* master = instance->getMaster();
    const auto all = registry->getInstances();

    for (int i = all.size(); --i >= 0;)
    {
        auto* other = dynamic_cast<EQScenes*> (all.getUnchecked (i));

        if (other == nullptr || other == instance)
            continue;

        const bool closesCycle = instance->dependsOn (static_cast<DependecyNode*> (other));
        // The id keeps the list position, gaps included: in a list of 3 with this instance at 1,
        // the menu holds ids 4 and 2, but no 3.
        menu.addItem (firstInstanceId + i, other->getName(), ! closesCycle, other == master);
    }

    menu.addSeparator();
    menu.addItem (noneId, "none", true, master == nullptr);
}

void ParentChooser::applyMenuResult (int result)
{
    auto* instance = scenes.get();
    auto* registry = EQInstanceList::getInstanceWithoutCreating();

    if (instance == nullptr || registry == nullptr || result <= 0)
        return;

    EQScenes* master = nullptr;

    if (result != noneId)
    {
        // A position past the end of the list gives null, which the test below turns away.
        master = dynamic_cast<EQScenes*> (registry->getInstances()[result - firstInstanceId]);

        // Only what the menu offered: another instance that does not depend on this one.
        if (master == nullptr || master == instance || instance->dependsOn (static_cast<DependecyNode*> (master)))
            return;
    }

    const graph::ModelChange change (instance, this);
    instance->setMaster (master);
}

void ParentChooser::mouseUp (const juce::MouseEvent&)
{
    if (scenes.get() == nullptr)
        return;

    juce::PopupMenu menu;
    buildMenu (menu);

    // The answer may come after this label is gone, so the callback tests the pointer first.
    juce::Component::SafePointer<ParentChooser> self (this);
    ReferenceMenuPanels::present (menu, *this, [self] (int result)
    {
        if (self != nullptr)
            self->applyMenuResult (result);
    });
}

void ParentChooser::paint (juce::Graphics& g)
{
    g.fillAll (ShottyLook::getInstance()->backgroundColour);
    juce::Label::paint (g);
}
