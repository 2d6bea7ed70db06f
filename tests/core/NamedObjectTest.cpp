#include "CoreTestObjects.h"

#include "core/ComponentServices.h"

namespace named_object_test
{

using namespace coretest;

namespace
{
struct CountingName : public SimpleNamableObject
{
    void nameChanged() override
    {
        ++renames;
        SimpleNamableObject::nameChanged();
    }
    int renames = 0;
};
} // namespace

TEST (SimpleNamableObject, RenamesAnnounceOnlyRealChangesUnlessForced)
{
    CountingName object;
    ChangeCounter changes (object);

    object.setName ("band");
    object.setName ("band");
    EXPECT_EQ (object.renames, 1);

    object.setName ("band", true);
    EXPECT_EQ (object.renames, 2);
    EXPECT_EQ (changes.flush(), 1); // change messages coalesce until delivered

    object.setNameReadOnly (false);
    EXPECT_EQ (changes.flush(), 2); // always announced
    EXPECT_EQ (object.getName(), "band");
}

TEST (NamableObjectLabel, FollowsTheObjectAndWritesEditsBack)
{
    CountingName object;
    object.setName ("first");

    NamableObjectLabel label (&object);
    EXPECT_EQ (label.getName(), "name");
    EXPECT_EQ (label.getText(), "first");
    EXPECT_TRUE (label.isEditableOnDoubleClick());
    EXPECT_FALSE (label.isEditableOnSingleClick());

    // Read-only objects cannot be edited; the label catches up on the change message.
    object.setNameReadOnly (true);
    object.dispatchPendingMessages();
    EXPECT_FALSE (label.isEditableOnDoubleClick());
    object.setNameReadOnly (false);
    object.dispatchPendingMessages();
    EXPECT_TRUE (label.isEditableOnDoubleClick());

    // A rename of the object updates the label without calling back into the object.
    const int before = object.renames;
    object.setName ("second");
    object.dispatchPendingMessages();
    EXPECT_EQ (label.getText(), "second");
    EXPECT_EQ (object.renames, before + 1);

    // A committed edit renames the object.
    label.setText ("edited", juce::sendNotificationSync);
    EXPECT_EQ (object.getName(), "edited");
}

TEST (NamableObjectLabel, OutlivesItsObject)
{
    auto object = std::make_unique<CountingName>();
    object->setName ("x");
    NamableObjectLabel label (object.get());
    object.reset();

    label.setText ("after", juce::sendNotificationSync);
    EXPECT_EQ (label.getText(), "after");
}

// A name typed into the label is one undo step on the history above it: undo gives the
// old name back, redo the new one; an unchanged name records nothing.
TEST (NamableObjectLabel, AnEditIsOneUndoStepOnTheHistoryAbove)
{
    struct Host : juce::Component, HistorySource
    {
        VexoHistory* getHistory() override { return &history; }
        VexoHistory history;
    } host;

    CountingName object;
    object.setName ("first");
    NamableObjectLabel label (&object);
    host.addAndMakeVisible (label);

    label.setText ("first", juce::sendNotificationSync);
    EXPECT_FALSE (host.history.canUndo()) << "nothing changed";

    label.setText ("edited", juce::sendNotificationSync);
    EXPECT_EQ (object.getName(), "edited");
    EXPECT_EQ (host.history.getUndoDescription(), "rename \"first\"");

    host.history.undo();
    EXPECT_EQ (object.getName(), "first");
    object.dispatchPendingMessages();
    EXPECT_EQ (label.getText(), "first");
    host.history.redo();
    EXPECT_EQ (object.getName(), "edited");
}

} // namespace named_object_test
