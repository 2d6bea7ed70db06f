/*
 * Builds the live panels that popup menus embed and shows those menus. Three process-wide function
 * slots, empty until a setter fills them, decide how a menu is presented and who makes the two
 * kinds of settings panel; each slot is tested before it is called, and an empty one leads to a
 * fallback or to null. A component made here passes by unique_ptr into a MenuPanel, which then
 * owns it for the life of the menu item.
 */
#include "eqeditor/ReferenceMenuPanels.h"
#include "core/RepaintBeforeWork.h"

#include "editor/VexoFrameGUI.h"
#include "ui/params/ParameterSlider.h"

namespace
{
// A function-local static is built on first use, so a setter may run during another file's static
// initialisation. The reference lets the setter replace the stored function in place.
ReferenceMenuPanels::Presenter& presenter()
{
    static ReferenceMenuPanels::Presenter p;
    return p;
}

ReferenceMenuPanels::SwitchesMaker& switchesMaker()
{
    static ReferenceMenuPanels::SwitchesMaker maker;
    return maker;
}

ReferenceMenuPanels::SettingsMaker& settingsMaker()
{
    static ReferenceMenuPanels::SettingsMaker maker;
    return maker;
}

/** A switch of a radio group: a command-click makes it the group's only one, as one
    undo step, where a plain switch would go back to its default. */
class RadioSwitch : public ToolbarSlider
{
public:
    RadioSwitch (Parameter* p, std::shared_ptr<ParameterRadioGroup> g) : ToolbarSlider (p, {}, false), group (std::move (g)) {}

    void mouseUp (const juce::MouseEvent& e) override
    {
        // Only a command-click without shift or a drag selects within the group. A drag, or
        // command with shift, keeps the ordinary slider behaviour.
        if (! e.mods.isCommandDown() || e.mods.isShiftDown() || e.mouseWasDraggedSinceMouseDown())
        {
            ToolbarSlider::mouseUp (e);
            return;
        }

        // The press began the gesture's undo step.
        const juce::ScopedLock sl (LockSource::findLock (this));
        group->select (getMainParameter(), HistorySource::findHistory (this));
    }

private:
    std::shared_ptr<ParameterRadioGroup> group;
};
} // namespace

//==============================================================================
MenuPanel::MenuPanel (std::unique_ptr<juce::Component> c, int w, int h)
    : juce::PopupMenu::CustomComponent (false), content (std::move (c)), width (w), height (h)
{
    if (content != nullptr)
        addAndMakeVisible (*content);
}

void MenuPanel::getIdealSize (int& idealWidth, int& idealHeight)
{
    idealWidth = width;
    idealHeight = height;
}

void MenuPanel::resized()
{
    // The menu may lay the panel out wider than it asked for, as when another item is wider, so
    // the content follows the actual bounds and not the ideal size.
    if (content != nullptr)
        content->setBounds (getLocalBounds());
}

void MenuPanel::addTo (juce::PopupMenu& menu, int id, const juce::String& header,
                       std::unique_ptr<juce::Component> content, int idealWidth, int idealHeight)
{
    // Tested before the header is added, so that a maker's null result leaves no header standing
    // without a panel.
    if (content == nullptr)
        return;

    if (header.isNotEmpty())
        menu.addSectionHeader (header);

    menu.addCustomItem (id, std::make_unique<MenuPanel> (std::move (content), idealWidth, idealHeight), nullptr, header);
}

//==============================================================================
void ReferenceMenuPanels::setPresenter (Presenter p)
{
    presenter() = std::move (p);
}

void ReferenceMenuPanels::present (juce::PopupMenu& menu, juce::Component& target, std::function<void (int)> chosen)
{
    // Wrapped before the branch, so a replaced presenter and the JUCE menu both receive the same
    // callback. The original is moved from here and must not be used below.
    auto onResult = RepaintBeforeWork::choice<int> (&target, std::move (chosen));

    if (presenter())
    {
        presenter() (menu, target, std::move (onResult));
        return;
    }

    auto options = juce::PopupMenu::Options().withTargetComponent (&target);

    // Given a parent component, the menu opens as a child inside that window; with none found it
    // becomes a desktop window of its own.
    if (auto* window = target.findParentComponentOfClass<VexoFrameGUI>())
        options = options.withParentComponent (window);

    menu.showMenuAsync (options, std::move (onResult));
}

void ReferenceMenuPanels::setChannelSwitchesMaker (SwitchesMaker maker)
{
    switchesMaker() = std::move (maker);
}

void ReferenceMenuPanels::setAnalyserSettingsMaker (SettingsMaker maker)
{
    settingsMaker() = std::move (maker);
}

std::unique_ptr<juce::Component> ReferenceMenuPanels::makeChannelSwitches (ChannelSwitches& switches)
{
    // A maker's result is final: if it returns null, the plain row is not used in its place.
    if (switchesMaker())
        return switchesMaker() (switches);

    return makeSwitchRow (switches.getSwitches());
}

std::unique_ptr<juce::Component> ReferenceMenuPanels::makeAnalyserSettings (AnalyserSettings* settings)
{
    if (settings == nullptr || ! settingsMaker())
        return nullptr;

    return settingsMaker() (*settings);
}

std::unique_ptr<ContentSizedComponent> ReferenceMenuPanels::makeSwitchRow (const juce::Array<Parameter*>& switches,
                                                                           std::shared_ptr<ParameterRadioGroup> group)
{
    auto row = std::make_unique<ContentSizedComponent> (ContentSizedComponent::leftToRight);

    // The row puts the child added last first.
    for (int i = switches.size(); --i >= 0;)
    {
        // For switches A, B, C the loop adds C, then B, then A, which leaves A leftmost.
        auto* p = switches.getUnchecked (i);
        row->addOwned (group != nullptr ? new RadioSwitch (p, group) : new ToolbarSlider (p, {}, false));
    }

    row->updateSize();
    return row;
}
