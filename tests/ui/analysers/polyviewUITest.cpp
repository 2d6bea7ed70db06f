// The analyser views: layout over one rectangle, the background image, and the views
// living through state loads and the loss of their models.

#include "AnalyserViewTestSupport.h"

#include "plugin/Product.h"

namespace polyview_ui_test
{

using namespace anviewtest;
using namespace uitest;

namespace
{
struct Views : LookFixture
{
    Views()
    {
        a = std::make_unique<polyviewIO>();
        b = std::make_unique<polyviewIO>();
        settle();
    }

    // The host lets go of the views before the models are deleted. Settling afterwards delivers
    // the messages of that removal within this test and not in the next one.
    ~Views() override
    {
        host.removeAllChildren();
        a.reset();
        b.reset();
        settle();
    }

    /** A reference from the tap to the other instance's analyser of the same list,
        made as the add menu makes it. */
    static void addReference (polyview& from, polyview& to)
    {
        // The reference is made by the analyser it points at and is then moved into the list of
        // the other tap. Its analyser and list are set before the move, so it is complete when the
        // list receives it. No history is passed, so there is nothing to undo.
        auto* ref = to.getAnalyser().createReference();
        ref->setAnalyser (&to.getAnalyser());
        ref->setReferences (&from.getReferences());
        ref->moveTo (&from.getReferences(), -1, nullptr);
    }

    /** The view's image, grid and graphs share the grid's rectangle, the image at the
        back. */
    static void expectOneRectangle (polyviewUI& view)
    {
        const auto area = view.getGrid().getBounds();
        EXPECT_EQ (view.getBackground().getBounds(), area);
        EXPECT_EQ (view.getReferenceGraph().getBounds(), area);
        // JUCE paints children in index order, so index 0 is the back and the last index the
        // front. The resizer lies over the whole view and must stay in front of everything else.
        EXPECT_EQ (view.getChildComponent (0), &view.getBackground());
        EXPECT_EQ (view.getChildComponent (view.getNumChildComponents() - 1), &view.getResizer());
        EXPECT_EQ (view.getResizer().getBounds(), view.getLocalBounds());
    }

    // The grid list and the view makers come before the instances, so that createComponent() finds
    // a maker installed.
    GridList gridList { 100.0f, 1000.0f, 10000.0f };
    ScopedViews views;
    EditHost host;
    std::unique_ptr<polyviewIO> a, b;
};
} // namespace

TEST_F (Views, OneTapsViewNameSettingsAndListAlongTheTopAndTheGridNarrowingForOtherInstances)
{
    std::unique_ptr<juce::Component> made (a->getPost().createComponent());
    auto* view = dynamic_cast<polyviewUI*> (made.get());
    ASSERT_NE (view, nullptr);
    host.addAndMakeVisible (*view);
    view->setBounds (0, 0, 600, 300);

    const int s = look.rowHeight, l = 4 * s;
    EXPECT_EQ (view->getNameLabel().getBounds(), juce::Rectangle<int> (0, 0, l, s));
    EXPECT_EQ (view->getNameLabel().getText(), a->getSettings().getNameObject().getName());
    EXPECT_EQ (view->getReferenceList().getBounds(), juce::Rectangle<int> (600 - l, 0, l, s));
    EXPECT_EQ (view->getSetupEditor().getBounds(), juce::Rectangle<int> (l, 0, 600 - 2 * l, s));
    // With one row the list is as high as the name and settings beside it, so nothing of it
    // reaches down into the grid.
    EXPECT_EQ (view->getGrid().getBounds(), juce::Rectangle<int> (0, s, 600, 300 - s)) << "under the list to the right edge";
    expectOneRectangle (*view);

    addReference (a->getPost(), b->getPost());
    // The view learns of the new reference through a change message, so its layout is old until
    // the messages have run.
    settle();
    // The list is now three rows high, one for the master and two for the reference. It reaches
    // past the top row, and the grid gives up the list's width on that side.
    EXPECT_EQ (view->getReferenceList().getBounds(), juce::Rectangle<int> (600 - l, 0, l, 3 * s));
    EXPECT_EQ (view->getGrid().getBounds(), juce::Rectangle<int> (0, s, 600 - l, 300 - s));
    expectOneRectangle (*view);

    // Renaming the instance in the view renames it for the others' lists.
    view->getNameLabel().setText ("drums", juce::sendNotificationSync);
    EXPECT_EQ (a->getSettings().getNameObject().getName(), "drums");

    writeForReview (snapshot (*view), "orbalinde-analyser-view");
}

TEST_F (Views, TheTwoSidedViewHasNoNameAndItsSettingsSpanTheGapBetweenTheLists)
{
    std::unique_ptr<juce::Component> made (a->createComponent());
    auto* view = dynamic_cast<polyviewIOUI*> (made.get());
    ASSERT_NE (view, nullptr);
    host.addAndMakeVisible (*view);
    view->setBounds (0, 0, 600, 300);

    const int s = look.rowHeight, l = 4 * s;
    EXPECT_TRUE (view->getNameLabel().getBounds().isEmpty());
    EXPECT_EQ (view->getPreReferenceList().getBounds(), juce::Rectangle<int> (0, 0, l, s));
    EXPECT_EQ (view->getReferenceList().getBounds(), juce::Rectangle<int> (600 - l, 0, l, s));
    EXPECT_EQ (view->getSetupEditor().getBounds(), juce::Rectangle<int> (l, 0, 600 - 2 * l, s));
    EXPECT_EQ (view->getGrid().getBounds(), juce::Rectangle<int> (0, s, 600, 300 - s));
    EXPECT_EQ (view->getPreReferenceGraph().getBounds(), view->getGrid().getBounds());
    expectOneRectangle (*view);

    // Other instances on either side leave that side's column to its list.
    struct Case
    {
        // A pointer to the getter of a tap, so that one loop can add a reference on either side
        // and picks the same side in both instances.
        polyview& (polyviewIO::*tap)();
        juce::Rectangle<int> grid;
    };

    // The cases build on each other. The first reference narrows the grid from the left by l, and
    // it is still there when the second takes l from the right, which leaves 600 - 2 * l.
    const Case cases[] = {
        { &polyviewIO::getPre, { l, s, 600 - l, 300 - s } },
        { &polyviewIO::getPost, { l, s, 600 - 2 * l, 300 - s } },
    };

    for (const auto& c : cases)
    {
        addReference ((a.get()->*c.tap)(), (b.get()->*c.tap)());
        settle();
        EXPECT_EQ (view->getGrid().getBounds(), c.grid);
        EXPECT_EQ (view->getPreReferenceGraph().getBounds(), c.grid);
        expectOneRectangle (*view);
    }

    EXPECT_EQ (view->getPreReferenceList().getHeight(), 3 * s);
}

TEST_F (Views, TheBackgroundShowsTheTapsImageBehindTheGridAndFollowsALoadedState)
{
    const auto root = juce::File::createTempFile ("analyser-view-images");
    root.createDirectory();
    // Sends the product's folders to a temporary place so that the test stays out of the user's
    // own. This has to come before the image folder is asked for, because that folder depends on
    // it.
    Product::setSystemFolders (root.getChildFile ("common"), root.getChildFile ("user"));
    const auto folder = polyview::getImageFolder();
    folder.createDirectory();

    juce::Image red (juce::Image::RGB, 8, 8, true);
    red.clear (red.getBounds(), juce::Colours::red);
    const auto file = folder.getChildFile ("back.png");
    {
        // The stream lives in a block of its own, so the file is complete and closed before the
        // view loads it.
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (red, out);
    }

    {
        polyviewUI view (&a->getPost());
        host.addAndMakeVisible (view);
        view.setBounds (0, 0, 400, 200);
        EXPECT_FALSE (view.getBackground().getImage().isValid());

        // A state naming the image is loaded while the view is open.
        a->getPost().setBackgroundImage (file);
        juce::XmlElement parent ("element");
        a->addToXml (parent, 0);
        // The image is taken away again after the state has been written. When it shows up later,
        // it can have come from the loaded state alone.
        a->getPost().setBackgroundImage ({});
        view.resized();
        a->loadFromParent (parent, 0, nullptr);
        // Loading changes the tap, and the view follows when the change messages are delivered.
        settle();

        EXPECT_EQ (view.getBackground().getFile(), file);
        const auto image = snapshot (view);
        // The middle of the grid may be crossed by a line, so the colour is checked against wide
        // limits and not for pure red.
        const auto probe = view.getGrid().getBounds().getCentre();
        EXPECT_GT (image.getPixelAt (probe.x, probe.y).getRed(), 200) << "the image shows through the grid";
        EXPECT_LT (image.getPixelAt (probe.x, probe.y).getGreen(), 100);
        // The view is a local of this block and is taken out of the host before it is destroyed.
        host.removeAllChildren();
    }

    // The folders are set back before the temporary one is deleted, so that nothing later in the
    // process looks for it.
    Product::setSystemFolders ({}, {});
    root.deleteRecursively();
}

TEST_F (Views, LoadingAStateOrLosingTheModelWhileTheViewsAreOpenIsSafe)
{
    // Both sides get a reference, so loading replaces rows in both lists of the view.
    addReference (a->getPost(), b->getPost());
    addReference (a->getPre(), b->getPre());
    settle();

    juce::XmlElement saved ("element");
    a->addToXml (saved, 0);

    auto view = std::make_unique<polyviewIOUI> (a.get());
    host.addAndMakeVisible (*view);
    view->setBounds (0, 0, 600, 300);
    ASSERT_EQ (view->getReferenceList().getNumRows(), 2);

    // Loading replaces every reference (the rows' models) while the rows still show
    // them; painting and clicking before the change messages arrive touch nothing gone.
    auto* oldRow = dynamic_cast<StereoAnalyzerReference::UI*> (view->getReferenceList().getRow (1));
    // The row is used further down without settling first. The lists rebuild their rows when the
    // change messages arrive, so until then this pointer stays valid although its reference has
    // been replaced.
    ASSERT_NE (oldRow, nullptr);
    a->loadFromParent (saved, 0, nullptr);
    (void) snapshot (*view);
    oldRow->removeReference();
    oldRow->applyAddMenuResult (1);
    view->resized();

    // The lists now build rows for the loaded references. The old row must not be used after this.
    settle();
    // Each list has its master's row and one loaded reference, which shows that the calls on the
    // old row removed nothing from the new state.
    EXPECT_EQ (view->getReferenceList().getNumRows(), 2);
    EXPECT_EQ (view->getPreReferenceList().getNumRows(), 2);
    EXPECT_EQ (view->getGrid().getWidth(), 600 - 2 * 4 * look.rowHeight);
    (void) snapshot (*view);

    // The taps go while the view is open: the view keeps its layout and draws.
    a.reset();
    settle();
    // A new size makes the view lay itself out again, now without any taps to ask for their
    // references.
    view->setBounds (0, 0, 500, 250);
    (void) snapshot (*view);
    // The view is deleted after its model here, the opposite of the usual order, so its destructor
    // has to manage without the model too.
    view.reset();
}

} // namespace polyview_ui_test
