/*
 * Describes the standard commands from a fixed table and passes command queries and invocations up
 * the chain of parent components. A derived component fills commandIds with what it offers and can
 * take names and keys from getStandardCommandInfo(). What it does not handle itself it can hand
 * on, and the chain ends where no further target is found.
 */
#include "ui/commands/VexoCommandTarget.h"

namespace
{
struct StandardCommand
{
    juce::CommandID id;
    const char* name;
    const char* description;
    const char* category;
    int keyCode;
    int modifiers;
};

constexpr int ctrl = juce::ModifierKeys::ctrlModifier;
constexpr int shift = juce::ModifierKeys::shiftModifier;

const StandardCommand* findStandardCommand (juce::CommandID id)
{
    // The ids must match the StandardCommands enum by hand. Ids 9 and 10 have no row, so looking
    // them up gives null.
    static const StandardCommand table[] = {
        { 3, "remove", "removes the currently selected items", "edit", juce::KeyPress::deleteKey, 0 },
        { 4, "select all", "selects all items in current editor", "edit", 'a', ctrl },
        { 5, "save", "saves content of selected editor", "file", 's', ctrl },
        { 6, "save as", "saves content of selected editor, always prompting for file", "file", 's', ctrl | shift },
        { 7, "new", "blanks the currently selected editor", "file", 'n', ctrl },
        { 8, "open", "loads content for selected editor from file", "file", 'o', ctrl },
        { 11, "group", "group selected items", "edit", 'g', ctrl },
        { 12, "quit", "quit", "file", 'q', ctrl },
        { 13, "preferences", "edit preferences", "file", 'p', ctrl },
        { 14, "toggle playback", "toggles play / pause", "transport", juce::KeyPress::spaceKey, 0 },
        { 15, "toggle fullscreen", "toggles fusslcreen", "view", juce::KeyPress::F11Key, 0 },
    };

    for (const auto& command : table)
        if (command.id == id)
            return &command;

    return nullptr;
}
} // namespace

juce::ApplicationCommandTarget* VexoCommandTarget::getNextCommandTarget()
{
    return findFirstTargetParentComponent();
}

void VexoCommandTarget::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    commands.addArray (commandIds);
}

void VexoCommandTarget::getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info)
{
    // If the next target is also of this class and does not override this method, the question
    // travels on upwards in the same way.
    if (auto* next = getNextCommandTarget())
        next->getCommandInfo (id, info);
    else
        info.setActive (false);
}

void VexoCommandTarget::getStandardCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info)
{
    if (const auto* command = findStandardCommand (id))
    {
        info.setInfo (command->name, command->description, command->category, 0);
        // For id 6 this adds ctrl+shift+S. The key press is appended, so filling the same info
        // twice would list it twice.
        info.addDefaultKeypress (command->keyCode, juce::ModifierKeys (command->modifiers));
    }
}

bool VexoCommandTarget::performOnNextTarget (const InvocationInfo& info)
{
    if (auto* next = getNextCommandTarget())
        return next->perform (info);

    return false;
}
