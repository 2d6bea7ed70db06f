#include "editor/FocusKeeper.h"

#include "ui/items/AudioItemComp.h"

#include <algorithm>

FocusKeeper::FocusKeeper (juce::Component& e) : editor (e)
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

FocusKeeper::~FocusKeeper()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

bool FocusKeeper::showsFocus (juce::Component& c)
{
    return dynamic_cast<juce::TextEditor*> (&c) != nullptr || dynamic_cast<AudioItemCompLight*> (&c) != nullptr;
}

void FocusKeeper::globalFocusChanged (juce::Component* focused)
{
    // The whole window the editor is in: its title bar's buttons too.
    auto* window = editor.getTopLevelComponent();

    // Only a control that keys would work without a mark: a button Return presses, a
    // chooser or slider the arrow keys move. A panel that takes keys for its commands
    // (the equaliser's keys) keeps the focus it was given.
    const auto keysActOn = [] (juce::Component& c)
    {
        return dynamic_cast<juce::Button*> (&c) != nullptr || dynamic_cast<juce::ComboBox*> (&c) != nullptr
            || dynamic_cast<juce::Slider*> (&c) != nullptr;
    };

    if (focused == nullptr || focused == &editor || ! window->isParentOf (focused) || ! keysActOn (*focused)
        || showsFocus (*focused) || ! editor.isShowing())
        return;

    // To the nearest panel around it that takes keys for its commands, else the editor.
    for (auto* p = focused->getParentComponent(); p != nullptr && p != &editor; p = p->getParentComponent())
    {
        if (p->getWantsKeyboardFocus() && ! keysActOn (*p) && p->isShowing())
        {
            p->grabKeyboardFocus();
            return;
        }
    }

    editor.grabKeyboardFocus();
}

bool FocusKeeper::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() != juce::KeyPress::tabKey)
        return false;

    std::vector<juce::Component*> fields;
    std::function<void (juce::Component&)> collect = [&] (juce::Component& parent) {
        for (auto* child : parent.getChildren())
        {
            if (! child->isVisible() || ! child->isEnabled())
                continue;

            if (dynamic_cast<juce::TextEditor*> (child) != nullptr && child->getWantsKeyboardFocus())
                fields.push_back (child);

            collect (*child);
        }
    };
    collect (editor);

    if (fields.empty())
        return true;

    const auto* focused = juce::Component::getCurrentlyFocusedComponent();
    const auto at = std::find (fields.begin(), fields.end(), focused);
    const int n = (int) fields.size();
    int next = key.getModifiers().isShiftDown() ? n - 1 : 0;

    if (at != fields.end())
        next = ((int) (at - fields.begin()) + (key.getModifiers().isShiftDown() ? n - 1 : 1)) % n;

    fields[(size_t) next]->grabKeyboardFocus();
    return true;
}
