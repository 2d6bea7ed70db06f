// The help bar and the formatted help text.

#include "UITestSupport.h"

#include "ui/status/StatusBar.h"

namespace status_bar_test
{

using namespace uitest;

namespace
{

/** Counts what reaches the help renderer above the bar (the editor). */
struct Editor : juce::Component,
                HelpRenderer
{
    // Only counts: the component handed over is neither shown nor kept, so a count of zero means
    // that no help request climbed past the bar.
    void showHelpForComponent (juce::Component*) override { ++shown; }
    int shown = 0;
};

TEST (RichTextComp, IsExactlyAsLargeAsItsLayoutAndStaysSo)
{
    ScopedLook look;
    juce::AttributedString text;
    text.append ("A title that is long enough to wrap at this width\n", juce::Font (16.0f, juce::Font::bold));
    text.append ("and a paragraph", juce::Font (12.0f));
    text.setColour (juce::Colours::white);

    RichTextComp comp (text, 120);
    juce::TextLayout layout;
    layout.createLayout (text, 120.0f);
    // The layout's size is fractional and the component's is whole, so both expectations truncate
    // in the same way; rounding up here would fail on a width such as 97.6.
    EXPECT_EQ (comp.getWidth(), (int) layout.getWidth());
    EXPECT_EQ (comp.getHeight(), (int) layout.getHeight());
    // The newline in the text alone gives two lines, so a third proves that the title wrapped at
    // 120 pixels.
    EXPECT_GT (layout.getNumLines(), 2);

    juce::Component parent;
    parent.setSize (500, 500);
    parent.addAndMakeVisible (comp);
    EXPECT_EQ (comp.getHeight(), (int) layout.getHeight()) << "a parent does not resize it";

    const auto ink = inkBounds (snapshot (comp), juce::Colour());
    EXPECT_FALSE (ink.isEmpty());
    EXPECT_EQ (snapshot (comp).getPixelAt (comp.getWidth() - 1, comp.getHeight() - 1).getAlpha(), 0)
        << "no background";
}

TEST (StatusBar, KeepsHoversOfItsOwnHelpAndTakesClicksOnlyThroughItsChildren)
{
    ScopedLook look;
    Editor editor;
    auto bar = StatusBar::create();
    EXPECT_EQ (bar->getComponentID(), "InlineHelpBar");
    EXPECT_EQ (bar->getHeight(), look.look.rowHeight);

    bar->setBounds (0, 0, 400, 24);
    editor.setSize (400, 300);
    editor.addAndMakeVisible (*bar);

    juce::Component shownHelp;
    shownHelp.setBounds (10, 2, 100, 20);
    bar->addAndMakeVisible (shownHelp);

    struct Source : HelpCompSource
    {
        // Offers no component of its own, so the hover brings nothing that could replace shownHelp
        // in the bar.
        juce::Component* createHelpComponent() override { return nullptr; }
    } source;

    // The hover starts at a child of the bar, and the bar sits inside the editor. Both could
    // render help, so the pending flags tell which one was found; they are read before any message
    // runs, while the hover is still waiting.
    HelpRenderer::notifyHover (&source, &shownHelp, true);
    EXPECT_TRUE (bar->isHelpPending()) << "the bar is the renderer of its own children";
    EXPECT_FALSE (editor.isHelpPending());

    // The parent and the editor's count mean something only once the pending hover has run out;
    // checked earlier, they would hold whatever the bar did.
    runMessagesUntil ([&] { return ! bar->isHelpPending(); });
    EXPECT_EQ (shownHelp.getParentComponent(), bar.get()) << "and shows nothing of its own";
    EXPECT_EQ (editor.shown, 0);

    // shownHelp covers x 10 to 109 and y 2 to 21 of the bar, so x 50 hits it, while x 300 is over
    // the bare bar, which must not answer for itself.
    EXPECT_EQ (bar->getComponentAt (50, 10), &shownHelp);
    EXPECT_EQ (bar->getComponentAt (300, 10), nullptr);
    bar->removeChildComponent (&shownHelp);
}

TEST (StatusBar, AHelpTextTooLongForOneLineIsShownWholeInTwoLines)
{
    ScopedLook look;
    const auto font = look.look.getFontForHeight (0.0f, (float) look.look.rowHeight);
    const juce::Rectangle<int> bar (0, 0, 400, 28);

    struct Case
    {
        juce::String text;
        int lines;
    };

    // A short text keeps its one line; one of some widths of the bar is broken at words
    // into two lines of the same font.
    const Case cases[] = {
        { "Saves the settings.", 1 },
        { "Double-click an empty spot of the graph to add a band there; where you double-click chooses its type.", 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        juce::Component parent;
        parent.setSize (bar.getWidth(), bar.getHeight());
        StatusBar::HelpLine line (c.text, font, bar);
        parent.addAndMakeVisible (line);

        EXPECT_EQ (line.getText(), c.text) << "the help bar does not hold the whole help text";
        EXPECT_FALSE (line.getText().contains ("...")) << "the help bar cuts the help text off";
        // The line breaks are in the text of getLines; getText stays the unbroken original, as
        // expected above.
        EXPECT_EQ (juce::StringArray::fromLines (line.getLines().text).size(), c.lines);
        EXPECT_EQ (line.getLines().font.getHeight(), font.getHeight()) << "the text is smaller than the bar's own";

        // Drawn: as many bands of ink, one above the other, as lines.
        const auto image = snapshot (line);
        int bands = 0;
        bool inInk = false;

        for (int y = 0; y < image.getHeight(); ++y)
        {
            bool ink = false;

            for (int x = 0; x < image.getWidth() && ! ink; ++x)
                ink = image.getPixelAt (x, y).getAlpha() > 0;

            // A band is counted where a row with ink follows one without: blank, ink, ink, blank,
            // ink gives 2. This needs at least one empty pixel row between the lines of text.
            bands += ink && ! inInk ? 1 : 0;
            inInk = ink;
        }

        EXPECT_EQ (bands, c.lines) << "the help bar does not show the text in " << c.lines << " line(s)";
    }

    // A text no three lines hold is cut at a word, and its tooltip holds it whole.
    const auto endless = juce::String::repeatedString ("much too long for the bar ", 40).trim();
    // 40 repeats of 26 characters, less the trimmed last space, make 1039 characters for a bar 400
    // pixels wide.
    StatusBar::HelpLine cut (endless, font, bar);
    EXPECT_TRUE (cut.getText().endsWith ("..."));
    EXPECT_EQ (cut.getTooltip(), endless);
}

} // namespace

} // namespace status_bar_test
