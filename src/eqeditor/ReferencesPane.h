#pragma once

#include "eq/EQScenes.h"
#include "ui/lists/ListComp.h"
#include "ui/params/ParameterSlider.h"
#include "ui/presets/PresetListGUI.h"

/** The references pane of the EQ editor: the references of the instance's references
    list, one entry each, under a strip with "clear mix" (after a question: empties the
    band lists of every referenced instance, the instance's own included, in one undo
    step), a search box that filters the entries by instance name, the instance's
    reference group and the preset bar of the reference mixes. */
class ReferencesPane : public juce::Component,
                       public juce::Button::Listener
{
public:
    explicit ReferencesPane (EQScenes* scenes);
    ~ReferencesPane() override;

    void resized() override;

    /** The clear button asks, then clears the mix. */
    void buttonClicked (juce::Button*) override;

    /** One "clear mix" step: every band of every instance the list resolves (last
        reference first) goes, each instance changed under its own lock; instances
        whose "lock" switch is on keep their bands. Undo brings all of them back. */
    void clearMix();

    SearchBox& getFilterBox() { return *filterBox; }
    IconButton& getClearButton() { return *clearButton; }
    ToolbarSlider& getGroupSlider() { return *groupSlider; }
    ListCompViewPort& getList() { return *list; }
    PresetListGUI& getPresetBar() { return *presetBar; }

private:
    std::unique_ptr<SearchBox> filterBox;
    std::unique_ptr<IconButton> clearButton;
    std::unique_ptr<ToolbarSlider> groupSlider;
    std::unique_ptr<ListCompViewPort> list;
    std::unique_ptr<PresetListGUI> presetBar;
    juce::WeakReference<EQScenes> scenes;
    TextEditorListItemFilter* filter = nullptr; // the references list's, while scenes lives
};
