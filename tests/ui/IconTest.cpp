// The icon sheet, the sprite cache, the icon button and the bevel overlay.

#include "UITestSupport.h"

#include "ui/look/IconButton.h"
#include "ui/look/SVGIcon.h"

#include <regex>

namespace icon_test
{

using namespace uitest;

namespace
{

/** Counts the clicks and state changes an outside listener hears. */
struct ButtonProbe : juce::Button::Listener
{
    void buttonClicked (juce::Button*) override { ++clicks; }
    void buttonStateChanged (juce::Button*) override { ++stateChanges; }
    int clicks = 0, stateChanges = 0;
};

} // namespace

/** Every icon id the program's sources name as a whole text argument: icon names
    set on controls and parameters, icon buttons, and icons drawn or fetched by id. */
static juce::StringArray iconIdsNamedInTheSources()
{
    // Each alternative keeps its id in a capture group of its own: group 2 for the calls listed in
    // group 1, group 3 for IconButton ("x") and make_unique<IconButton> ("x"), group 4 for a
    // member with a braced initialiser, group 5 for the third argument of UIControllButton. The
    // class after the closing quote demands a comma or a closing bracket, so getPath ("a" + name)
    // yields no id. A further alternative needs its group number added to the loop below.
    static const std::regex named (R"re((setIconName|getPath|getIconDrawable|createDrawable)\s*\(\s*"([^"]+)"\s*[,)])re"
                                   R"re(|IconButton\s*>?\s*\(\s*"([^"]+)"\s*[,)])re"
                                   R"re(|IconButton\s+\w+\s*\{\s*"([^"]+)"\s*[,}])re"
                                   R"re(|UIControllButton\s*>\s*\(\s*"[^"]*"\s*,\s*\w+\s*,\s*"([^"]+)"\s*[,)])re");
    juce::StringArray ids;

    // Subfolders are searched too. A wrong folder gives an empty list and no error, which is why
    // the caller checks the size.
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File (ORBALINDE_SOURCE_DIR), true, "*.cpp;*.h"))
    {
        // The match iterators point into this string, so it has to be a named local that outlives
        // the loop.
        const auto text = entry.getFile().loadFileAsString().toStdString();

        // Group 1 holds a function name and is left out. In one match only the groups of the
        // alternative that fitted are set, so at most one id is added per match.
        for (std::sregex_iterator it (text.begin(), text.end(), named), end; it != end; ++it)
            for (int group : { 2, 3, 4, 5 })
                if ((*it)[group].matched)
                    ids.addIfNotAlreadyThere ((*it)[group].str());
    }

    return ids;
}

namespace
{
/** The share of ink two pictures of 64 x 64 have in common (0 none, 1 the same). */
float inkOverlap (const juce::Image& a, const juce::Image& b)
{
    // The result is the inked pixels common to both pictures divided by those inked in at least
    // one: 300 common pixels out of 1000 give 0.3. The loops take their range from a, so b has to
    // be of the same size.
    int both = 0, either = 0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            // Only pixels at least about half opaque count as ink, which leaves out the faint
            // antialiased rim.
            const bool inA = a.getPixelAt (x, y).getAlpha() > 127, inB = b.getPixelAt (x, y).getAlpha() > 127;
            both += inA && inB ? 1 : 0;
            either += inA || inB ? 1 : 0;
        }

    // Two blank pictures give 0 instead of a division by zero.
    return either > 0 ? (float) both / (float) either : 0.0f;
}

juce::Image inked (const std::function<void (juce::Graphics&, juce::Rectangle<float>)>& draw)
{
    // The picture starts fully transparent, so alpha alone tells ink from background.
    juce::Image picture (juce::Image::ARGB, 64, 64, true);
    juce::Graphics g (picture);
    g.setColour (juce::Colours::white);
    // The box leaves a margin of 4 pixels on each side (4 + 56 = 60 of 64), so edges are not cut
    // off at the border.
    draw (g, { 4.0f, 4.0f, 56.0f, 56.0f });
    return picture;
}
} // namespace

// In an equaliser "M" and "S" stand for mid and side: the mute and solo icons are no
// such letters. Each icon, fitted to a square, shares little of its ink with the letter
// of its word fitted to the same square, in any of the fonts the window may draw with.
TEST (IconSheet, MuteAndSoloDoNotReadAsTheLettersOfMidAndSide)
{
    for (const auto& [id, letter] : { std::pair { "mute", "M" }, std::pair { "solo", "S" } })
        for (const bool bold : { false, true })
        {
            SCOPED_TRACE (id);
            // C++17 does not let a lambda capture a structured binding by its plain name, hence
            // the initialiser, which also makes the juce::String.
            const auto icon = inked ([id = juce::String (id)] (juce::Graphics& g, juce::Rectangle<float> box) {
                auto path = SVGIcon::getInstance()->getPath (id);
                // Scaling to the same box with the proportions kept takes size and position out of
                // the comparison: only the shapes are compared.
                g.fillPath (path, path.getTransformToScaleToFit (box, true));
            });
            const auto glyph = inked ([letter = juce::String (letter), bold] (juce::Graphics& g, juce::Rectangle<float> box) {
                juce::GlyphArrangement text;
                // The height of 60 has no effect on the outcome, because the outline is scaled to
                // the box afterwards.
                text.addLineOfText (juce::Font (60.0f, bold ? juce::Font::bold : juce::Font::plain), letter, 0.0f, 0.0f);
                auto path = juce::Path();
                text.createPath (path);
                g.fillPath (path, path.getTransformToScaleToFit (box, true));
            });

            const auto overlap = inkOverlap (icon, glyph);
            EXPECT_LT (overlap, 0.35f) << "the " << id << " icon shares " << juce::roundToInt (overlap * 100.0f)
                                       << " % of its ink with the letter " << letter << (bold ? " (bold)" : "");
        }
}

TEST (IconSheet, HoldsEveryIconTheProgramNames)
{
    // Ids the sources name literally, found in the sources themselves, so that a new
    // icon name without a drawing fails here.
    const auto named = iconIdsNamedInTheSources();
    // Without this check an empty search result would leave the loop below with nothing but the
    // hand-written ids, and the test would still pass.
    EXPECT_GE (named.size(), 40) << "the sources were read";

    // The count cannot show that one form of the expression has stopped matching, so a few ids
    // known to be in the sources are looked up as well.
    for (const auto* known : { "gear", "leftComic", "offset", "gainRange", "smooth", "fps", "tempo", "phase" })
        EXPECT_TRUE (named.contains (known)) << known;

    // Ids that come from model objects at run time: option names and display names
    // that parameters show as icons, band types, kinds of items.
    juce::StringArray ids (named);
    // An id that is already in the list is simply checked twice. An id that reaches the sheet only
    // through a variable has to be added here by hand, since the search sees literals only.
    ids.addArray ({ "checked", "empty", "mute", "mirrorY", "viewCurve", "automation", "midi",
                    "peak", "low shelf", "high shelf", "band pass", "low pass", "high pass", "notch", "gain",
                    "high pass (18db)", "high pass (6db)", "low pass (6db)",
                    // the band types' own icons, shown by the type controls
                    "pk", "ls", "hs", "bp", "lp", "hp", "nt",
                    "c_all", "c_left", "c_right", "c_mid", "c_side", "eq", "pan", "q",
                    "linphase", "minphase", "save", "load", "start", "lfo", "envelopefollower" });

    auto& sheet = *SVGIcon::getInstance();

    const auto listed = sheet.getIconIds();

    for (const auto& id : ids)
    {
        // The lookup, the listing and the drawing have to agree on an id. The bounds count as
        // empty when either side is zero, so a single straight line would fail as well.
        EXPECT_TRUE (sheet.hasIcon (id)) << id;
        EXPECT_TRUE (listed.contains (id)) << id;
        EXPECT_FALSE (sheet.getPath (id).getBounds().isEmpty()) << id;
    }
}

TEST (IconSheet, IsOneLayerOfUniqueFilledIconsOnTheGrid)
{
    // The text is parsed here directly instead of being asked for by id, because a lookup would
    // hide a duplicate or an element that is not a path.
    auto document = juce::parseXML (SVGIcon::getSheetText());
    ASSERT_NE (document, nullptr);
    EXPECT_TRUE (document->hasTagName ("svg"));

    // This returns the first "g" child, the same layer the sprite lookup is limited to.
    auto* layer = document->getChildByName ("g");
    ASSERT_NE (layer, nullptr);

    juce::StringArray ids;

    for (auto* icon : layer->getChildIterator())
    {
        const auto id = icon->getStringAttribute ("id");
        // Another element, such as a rect, would be in the sheet and still not be found as an
        // icon.
        EXPECT_TRUE (icon->hasTagName ("path")) << id;
        EXPECT_FALSE (ids.contains (id)) << "duplicate id " << id;
        // The id is added after the check; the other way round every icon would look like a
        // duplicate.
        ids.add (id);

        const auto bounds = juce::Drawable::parseSVGPath (icon->getStringAttribute ("d")).getBounds();
        EXPECT_FALSE (bounds.isEmpty()) << id;
        // The allowed square runs from -0.5 to 24.5, which is the 24 unit grid with half a unit to
        // spare on each side. The bounds take in the control points of curves, so a curve can fail
        // although its ink lies inside.
        EXPECT_TRUE (juce::Rectangle<float> (-0.5f, -0.5f, 25.0f, 25.0f).contains (bounds)) << id << " " << bounds.toString();
    }

    EXPECT_GE (ids.size(), 38);
}

TEST (IconSheet, LooksOnlyInTheFirstLayerAndCachesWhatItFinds)
{
    SVGSprites sprites;
    // The document holds one id that can be found and three that cannot: one inside defs, one in
    // the second layer, and one in the first layer that is a rect.
    sprites.setDocument (juce::parseXML (R"(<svg>
        <defs><path id="hidden" d="M0 0 L10 0 L10 10 Z"/></defs>
        <g><path id="square" d="M0 0 L10 0 L10 10 L0 10 Z"/><rect id="box" width="4" height="4"/></g>
        <g><path id="second" d="M0 0 L5 0 L5 5 Z"/></g>
      </svg>)"));

    EXPECT_TRUE (sprites.hasIcon ("square"));
    EXPECT_EQ (sprites.getPath ("square").getBounds(), juce::Rectangle<float> (0, 0, 10, 10));
    EXPECT_EQ (sprites.getNumCachedPaths(), 1);

    sprites.getPath ("square");
    EXPECT_EQ (sprites.getNumCachedPaths(), 1) << "parsed once";

    // A miss gives an empty path, not an error, and the empty id is treated like any unknown one.
    for (auto* missing : { "hidden", "second", "box", "nothing", "" })
    {
        EXPECT_TRUE (sprites.getPath (missing).isEmpty()) << missing;
        EXPECT_FALSE (sprites.hasIcon (missing)) << missing;
    }

    EXPECT_EQ (sprites.getNumCachedPaths(), 1) << "misses are not cached";

    // A cache that was never given a document answers as it does for a miss.
    SVGSprites empty;
    EXPECT_TRUE (empty.getPath ("square").isEmpty());
}

TEST (IconSheet, DrawablesFitTheSizeInTheColour)
{
    auto& sheet = *SVGIcon::getInstance();
    // An empty id gives a null pointer, so callers have to check the result before using it.
    EXPECT_EQ (sheet.createDrawable ({}, 24, juce::Colours::white), nullptr);

    auto drawable = sheet.createDrawable ("add", 48, juce::Colours::red);
    ASSERT_NE (drawable, nullptr);
    const auto bounds = drawable->getDrawableBounds();
    // The icon keeps its proportions, so only its longer side is sure to reach the requested size.
    EXPECT_NEAR (juce::jmax (bounds.getWidth(), bounds.getHeight()), 48.0f, 0.01f);
    EXPECT_GE (bounds.getX(), -0.01f);

    juce::Image image (juce::Image::ARGB, 48, 48, true);
    {
        // The inner scope ends the Graphics before the pixel is read, so that all drawing has
        // reached the image.
        juce::Graphics g (image);
        drawable->draw (g, 1.0f);
    }
    // The middle of "add" is solid ink, which makes it a good place to read the pure icon colour.
    // The button tests below rely on the same point, 12, 12 in a button of 24 x 24.
    EXPECT_EQ (image.getPixelAt (24, 24), juce::Colours::red);

    auto highlighted = sheet.getIconDrawable ("add", true);
    ASSERT_NE (highlighted, nullptr);
    EXPECT_NEAR (highlighted->getDrawableBounds().getWidth(), 24.0f, 0.01f);
}

TEST_F (LookFixture, IconButtonIsWhiteOffAndHighlightedOnWithoutTellingAnyone)
{
    IconButton button ("add");
    button.setSize (24, 24);
    EXPECT_EQ (button.getName(), "add");
    // With one argument the icon id doubles as the component name; a second argument replaces it.
    EXPECT_EQ (IconButton ("add", "plus").getName(), "plus");

    ButtonProbe probe;
    button.addListener (&probe);

    EXPECT_EQ (snapshot (button).getPixelAt (12, 12), look.textColour);

    button.setToggleStateQuietly (true);
    EXPECT_EQ (snapshot (button).getPixelAt (12, 12), look.highlightColour);

    button.setToggleStateQuietly (false);
    EXPECT_EQ (snapshot (button).getPixelAt (12, 12), look.textColour);
    // The counts are read after switching on and off again, so they cover both directions.
    EXPECT_EQ (probe.clicks, 0);
    EXPECT_EQ (probe.stateChanges, 0);
    // The probe is declared after the button and is destroyed before it, so it has to be taken off
    // the listener list first.
    button.removeListener (&probe);
}

TEST_F (LookFixture, InactiveIconButtonIsFadedAndTakesNoClicks)
{
    juce::Component parent;
    parent.setSize (100, 100);
    // A component without a parent starts out invisible, and getComponentAt finds nothing in an
    // invisible component.
    parent.setVisible (true);
    IconButton button ("add");
    parent.addAndMakeVisible (button);
    button.setBounds (10, 10, 24, 24);
    // With toggling on, a click that got through would show in the toggle state as well as in the
    // probe.
    button.setClickingTogglesState (true);

    ButtonProbe probe;
    button.addListener (&probe);

    button.setActive (false);
    // JUCE keeps alpha in 8 bits, so 0.3 comes back as a multiple of 1/255 and needs a tolerance.
    EXPECT_NEAR (button.getAlpha(), 0.3f, 0.005f);
    EXPECT_TRUE (button.isVisible());
    EXPECT_FALSE (button.isEnabled());
    // The point 20, 20 lies inside the button (10 to 34), yet the hit test gives the parent.
    EXPECT_EQ (parent.getComponentAt (20, 20), &parent) << "clicks pass through";
    EXPECT_EQ (button.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));

    click (button, { 12, 12 });
    EXPECT_EQ (probe.clicks, 0);
    EXPECT_FALSE (button.getToggleState());

    // The disabled overlay darkens the white icon.
    const auto icon = snapshot (button).getPixelAt (12, 12);
    EXPECT_LT (icon.getBrightness(), 0.6f);

    button.setActive (true);
    EXPECT_FLOAT_EQ (button.getAlpha(), 1.0f);
    EXPECT_EQ (parent.getComponentAt (20, 20), &button);
    EXPECT_EQ (button.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    // The refused click left the toggle state off, so the full colour is the off colour.
    EXPECT_EQ (snapshot (button).getPixelAt (12, 12), look.textColour);
    button.removeListener (&probe);
}

TEST_F (LookFixture, IconButtonChangesItsIcon)
{
    IconButton button ("add");
    button.setSize (24, 24);
    const auto before = snapshot (button);

    button.setIconName ("add");
    EXPECT_EQ (snapshot (button).getPixelAt (12, 12), before.getPixelAt (12, 12));

    button.setIconName ("empty"); // a frame: its centre is open
    EXPECT_EQ (button.getIconName(), "empty");
    EXPECT_EQ (snapshot (button).getPixelAt (12, 12), look.baseColour);
}

TEST_F (LookFixture, BevelOverlayPaintsOverItsChildrenAndLetsClicksThrough)
{
    juce::Component parent;
    parent.setSize (60, 60);
    parent.setVisible (true);
    BevelOverlayComp overlay;
    parent.addAndMakeVisible (overlay);
    overlay.setBounds (0, 0, 60, 60);

    // The child covers the whole overlay in flat grey, so a brighter pixel can only come from
    // painting done after the children.
    struct Filled : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (100, 100, 100)); }
    } child;
    overlay.addAndMakeVisible (child);
    child.setBounds (overlay.getLocalBounds());

    const auto image = snapshot (parent);
    EXPECT_GT (image.getPixelAt (30, 2).getBrightness(), juce::Colour (100, 100, 100).getBrightness());
    // The bevel brightens the pixel near the top edge and leaves the middle exactly as the child
    // painted it.
    EXPECT_EQ (image.getPixelAt (30, 30), juce::Colour (100, 100, 100));
    // Both the overlay and its child lie over this point, and neither of them takes the hit.
    EXPECT_EQ (parent.getComponentAt (30, 30), &parent);
}

} // namespace icon_test
