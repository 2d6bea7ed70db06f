#pragma once

// The EQ editor's makers installed for one test, and a menu's items read back.

#include "GraphTestSupport.h"

#include "eqeditor/EQScenesGUI.h"

namespace eqeditortest
{
/** Bands make their tiles and panels, the equaliser its editor and toolbar, while it
    lives. */
struct ScopedEQEditor
{
    ScopedEQEditor() { EQScenesGUI::installAsEQEditor(); }

    ~ScopedEQEditor()
    {
        EQScenes::setEditorMakers (nullptr, nullptr);
        EQSceneBand::rowMaker().set (nullptr);
        EQSceneBand::editorMaker().set (nullptr);
    }
};

/** Every item of a menu and its sub-menus, with its text and id. */
inline juce::Array<juce::PopupMenu::Item> menuItems (juce::PopupMenu& menu)
{
    juce::Array<juce::PopupMenu::Item> items;

    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        items.add (it.getItem());

    return items;
}

/** The item with the text, or null. */
inline const juce::PopupMenu::Item* findItem (const juce::Array<juce::PopupMenu::Item>& items, const juce::String& text)
{
    for (auto& item : items)
        if (item.text == text)
            return &item;

    return nullptr;
}
} // namespace eqeditortest
