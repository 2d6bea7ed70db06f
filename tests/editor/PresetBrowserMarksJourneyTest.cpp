// The preset bar's browser as a user meets it in the window: its two folders with their
// icons, and the mark on the current preset's file while the state is as loaded and once
// it was changed. Needs a display (scripts/display-tests.sh).

#include "SettingsAndFilesJourneyTestSupport.h"

namespace preset_browser_marks_journey_test
{

using namespace shelljourney;
using namespace settings_and_files_journey_support;

namespace
{
int brightPixels (const juce::Image& image)
{
    return uitest::countPixels (image, [] (juce::Colour c) { return c.getBrightness() > 0.6f; });
}
} // namespace

// The preset bar's browser shows its two folders with their icons, and marks the
// current preset's file one way while the state is as loaded and another once it was
// changed; the other files carry no mark.
TEST (SettingsAndFilesJourney, ThePresetBrowserMarksTheCurrentFileAsTheStateStands)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    ScopedFileChoosers choosers;
    ShownBrowserMenu menu;
    auto* band = addBandInTheMiddle (app);
    ASSERT_NE (band, nullptr);
    auto* bar = statePresetBar (app);
    ASSERT_NE (bar, nullptr);
    auto& list = *bar->getPresetList();

    choosers.toSave = list.getUserFolder().getChildFile ("Mine.xml");
    app.getWindow().grabKeyboardFocus();
    app.pressKey (juce::KeyPress ('s', ctrl, 0));
    ASSERT_TRUE (choosers.toSave.existsAsFile());

    // Another file in the folder, and one among the factory's.
    {
        auto other = juce::parseXML (choosers.toSave);
        ASSERT_NE (other, nullptr);
        other->setAttribute ("presetName", "Other");
        ASSERT_TRUE (other->writeTo (list.getUserFolder().getChildFile ("Other.xml")));
        other->setAttribute ("presetName", "Shipped");
        ASSERT_TRUE (list.getFactoryFolder().createDirectory());
        ASSERT_TRUE (other->writeTo (list.getFactoryFolder().getChildFile ("Shipped.xml")));
    }

    struct Marks
    {
        juce::Image factory, user, current, other;
    };

    const auto openBrowser = [&]
    {
        app.click (bar->getBrowserButton());
        EXPECT_TRUE (app.pumpUntil ([&] { return menu.isOpen(); })) << "the preset bar's browser button opened no menu";
    };

    const auto browse = [&]
    {
        Marks marks;
        openBrowser();
        marks.factory = menu.iconOf ("factory");
        marks.user = menu.iconOf ("user");
        EXPECT_NE (menu.find ("user"), nullptr) << "the preset browser shows no user folder: " << menu.describe();
        EXPECT_NE (menu.find ("Mine", "user"), nullptr) << "the user folder does not offer the saved preset: " << menu.describe ("user");
        marks.current = menu.iconOf ("Mine", "user");
        marks.other = menu.iconOf ("Other", "user");
        menu.dismiss();
        return marks;
    };

    const auto asSaved = browse();
    EXPECT_GT (brightPixels (asSaved.factory), 10) << "the factory folder's icon";
    EXPECT_GT (brightPixels (asSaved.user), 10) << "the user folder's icon";
    EXPECT_FALSE (samePictures (asSaved.factory, asSaved.user));
    ASSERT_TRUE (asSaved.current.isValid());
    EXPECT_GT (brightPixels (asSaved.current), 10) << "the current file is marked";
    ASSERT_TRUE (asSaved.other.isValid());
    EXPECT_EQ (brightPixels (asSaved.other), 0) << "another file is not";

    // A change in the window: the mark says the state no longer is the file's.
    band->gain.setValue (&app.getHistory(), "gain", true, 0.5);
    EXPECT_TRUE (app.pumpUntil ([&] { return bar->getBrowserButton().getAlpha() < 1.0f; }))
        << "the preset bar's name stayed bright: the bar never took the state as changed";
    const auto changed = browse();
    ASSERT_TRUE (changed.current.isValid());
    EXPECT_GT (brightPixels (changed.current), 10) << "still marked";
    EXPECT_FALSE (samePictures (changed.current, asSaved.current)) << "marked as changed";

    // Undone: the file's mark again, the bar's name as bright as the file's.
    app.getHistory().undo();
    EXPECT_TRUE (app.pumpUntil ([&] { return bar->getBrowserButton().getAlpha() == 1.0f; }))
        << "the preset bar's name stayed dimmed: the bar never took the state as the file's";
    EXPECT_TRUE (samePictures (browse().current, asSaved.current));
    EXPECT_EQ (bar->getBrowserButton().getAlpha(), 1.0f);

    // Redone: changed again, the name dimmed.
    app.getHistory().redo();
    EXPECT_TRUE (app.pumpUntil ([&] { return bar->getBrowserButton().getAlpha() < 1.0f; }))
        << "the preset bar's name stayed bright: the bar never took the state as changed";
    EXPECT_TRUE (samePictures (browse().current, changed.current));
    EXPECT_LT (bar->getBrowserButton().getAlpha(), 1.0f);

    // Another file opened from the browser is the state's file, until the next edit.
    openBrowser();
    ASSERT_TRUE (menu.choose ("Other", "user")) << "the user folder does not offer the other preset: " << menu.describe ("user");
    EXPECT_TRUE (app.pumpUntil ([&] { return bar->getBrowserButton().getButtonText() == "Other"; }))
        << "the preset bar names " << bar->getBrowserButton().getButtonText() << ", not the file opened";
    EXPECT_TRUE (app.pumpUntil ([&] { return bar->getBrowserButton().getAlpha() == 1.0f; }))
        << "the preset bar's name stayed dimmed after the open: the bar never took the state as the file's";
    const auto opened = browse();
    EXPECT_TRUE (samePictures (opened.other, asSaved.current)) << "the opened file is marked as the state's";
    EXPECT_EQ (brightPixels (opened.current), 0) << "the saved one is not";
    EXPECT_EQ (bar->getBrowserButton().getAlpha(), 1.0f);
    EXPECT_EQ (app.getUndoNames().strings.getLast(), "change preset");

    band = app.getBands().getFirst();
    ASSERT_NE (band, nullptr);
    band->gain.setValue (&app.getHistory(), "gain", true, 0.25);
    EXPECT_TRUE (app.pumpUntil ([&] { return bar->getBrowserButton().getAlpha() < 1.0f; }))
        << "the preset bar's name stayed bright: the bar never took the state as changed";
    EXPECT_TRUE (samePictures (browse().other, changed.current)) << "changed after the open";
    app.getHistory().undo();
    EXPECT_TRUE (app.pumpUntil ([&] { return bar->getBrowserButton().getAlpha() == 1.0f; }))
        << "the preset bar's name stayed dimmed: the bar never took the state as the file's";
    EXPECT_TRUE (samePictures (browse().other, asSaved.current)) << "undone to the open";
}

} // namespace preset_browser_marks_journey_test
