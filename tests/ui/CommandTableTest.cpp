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

    void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override
    {
        if (describesItself)
            getStandardCommandInfo (id, info);
        else
            VexoCommandTarget::getCommandInfo (id, info);
    }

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

TEST (CommandTable, StandardCommandsHaveTheirNamesTextsAndCtrlKeys)
{
    constexpr int ctrl = juce::ModifierKeys::ctrlModifier;
    constexpr int shift = juce::ModifierKeys::shiftModifier;

    struct Case { int id; const char* name; const char* description; const char* category; int key; int mods; };
    const Case cases[] = {
        { 3, "remove", "removes the currently selected items", "edit", juce::KeyPress::deleteKey, 0 },
        { 4, "select all", "selects all items in current editor", "edit", 97, ctrl },
        { 5, "save", "saves content of selected editor", "file", 115, ctrl },
        { 6, "save as", "saves content of selected editor, always prompting for file", "file", 115, ctrl | shift },
        { 7, "new", "blanks the currently selected editor", "file", 110, ctrl },
        { 8, "open", "loads content for selected editor from file", "file", 111, ctrl },
        { 11, "group", "group selected items", "edit", 103, ctrl }, // ctrl+y is redo
        { 12, "quit", "quit", "file", 113, ctrl },
        { 13, "preferences", "edit preferences", "file", 112, ctrl },
        { 14, "toggle playback", "toggles play / pause", "transport", juce::KeyPress::spaceKey, 0 },
        { 15, "toggle fullscreen", "toggles fusslcreen", "view", juce::KeyPress::F11Key, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        juce::ApplicationCommandInfo info (c.id);
        VexoCommandTarget::getStandardCommandInfo (c.id, info);

        EXPECT_EQ (info.shortName, c.name);
        EXPECT_EQ (info.description, c.description);
        EXPECT_EQ (info.categoryName, c.category);
        EXPECT_EQ (info.flags, 0);
        ASSERT_EQ (info.defaultKeypresses.size(), 1);

        const auto key = info.defaultKeypresses[0];
        EXPECT_EQ (key.getKeyCode(), c.key);
        EXPECT_EQ (key.getModifiers().getRawFlags(), c.mods);
        EXPECT_EQ (key.getTextCharacter(), 0);
    }
}

TEST (CommandTable, OtherIdsAreLeftUntouched)
{
    for (const int id : { 2, 9, 10, 16, -1 })
    {
        juce::ApplicationCommandInfo info (id);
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

    juce::ApplicationCommandInfo info (5);
    target.getCommandInfo (5, info);
    EXPECT_TRUE ((info.flags & juce::ApplicationCommandInfo::isDisabled) != 0);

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

    juce::Component plain;
    TargetComponent inner ({ 3 });
    window.addAndMakeVisible (plain);
    plain.addAndMakeVisible (inner);

    EXPECT_EQ (inner.getNextCommandTarget(), &window) << "components that are no targets are skipped";

    juce::ApplicationCommandInfo info (12);
    inner.getCommandInfo (12, info);
    EXPECT_EQ (info.shortName, "quit");
    EXPECT_EQ (info.flags & juce::ApplicationCommandInfo::isDisabled, 0);

    EXPECT_TRUE (inner.perform (juce::ApplicationCommandTarget::InvocationInfo (12)));
    EXPECT_EQ (window.performed, juce::Array<juce::CommandID> ({ 12 }));
}

} // namespace command_table_test
