// The skinned editor rendered headless: the generated demo skin, the progress screen,
// sizing at a scale and on resize, and the default knob driven by synthesised clicks.

#include "SkinTestSupport.h"
#include "editor/SkinGUI.h"
#include "support/TestPictures.h"

namespace skin_gui_test
{

using skintest::document;

namespace
{

// The pixel checks below compare against these; the pointer is looked for by its accent colour
// with a tolerance of 8, while the two switch colours tell which frame is drawn.
const auto dialAccent = juce::Colour (0xfff0a030);
const auto switchOff = juce::Colour (0xff3a3f45);
const auto switchOn = juce::Colour (0xff2f8f4a);

// Members are destroyed in reverse order, so the skin goes before the folder its documents were
// written to. A SkinGUI made in a test body is a local and goes before both.
struct SkinEditor : uitest::LookFixture
{
    skintest::TempFolder folder;
    Skin skin;

    // A failed ASSERT here ends only this helper, not the calling test, so the test then carries
    // on with a skin that is not loaded. The messages run at the end let what the load posted
    // arrive before a view is built.
    void loadDemo()
    {
        skin.loadFromFile (folder.writeDemo());
        ASSERT_TRUE (skintest::waitForLoad (skin));
        uitest::runMessages (30);
    }

    // Searches by component id rather than by index, because the views are numbered in the reverse
    // of the document's order. Gives null when no view has the id or when its child is not a
    // SkinKnob.
    SkinKnob* knobOf (SkinGUI& gui, const juce::String& id)
    {
        for (int i = 0; i < gui.getNumControls(); ++i)
            if (gui.getCompGUI (i)->getComponentID() == SkinCompGUI::componentIdFor (id))
                return dynamic_cast<SkinKnob*> (gui.getControl (i)->getChild());

        return nullptr;
    }

    // Pending messages run first, so that changes posted by a load or a new value are in the
    // picture. A test that must catch a passing state takes uitest::snapshot directly instead.
    juce::Image render (SkinGUI& gui)
    {
        uitest::runMessages (30);
        return uitest::snapshot (gui);
    }
};

} // namespace

TEST_F (SkinEditor, DemoSkinIsDrawnFromItsPictures)
{
    loadDemo();
    SkinGUI gui (&skin, 1.0);
    ASSERT_EQ (gui.getBounds(), juce::Rectangle<int> (0, 0, 400, 300));
    EXPECT_FALSE (gui.getFileChooser().isVisible());

    auto image = render (gui);
    testsupport::savePicture (image, "skin-demo"); // to look at

    // The expected background comes from the function that draws the demo's own picture, so the
    // checks hold whatever that picture looks like.
    const auto background = DemoSkin::drawBackground();

    // Background where no control is, stretched 1:1 at scale 1.
    for (auto p : { juce::Point<int> (30, 270), juce::Point<int> (200, 20), juce::Point<int> (380, 150) })
        EXPECT_TRUE (uitest::near (image.getPixelAt (p.x, p.y), background.getPixelAt (p.x, p.y))) << p.toString();

    // The dial's ellipse clip leaves its corners to the background and shows the dial inside.
    EXPECT_TRUE (uitest::near (image.getPixelAt (61, 91), background.getPixelAt (61, 91)));
    EXPECT_FALSE (uitest::near (image.getPixelAt (100, 110), background.getPixelAt (100, 110)));

    // Value 0: the pointer points down-left; the switch shows its off frame; the meter is dark.
    EXPECT_TRUE (uitest::near (image.getPixelAt (86, 144), dialAccent, 8));
    // In a negative check the wide tolerance makes the test stricter: the pixel has to differ from
    // the accent by more than 40, so a faint trace of the pointer would fail.
    EXPECT_FALSE (uitest::near (image.getPixelAt (114, 144), dialAccent, 40));
    EXPECT_TRUE (uitest::near (image.getPixelAt (225, 117), switchOff));
    EXPECT_TRUE (uitest::near (image.getPixelAt (312, 150), juce::Colours::black));

    // At full value the pointer is mirrored about x = 100: the accent moves from x = 86 to x =
    // 114, both 14 pixels from the middle, and the two checks swap places.
    skin.findComp ("gain")->setDisplayValue (1.0);
    skin.findComp ("meter")->setDisplayValue (1.0);
    image = render (gui);
    EXPECT_TRUE (uitest::near (image.getPixelAt (114, 144), dialAccent, 8));
    EXPECT_FALSE (uitest::near (image.getPixelAt (86, 144), dialAccent, 40));
    EXPECT_TRUE (uitest::near (image.getPixelAt (312, 150), juce::Colour (0xff40c060)));
}

TEST_F (SkinEditor, ProgressScreenCoversTheEditorWhileLoading)
{
    // The loader is held at its first step past a third of the pictures.
    juce::WaitableEvent held, release;
    // Written by the observer and read by the test, hence atomic. It also serves as the flag that
    // lets the observer hold the loader once only, since later steps find it no longer zero.
    std::atomic<double> heldAt { 0.0 };
    skin.getLoader().setStepObserver ([&] (double p)
    {
        if (p > 0.3 && p < 1.0 && heldAt.load() == 0.0)
        {
            // Stored before the signal, so that the test reads the final value once its wait
            // returns.
            heldAt = p;
            held.signal();
            // The wait is bounded, so the loader goes on after five seconds even if the test never
            // releases it.
            release.wait (5000);
        }
    });

    skin.loadFromFile (folder.writeDemo());
    ASSERT_TRUE (held.wait (5000));

    SkinGUI gui (&skin, 1.0);
    // The picture has to be taken before the release, while the progress still equals heldAt;
    // otherwise the edge computed from it would not match what was drawn.
    const auto image = uitest::snapshot (gui);
    release.signal();

    // Down to the progress: white at half alpha over black; below it black; text in
    // the middle.
    const int edge = (int) (heldAt.load() * 300.0);
    // The demo is 300 pixels high, so progress 0.4 would put the edge at 120. The samples 5 pixels
    // either side of it need an edge well clear of the top one.
    ASSERT_GT (edge, 60);
    EXPECT_TRUE (uitest::near (image.getPixelAt (5, 5), juce::Colour (0xff808080), 3));
    EXPECT_TRUE (uitest::near (image.getPixelAt (5, edge - 5), juce::Colour (0xff808080), 3));
    EXPECT_TRUE (uitest::near (image.getPixelAt (5, edge + 5), juce::Colours::black));
    EXPECT_TRUE (uitest::near (image.getPixelAt (395, 295), juce::Colours::black));
    // The bounds found are relative to the clipped lower half, so y = 0 to 10 there means y = 150
    // to 160 in the editor.
    const auto text = uitest::inkBounds (image.getClippedImage ({ 0, 150, 400, 150 }), juce::Colours::black);
    EXPECT_FALSE (text.isEmpty());
    EXPECT_TRUE (juce::Rectangle<int> (100, 0, 200, 10).intersects (text)) << text.toString();

    // The percentage has up to six significant digits and no trailing zeros: a third reads
    // 33.3333, a half reads 50.
    for (auto [p, expected] : { std::pair<double, const char*> { 0.5, "loading 50%" }, { 1.0 / 3.0, "loading 33.3333%" },
                            { 0.0, "loading 0%" } })
        EXPECT_EQ (SkinGUI::progressText (p), expected);

    ASSERT_TRUE (skintest::waitForLoad (skin));
    const auto loaded = render (gui);
    EXPECT_TRUE (uitest::near (loaded.getPixelAt (5, 295), DemoSkin::drawBackground().getPixelAt (5, 295)));
}

TEST_F (SkinEditor, SizeFollowsScaleAndResizingKeepsTheProportions)
{
    skin.loadFromFile (folder.writeSkin ("a", document ("100,50,800,600",
                                                        "<c id=\"a\" type=\"1\" graphicarea=\"200,150,50,50\"/>"
                                                        "<c id=\"b\" type=\"1\" usecontrollarea=\"1\" graphicarea=\"300,250,100,100\""
                                                        "   controllarea=\"310,270,30,41\"/>")));
    SkinGUI gui (&skin, 1.2);
    // 800 by 600 at scale 1.2 gives 960 by 720; the document's origin of 100,50 does not move the
    // editor itself.
    EXPECT_EQ (gui.getBounds(), juce::Rectangle<int> (0, 0, 960, 720));

    // Areas are written from the skin's origin; the mouse child sits in the control area.
    auto* a = gui.getControl (1);
    // Index 0 is the last control of the document, so "b" comes before "a".
    auto* b = gui.getControl (0);
    // From the origin 100,50 the area 200,150 lies at 100,100, which the scale of 1.2 takes to
    // 120,120; the side of 50 becomes 60.
    EXPECT_EQ (a->getBounds(), juce::Rectangle<int> (120, 120, 60, 60));
    EXPECT_EQ (gui.getCompGUI (1)->getBounds(), a->getBounds());
    EXPECT_EQ (a->getChild()->getBounds(), juce::Rectangle<int> (0, 0, 60, 60));
    EXPECT_EQ (b->getBounds(), juce::Rectangle<int> (240, 240, 120, 120));
    // The child is placed relative to the graphic area: 310 - 300 = 10 becomes 12, and 270 - 250 =
    // 20 becomes 24. The height is 41 * 1.2 = 49.2.
    EXPECT_EQ (b->getChild()->getBounds(), juce::Rectangle<int> (12, 24, 36, 50)); // 49.2 rounded out

    // The smaller ratio wins: 1000 / 800 = 1.25 against 1000 / 600 = 1.67, so the height shrinks
    // to 750. The second look, after messages have run, shows that the editor's own resize does
    // not set off another change.
    gui.setSize (1000, 1000);
    EXPECT_DOUBLE_EQ (skin.getScale(), 1.25);
    EXPECT_EQ (gui.getBounds(), juce::Rectangle<int> (0, 0, 1000, 750));
    uitest::runMessages (50);
    EXPECT_EQ (gui.getBounds(), juce::Rectangle<int> (0, 0, 1000, 750));
    EXPECT_DOUBLE_EQ (skin.getScale(), 1.25);

    // The constrainer: a tenth to ten times the skin, in its proportions.
    for (auto r : { juce::Rectangle<int> (0, 0, 20, 20), juce::Rectangle<int> (0, 0, 20000, 9000) })
    {
        // The rectangle is corrected in place, as for a drag of the bottom right corner. The
        // limits are 800 / 10 and 800 * 10; the tolerance on the ratio allows for whole pixels.
        gui.checkBounds (r, gui.getBounds(), {}, false, false, true, true);
        EXPECT_GE (r.getWidth(), 80);
        EXPECT_LE (r.getWidth(), 8000);
        EXPECT_NEAR ((double) r.getWidth() / r.getHeight(), 800.0 / 600.0, 0.02);
    }

    // Truncated sizes do not make the scale creep down round after round.
    Skin odd;
    odd.loadFromFile (folder.writeSkin ("b", document ("0,0,333,201")));
    SkinGUI oddGui (&odd, 0.7);
    // 333 * 0.7 = 233.1 and 201 * 0.7 = 140.7 are cut to 233 and 140. Taking the scale back from
    // 140 / 201 would give 0.697, then a width of 231, and so on downwards.
    EXPECT_EQ (oddGui.getBounds(), juce::Rectangle<int> (0, 0, 233, 140));
    uitest::runMessages (100);
    EXPECT_EQ (oddGui.getBounds(), juce::Rectangle<int> (0, 0, 233, 140));
    EXPECT_DOUBLE_EQ (odd.getScale(), 0.7);
}

TEST_F (SkinEditor, SkinWithoutSizeShowsOnlyTheChooserRow)
{
    skin.loadFromFile (folder.writeSkin ("a", document ("0, 0, 600, 400", "<c id=\"a\"/>")));
    SkinGUI gui (&skin, -1.0);
    EXPECT_EQ (gui.getHeight(), 20);
    EXPECT_TRUE (gui.getFileChooser().isVisible());
    EXPECT_GT (gui.getFileChooser().getWidth(), 0);

    // Choosing a document in the chooser loads it into the same skin.
    const auto other = folder.writeSkin ("b", document ("0,0,200,100", "<c id=\"x\"/><c id=\"y\"/>"));
    // The synchronous notification reaches the chooser's listeners before the call returns; the
    // messages run afterwards give the editor time to rebuild its controls.
    gui.getFileChooser().setCurrentFile (other, false, juce::sendNotificationSync);
    uitest::runMessages (50);
    EXPECT_EQ (skin.getSkinFile(), other);
    EXPECT_EQ (gui.getNumControls(), 2);
    EXPECT_FALSE (gui.getFileChooser().isVisible());
}

TEST_F (SkinEditor, ControlsAreRebuiltOnlyWhenTheNewDocumentHasControls)
{
    skin.loadFromFile (folder.writeSkin ("a", document ("0,0,200,100")));
    SkinGUI gui (&skin, 1.0);
    EXPECT_EQ (gui.getNumControls(), 0);

    skin.loadFromFile (folder.writeSkin ("b", document ("0,0,200,100", "<c id=\"gain\"/><c id=\"1db\"/>")));
    uitest::runMessages (50);
    ASSERT_EQ (gui.getNumControls(), 2);
    // The component id is the control's id with a capital first letter; "1db" starts with a digit
    // and stays as it is.
    EXPECT_NE (gui.findChildWithID ("Gain"), nullptr);
    EXPECT_NE (gui.findChildWithID ("1db"), nullptr);

    // A document without controls leaves the two views in place with nothing behind them, and
    // drawing them in that state must still work.
    skin.loadFromFile (folder.writeSkin ("c", document ("0,0,200,100")));
    uitest::runMessages (50);
    EXPECT_EQ (gui.getNumControls(), 2); // kept, their controls gone
    (void) render (gui);
}

TEST_F (SkinEditor, EarlierControlsLieAboveLaterOnes)
{
    const auto file = folder.writeSkin ("a", document ("0,0,100,100",
                                                        "<c id=\"first\" type=\"1\" graphicarea=\"10,10,40,40\"/>"
                                                        "<c id=\"second\" type=\"1\" graphicarea=\"30,30,40,40\"/>"));
    // Pictures are found beside the document under the control's id, so they have to be written
    // before the load starts.
    skintest::writePicture (file.getSiblingFile ("first.jpg"), 40, 40, juce::Colours::red);
    skintest::writePicture (file.getSiblingFile ("second.jpg"), 40, 40, juce::Colours::blue);
    skin.loadFromFile (file);
    ASSERT_TRUE (skintest::waitForLoad (skin));

    SkinGUI gui (&skin, 1.0);
    const auto image = render (gui);
    // The areas overlap from 30 to 50 in both directions: 40,40 lies in both and shows the first
    // control, 60,60 lies in the second alone.
    EXPECT_EQ (image.getPixelAt (40, 40), juce::Colours::red);
    EXPECT_EQ (image.getPixelAt (60, 60), juce::Colours::blue);

    // getComponentAt finds nothing in an invisible component, and the editor has not been shown
    // until here. The hit must agree with the drawing order.
    gui.setVisible (true);
    auto* hit = gui.getComponentAt (40, 40);
    ASSERT_NE (hit, nullptr);
    EXPECT_EQ (hit, knobOf (gui, "first"));
}

TEST_F (SkinEditor, KnobSwitchStepsAndControlClickRestoresTheDefault)
{
    loadDemo();
    SkinGUI gui (&skin, 1.0);
    auto* power = skin.findComp ("power");
    auto* knob = knobOf (gui, "power");
    ASSERT_NE (knob, nullptr);
    EXPECT_TRUE (knob->isVisible());
    EXPECT_FALSE (knobOf (gui, "meter")->isVisible()); // display only

    const auto centre = knob->getLocalBounds().getCentre().toFloat();
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier);

    uitest::click (*knob, centre);
    EXPECT_DOUBLE_EQ (power->getDisplayValue(), 1.0);
    EXPECT_TRUE (uitest::near (render (gui).getPixelAt (225, 117), switchOn));

    uitest::click (*knob, centre);
    EXPECT_DOUBLE_EQ (power->getDisplayValue(), 0.0);
    EXPECT_TRUE (uitest::near (render (gui).getPixelAt (225, 117), switchOff));

    // A switch of four frames steps 0, 1/3, 2/3, 1, 0; Control-click returns to the default.
    Skin four;
    four.loadFromFile (folder.writeSkin ("four", document ("0,0,100,100", "<c id=\"s\" type=\"2\" end=\"3\"/>")));
    SkinGUI fourGui (&four, 1.0);
    auto* s = four.findComp ("s");
    auto* fourKnob = dynamic_cast<SkinKnob*> (fourGui.getControl (0)->getChild());
    ASSERT_NE (fourKnob, nullptr);

    // With end="3" the frames are 0 to 3, so each click adds a third and the one after 1 wraps to
    // 0. The fifth click leaves the value at 1/3, so that the Control-click has something to
    // restore.
    for (const float expected : { 1.0f / 3.0f, 2.0f / 3.0f, 1.0f, 0.0f, 1.0f / 3.0f })
    {
        uitest::click (*fourKnob, { 2.0f, 2.0f });
        EXPECT_FLOAT_EQ ((float) s->getDisplayValue(), expected);
    }

    uitest::click (*fourKnob, { 2.0f, 2.0f }, ctrl);
    EXPECT_DOUBLE_EQ (s->getDisplayValue(), 0.0);
}

TEST_F (SkinEditor, DraggingTheDialMovesItsValueAndTheSkinMayGoFirst)
{
    loadDemo();
    auto gui = std::make_unique<SkinGUI> (&skin, 1.0);
    auto* knob = knobOf (*gui, "gain");
    ASSERT_NE (knob, nullptr);

    const auto start = juce::Point<float> (40.0f, 60.0f);
    knob->mouseDown (uitest::mouseEvent (*knob, start, juce::ModifierKeys::leftButtonModifier));
    knob->mouseDrag (uitest::mouseEvent (*knob, start.translated (0.0f, -40.0f), juce::ModifierKeys::leftButtonModifier));
    knob->mouseUp (uitest::mouseEvent (*knob, start.translated (0.0f, -40.0f), juce::ModifierKeys::leftButtonModifier));
    // Dragging up by 40 pixels raises the value from 0. Only a lower bound is checked, so the
    // exact sensitivity of the knob may change.
    EXPECT_GT (skin.findComp ("gain")->getDisplayValue(), 0.2);

    // A new document deletes the controls under the views; then the skin itself goes.
    skin.loadFromFile (folder.writeSkin ("empty", document ("0,0,400,300")));
    (void) render (*gui);
    // This skin is owned apart from the fixture's so that it can be deleted while its view lives
    // on. Resizing, drawing and asking for the readouts must then all manage without a skin.
    auto owned = std::make_unique<Skin>();
    owned->loadFromFile (folder.writeDemo ("second"));
    ASSERT_TRUE (skintest::waitForLoad (*owned));
    SkinGUI orphan (owned.get(), 1.0);
    owned.reset();
    orphan.setSize (300, 300);
    (void) render (orphan);
    EXPECT_FALSE (orphan.showParameterReadouts());
}

} // namespace skin_gui_test
