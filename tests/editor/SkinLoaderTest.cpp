// The loader thread's progress, stopping it mid-load, and the scale of a skin.

#include "SkinTestSupport.h"

#include <mutex>
#include <set>
#include <thread>

namespace skin_loader_test
{

using skintest::document;

namespace
{

/** Records the progress values the loader publishes, on the loader thread. */
struct ProgressLog
{
    explicit ProgressLog (Skin& skin)
    {
        skin.getLoader().setStepObserver ([this] (double p)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            values.push_back (p);
            threads.insert (juce::Thread::getCurrentThread() != nullptr ? juce::Thread::getCurrentThread()->getThreadName() : "?");
        });
    }

    std::vector<double> get()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return values;
    }

    std::mutex mutex;
    std::vector<double> values;
    std::set<juce::String> threads;
};

struct Messages : juce::ChangeListener
{
    explicit Messages (juce::ChangeBroadcaster& b) : broadcaster (b) { b.addChangeListener (this); }
    ~Messages() override { broadcaster.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

    juce::ChangeBroadcaster& broadcaster;
    int count = 0;
};

} // namespace

TEST (SkinLoader, ProgressStepsThroughTheControlsAndEndsAtExactlyOne)
{
    skintest::TempFolder folder;

    struct Case { const char* comps; std::vector<double> expected; };

    const Case cases[] = {
        { "<c id=\"a\"/><c id=\"b\"/><c id=\"c\"/>", { 0.25, 0.5, 0.75, 1.0 } },
        { "", { 1.0 } },
        { "<c id=\"a\"/><c id=\"b\"/>", { 1.0 / 3.0, 2.0 / 3.0, 1.0 } },
    };

    for (const auto& c : cases)
    {
        Skin skin;
        ProgressLog log (skin);
        skin.loadFromFile (folder.writeSkin ("s", document ("0,0,100,100", c.comps)));
        ASSERT_TRUE (skintest::waitForLoad (skin));

        const auto values = log.get();
        ASSERT_EQ (values.size(), c.expected.size()) << c.comps;

        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_DOUBLE_EQ (values[i], c.expected[i]) << c.comps << " step " << i;

        EXPECT_EQ (values.back(), 1.0);
        EXPECT_EQ (skin.getLoader().getProgress(), 1.0);
        EXPECT_EQ (log.threads, std::set<juce::String> { "skinloader" });
    }
}

TEST (SkinLoader, PicturesAreThereOnceTheLoaderHasFinished)
{
    skintest::TempFolder folder;
    Skin skin;
    skin.loadFromFile (folder.writeDemo());
    ASSERT_TRUE (skintest::waitForLoad (skin));

    EXPECT_EQ (skin.getBackgroundImage().getBounds(), juce::Rectangle<int> (0, 0, 400, 300));
    EXPECT_EQ (skin.findComp ("gain")->getImage().getHeight(), DemoSkin::dialSize * DemoSkin::dialFrames);
    EXPECT_TRUE (skin.findComp ("power")->getImage().isValid());
    EXPECT_TRUE (skin.findComp ("meter")->getImage().isValid());
}

TEST (SkinLoader, DeletingOrReloadingASkinMidLoadWaitsForTheLoader)
{
    skintest::TempFolder folder;
    const auto file = folder.writeDemo();

    // The loader is held inside its first step while the skin is deleted or reloaded:
    // the controls and pictures it reads must outlive it (the ASan build checks this).
    for (const bool reload : { false, true })
    {
        juce::WaitableEvent inStep, release;
        std::atomic<int> steps { 0 };
        auto skin = std::make_unique<Skin>();

        skin->getLoader().setStepObserver ([&] (double)
        {
            if (steps++ == 0)
            {
                inStep.signal();
                release.wait (10000); // the helper thread below lets it go
            }
        });

        skin->loadFromFile (file);
        ASSERT_TRUE (inStep.wait (5000));
        EXPECT_LT (skin->getLoader().getProgress(), 1.0);

        std::thread t ([&] { juce::Thread::sleep (150); release.signal(); });

        if (reload)
        {
            skin->loadFromFile (file); // stops the first load, deletes its controls, starts again
            ASSERT_TRUE (skintest::waitForLoad (*skin));
            EXPECT_GT (skin->getComps().size(), 0);
        }

        // The first load stopped after its first step; a reload steps once for the
        // background and once per control.
        const int reloadSteps = reload ? 1 + skin->getComps().size() : 0;
        skin.reset();
        t.join();
        EXPECT_EQ (steps.load(), 1 + reloadSteps);
    }
}

TEST (SkinScale, LimitedAndNotifiedOnlyWhenItChanges)
{
    skintest::TempFolder folder;
    Skin skin;
    skin.loadFromFile (folder.writeSkin ("s", document ("0,0,800,600", "<c id=\"a\"/>")));
    skintest::waitForLoad (skin);
    uitest::runMessages (20);

    struct Case { double requested, expected; };

    for (auto c : { Case { 0.1, 0.2 }, Case { 7.0, 5.0 }, Case { 1.5, 1.5 }, Case { -3.0, 0.2 },
                    Case { std::numeric_limits<double>::infinity(), 5.0 },
                    Case { std::numeric_limits<double>::quiet_NaN(), 5.0 } })
    {
        skin.setScale (c.requested, true);
        EXPECT_DOUBLE_EQ (skin.getScale(), c.expected) << c.requested;
    }

    uitest::runMessages (20);
    EXPECT_DOUBLE_EQ ((double) skin.getScaleValue().getValue(), 5.0);

    Messages skinMessages (skin), compMessages (*skin.findComp ("a"));
    skin.setScale (5.0, true); // the current scale again: no messages
    uitest::runMessages (20);
    EXPECT_EQ (skinMessages.count + compMessages.count, 0);

    skin.setScale (2.0, true); // the controls hear of it before setScale returns
    EXPECT_EQ (compMessages.count, 1);
    uitest::runMessages (20);
    EXPECT_EQ (skinMessages.count, 1);

    skin.setScale (3.0, false); // without notification: the controls later, the skin never
    EXPECT_EQ (compMessages.count, 1);
    uitest::runMessages (20);
    EXPECT_EQ (compMessages.count, 2);
    EXPECT_EQ (skinMessages.count, 1);
}

TEST (SkinScale, FitsTheDisplayShareAndAnArea)
{
    skintest::TempFolder folder;
    Skin skin;
    skin.loadFromFile (folder.writeSkin ("s", document ("0,0,800,600")));

    // A 2560 × 1440 display at ratio 0.5: min (1280 / 800, 720 / 600).
    EXPECT_DOUBLE_EQ (skin.getScaleToFitDisplay ({ 0, 0, 2560, 1440 }), 1.2);
    EXPECT_DOUBLE_EQ (skin.getScaleToFit ({ 0, 0, 1000, 1000 }), 1.25);
    EXPECT_DOUBLE_EQ (skin.getScaleToFit ({ 0, 0, 400, 900 }), 0.5);

    // Applying the document fitted the scale to the main display (run under an Xvfb
    // screen of 2560 × 1440, that is 1.2).
    EXPECT_DOUBLE_EQ (skin.getScale(), juce::jlimit (0.2, 5.0, skin.getDisplayFitScale()));

    auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();

    if (display != nullptr && display->totalArea.getWidth() == 2560 && display->totalArea.getHeight() == 1440)
    {
        EXPECT_DOUBLE_EQ (skin.getScale(), 1.2);
    }

    skin.loadFromFile (folder.writeSkin ("r", "<skin screenRatio=\"1\" bounds=\"0,0,333,201\"/>"));
    EXPECT_NEAR (skin.getScaleToFitDisplay ({ 0, 0, 2560, 1440 }), 1440.0 / 201.0, 1e-12);
}

TEST (SkinScale, UiSectionSetsAndResetsTheScale)
{
    skintest::TempFolder folder;
    Skin skin;
    skin.loadFromFile (folder.writeSkin ("s", document ("0,0,800,600")));
    const auto fitted = skin.getScale();

    std::unique_ptr<juce::PropertyComponent> components[3];
    const auto list = skin.getPropertyComponents();
    ASSERT_EQ (list.size(), 3);

    for (int i = 0; i < 3; ++i)
        components[i].reset (list[i]);

    EXPECT_EQ (skin.getPropertiesTitle(), "ui");
    EXPECT_EQ (components[0]->getName(), "scale");
    EXPECT_EQ (components[0]->getComponentID(), "SkinScale");
    EXPECT_EQ (components[1]->getName(), "reset ui size");
    EXPECT_EQ (components[1]->getComponentID(), "SkinScaleReset");
    EXPECT_EQ (components[2]->getName(), "show parameter readouts");
    EXPECT_EQ (components[2]->getComponentID(), "SkinReadouts");

    auto* property = dynamic_cast<juce::SliderPropertyComponent*> (components[0].get());
    ASSERT_NE (property, nullptr);
    auto* slider = dynamic_cast<juce::Slider*> (property->getChildComponent (0));
    ASSERT_NE (slider, nullptr);
    slider->setValue (9.0, juce::sendNotificationSync);
    uitest::runMessages (30);
    EXPECT_DOUBLE_EQ (skin.getScale(), 5.0);
    EXPECT_DOUBLE_EQ (slider->getValue(), 5.0);

    auto* reset = dynamic_cast<Skin::ResetSizeButton*> (components[1].get());
    ASSERT_NE (reset, nullptr);
    EXPECT_EQ (reset->getButtonText(), "reset");
    reset->buttonClicked();
    EXPECT_DOUBLE_EQ (skin.getScale(), fitted);

    // The readouts' switch says which state it is in.
    auto* readouts = dynamic_cast<juce::BooleanPropertyComponent*> (components[2].get());
    auto* readoutsButton = readouts != nullptr ? dynamic_cast<juce::Button*> (readouts->getChildComponent (0)) : nullptr;
    ASSERT_NE (readoutsButton, nullptr);
    EXPECT_TRUE (skin.showsReadouts());
    EXPECT_EQ (readoutsButton->getButtonText(), "shown");
    readouts->setState (false);
    EXPECT_FALSE (skin.showsReadouts());
    EXPECT_EQ (readoutsButton->getButtonText(), "hidden");
}

// The "scale" row sits in the settings panel over the skinned editor that its value
// resizes: a drag changes nothing until it ends, so the window does not jump under the
// pointer (it once went to 2002 x 1614 and then 82 x 343 within 6 pixels of drag).
TEST (SkinScale, TheScaleSliderAppliesItsValueWhenTheDragEnds)
{
    skintest::TempFolder folder;
    Skin skin;
    skin.loadFromFile (folder.writeSkin ("s", document ("0,0,800,600")));
    skin.setScale (1.0, true);
    uitest::runMessages (30);

    Skin::ScaleSlider row (skin);
    row.setSize (400, 20);
    auto& slider = row.getSlider();
    ASSERT_GT (slider.getWidth(), 50);
    EXPECT_DOUBLE_EQ (slider.getValue(), 1.0);

    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const auto from = juce::Point<float> (slider.getWidth() * 0.2f, 10.0f);
    const auto to = from.translated (40.0f, 0.0f);
    const auto at = [&] (juce::Point<float> now)
    {
        const auto t = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), now, left, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &slider, &slider, t, from, t, 1, now != from);
    };

    slider.mouseDown (at (from));
    slider.mouseDrag (at (from.translated (6.0f, 0.0f)));
    slider.mouseDrag (at (to));
    uitest::runMessages (30);
    EXPECT_NE (slider.getValue(), 1.0) << "the slider follows the pointer";
    EXPECT_DOUBLE_EQ (skin.getScale(), 1.0) << "the skin does not, yet";

    slider.mouseUp (at (to));
    uitest::runMessages (30);
    EXPECT_NE (skin.getScale(), 1.0);
    EXPECT_DOUBLE_EQ (skin.getScale(), juce::jlimit (0.2, 5.0, slider.getValue()));
}

} // namespace skin_loader_test
