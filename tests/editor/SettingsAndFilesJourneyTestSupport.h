#pragma once

// What the journeys through the settings, the state files and the skins share: the
// settings panel opened by the gear and its skin chooser, the file choosers answered by
// the test, the preset bar's browser menu kept open, and pictures compared.

#include "ShellJourneySteps.h"

#include "core/UserMessage.h"
#include "curves/ClassicModulationSources.h"
#include "curves/LFO.h"
#include "dsp/BandParameters.h"
#include "editor/DemoSkin.h"
#include "editor/FrameToolbar.h"
#include "editor/SkinGUI.h"
#include "editor/VexoFrameGUI.h"
#include "editor/VexoSkin.h"
#include "eqeditor/EQToolbar.h"
#include "plugin/ModulatableMultiFxProduct.h"
#include "plugin/MultiFxFrame.h"
#include "plugin/PresetList.h"
#include "ui/layout/LayoutSlotProvider.h"
#include "ui/presets/PresetListGUI.h"
#include "ui/UITestSupport.h"

#include <functional>
#include <memory>

namespace settings_and_files_journey_support
{

using namespace shelljourney;

/** Opens the settings panel with the gear unless it is open; the panel, or null. */
inline juce::PropertyPanel* openSettings (AssembledEditor& app)
{
    auto* panel = dynamic_cast<juce::PropertyPanel*> (app.findById ("AdvancedSettings"));

    if (panel == nullptr || ! panel->isShowing())
        if (auto* gear = app.findById ("GlobalSettings"))
            app.click (*gear);

    panel = dynamic_cast<juce::PropertyPanel*> (app.findById ("AdvancedSettings"));
    return panel != nullptr && app.pumpUntil ([panel] { return panel->isShowing(); }) ? panel : nullptr;
}

/** Where "save" and the preset bar's "open preset" ask for a file: each answers the
    file the test names. */
struct ScopedFileChoosers
{
    ScopedFileChoosers()
    {
        VexoFrameGUI::setSaveChooser ([this] (std::function<void (const juce::File&)> chosen) { chosen (toSave); });
        PresetListGUI::setOpenFileChooser ([this] (const juce::File&, std::function<void (const juce::File&)> chosen) { chosen (toOpen); });
    }

    ~ScopedFileChoosers()
    {
        VexoFrameGUI::setSaveChooser (nullptr);
        PresetListGUI::setOpenFileChooser (nullptr);
    }

    juce::File toSave, toOpen;
};

/** The preset browser's menu as the preset bar shows it, kept open here until the test
    chooses in it or closes it. The pop-up menu opens at the pointer, so the folder under
    the pointer opens its sub-menu over the others as soon as the menu's timer comes round
    (on a busy machine, before the test had read the folders' entries), and it closes
    itself whenever the program loses the focus. */
struct ShownBrowserMenu
{
    ShownBrowserMenu()
    {
        PresetListBase::setBrowserMenuShower ([this] (juce::PopupMenu& menu, std::function<void (int)> chosen)
        {
            shown = std::make_unique<juce::PopupMenu> (menu);
            onChosen = std::move (chosen);
        });
    }

    ~ShownBrowserMenu() { PresetListBase::setBrowserMenuShower (nullptr); }

    bool isOpen() const { return shown != nullptr; }

    /** The entry of that text in the menu, or in its sub-menu of that text. */
    const juce::PopupMenu::Item* find (const juce::String& text, const juce::String& folder = {}) const
    {
        const auto* menu = shown.get();

        if (menu != nullptr && folder.isNotEmpty())
        {
            auto* sub = entryOf (*menu, folder);
            menu = sub != nullptr ? sub->subMenu.get() : nullptr;
        }

        return menu != nullptr ? entryOf (*menu, text) : nullptr;
    }

    /** The entries of the menu, or of its sub-menu, for a failure. */
    juce::String describe (const juce::String& folder = {}) const
    {
        if (shown == nullptr)
            return "no menu is open";

        auto* sub = folder.isEmpty() ? nullptr : entryOf (*shown, folder);
        const auto& menu = sub != nullptr && sub->subMenu != nullptr ? *sub->subMenu : *shown;
        juce::StringArray texts;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            texts.add (it.getItem().text);

        return (folder.isEmpty() ? "the menu offers: " : "the folder " + folder + " offers: ") + texts.joinIntoString (", ");
    }

    /** The icon of an entry as the menu draws it (with the default look, as the menu has
        none of its own): the square at the left of the entry's row, or nothing when the
        entry is missing. */
    juce::Image iconOf (const juce::String& text, const juce::String& folder = {}) const
    {
        auto* item = find (text, folder);

        if (item == nullptr)
            return {};

        auto& look = juce::LookAndFeel::getDefaultLookAndFeel();
        const juce::PopupMenu::Options options;
        int width = 0, height = 0;
        look.getIdealPopupMenuItemSizeWithOptions (item->text, false, options.getStandardItemHeight(), width, height, options);
        juce::Image row (juce::Image::ARGB, juce::jmax (width, 1), juce::jmax (height, 1), true);

        {
            juce::Graphics g (row);
            look.drawPopupMenuItemWithOptions (g, row.getBounds(), false, *item, options);
        }

        const auto inner = row.getBounds().reduced (1);
        return row.getClippedImage (inner.withWidth (inner.getHeight() * 5 / 4).reduced (3)).createCopy();
    }

    /** Chooses the entry as a click on it does; false when it is missing. */
    bool choose (const juce::String& text, const juce::String& folder = {})
    {
        auto* item = find (text, folder);

        if (item == nullptr || onChosen == nullptr)
            return false;

        close (item->itemID);
        return true;
    }

    /** Closes the menu as a click elsewhere does. */
    void dismiss() { close (0); }

private:
    static const juce::PopupMenu::Item* entryOf (const juce::PopupMenu& menu, const juce::String& text)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == text)
                return &it.getItem();

        return nullptr;
    }

    void close (int result)
    {
        auto chosen = std::move (onChosen);
        onChosen = nullptr;
        shown.reset();

        if (chosen != nullptr)
            chosen (result);
    }

    std::unique_ptr<juce::PopupMenu> shown;
    std::function<void (int)> onChosen;
};

/** The preset bar of the whole state, in the window's top toolbar. */
inline PresetListGUI* statePresetBar (AssembledEditor& app)
{
    auto* toolbar = app.getEditor().getToolbar();
    return toolbar != nullptr ? toolbar->getPresetBar() : nullptr;
}

inline void setGainDb (EQSceneBand& band, double db)
{
    band.gain.setValue (nullptr, {}, true, db / band.getMaxGain());
}

inline bool samePictures (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

/** Chooses an entry of the skin chooser in the open settings panel, leaving the panel
    as the choice leaves it. */
inline void chooseInPanel (AssembledEditor& app, const juce::String& entry)
{
    auto* chooser = settingsRow (app, "skins");
    ASSERT_NE (chooser, nullptr);
    app.click (chooser->getSlider());
    ASSERT_TRUE (app.chooseMenuItem (entry)) << entry;
    app.dispatchWaiting(); // the skin's change, posted by the choice
}

} // namespace settings_and_files_journey_support
