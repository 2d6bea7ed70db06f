// Small toolkit pieces: content-sized stacks, bounds drivers, the image view and the
// colour swatch.

#include "UITestSupport.h"

#include "ui/layout/BoundDrivenComponent.h"
#include "ui/layout/ColorPickerButton.h"
#include "ui/layout/ContentSizedComponent.h"
#include "ui/layout/ImageComp.h"

namespace small_components_test
{

using namespace uitest;

namespace
{

// Several recorders can write into one log, so the log shows the order in which listeners were
// called as well as what they were told.
struct Recorder : juce::ChangeListener,
                  ColorListener
{
    // The log is kept by reference and must outlive the recorder; the name is a copy.
    Recorder (juce::StringArray& l, const juce::String& n) : log (l), name (n) {}

    void changeListenerCallback (juce::ChangeBroadcaster* source) override
    {
        log.add (name + (source == expectedSource ? " change" : " change from elsewhere"));
    }

    // Passing false leaves alpha out of the text, so opaque blue is logged by "first" as "first
    // 0000FF".
    void colourChanged (const juce::Colour& colour) override { log.add (name + " " + colour.toDisplayString (false)); }

    juce::StringArray& log;
    juce::String name;
    juce::ChangeBroadcaster* expectedSource = nullptr;
};

// Gets its size at construction, so a stack can read the length it wants as soon as it is added.
struct Sized : juce::Component
{
    Sized (int w, int h) { setSize (w, h); }
};

juce::File writeImage (const juce::File& file, juce::Colour colour)
{
    juce::Image image (juce::Image::RGB, 8, 8, false);
    image.clear (image.getBounds(), colour);
    // A FileOutputStream on an existing file appends to it, so an old image has to be deleted
    // first.
    file.deleteFile();
    // The stream is closed when the function returns, so the caller gets a file that is completely
    // written.
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return file;
}

} // namespace

TEST (ContentSizedComponent, StacksTheNewestChildFirstAndSizesToItsContent)
{
    ScopedLook look;
    ContentSizedComponent column (ContentSizedComponent::topToBottom);
    column.setSize (100, 5);
    auto* small = new Sized (30, 10);
    auto* large = new Sized (30, 40);
    column.addOwned (small);
    column.addOwned (large);

    column.updateSize();
    // The child of height 10 is raised to the 24 pixel minimum, while the one of height 40 keeps
    // its own: 24 + 40 = 64.
    EXPECT_EQ (column.getHeight(), 24 + 40);
    EXPECT_EQ (large->getBounds(), juce::Rectangle<int> (0, 0, 100, 40));
    EXPECT_EQ (small->getBounds(), juce::Rectangle<int> (0, 40, 100, 24));
    // Indices follow the order of adding, although the newest child is placed first: "large" has
    // index 1 but lies at the top.
    EXPECT_EQ (column.indexOf (large), 1);

    // A child that grows makes the stack grow.
    large->setSize (100, 60);
    // No updateSize() is called here: the child's resize alone lays the stack out again, to 60 +
    // 24 = 84, and moves the other child down to 60.
    EXPECT_EQ (column.getHeight(), 84);
    EXPECT_EQ (small->getY(), 60);

    ContentSizedComponent row (ContentSizedComponent::leftToRight);
    row.setSize (10, 30);
    row.addOwned (new Sized (50, 5));
    row.addOwned (new Sized (5, 5));
    row.updateSize();
    EXPECT_EQ (row.getWidth(), 50 + 24);

    row.clear();
    row.updateSize();
    // An empty stack shrinks to 0 along its direction only; the height across it stays at the 30
    // it was given.
    EXPECT_EQ (row.getWidth(), 0);
    EXPECT_EQ (row.getHeight(), 30);
}

TEST (BoundDrivenComponent, FollowsTheDriverScaledOutwardToWholePixels)
{
    struct Scaled : BoundDrivenComponent
    {
        // The base constructor runs before scale and offset are set, and a virtual call made in it
        // would not reach the overrides below. The scaled bounds are therefore checked only after
        // the driver's next change.
        Scaled (BoundsDriver* d, double s, juce::Point<int> o) : BoundDrivenComponent (d), scale (s), offset (o) {}
        double getDrawScale() override { return scale; }
        juce::Point<int> getDrawOffset() override { return offset; }
        double scale;
        juce::Point<int> offset;
    };

    auto driver = std::make_unique<BoundsDriver>();
    driver->setBounds (3, 4, 5, 6);
    BoundDrivenComponent plain (driver.get());
    EXPECT_EQ (plain.getBounds(), juce::Rectangle<int> (3, 4, 5, 6)) << "taken at once";

    Scaled scaled (driver.get(), 1.5, {});
    Scaled moved (driver.get(), 1.0, { 2, -1 });

    driver->setBounds (10, 10, 11, 11);
    // Change messages are delivered later by the message loop; this delivers them at once, so the
    // bounds can be checked on the next line.
    driver->dispatchPendingMessages();
    // The edges are scaled, not the size: left is 10 x 1.5 = 15 and right is 21 x 1.5 = 31.5,
    // rounded up to 32, which leaves a width of 17.
    EXPECT_EQ (scaled.getBounds(), juce::Rectangle<int> (15, 15, 17, 17)); // right = ceil (31.5) = 32
    EXPECT_EQ (moved.getBounds(), juce::Rectangle<int> (12, 9, 11, 11));

    // Setting the same rectangle still announces it.
    scaled.setBounds (0, 0, 1, 1);
    // The component was moved away just before, so it can return to the scaled bounds only if the
    // unchanged rectangle is announced again.
    driver->setRectangle ({ 10, 10, 11, 11 });
    driver->dispatchPendingMessages();
    EXPECT_EQ (scaled.getBounds(), juce::Rectangle<int> (15, 15, 17, 17));

    BoundsDriver other;
    other.setFrom (*driver);
    EXPECT_EQ (other.getRectangle(), juce::Rectangle<int> (10, 10, 11, 11));

    driver.reset();
    // Calls the listener directly, as a message still under way when the driver went might do.
    scaled.changeListenerCallback (nullptr); // a gone driver changes nothing
    EXPECT_EQ (scaled.getBounds(), juce::Rectangle<int> (15, 15, 17, 17));
}

TEST (ImageComp, ShowsImagesAndKeepsTheLastOneForOtherFiles)
{
    ScopedLook look;
    // createTempFile only picks an unused name and creates nothing, so the name can be turned into
    // a folder.
    const auto folder = juce::File::createTempFile ("imagecomp");
    folder.createDirectory();
    const auto red = writeImage (folder.getChildFile ("red.png"), juce::Colours::red);
    const auto blue = writeImage (folder.getChildFile ("blue.png"), juce::Colours::blue);
    const auto text = folder.getChildFile ("notes.txt");
    text.replaceWithText ("not an image");

    // Held by pointer so that the model can be destroyed before the view; the reference "managed"
    // is valid only until then.
    auto owned = std::make_unique<ManagedFile>();
    auto& managed = *owned;
    ImageComp view (&managed);
    view.setSize (40, 20);
    EXPECT_EQ (snapshot (view).getPixelAt (20, 10), look.look.backgroundColour) << "no image yet";

    managed.setFile (red);
    managed.dispatchPendingMessages();
    EXPECT_EQ (snapshot (view).getPixelAt (20, 10), juce::Colours::red) << "stretched over the whole view";

    managed.setFile (text);
    managed.dispatchPendingMessages();
    // The view moves on to the new file even though it cannot show it; only the picture stays
    // behind.
    EXPECT_EQ (view.getFile(), text);
    EXPECT_EQ (snapshot (view).getPixelAt (20, 10), juce::Colours::red);

    managed.setFile (blue);
    managed.dispatchPendingMessages();
    // Read at the far corner, which the 8 by 8 image reaches only when stretched to 40 by 20; the
    // tolerance allows for rounding in the scaling.
    EXPECT_TRUE (near (snapshot (view).getPixelAt (39, 19), juce::Colours::blue, 3));

    // The file model goes first: the view keeps its image and ignores late calls.
    owned.reset();
    view.changeListenerCallback (nullptr);
    EXPECT_TRUE (near (snapshot (view).getPixelAt (20, 10), juce::Colours::blue, 3));

    folder.deleteRecursively();
}

TEST (ColorPickerButton, RightClickOpensTheSelectorAndPicksReachTheListeners)
{
    ScopedLook look;
    auto owned = std::make_unique<SimpleColorableObject>();
    auto& object = *owned;
    object.setColour (juce::Colour (200, 10, 10));

    juce::StringArray log;
    Recorder first (log, "first"), second (log, "second");

    ColorPickerButton button (&object);
    button.setSize (30, 20);
    // Lets any change still pending from the set-up arrive before the listeners are added, so that
    // the log starts empty.
    runMessages (20);
    button.addColorListener (&first);
    button.addColorListener (&second);
    // Adding a listener twice must neither call it twice nor move it: the log below holds "first"
    // once, after "second".
    button.addColorListener (&first);
    EXPECT_EQ (button.getCurrentColour(), juce::Colour (200, 10, 10));
    EXPECT_EQ (button.getSelector().getWidth(), 300);

    int menusShown = 0;
    int itemsInMenu = 0;
    // Takes the place of opening a real menu, so the test can count the calls and look at the
    // items without any window.
    button.showMenu = [&] (juce::PopupMenu& menu, juce::Component& target)
    {
        ++menusShown;
        EXPECT_EQ (&target, &button);

        for (juce::PopupMenu::MenuItemIterator i (menu); i.next();)
        {
            ++itemsInMenu;
            EXPECT_EQ (i.getItem().itemID, 1);
            EXPECT_NE (i.getItem().customComponent, nullptr);
        }
    };

    click (button, { 5, 5 });
    EXPECT_EQ (menusShown, 0) << "a left click does nothing";
    click (button, { 5, 5 }, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (menusShown, 1);
    EXPECT_EQ (itemsInMenu, 1);

    // A pick in the selector reaches the listeners, the last added first.
    button.getSelector().setCurrentColour (juce::Colours::blue, juce::sendNotification);
    // The pick travels through queued messages, so the log and the swatch are up to date only once
    // these have run.
    runMessages (20);
    EXPECT_EQ (log, juce::StringArray ({ "second 0000FF", "first 0000FF" }));
    EXPECT_TRUE (near (snapshot (button).getPixelAt (15, 10), juce::Colours::blue));

    // The object's own colour change is followed.
    log.clear();
    object.setColour (juce::Colour (0, 128, 0));
    runMessages (20);
    EXPECT_EQ (button.getCurrentColour(), juce::Colour (0, 128, 0));
    EXPECT_EQ (log, juce::StringArray ({ "second 008000", "first 008000" }));

    // A translucent colour shows over the dark background.
    button.getSelector().setCurrentColour (juce::Colours::white.withAlpha (0.5f), juce::sendNotification);
    runMessages (20);
    // Half of white over the background's 41, 41, 40 gives about 127.5 + 20.5 = 148, and 147.5 for
    // blue.
    EXPECT_TRUE (near (snapshot (button).getPixelAt (15, 10), juce::Colour (148, 148, 147), 3));

    // Without its object the swatch still picks colours for its listeners.
    owned.reset();
    log.clear();
    button.getSelector().setCurrentColour (juce::Colours::red, juce::sendNotification);
    runMessages (20);
    EXPECT_EQ (log, juce::StringArray ({ "second FF0000", "first FF0000" }));
}

} // namespace small_components_test
