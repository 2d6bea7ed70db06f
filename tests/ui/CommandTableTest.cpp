// The standard command table and passing commands up to the next target.

#include "ui/commands/VexoCommandTarget.h"

#include <gtest/gtest.h>

namespace command_table_test
{

namespace
{

/** A command component that records what reaches it. */
struct TargetComponent : juce::Component,
                         VexoCommandTarget
{
    explicit TargetComponent (std::initializer_list<juce::CommandID> ids) { commandIds.addArray (ids); }

    // The standard table answers only when describesItself is set; otherwise the base class does,
    // which the tests below see report a parentless target's command as disabled and a nested
    // one's as the outer target describes it.
    void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override
    {
        if (describesItself)
            getStandardCommandInfo (id, info);
        else
            VexoCommandTarget::getCommandInfo (id, info);
    }

    // The id is recorded before the choice to handle it, so performed also lists commands that
    // were passed on. When handles is false, the result is the next target's answer.
    bool perform (const InvocationInfo& info) override
    {
        performed.add (info.commandID);
        return handles ? true : performOnNextTarget (info);
    }

    bool describesItself = false;
    bool handles = false;
    juce::Array<juce::CommandID> performed;
};

} // namespace

// The keys a user presses reach the commands they name, through the key mappings of a
// command manager that registered the standard commands (as the editor's frame does):
// Control on every platform, no key taken by two commands, and Ctrl+Z and Ctrl+Y left
// to undo and redo.
TEST (CommandTable, EachKeyReachesTheCommandItNamesAndNoOther)
{
    constexpr auto ctrl = juce::ModifierKeys::ctrlModifier;
    constexpr auto shift = juce::ModifierKeys::shiftModifier;

    // The eleven ids match the eleven distinct command names expected in the cases below; the gap
    // at 9 and 10 is checked in the next test.
    TargetComponent target ({ 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15 });
    // This has to come before the registration, which asks the target for each command's
    // description and takes the default keys from it.
    target.describesItself = true;
    juce::ApplicationCommandManager manager;
    manager.registerAllCommandsForTarget (&target);
    auto& keys = *manager.getKeyMappings();

    // An unmapped key gives an id that no registered command has, so the lookup of its info
    // returns null and the answer reads "nothing".
    const auto commandFor = [&] (const juce::KeyPress& key) -> juce::String {
        const auto id = keys.findCommandForKeyPress (key);
        const auto* info = manager.getCommandForID (id);
        return info != nullptr ? info->shortName : juce::String ("nothing");
    };

    struct Case { juce::KeyPress key; const char* command; };
    // Key presses compare letters without regard to case but modifiers exactly: 's' and 'S' with
    // Control both save, while adding Shift gives "save as" and adding Alt gives nothing.
    const Case cases[] = {
        { juce::KeyPress (juce::KeyPress::deleteKey), "remove" },
        { juce::KeyPress ('a', ctrl, 0), "select all" },
        { juce::KeyPress ('s', ctrl, 0), "save" },
        { juce::KeyPress ('S', ctrl, 0), "save" },
        { juce::KeyPress ('s', ctrl | shift, 0), "save as" },
        { juce::KeyPress ('n', ctrl, 0), "new" },
        { juce::KeyPress ('o', ctrl, 0), "open" },
        { juce::KeyPress ('g', ctrl, 0), "group" },
        { juce::KeyPress ('q', ctrl, 0), "quit" },
        { juce::KeyPress ('p', ctrl, 0), "preferences" },
        { juce::KeyPress (juce::KeyPress::spaceKey), "toggle playback" },
        { juce::KeyPress (juce::KeyPress::F11Key), "toggle fullscreen" },
        { juce::KeyPress ('s', juce::ModifierKeys::commandModifier | juce::ModifierKeys::altModifier, 0), "nothing" },
        { juce::KeyPress ('s'), "nothing" },
        { juce::KeyPress ('z', ctrl, 0), "nothing" },
        { juce::KeyPress ('y', ctrl, 0), "nothing" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (commandFor (c.key), c.command) << c.key.getTextDescription() << " reaches the wrong command";

    // Each command's own key reaches that command, not another one that shares it.
    for (int i = 0; i < manager.getNumCommands(); ++i)
    {
        const auto* info = manager.getCommandForIndex (i);
        EXPECT_FALSE (info->shortName.isEmpty() || info->categoryName.isEmpty()) << info->commandID;
        // Without a key the loop below would check nothing and the command would pass unnoticed.
        ASSERT_FALSE (info->defaultKeypresses.isEmpty()) << info->shortName << " has no key";

        // A lookup names a single command, so a key shared by two would fail here for one of them.
        for (const auto& key : info->defaultKeypresses)
            EXPECT_EQ (keys.findCommandForKeyPress (key), info->commandID)
                << key.getTextDescription() << " of \"" << info->shortName << "\" reaches \"" << commandFor (key) << "\"";
    }
}

TEST (CommandTable, OtherIdsAreLeftUntouched)
{
    // These ids lie just outside the table's ranges 3 to 8 and 11 to 15: below, in the gap, above,
    // and negative.
    for (const int id : { 2, 9, 10, 16, -1 })
    {
        juce::ApplicationCommandInfo info (id);
        // Every field starts with a recognisable value, and the flags with a nonzero one, so that
        // even a reset to empty or zero would show.
        info.setInfo ("mine", "my text", "mine", juce::ApplicationCommandInfo::isTicked);
        VexoCommandTarget::getStandardCommandInfo (id, info);

        EXPECT_EQ (info.shortName, "mine") << id;
        EXPECT_EQ (info.description, "my text") << id;
        EXPECT_EQ (info.flags, (int) juce::ApplicationCommandInfo::isTicked) << id;
        EXPECT_TRUE (info.defaultKeypresses.isEmpty()) << id;
    }
}

TEST (CommandTable, TargetWithoutParentReportsInactiveAndPassesNothingOn)
{
    TargetComponent target ({ 3, 5 });
    EXPECT_EQ (target.getNextCommandTarget(), nullptr);

    // A new info has no flags set, so the disabled bit checked below can only come from the call.
    juce::ApplicationCommandInfo info (5);
    target.getCommandInfo (5, info);
    EXPECT_TRUE ((info.flags & juce::ApplicationCommandInfo::isDisabled) != 0);

    // With no target above, passing on answers false, yet the command still counts as having
    // reached this one.
    EXPECT_FALSE (target.perform (juce::ApplicationCommandTarget::InvocationInfo (5)));
    EXPECT_EQ (target.performed, juce::Array<juce::CommandID> ({ 5 }));

    // getAllCommands appends to what the array holds.
    juce::Array<juce::CommandID> all ({ 99 });
    target.getAllCommands (all);
    EXPECT_EQ (all, juce::Array<juce::CommandID> ({ 99, 3, 5 }));
}

TEST (CommandTable, CommandsGoUpToTheNearestTargetAbove)
{
    TargetComponent window ({ 12 });
    window.describesItself = true;
    window.handles = true;

    // The plain component sits between the two targets and is none itself, so the search upwards
    // has to go past it: inner, plain, window.
    juce::Component plain;
    TargetComponent inner ({ 3 });
    window.addAndMakeVisible (plain);
    plain.addAndMakeVisible (inner);

    EXPECT_EQ (inner.getNextCommandTarget(), &window) << "components that are no targets are skipped";

    // The inner target leaves describesItself false, so the name "quit" for id 12 can only come
    // from the window's standard table.
    juce::ApplicationCommandInfo info (12);
    inner.getCommandInfo (12, info);
    EXPECT_EQ (info.shortName, "quit");
    EXPECT_EQ (info.flags & juce::ApplicationCommandInfo::isDisabled, 0);

    // The inner target handles nothing, so true is the window's answer carried back down.
    EXPECT_TRUE (inner.perform (juce::ApplicationCommandTarget::InvocationInfo (12)));
    EXPECT_EQ (window.performed, juce::Array<juce::CommandID> ({ 12 }));
}

} // namespace command_table_test
