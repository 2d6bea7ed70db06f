// A menu or a dialog closed by a choice leaves nothing of itself on the screen while the
// choice's work runs: the window under it shows again what it covered before the work
// starts. The screen is read through the display (what the server shows), at the moment
// the work changes the model. Needs a display (scripts/display-tests.sh).

#include "EQJourneySteps.h"

#include "curves/ClassicModulationSources.h"
#include "curves/CurveSourceLists.h"
#include "eq/EQScene.h"
#include "eq/EQSceneBand.h"
#include "editor/FrameToolbar.h"
#include "plugin/ModulatableMultiFxProduct.h"
#include "support/DisplayPicture.h"
#include "ui/presets/PresetListGUI.h"

namespace closed_menu_journey_test
{

using namespace eqjourney;

namespace
{
/** The screen under a menu or dialog of the program: what the window showed before it
    opened, what the menu or dialog showed, and what was on the screen when the work of
    its choice first changed the model. */
class CoveredArea : private ListListener
{
public:
    explicit CoveredArea (AssembledEditor& a) : app (a)
    {
        EXPECT_TRUE (app.waitUntilDisplayed())
            << "the screen never showed the window as it paints itself: what the menu covers is not known";
        windowArea = app.getWindow().getScreenBounds();
        before = grabDisplay (windowArea);
    }

    ~CoveredArea() override
    {
        for (auto* list : watched)
            list->removeListener (this);
    }

    /** Waits until the largest other window over the editor's (the menu or dialog, not
        the shadows beside a dialog) shows on the display, and keeps its picture; false
        when none showed. */
    bool takeCoveringWindow()
    {
        const auto shown = [&]
        {
            area = {};

            for (auto* other : app.getOtherWindows())
                if (const auto over = other->getScreenBounds().getIntersection (windowArea);
                    over.getWidth() * over.getHeight() > area.getWidth() * area.getHeight())
                    area = over;

            if (area.isEmpty())
                return false;

            covered = grabDisplay (area);
            return countDiffering (covered, area) > area.getWidth() * area.getHeight() / 4;
        };

        return app.pumpUntil (shown);
    }

    /** The screen is read when the list first adds or removes an item. */
    void readWhenChanged (OwnedList<ListItem>& list)
    {
        list.addListener (this);
        watched.add (&list);
    }

    bool wasRead() const { return during.isValid(); }

    /** Of the pixels where the menu's or dialog's picture differed visibly from the
        window's, the share (percent) the screen still showed when the work began. */
    double percentLeft() const
    {
        int differing = 0, left = 0;

        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto c = covered.getPixelAt (x, y);

                if (! differVisibly (c, beforeAt (x, y)))
                    continue;

                ++differing;
                left += during.getPixelAt (x, y) == c ? 1 : 0;
            }

        return differing > 0 ? 100.0 * left / differing : 0.0;
    }

private:
    /** Whether two colours tell apart to the eye. A part of the window the pointer rests on
        as the menu or dialog goes may light up by a few steps (the graph under a dialog's
        button does), and a dialog's background may be that very shade: such pixels say
        nothing of what was left on the screen. */
    static bool differVisibly (juce::Colour a, juce::Colour b)
    {
        constexpr int steps = 16;
        return std::abs (a.getRed() - b.getRed()) > steps || std::abs (a.getGreen() - b.getGreen()) > steps
            || std::abs (a.getBlue() - b.getBlue()) > steps;
    }

    juce::Colour beforeAt (int x, int y) const
    {
        return before.getPixelAt (area.getX() - windowArea.getX() + x, area.getY() - windowArea.getY() + y);
    }

    int countDiffering (const juce::Image& picture, juce::Rectangle<int>) const
    {
        int n = 0;

        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                n += picture.getPixelAt (x, y) != beforeAt (x, y) ? 1 : 0;

        return n;
    }

    void read()
    {
        if (! during.isValid())
            during = grabDisplay (area);
    }

    void itemAdded (List*, ListItem*) override { read(); }
    void itemRemoved (List*, ListItem*) override { read(); }

    AssembledEditor& app;
    juce::Rectangle<int> windowArea, area;
    juce::Image before, covered, during;
    juce::Array<OwnedList<ListItem>*> watched;
};

OwnedList<ListItem>& bandsOf (AssembledEditor& app)
{
    return app.getScene().getBandList();
}

LFOList& lfosOf (AssembledEditor& app)
{
    auto& product = dynamic_cast<ModulatableMultiFxProduct&> (*app.getFrame().getProduct());
    return dynamic_cast<ClassicModulationSources&> (*product.getModulation()).getLFOs();
}
} // namespace

// The band menu of a handle on the graph: its "duplicate" copies the selected bands.
TEST (ClosedMenuJourney, TheBandMenuIsGoneBeforeItsDuplicateRuns)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    makeBands (app, 40);
    auto* handle = app.find<EQBandGUIGraphic> (nullptr, [] (EQBandGUIGraphic& h) { return h.isShowing(); });
    ASSERT_NE (handle, nullptr);

    CoveredArea screen (app);
    screen.readWhenChanged (bandsOf (app));
    app.rightClick (*handle);
    ASSERT_TRUE (screen.takeCoveringWindow()) << "the band menu never showed";
    ASSERT_TRUE (app.chooseMenuItem ("duplicate"));
    ASSERT_TRUE (app.pumpUntil ([&] { return app.getBands().size() == 41; }));

    ASSERT_TRUE (screen.wasRead());
    EXPECT_LT (screen.percentLeft(), 2.0) << "while the duplicate ran, the screen still showed the band menu over the editor";
}

// The preset bar's load button: the file chosen in the file dialog is loaded.
TEST (ClosedMenuJourney, TheFileDialogIsGoneBeforeThePresetItChoseLoads)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    makeBands (app, 40);

    auto* toolbar = app.getEditor().getToolbar();
    ASSERT_NE (toolbar, nullptr);
    auto* bar = toolbar->getPresetBar();
    ASSERT_NE (bar, nullptr);
    ASSERT_NE (bar->getPresetList(), nullptr);
    const auto preset = bar->getPresetList()->getUserFolder().getChildFile ("forty.xml");
    preset.getParentDirectory().createDirectory();
    ASSERT_NE (bar->getPresetList()->save (preset), nullptr);

    app.getScene().clearBands (nullptr);
    makeBands (app, 1);

    // The framework's own file dialog, as the program shows it where the desktop has none.
    std::unique_ptr<juce::FileChooser> chooser;
    PresetListGUI::setOpenFileChooser ([&] (const juce::File& start, std::function<void (const juce::File&)> chosen)
    {
        chooser = std::make_unique<juce::FileChooser> ("open preset", start, juce::String(), false);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [chosen] (const juce::FileChooser& fc) { chosen (fc.getResult()); });
    });

    CoveredArea screen (app);
    screen.readWhenChanged (bandsOf (app));
    app.click (bar->getLoadButton());
    ASSERT_TRUE (screen.takeCoveringWindow()) << "the file dialog never showed";

    juce::FileBrowserComponent* browser = nullptr;
    juce::TextButton* open = nullptr;

    for (auto* other : app.getOtherWindows())
        if (auto* found = app.find<juce::FileBrowserComponent> (other))
        {
            browser = found;
            open = app.find<juce::TextButton> (other, [] (juce::TextButton& b) { return b.getButtonText() == "Open"; });
        }

    ASSERT_NE (browser, nullptr);
    ASSERT_NE (open, nullptr);
    browser->setFileName (preset.getFileName());
    ASSERT_TRUE (app.pumpUntil ([&] { return open->isEnabled(); })) << "the file dialog did not take the preset's name";
    app.click (*open);
    EXPECT_TRUE (app.pumpUntil ([&] { return app.getBands().size() == 40; })) << "the chosen preset was not loaded";
    PresetListGUI::setOpenFileChooser (nullptr);

    ASSERT_TRUE (screen.wasRead());
    EXPECT_LT (screen.percentLeft(), 2.0) << "while the preset loaded, the screen still showed the file dialog over the editor";
    chooser.reset();
}

// The modulation menu of the band panel's gain: "lfo" makes an LFO on the gain.
TEST (ClosedMenuJourney, TheModulationMenuIsGoneBeforeItsSourceIsMade)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    makeBands (app, 40);
    ASSERT_NE (selectByHandle (app, app.getBands()[20]), nullptr);
    auto* gain = panelSlider (app, "BandGain");
    ASSERT_NE (gain, nullptr);

    CoveredArea screen (app);
    screen.readWhenChanged (lfosOf (app));
    app.rightClick (*gain);
    ASSERT_TRUE (screen.takeCoveringWindow()) << "the modulation menu never showed";
    ASSERT_TRUE (app.chooseMenuItem ("lfo"));
    ASSERT_TRUE (app.pumpUntil ([&] { return lfosOf (app).size() == 1; })) << "no LFO was made";

    ASSERT_TRUE (screen.wasRead());
    EXPECT_LT (screen.percentLeft(), 2.0) << "while the LFO was made, the screen still showed the modulation menu over the editor";
}

// "new" asks in the program's own dialog; its "OK" resets the bands.
TEST (ClosedMenuJourney, TheNewQuestionIsGoneBeforeTheBandsAreReset)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    makeBands (app, 40);

    CoveredArea screen (app);
    screen.readWhenChanged (bandsOf (app));
    app.getWindow().grabKeyboardFocus();
    app.pressKey (juce::KeyPress ('n', juce::ModifierKeys::ctrlModifier, 0));
    ASSERT_TRUE (screen.takeCoveringWindow()) << "the question of \"new\" never showed";

    juce::TextButton* ok = nullptr;

    for (auto* other : app.getOtherWindows())
        if (auto* found = app.find<juce::TextButton> (other, [] (juce::TextButton& b) { return b.getButtonText() == "OK"; }))
            ok = found;

    ASSERT_NE (ok, nullptr) << "the question has no OK";
    app.click (*ok);
    ASSERT_TRUE (app.pumpUntil ([&] { return app.getBands().isEmpty(); })) << "\"new\" left the bands";

    ASSERT_TRUE (screen.wasRead());
    EXPECT_LT (screen.percentLeft(), 2.0) << "while the bands were reset, the screen still showed the question over the editor";
}

// The preset bar's arrow loads the neighbouring preset, which keeps the window from
// answering while a large one loads: the help bar says so on the screen all that time,
// and shows its help again once the load is done.
TEST (ClosedMenuJourney, AWindowBusyLoadingAPresetSaysSoInItsHelpBar)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    auto* toolbar = app.getEditor().getToolbar();
    ASSERT_NE (toolbar, nullptr);
    auto* bar = toolbar->getPresetBar();
    ASSERT_NE (bar, nullptr);
    auto* presets = bar->getPresetList();
    ASSERT_NE (presets, nullptr);

    makeBands (app, 40);
    const auto folder = presets->getUserFolder();
    folder.createDirectory();
    ASSERT_NE (presets->save (folder.getChildFile ("busy a.xml")), nullptr);
    app.getScene().clearBands (nullptr);
    makeBands (app, 1);
    ASSERT_NE (presets->save (folder.getChildFile ("busy b.xml")), nullptr);
    ASSERT_TRUE (presets->hasPrevious());

    /** What the help bar said, and what the screen showed of it, when the load first
        changed the bands. */
    struct DuringTheLoad : ListListener
    {
        DuringTheLoad (AssembledEditor& a) : app (a) {}

        void read()
        {
            if (picture.isValid())
                return;

            auto* bar = app.getEditor().getStatusBar();
            auto* line = dynamic_cast<juce::Label*> (bar->getChildComponent (0));
            text = line != nullptr ? line->getText() : juce::String();
            picture = grabDisplay (bar->getScreenBounds());
        }

        void itemAdded (List*, ListItem*) override { read(); }
        void itemRemoved (List*, ListItem*) override { read(); }

        AssembledEditor& app;
        juce::String text;
        juce::Image picture;
    } during (app);

    bandsOf (app).addListener (&during);
    app.click (bar->getPreviousButton());
    const bool loaded = app.pumpUntil ([&] { return app.getBands().size() == 40; });
    bandsOf (app).removeListener (&during);
    ASSERT_TRUE (loaded) << "the arrow did not load the preset";

    ASSERT_TRUE (during.picture.isValid());
    EXPECT_TRUE (during.text.startsWith ("Working")) << "while the preset loaded, the help bar said \"" << during.text << "\"";

    EXPECT_TRUE (app.pumpUntil ([&] {
        auto* line = dynamic_cast<juce::Label*> (app.getEditor().getStatusBar()->getChildComponent (0));
        return line == nullptr || ! line->getText().startsWith ("Working");
    })) << "the help bar still says the program is busy after the load";
}

} // namespace closed_menu_journey_test
