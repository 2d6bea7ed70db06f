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
    EXPECT_EQ (comp.getWidth(), (int) layout.getWidth());
    EXPECT_EQ (comp.getHeight(), (int) layout.getHeight());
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
        juce::Component* createHelpComponent() override { return nullptr; }
    } source;

    HelpRenderer::notifyHover (&source, &shownHelp, true);
    EXPECT_TRUE (bar->isHelpPending()) << "the bar is the renderer of its own children";
    EXPECT_FALSE (editor.isHelpPending());

    runMessagesUntil ([&] { return ! bar->isHelpPending(); });
    EXPECT_EQ (shownHelp.getParentComponent(), bar.get()) << "and shows nothing of its own";
    EXPECT_EQ (editor.shown, 0);

    EXPECT_EQ (bar->getComponentAt (50, 10), &shownHelp);
    EXPECT_EQ (bar->getComponentAt (300, 10), nullptr);
    bar->removeChildComponent (&shownHelp);
}

} // namespace

} // namespace status_bar_test
