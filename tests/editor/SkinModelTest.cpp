// The skin document, the value-to-frame rule, clip masks and what a hostile document
// is refused.

#include "SkinTestSupport.h"

namespace skin_model_test
{

using skintest::document;

namespace
{

// Each test gets its own folder and Skin. The folder is declared before the skin, so the skin is
// destroyed first and its files' folder object outlives it.
struct SkinModel : ::testing::Test
{
    skintest::TempFolder folder;
    Skin skin;

    // Goes through a file, as a user's skin does, and may be called repeatedly in one test: the
    // same Skin then takes the next document. Tests that must put pictures beside the document
    // before it is read call loadFromFile themselves.
    void load (const juce::String& doc)
    {
        skin.loadFromFile (folder.writeSkin ("s", doc));
        skintest::waitForLoad (skin);
        // The wait covers the loader thread; this then lets messages already queued for the
        // message thread arrive, so the checks see a settled skin.
        uitest::runMessages (20);
    }

    // Controls are counted from 0 in document order. The result is dereferenced unchecked, so the
    // index must be below getComps().size().
    SkinComp& comp (int index) { return *skin.getComps().getTypedItem (index); }
};

} // namespace

TEST (SkinBounds, RectangleTextIsReadFieldByField)
{
    struct Case { const char* text; juce::Rectangle<int> expected; };

    // Blanks, commas and semicolons each end a field. In "10, 20, 30, 40" the comma ends 10 and
    // the blank ends an empty field, so the first four fields are 10, empty, 20, empty, which read
    // as 10, 0, 20, 0. A number too large for an int stops at the largest int instead of wrapping.
    const Case cases[] = {
        { "0,0,600,400", { 0, 0, 600, 400 } },
        { "10 20 30 40", { 10, 20, 30, 40 } },
        { "0, 0, 600, 400", { 0, 0, 0, 0 } },       // a blank after a comma is an empty field
        { "10, 20, 30, 40", { 10, 0, 20, 0 } },
        { "  \t\n5;6;7;8", { 5, 6, 7, 8 } },         // leading white space of the text is skipped
        { "-3,+4,5x,y", { -3, 4, 5, 0 } },          // signs; digits up to the first other character
        { "1,2", { 1, 2, 0, 0 } },                  // missing fields are 0
        { "1,2,3,4,5,6", { 1, 2, 3, 4 } },          // fields after the fourth are ignored
        { "", { 0, 0, 0, 0 } },
        { "99999999999999,1,2,3", { std::numeric_limits<int>::max(), 1, 2, 3 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Skin::parseBounds (c.text), c.expected) << c.text;
}

TEST_F (SkinModel, DocumentFieldsAndDefaults)
{
    // The root and the controls carry arbitrary tag names here because only their attributes and
    // the enclosing "comps" count.
    load ("<anything name=\"demo\" screenRatio=\"0.25\" bounds=\"10,20,600,400\"><comps>"
          "<a id=\"gain\" type=\"1\" clip=\"1\" start=\"10\" end=\"5\" interpolation=\"yes\" sensitivity=\"250.7\""
          "   graphicarea=\"20,30,40,50\" title=\"Gain\" help=\"turn it\" gradient=\"0.3\" parameterIndex=\"7\"/>"
          "<b id=\"x\" end=\"7\" usecontrollarea=\"1\" graphicarea=\"20,30,40,50\" controllarea=\"25,35,10,10\"/>"
          "<c id=\"gain\" start=\"3\"/>"
          "</comps></anything>");

    EXPECT_EQ (skin.getName(), "demo");
    EXPECT_DOUBLE_EQ (skin.getScreenRatio(), 0.25);
    EXPECT_EQ (skin.getBounds().getRectangle(), juce::Rectangle<int> (10, 20, 600, 400));
    EXPECT_EQ (skin.getSkinWidth(), 600);
    ASSERT_EQ (skin.getComps().size(), 3);

    auto& a = comp (0);
    EXPECT_EQ (a.getType(), 1);
    EXPECT_EQ (a.getClip(), 1);
    EXPECT_EQ (a.getFrameRange(), juce::Range<int> (5, 5)); // start 10, end 5: both 5
    EXPECT_TRUE (a.usesInterpolation());
    // The fraction of 250.7 is cut off, not rounded up to 251.
    EXPECT_EQ (a.getSensitivity(), 250);
    EXPECT_EQ (a.getTitle(), "Gain");
    EXPECT_EQ (a.getHelp(), "turn it");
    EXPECT_DOUBLE_EQ (a.getGradient(), 0.3);
    EXPECT_EQ (a.getParameterIndex(), 7);
    // Without its own control area the control area follows the graphic area.
    EXPECT_EQ (a.getControlArea().getRectangle(), juce::Rectangle<int> (20, 30, 40, 50));

    auto& b = comp (1);
    EXPECT_EQ (b.getFrameRange(), juce::Range<int> (0, 7));
    EXPECT_EQ (b.getType(), 0);
    EXPECT_EQ (b.getSensitivity(), 100);
    // Without parameterIndex a control takes its position in the list, here 1. The 7 written on
    // the first control does not shift those after it.
    EXPECT_EQ (b.getParameterIndex(), 1);
    EXPECT_EQ (b.getControlArea().getRectangle(), juce::Rectangle<int> (25, 35, 10, 10));

    // Only "start" 3: "end" reads 0, so start comes down to it; the third gets index 2.
    EXPECT_EQ (comp (2).getFrameRange(), juce::Range<int> (0, 0));
    EXPECT_EQ (comp (2).getParameterIndex(), 2);

    EXPECT_EQ (skin.findComp ("gain"), &comp (2)); // the later of two equal ids
    // Ids are matched with their case, and an id that is not there gives null.
    EXPECT_EQ (skin.findComp ("Gain"), nullptr);
}

TEST_F (SkinModel, ADocumentWithoutBoundsOrCommaBlankBoundsHasNoSize)
{
    // The first text reads as four zeros, since its blanks make empty fields; the last shows that
    // a height of 0 alone is enough to leave the skin without a size.
    for (auto* bounds : { "0, 0, 600, 400", "", "0,0,600,0" })
    {
        load (document (bounds, "<c id=\"a\"/>"));
        EXPECT_FALSE (skin.hasSize()) << bounds;
        // With no size there is nothing to divide the area by, so the scale to fit falls back to
        // 1.
        EXPECT_DOUBLE_EQ (skin.getScaleToFit ({ 0, 0, 500, 500 }), 1.0) << bounds;
    }

    // The same Skin accepts a good document after the refused ones, and the control of the
    // previous document is gone.
    load (document ("0,0,600,400"));
    EXPECT_TRUE (skin.hasSize());
    EXPECT_EQ (skin.getComps().size(), 0);
}

TEST_F (SkinModel, AFileThatDoesNotParseChangesNothing)
{
    load (document ("0,0,600,400", "<c id=\"a\"/>"));
    const auto before = skin.getSkinFile();

    // The elements are left unclosed. The bounds differ from the loaded ones, so even a partly
    // applied document would show in the width. The checks follow without a wait: the old skin
    // must still be in place when loadFromFile returns.
    skin.loadFromFile (folder.writeSkin ("broken", "<skin bounds=\"0,0,1,1\"><comps>"));

    EXPECT_EQ (skin.getSkinFile(), before);
    EXPECT_EQ (skin.getSkinWidth(), 600);
    EXPECT_EQ (skin.getComps().size(), 1);
}

TEST_F (SkinModel, HostileSizesAreRefused)
{
    // A skin larger than 8192 pixels or of negative size gets no size at all.
    for (auto* bounds : { "0,0,9000,100", "0,0,100,100000", "0,0,-600,400" })
    {
        load (document (bounds));
        EXPECT_FALSE (skin.hasSize()) << bounds;
    }

    // The skin starts at (100, 100), so it covers x 100 to 500 and y 100 to 400, and areas are cut
    // to that rectangle in the document's own coordinates. The control area at (450, 350)
    // therefore keeps 500 - 450 = 50 by 400 - 350 = 50 pixels.
    load (document ("100,100,400,300",
                    "<c id=\"neg\" graphicarea=\"120,120,-50,40\"/>"
                    "<c id=\"big\" usecontrollarea=\"1\" graphicarea=\"0,0,100000,100000\" controllarea=\"450,350,100,100\"/>"
                    "<c id=\"long\" start=\"-5\" end=\"2000000000\"/>"));

    EXPECT_TRUE (comp (0).getGraphicArea().isEmpty());
    EXPECT_EQ (comp (1).getGraphicArea().getRectangle(), juce::Rectangle<int> (100, 100, 400, 300));
    EXPECT_EQ (comp (1).getControlArea().getRectangle(), juce::Rectangle<int> (450, 350, 50, 50));
    // The start is kept even though it is negative; it is the distance from start to end that is
    // limited.
    EXPECT_EQ (comp (2).getFrameRange(), juce::Range<int> (-5, -5 + SkinComp::maxFrameSpan));
}

TEST_F (SkinModel, FrameFollowsTheValue)
{
    load (document ("0,0,100,100",
                    "<c id=\"knob\" end=\"63\"/>"
                    "<c id=\"blend\" end=\"63\" interpolation=\"1\"/>"
                    "<c id=\"switch\" type=\"2\" end=\"1\"/>"
                    "<c id=\"offset\" start=\"10\" end=\"14\"/>"));

    struct Case { int comp; double value; int frame; float nextOpacity; };

    // The frame is the value times (end - start), cut to a whole number: 0.999 × 63 = 62.937 gives
    // 62. With interpolation the fraction cut off becomes the opacity of the next frame. The NaN
    // row follows 7.0 on the same control, which left it at frame 63, so its 0 cannot be a
    // leftover of the earlier value.
    const Case cases[] = {
        { 0, 0.5, 31, 0.0f },     // 31.5 truncated, no blend without interpolation
        { 1, 0.5, 31, 0.5f },     // frame 32 over 31 at half opacity
        { 1, 1.0, 63, 0.0f },     // the last frame, nothing past it
        { 0, 0.999, 62, 0.0f },
        { 2, 0.0, 0, 0.0f },
        { 2, 0.01, 1, 0.0f },     // a switch shows frame 1 for any value but 0
        { 2, 1.0, 1, 0.0f },
        { 3, 1.0, 4, 0.0f },      // only end − start counts
        { 0, 7.0, 63, 0.0f },     // values out of range stay on the strip
        { 0, std::numeric_limits<double>::quiet_NaN(), 0, 0.0f },
    };

    for (const auto& c : cases)
    {
        comp (c.comp).setDisplayValue (c.value);
        const auto choice = comp (c.comp).chooseFrame();
        EXPECT_EQ (choice.frame, c.frame) << c.comp << " at " << c.value;
        EXPECT_FLOAT_EQ (choice.nextOpacity, c.nextOpacity) << c.comp << " at " << c.value;
    }
}

TEST_F (SkinModel, ClipMasksShapeThePicture)
{
    // Clip 1 is the ellipse and 0 the rectangle; 5 is neither. The gradient is the share of the
    // shape given to the fade.
    load (document ("0,0,100,100",
                    "<c id=\"ellipse\" clip=\"1\"/>"
                    "<c id=\"soft\" clip=\"1\" gradient=\"0.2\"/>"
                    "<c id=\"rect\" clip=\"0\" gradient=\"0.25\"/>"
                    "<c id=\"none\" clip=\"5\"/>"));

    auto alpha = [] (const juce::Image& m, int x, int y) { return m.getPixelAt (x, y).getAlpha(); };

    // A solid 40 × 20 ellipse: opaque inside, transparent in the corners.
    const auto ellipse = comp (0).createClipMask ({ 0, 0, 40, 20 });
    EXPECT_EQ (alpha (ellipse, 20, 10), 255);
    EXPECT_EQ (alpha (ellipse, 2, 10), 255);
    EXPECT_EQ (alpha (ellipse, 0, 0), 0);
    EXPECT_EQ (alpha (ellipse, 39, 19), 0);

    // Radial fade: opaque to 0.8 of radius 10, transparent at 10.
    const auto soft = comp (1).createClipMask ({ 0, 0, 40, 20 });
    EXPECT_EQ (alpha (soft, 20, 10), 255);
    EXPECT_EQ (alpha (soft, 20, 3), 255);
    // The middle of pixel row 1 is 8.5 from the centre, a quarter of the way through the fade from
    // 8 to 10, so about 191 is expected. Row 0, at 9.5, comes to about 64. The limits leave room
    // for rounding in the renderer.
    EXPECT_GT (alpha (soft, 20, 1), 100);
    EXPECT_LT (alpha (soft, 20, 1), 250);
    EXPECT_LT (alpha (soft, 20, 0), 100);
    EXPECT_EQ (alpha (soft, 38, 10), 0); // beyond the radius of the fade

    // Rectangle with gradient 0.25 on 40 × 20: the inner (5, 2.5, 30, 15) opaque, fading outside.
    const auto rect = comp (2).createClipMask ({ 0, 0, 40, 20 });
    // These two pixels lie just inside opposite corners of the inner rectangle, which spans x 5 to
    // 35 and y 2.5 to 17.5.
    EXPECT_EQ (alpha (rect, 6, 4), 255);
    EXPECT_EQ (alpha (rect, 33, 15), 255);
    EXPECT_LT (alpha (rect, 0, 10), 60);
    EXPECT_GT (alpha (rect, 3, 10), alpha (rect, 0, 10));
    EXPECT_LT (alpha (rect, 20, 0), 128);

    // An unknown clip value gives a wholly transparent mask, so it hides the picture instead of
    // leaving it unclipped.
    const auto none = comp (3).createClipMask ({ 0, 0, 40, 20 });
    EXPECT_EQ (uitest::countPixels (none, [] (juce::Colour c) { return c.getAlpha() != 0; }), 0);
}

TEST_F (SkinModel, PicturesAreReadOnlyFromInsideTheSkinFolder)
{
    // A real picture outside the skin's folder, so that an id pointing there is refused by the
    // rule and not merely because no file exists.
    auto outside = folder.root.getChildFile ("secret.jpg");
    skintest::writePicture (outside, 4, 4, juce::Colours::red);
    auto skinFile = folder.writeSkin ("s", document ("0,0,100,100",
                                                     "<c id=\"ok\"/><c id=\"../secret\"/><c id=\"/tmp/x\"/>"
                                                     "<c id=\"..\"/><c id=\"\"/><c id=\"a\\b\"/><c id=\" ok\"/>"));
    // Written before the load, since the loader reads the pictures then. Its height of 8 tells it
    // apart from the outside picture's 4.
    skintest::writePicture (skinFile.getSiblingFile ("ok.jpg"), 4, 8, juce::Colours::green);

    skin.loadFromFile (skinFile);
    ASSERT_TRUE (skintest::waitForLoad (skin));

    EXPECT_EQ (comp (0).getImageFile(), skinFile.getSiblingFile ("ok.jpg"));
    EXPECT_EQ (comp (0).getImage().getHeight(), 8);

    // Starts at 1, past the one good id. The last id shows that a leading blank is not trimmed to
    // reach "ok". A refused id leaves no path at all, besides leaving no picture.
    for (int i = 1; i < skin.getComps().size(); ++i)
    {
        EXPECT_EQ (comp (i).getImageFile(), juce::File()) << comp (i).getName();
        EXPECT_FALSE (comp (i).getImage().isValid()) << comp (i).getName();
    }
}

TEST_F (SkinModel, PicturesWhoseHeaderPromisesTooMuchAreNotDecoded)
{
    auto skinFile = folder.writeSkin ("s", document ("0,0,100,100", "<c id=\"huge\"/><c id=\"text\"/>"));

    // A real PNG whose header is then made to claim 60000 × 60000 pixels.
    skintest::writePicture (skinFile.getSiblingFile ("huge.jpg"), 2, 2, juce::Colours::blue);
    juce::MemoryBlock data;
    skinFile.getSiblingFile ("huge.jpg").loadFileAsData (data);
    auto* bytes = static_cast<juce::uint8*> (data.getData());
    // A PNG keeps its width in bytes 16 to 19 and its height in 20 to 23, highest byte first. The
    // upper two of each are already 0 in a 2 × 2 picture, so setting the lower two to 0xea60 gives
    // 60000.
    bytes[18] = bytes[22] = 0xea;
    bytes[19] = bytes[23] = 0x60;
    skinFile.getSiblingFile ("huge.jpg").replaceWithData (data.getData(), data.getSize());
    skinFile.getSiblingFile ("text.jpg").replaceWithText ("not a picture");
    skinFile.getSiblingFile ("background.jpg").replaceWithText ("not a picture either");

    skin.loadFromFile (skinFile);
    // Unusable pictures must not hold up the load: it still finishes, and the controls exist
    // without images.
    ASSERT_TRUE (skintest::waitForLoad (skin));

    EXPECT_FALSE (comp (0).getImage().isValid());
    EXPECT_FALSE (comp (1).getImage().isValid());
    EXPECT_FALSE (skin.getBackgroundImage().isValid());
}

} // namespace skin_model_test
