// The references pane: its strip, "clear mix" with its question and its undo across
// instances, the search filter and the reference mixes saved and applied from it.

#include "ReferenceTestSupport.h"

#include "editor/MiniHistoryGUI.h"
#include "eqeditor/ReferencesPane.h"
#include "support/TestPictures.h"

namespace references_pane_test
{

using namespace reftest;

namespace
{
// Fixture for the pane on a, with every question answered by the test. The constructor gives each
// instance two bands, so a cleared instance goes from 2 to 0 and an untouched one stays at 2.
struct Pane : ThreeInstances
{
    Pane()
    {
        // Answers inside the same call, with no dialog. answerYes is read at that moment, so a
        // test can change its mind between two clicks.
        EditorDialogs::setAsker ([this] (const juce::String& title, const juce::String&, std::function<void (bool)> answer)
        {
            questions.add (title);
            answer (answerYes);
        });

        for (auto* e : { &a, &b, &c })
            for (int i = 0; i < 2; ++i)
                addBand (*e, 0, 0.2 + 0.3 * i, 0.5);
    }

    ~Pane() override
    {
        pane.reset();
        // The asker captures this fixture, and the choosers set in a test capture that test's
        // locals by reference, so none of them may stay installed after the test.
        EditorDialogs::setAsker (nullptr);
        PresetListBase::setSaveFileChooser (nullptr);
        PresetListGUI::setOpenFileChooser (nullptr);
    }

    // Opening again destroys the earlier pane, so a reference returned before is valid only until
    // then.
    ReferencesPane& open (int width = 400, int height = 300)
    {
        pane = std::make_unique<ReferencesPane> (&a);
        host.addAndMakeVisible (*pane);
        pane->setBounds (0, 0, width, height);
        return *pane;
    }

    /** Watches a band list and notes whether its instance's lock was held while bands
        left or came back. */
    struct LockWatch : ListListener
    {
        // Registers on construction and leaves on destruction, so a watch must go before its
        // instance does; as a local of the test body it does.
        LockWatch (EQScenes& e) : instance (e) { instance.getScene().getBandList().addListener (this); }
        ~LockWatch() override { instance.getScene().getBandList().removeListener (this); }

        void itemAdded (List*, ListItem*) override { note(); }
        void itemRemoved (List*, ListItem*) override { note(); }
        // The lock is probed from another thread, because a CriticalSection lets its holder enter
        // again. One change without the lock makes the flag false for good. With no change at all
        // it stays true, so it means something only together with the count.
        void note() { ++changes; heldEveryTime = heldEveryTime && ! lockIsFree (instance.getLock()); }

        EQScenes& instance;
        int changes = 0;
        bool heldEveryTime = true;
    };

    juce::StringArray questions;
    bool answerYes = true;
    std::unique_ptr<ReferencesPane> pane;
};
} // namespace

TEST_F (Pane, TheStripLaysOutAt400PixelsAndTheRowsAreReferenceEntries)
{
    auto& p = open();
    EXPECT_EQ (p.getClearButton().getBounds(), juce::Rectangle<int> (0, 0, 28, 28));
    EXPECT_EQ (p.getFilterBox().getBounds(), juce::Rectangle<int> (28, 0, 100, 28));
    EXPECT_EQ (p.getGroupSlider().getBounds(), juce::Rectangle<int> (128, 0, 28, 28));
    // The bar takes what the fixed parts leave: 400 - 28 - 100 - 28 = 244. The list likewise gets
    // 300 - 28 = 272 in height.
    EXPECT_EQ (p.getPresetBar().getBounds(), juce::Rectangle<int> (156, 0, 244, 28));
    EXPECT_EQ (p.getList().getBounds(), juce::Rectangle<int> (0, 28, 400, 272));

    EXPECT_EQ (p.getComponentID(), "ReferencesPane");
    EXPECT_EQ (p.getClearButton().getComponentID(), "ReferencesClearButton");
    EXPECT_EQ (p.getFilterBox().getComponentID(), "ReferencesFilterBox");
    EXPECT_EQ (p.getGroupSlider().getComponentID(), "ReferenceGroup");
    EXPECT_EQ (p.getGroupSlider().getMainParameter(), &a.getReferenceGroup());

    auto* rows = p.getList().getListComp();
    ASSERT_NE (rows, nullptr);
    ASSERT_EQ (rows->getShownItems().size(), 3);

    // The cast succeeds only for rows built by the row maker that the base fixture registers.
    for (int i = 0; i < 3; ++i)
        EXPECT_NE (dynamic_cast<ReferenceGUI*> (rows->getRowFor (i)), nullptr);

    pane->setBounds (0, 0, 1000, 300);
    const auto image = uitest::snapshot (*pane);
    testsupport::savePicture (image, "references-pane");
}

TEST_F (Pane, ClearMixAsksFirstThenEmptiesEveryInstanceInOneStepThatUndoRestores)
{
    auto& p = open();
    // The others keep their group, so c alone drops out of what a's pane reaches.
    c.getReferenceGroup().setValue (nullptr, {}, true, 2.0); // another reference group
    settle();
    LockWatch watchB (b);

    // Declined first, to show that the click alone removes nothing.
    answerYes = false;
    p.getClearButton().triggerClick();
    settle();
    EXPECT_EQ (questions, juce::StringArray { "clear mix" });
    EXPECT_EQ (numBands (a), 2) << "declined";

    answerYes = true;
    p.getClearButton().triggerClick();
    settle();
    EXPECT_EQ (numBands (a), 0) << "the own instance is in the list";
    EXPECT_EQ (numBands (b), 0);
    EXPECT_EQ (numBands (c), 2) << "another group is not reached";
    EXPECT_EQ (host.history.getUndoDescriptions()[0], "clear mix");
    // One notice for each of b's two bands; the undo brings both back, which makes 4.
    EXPECT_EQ (watchB.changes, 2);
    EXPECT_TRUE (watchB.heldEveryTime) << "b is changed under b's lock";

    // A single undo restores a and b together, so the clearing of both instances is one step in
    // the history.
    host.history.undo();
    EXPECT_EQ (numBands (a), 2);
    EXPECT_EQ (numBands (b), 2);
    EXPECT_EQ (numBands (c), 2);
    EXPECT_EQ (watchB.changes, 4);
    EXPECT_TRUE (watchB.heldEveryTime) << "the undo too";

    host.history.redo();
    EXPECT_EQ (numBands (a), 0);
    EXPECT_EQ (numBands (b), 0);
}

TEST_F (Pane, ALockedInstanceKeepsItsBands)
{
    open();
    // This is the instance's lock parameter, not the critical section that LockWatch probes.
    b.getLockParameterOfInstance().setValue (nullptr, {}, true, 1.0);
    // Called directly, past the button and its question. c is still in a's group here, so unlike
    // in the test above it is emptied.
    pane->clearMix();
    EXPECT_EQ (numBands (a), 0);
    EXPECT_EQ (numBands (b), 2);
    EXPECT_EQ (numBands (c), 0);
}

TEST_F (Pane, TypingInTheSearchBoxHidesTheRowsThatDoNotMatch)
{
    auto& p = open();
    b.setUniqueName ("Vocals");
    settle();
    auto* rows = p.getList().getListComp();

    // The shown items can contain null entries; dropping them makes the size the number of visible
    // references.
    auto shown = [rows]
    {
        juce::Array<ListItem*> items;

        for (auto* item : rows->getShownItems())
            if (item != nullptr)
                items.add (item);

        return items;
    };

    ASSERT_EQ (shown().size(), 3);

    p.getFilterBox().getEditor().setText ("voc", true);
    settle();
    ASSERT_EQ (shown().size(), 1);
    EXPECT_EQ (shown()[0], ref (a, b));
    // The index comes from a's full list, which the filter does not shorten; the hidden entry
    // merely has no row.
    EXPECT_EQ (rows->getRowFor (a.getChildren().indexOf (ref (a, a))), nullptr);

    p.getFilterBox().getEditor().setText ({}, true);
    settle();
    EXPECT_EQ (shown().size(), 3);
}

TEST_F (Pane, AMixSavedFromTheBarComesBackWhenLoaded)
{
    auto& p = open();
    // JUCE only picks an unused name here and creates no file, so the file's existence later shows
    // that the save wrote it.
    const auto file = juce::File::createTempFile (".xml");
    PresetListBase::setSaveFileChooser ([&] (const juce::File&, std::function<void (const juce::File&)> chosen) { chosen (file); });
    PresetListGUI::setOpenFileChooser ([&] (const juce::File&, std::function<void (const juce::File&)> chosen) { chosen (file); });

    b.getScene().getGainParameter().setValue (nullptr, {}, true, 6.0);
    p.getPresetBar().getSaveButton().triggerClick();
    settle();
    ASSERT_TRUE (file.existsAsFile());

    // Taken after the save and before the edits, so it is the value the file holds.
    const double savedFrequency = bandAt (b, 0)->frequency.getValue();
    // Gain and frequency are both moved away from the saved state, so the load has to bring each
    // of them back.
    b.getScene().getGainParameter().setValue (nullptr, {}, true, -12.0);
    bandAt (b, 0)->frequency.setValue (nullptr, {}, true, 0.9);
    p.getPresetBar().getLoadButton().triggerClick();
    settle();
    EXPECT_NEAR (b.getScene().getGainParameter().getValue(), 6.0, 1e-9);
    // Loading replaces the bands and does not add to them: 2, not 4.
    EXPECT_EQ (numBands (b), 2);
    EXPECT_NEAR (bandAt (b, 0)->frequency.getValue(), savedFrequency, 1e-9);
    file.deleteFile();
}

} // namespace references_pane_test
