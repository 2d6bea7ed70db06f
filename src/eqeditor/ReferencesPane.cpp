/*
 * Lays out a strip of controls above the list of references and empties the bands of the
 * referenced instances on request. One text filter, owned by the references list, is registered
 * both with the rows and as a listener of the search box, which is how typing narrows the list.
 * The instance is held weakly: with none, the controls are still built, but on null, and clearing
 * does nothing. The clear button only asks; the work happens in the answer's callback.
 */
#include "eqeditor/ReferencesPane.h"

#include "eq/EQScene.h"
#include "eq/EQScenesChildren.h"
#include "editor/MiniHistoryGUI.h"
#include "eqeditor/GraphSubscriptions.h"
#include "ui/look/ShottyLook.h"

ReferencesPane::ReferencesPane (EQScenes* s) : scenes (s)
{
    setComponentID ("ReferencesPane");

    clearButton = std::make_unique<IconButton> ("clear");
    addAndMakeVisible (*clearButton);
    clearButton->setComponentID ("ReferencesClearButton");
    clearButton->addListener (this);

    // The group's number shows in the cell ("I"), not a name cut to "ref...".
    groupSlider = std::make_unique<ToolbarSlider> (s != nullptr ? &s->getReferenceGroup() : nullptr, juce::String(), true);
    addAndMakeVisible (*groupSlider);
    groupSlider->setComponentID ("ReferenceGroup");

    list = std::make_unique<ListCompViewPort> (s != nullptr ? &s->getChildren() : nullptr, 0);
    list->setComponentID ("ReferencesRows");
    addAndMakeVisible (*list);

    if (s != nullptr)
    {
        filter = &s->getChildren().getTextFilter();

        if (auto* rows = list->getListComp())
            rows->addFilter (filter);
    }

    presetBar = std::make_unique<PresetListGUI> (s != nullptr ? &s->getChildren().getMixPresets() : nullptr);
    addAndMakeVisible (*presetBar);

    filterBox = std::make_unique<SearchBox>();
    addAndMakeVisible (*filterBox);
    filterBox->setComponentID ("ReferencesFilterBox");

    if (filter != nullptr)
        filterBox->addListener (filter);
}

ReferencesPane::~ReferencesPane()
{
    clearButton->removeListener (this);

    // The filter pointer is raw and belongs to the instance's list, so it may be used only while
    // the instance lives. Once that has gone, there is nothing left to unregister from.
    if (scenes.get() != nullptr && filter != nullptr)
    {
        filterBox->removeListener (filter);

        if (auto* rows = list->getListComp())
            rows->removeFilter (filter);
    }
}

void ReferencesPane::resized()
{
    // The strip is 1.2 rows high, rounded down: a row height of 21 gives 25. With a width of 400,
    // the search box then spans 25 to 125, the group cell 125 to 150 and the preset bar the
    // remaining 250.
    const int h = (int) (ShottyLook::getInstance()->rowHeight * 1.2);
    const int w = getWidth();

    clearButton->setBounds (0, 0, h, h);
    filterBox->setBounds (h, 0, w / 4, h);
    groupSlider->setBounds (filterBox->getRight(), 0, h, h);
    presetBar->setBounds (groupSlider->getRight(), 0, juce::jmax (0, w - groupSlider->getRight()), h);
    list->setBounds (0, presetBar->getBottom(), w, juce::jmax (0, getHeight() - presetBar->getHeight()));
}

void ReferencesPane::buttonClicked (juce::Button* b)
{
    if (b != clearButton.get() || scenes.get() == nullptr)
        return;

    // The answer may come after the pane is deleted, so the callback holds a pointer that turns
    // null with it.
    juce::Component::SafePointer<ReferencesPane> self (this);
    EditorDialogs::ask ("clear mix", "remove the bands of every instance in the list?", [self] (bool yes)
    {
        if (yes && self != nullptr)
            self->clearMix();
    });
}

void ReferencesPane::clearMix()
{
    auto* s = scenes.get();

    if (s == nullptr)
        return;

    // Begun once, ahead of the loop, so that the clearing of all instances lands in a single undo
    // step.
    auto* history = HistorySource::beginTransaction ("clear mix", this);
    const auto references = s->getChildren().getTypedMembers();

    for (int k = references.size(); --k >= 0;)
    {
        auto* instance = references.getUnchecked (k)->findReferencedScenes();

        // A reference may resolve to no instance, so null is tested before the lock switch is
        // read.
        if (instance == nullptr || instance->getLockParameterOfInstance().isOn())
            continue;

        // Scoped to one pass of the loop, so the change to one instance is closed before the next
        // one begins.
        const graph::ModelChange change (instance, this);
        instance->getScene().clearBands (history);
    }
}
