#pragma once

#include "analysis/AnalyserSettings.h"
#include "dsp/ChannelSwitches.h"
#include "ui/layout/ContentSizedComponent.h"
#include "ui/params/ParameterPopup.h"

#include <functional>
#include <memory>

/** A live panel inside a popup menu: it owns its content, offers it at a fixed size
    and, unlike a plain item, keeps the menu open when clicked. */
class MenuPanel : public juce::PopupMenu::CustomComponent
{
public:
    MenuPanel (std::unique_ptr<juce::Component> content, int idealWidth, int idealHeight);

    void getIdealSize (int& idealWidth, int& idealHeight) override;
    void resized() override;

    juce::Component* getContent() const { return content.get(); }

    /** Adds the content to the menu as item id under the header (none when empty); adds
        nothing when there is no content. */
    static void addTo (juce::PopupMenu& menu, int id, const juce::String& header,
                       std::unique_ptr<juce::Component> content, int idealWidth, int idealHeight);

private:
    std::unique_ptr<juce::Component> content;
    int width, height;
};

/** The settings panels that the reference menus embed. The analyser views provide the
    full channel-switch row and the analyser setup row through the makers; until they
    do, channel switches show as a plain row of switch sliders and no setup row is
    offered. */
struct ReferenceMenuPanels
{
    using SwitchesMaker = std::function<std::unique_ptr<juce::Component> (ChannelSwitches&)>;
    using SettingsMaker = std::function<std::unique_ptr<juce::Component> (AnalyserSettings&)>;

    /** How the reference menus are shown: asynchronously, attached to the target and
        inside the editor window above it; the callback gets the chosen id (0 when the
        menu was dismissed). Replaceable, so that tests answer without a screen. */
    using Presenter = std::function<void (juce::PopupMenu& menu, juce::Component& target, std::function<void (int)> onResult)>;
    static void setPresenter (Presenter presenter);
    static void present (juce::PopupMenu& menu, juce::Component& target, std::function<void (int)> onResult);

    static void setChannelSwitchesMaker (SwitchesMaker maker);
    static void setAnalyserSettingsMaker (SettingsMaker maker);

    /** A row for the five switches of the set. */
    static std::unique_ptr<juce::Component> makeChannelSwitches (ChannelSwitches& switches);

    /** The setup row of the settings, or null (no settings, or no maker). */
    static std::unique_ptr<juce::Component> makeAnalyserSettings (AnalyserSettings* settings);

    /** One row of switch sliders with empty captions, left to right in the given order.
        With a group, a command-click on a switch makes it the group's only one; the
        sliders keep the group alive. */
    static std::unique_ptr<ContentSizedComponent> makeSwitchRow (const juce::Array<Parameter*>& switches,
                                                                 std::shared_ptr<ParameterRadioGroup> group = {});
};
