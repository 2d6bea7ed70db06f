#pragma once

// The EQ editor's makers installed for one test, a list view to show a band's panel in,
// and a menu's items read back.

#include "GraphTestSupport.h"

#include "eqeditor/EQScenesGUI.h"
#include "ui/items/AudioItemComp.h"

namespace eqeditortest
{
/** A list view as the program shows a band's panel: a viewport that tells the row it
    shows which reader's selection to follow. The row finds it by itself once it is the
    viewed component, as in the editor, and is never given a reader by hand. */
struct ReaderViewport : juce::Viewport,
                        ListReaderHost
{
    explicit ReaderViewport (ListReadInterface& r) : reader (r) { setScrollBarsShown (false, false); }

    ListReadInterface* getReader() override { return &reader; }
    int getListOrientation() const override { return 0; }

    ListReadInterface& reader;
};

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
