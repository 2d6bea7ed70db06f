#pragma once

// Three EQ instances in one process, the reference entries registered as list rows and
// every reference menu caught instead of shown, so that a test reads what was offered
// and answers it.

#include "GraphTestSupport.h"

#include "eqeditor/ReferenceGUI.h"
#include "eqeditor/ReferenceMenuPanels.h"
#include "ui/lists/ListComp.h"

#include <thread>

namespace reftest
{
/** The menu last shown, its target and its answer. */
struct CaughtMenu
{
    juce::PopupMenu menu;
    juce::Component::SafePointer<juce::Component> target;
    std::function<void (int)> answer;
    int shown = 0;

    /** The ids of the menu's items in order (separators and headers left out). */
    juce::Array<int> ids() const
    {
        juce::Array<int> result;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID != 0)
                result.add (it.getItem().itemID);

        return result;
    }

    const juce::PopupMenu::Item* item (int id) const
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID == id)
                return &it.getItem();

        return nullptr;
    }

    juce::StringArray texts() const
    {
        juce::StringArray result;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text.isNotEmpty())
                result.add (it.getItem().text);

        return result;
    }

    /** The live panel of a custom item. */
    juce::Component* panel (int id) const
    {
        if (auto* i = item (id))
            if (auto* p = dynamic_cast<MenuPanel*> (i->customComponent.get()))
                return p->getContent();

        return nullptr;
    }
};

/** Whether another thread can take the lock right now (false while this thread, or
    any other, holds it). */
inline bool lockIsFree (juce::CriticalSection& lock)
{
    bool free = false;
    std::thread probe ([&] {
        free = lock.tryEnter();

        if (free)
            lock.exit();
    });
    probe.join();
    return free;
}

/** Delivers a press and a release on a control as JUCE does: the control first, then
    the entry that listens to its mouse events. */
inline void clickControl (juce::Component& control, juce::Component& listener, juce::ModifierKeys mods)
{
    const auto e = uitest::mouseEvent (control, { 3.0f, 3.0f }, mods);
    control.mouseDown (e);
    listener.mouseDown (e);
    control.mouseUp (e);
    listener.mouseUp (e);
}

struct ThreeInstances : graphtest::TwoInstances
{
    ThreeInstances()
    {
        settle();
        ReferenceGUI::registerAsReferenceRow();
        ReferenceMenuPanels::setPresenter ([this] (juce::PopupMenu& m, juce::Component& target, std::function<void (int)> answer)
        {
            caught.menu = m;
            caught.target = &target;
            caught.answer = std::move (answer);
            ++caught.shown;
        });
    }

    ~ThreeInstances() override
    {
        list.reset();
        ReferenceMenuPanels::setPresenter (nullptr);
        EQScenesInstanceReference::setRowMaker (nullptr);
    }

    /** The references list of a shown in a list view inside the host. */
    ListComp& openList()
    {
        list = std::make_unique<ListComp> (&a.getChildren(), 0);
        host.addAndMakeVisible (*list);
        list->setSize (1000, list->getHeight());
        return *list;
    }

    /** The entry of the reference to target in the open list. */
    ReferenceGUI& rowFor (EQScenes& target)
    {
        auto* r = ref (a, target);
        return *dynamic_cast<ReferenceGUI*> (list->getRowFor (a.getChildren().indexOf (r)));
    }

    void select (std::initializer_list<EQScenes*> targets)
    {
        auto& selection = a.getChildren().getSelection();
        selection.deselectAll();

        for (auto* t : targets)
            selection.addToSelection (ref (a, *t));
    }

    EQScenes c;
    CaughtMenu caught;
    std::unique_ptr<ListComp> list;
};
} // namespace reftest
