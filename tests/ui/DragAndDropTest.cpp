// Drag and drop between rows: starting a drag, the drag image, the answer of each
// target, drop zones while a drag runs, drops, drags leaving the window, files from the
// operating system, and objects deleted while they are dragged.

#include "ItemTestObjects.h"

#include "core/TaggedItem.h"
#include "params/BigShotTreeItemDragAndDropComponent.h"

namespace drag_and_drop_test
{

using namespace uitest;
using namespace itemtest;

namespace
{

using Details = juce::DragAndDropTarget::SourceDetails;

/** Three rows in an editor-like container. */
struct DragFixture : LookFixture
{
    DragFixture()
    {
        // The drag state is a single object shared by all tests. It is cleared before and after
        // each one, so that no test starts with objects dragged in another.
        BigShotTreeItemDragAndDropComponent::getClearedInstance();
        list.fill (3);

        for (int i = 0; i < 3; ++i)
        {
            auto* row = rows.add (new AudioItemComp (list.at (i)));
            // Rows are 24 px high and stacked from the top, so row 2 covers y 48 to 71 of the
            // host.
            row->setBounds (0, i * 24, 300, 24);
            host.addAndMakeVisible (row);
        }
    }

    ~DragFixture() override
    {
        // The rows go first, while the host and the items they refer to still exist. Then the
        // shared state lets go of what this test dragged.
        rows.clear();
        BigShotTreeItemDragAndDropComponent::getClearedInstance();
    }

    auto* state() { return BigShotTreeItemDragAndDropComponent::getInstance(); }

    // The press is at (50, 12) in the row and to is where the mouse is now, so passing { 50, 12 }
    // means no movement.
    void dragRow (int row, juce::Point<float> to, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        rows[row]->mouseDrag (dragEvent (*rows[row], { 50, 12 }, to, mods));
    }

    /** The colour of a row's pixel after painting its drop zones over nothing. */
    static juce::Colour zonePixel (AudioItemComp& row, int x, int y)
    {
        // The image starts out fully transparent, so a pixel with alpha 0 means that nothing was
        // painted there.
        juce::Image image (juce::Image::ARGB, row.getWidth(), row.getHeight(), true);
        juce::Graphics g (image);
        // Calls just the painting of the zones. A full snapshot would mix in the row's own
        // background.
        row.paintOverChildren (g);
        return image.getPixelAt (x, y);
    }

    // There is no source component in these details. A target has to recognise the drag by its
    // description and take the objects from the shared state.
    static Details at (const char* description, int x, int y) { return { juce::var (description), nullptr, { x, y } }; }

    ElementList list;
    Host host;
    juce::OwnedArray<AudioItemComp> rows;
};

TEST_F (DragFixture, ADragStartsOnlyAfterTheMouseMovedAndCarriesTheItem)
{
    dragRow (0, { 50, 12 });
    EXPECT_TRUE (host.starts.isEmpty()) << "no distance, no drag";

    // 8 px in both directions is a distance of about 11 px, enough to start a drag.
    dragRow (0, { 58, 20 }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    // One entry after two calls: the first call, without movement, left no trace.
    ASSERT_EQ (host.starts, juce::StringArray ("vexodndsource"));
    EXPECT_EQ (host.lastSource, state()) << "the drag state is the source of every drag";
    EXPECT_EQ (state()->getSource(), rows[0]);
    EXPECT_EQ (state()->getFirstDraggedAudioItem(), list.at (0));
    EXPECT_EQ (state()->getHistory(), &host.history);
    EXPECT_TRUE (state()->getDragModifiers().isRightButtonDown());
    // One dragged object gives one 24 x 24 square.
    EXPECT_EQ (host.lastImage.getBounds(), juce::Rectangle<int> (0, 0, 24, 24));
}

TEST_F (DragFixture, WithoutAContainerNoDragStarts)
{
    // Has no parent and so no container that could start a drag.
    AudioItemComp loose (list.at (1));
    loose.setBounds (0, 0, 300, 24);
    loose.mouseDrag (dragEvent (loose, { 50, 12 }, { 70, 12 }));
    EXPECT_TRUE (host.starts.isEmpty());
    // The state is filled even when no drag can start. The item stays in it until the state is
    // next cleared.
    EXPECT_EQ (state()->getFirstDraggedAudioItem(), list.at (1)) << "the state keeps what it was given";
}

TEST_F (DragFixture, TheDragImageHasOneIconPerObject)
{
    auto* s = BigShotTreeItemDragAndDropComponent::getClearedInstance();

    for (int i = 0; i < 3; ++i)
        s->addDraggedObject (list.at (i));

    // Three objects side by side, 24 px each, give 3 x 24 = 72 px.
    const auto image = AudioDragAndDropContainer::createItemDragImage (*s);
    ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 72, 24));

    for (int i = 0; i < 3; ++i)
    {
        const auto square = image.getClippedImage ({ i * 24, 0, 24, 24 });
        // Counts nearly opaque pixels in each square by itself, so an icon that is missing or
        // drawn over its neighbour is found. Faint edge pixels are left out.
        EXPECT_GT (countPixels (square, [] (juce::Colour c) { return c.getAlpha() > 200; }), 20) << i;
    }
}

TEST_F (DragFixture, InterestedRowsPaintTheirZonesAndTheHoveredOneBrighter)
{
    // Set before the drag starts, so the row already refuses when the start is announced.
    list.at (1)->acceptsDrops = false;
    dragRow (0, { 60, 12 });
    host.runDragStart();

    // Zones are painted in the highlight colour at a third of full strength, and at two thirds
    // under the mouse. The comparisons allow a difference of 3 for rounding.
    const auto dim = look.highlightColour.withAlpha (0.333f);
    const auto bright = look.highlightColour.withAlpha (0.666f);
    // y 6 and y 18 are in the upper and lower half of the 24 px row, so the two checks read the
    // zone before the item and the zone after it.
    EXPECT_TRUE (near (zonePixel (*rows[2], 20, 6), dim, 3));
    EXPECT_TRUE (near (zonePixel (*rows[2], 20, 18), dim, 3));
    EXPECT_EQ (zonePixel (*rows[1], 150, 6).getAlpha(), 0) << "a row that is not interested paints nothing";

    // y 4 is in the upper zone and y 20, used next, in the lower one. Moving between them must
    // also dim the zone that was left, which is checked at y 6.
    rows[2]->itemDragMove (at ("vexodndsource", 150, 4));
    EXPECT_EQ (rows[2]->getHoveredZone(), &rows[2]->getDropBefore());
    EXPECT_TRUE (near (zonePixel (*rows[2], 20, 6), bright, 3));

    rows[2]->itemDragMove (at ("vexodndsource", 150, 20));
    EXPECT_EQ (rows[2]->getHoveredZone(), &rows[2]->getDropAfter());
    EXPECT_TRUE (near (zonePixel (*rows[2], 20, 6), dim, 3));

    rows[2]->itemDragMove (at ("vexodndsource", 500, 90));
    EXPECT_EQ (rows[2]->getHoveredZone(), &rows[2]->getDropAfter()) << "outside every zone the last one stays";

    host.runDragEnd();
    EXPECT_EQ (zonePixel (*rows[2], 20, 6).getAlpha(), 0);
}

TEST_F (DragFixture, ADropReachesTheRowsItemOnceAndEndsItsZones)
{
    dragRow (0, { 60, 12 });
    host.runDragStart();

    // The description is compared ignoring case.
    EXPECT_TRUE (rows[2]->isInterestedInDragSource (at ("VexoDndSource", 0, 0)));
    // The point is in the row's own coordinates and must reach the item unchanged.
    rows[2]->itemDropped (at ("VexoDndSource", 120, 17));

    ASSERT_EQ (list.at (2)->drops.size(), 1);
    EXPECT_EQ (list.at (2)->drops[0], juce::Point<int> (120, 17));
    // The row that took the drop ends its zones at once, before the end of the drag is announced.
    // The other rows stop painting theirs when runDragEnd() is called.
    EXPECT_FALSE (rows[2]->isDragActive());
    EXPECT_EQ (zonePixel (*rows[2], 20, 6).getAlpha(), 0);

    host.runDragEnd();
    EXPECT_EQ (zonePixel (*rows[1], 150, 6).getAlpha(), 0);
    EXPECT_EQ (state()->getFirstDraggedAudioItem(), nullptr) << "the end of a drag clears the state";
}

TEST_F (DragFixture, OtherDescriptionsAreAcceptedByWhatTargetsTakeButDropNothing)
{
    struct Case
    {
        const char* description;
        bool interested;
    };

    // The match is by description alone: no drag is running here and the shared state is empty.
    for (const auto& c : { Case { "pluginchainelement", true }, Case { "shottytreeitem", true }, Case { "text", false } })
        EXPECT_EQ (rows[1]->isInterestedInDragSource (at (c.description, 0, 0)), c.interested) << c.description;

    // Being interested is not enough for a drop. With this description the item's handler is not
    // called.
    rows[1]->itemDropped (at ("pluginchainelement", 10, 10));
    EXPECT_TRUE (list.at (1)->drops.isEmpty());
}

TEST_F (DragFixture, LeavingTheWindowHandsTheFilesOnAndEmptiesTheState)
{
    dragRow (0, { 60, 12 }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    // Added by hand after the drag has begun. The path is just compared as text, so no such file
    // has to exist.
    state()->addFile ("/tmp/a.wav");

    juce::StringArray files;
    // Starts as false, so the true checked below must have been set by the call.
    bool canMove = false;
    EXPECT_TRUE (host.shouldDropFilesWhenDraggedExternally (at ("vexodndsource", 0, 0), files, canMove));
    EXPECT_EQ (files, juce::StringArray ("/tmp/a.wav"));
    EXPECT_TRUE (canMove) << "a right-button drag lets the files be moved";

    // A drop inside the window that arrives after the files were handed out has to find no item to
    // act on.
    rows[2]->itemDropped (at ("vexodndsource", 5, 5));
    EXPECT_EQ (state()->getFirstDraggedAudioItem(), nullptr);

    files.clear();
    // A drag with another description is answered with true as well, but adds no files.
    EXPECT_TRUE (host.shouldDropFilesWhenDraggedExternally (at ("other", 0, 0), files, canMove));
    EXPECT_TRUE (files.isEmpty());
}

TEST_F (DragFixture, FilesFromTheSystemReachTheInnermostTargetLastFirst)
{
    // juce::Component is listed first, so it is already constructed when the target base receives
    // a reference to it.
    struct FileTarget : juce::Component, BigShotDragAndDropTarget
    {
        FileTarget() : BigShotDragAndDropTarget (static_cast<juce::Component&> (*this)) {}
        // Copies the files during the callback, because the state is shared and may be cleared
        // once the drop is over.
        void itemsDropped (int, int, BigShotTreeItemDragAndDropComponent* s) override { received = s->getFiles(); }
        juce::StringArray received;
    } target;

    EXPECT_FALSE (host.isInterestedInFileDrag ({ "/x" })) << "the editor itself takes no files";
    EXPECT_TRUE (target.isInterestedInFileDrag ({ "/x" }));

    target.filesDropped ({ "/tmp/one.wav", "/tmp/two.wav" }, 3, 4);
    // The list arrives reversed: one, two is received as two, one.
    EXPECT_EQ (target.received, juce::StringArray ({ "/tmp/two.wav", "/tmp/one.wav" }));
}

TEST_F (DragFixture, AnObjectDeletedWhileDraggedIsSkipped)
{
    struct Token : SimpleTaggedItem
    {
        Token() : SimpleTaggedItem ("<element/>", "preset", "element") {}
    };

    auto token = std::make_unique<Token>();
    // Puts the item of row 1 into the state. The token added next makes a second object of another
    // kind, so both ways of being dragged are covered.
    dragRow (1, { 60, 12 });
    state()->addDraggedObject (token.get());

    auto* dragged = list.at (1);
    // Taken out of the list before it is deleted, so the list is not left with a pointer to a
    // deleted item.
    list.removeItem (dragged);
    delete dragged;
    token.reset();

    // Both objects are gone, yet the state has not been cleared. Each of these lookups has to pass
    // over them without touching the freed memory.
    EXPECT_EQ (state()->getFirstDraggedAudioItem(), nullptr);
    EXPECT_TRUE (state()->getDraggedTaggedItems().isEmpty());
    EXPECT_FALSE (state()->containsDraggedNamed ("element"));
    // With nothing to draw the image is 1 px wide and not 0, so there is still a valid image to
    // hand to a drag.
    EXPECT_EQ (AudioDragAndDropContainer::createItemDragImage (*state()).getWidth(), 1) << "nothing left to draw";
}

TEST_F (DragFixture, TargetsRegisterWithTheOutermostContainerAndLeaveOnDestruction)
{
    Host outer;
    // Puts one container inside another. The new row then has two above it and must choose the
    // outer one.
    outer.addAndMakeVisible (host);
    auto extra = std::make_unique<AudioItemComp> (list.at (0));
    host.addAndMakeVisible (*extra);

    EXPECT_EQ (extra->getContainer(), &outer);
    EXPECT_TRUE (outer.getTargets().contains (extra.get()));

    // Kept to compare addresses after the deletion and not to be dereferenced.
    auto* raw = extra.get();
    extra.reset();
    EXPECT_FALSE (outer.getTargets().contains (raw));
    // host belongs to the fixture and outlives outer, so it is detached before outer is destroyed.
    outer.removeChildComponent (&host);
}

} // namespace

} // namespace drag_and_drop_test
