/*
 * Checks a product hosted in a frame, with its data folders redirected to test folders: settings
 * rows, paths, presets and the default state on disk. The fixture builds a frame and a product on
 * it; the tests then write files below those folders and look at the product's values, its return
 * codes and the collected warnings. saveAsDefault() writes the state, with the overwrite question
 * answered from confirmOverwrite and counted in questions, and loadDefault() reads it back. Tests
 * of failing loads first set a parameter away from its default, so that an unwanted change shows.
 */
#include "PluginTestSupport.h"

#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace product_test
{

namespace
{

struct ProductFixture : ::testing::Test
{
    // Each call replaces the frame, and the previous one is destroyed. A reference to a product
    // made on the earlier frame must not be used after a second call.
    ProbeProduct& makeProduct()
    {
        frame = std::make_unique<MultiFxFrame>();
        return *new ProbeProduct (*frame);
    }

    ScopedDataFolders folders;
    std::unique_ptr<MultiFxFrame> frame;
};

// A row either wraps a parameter or names a component: the first is listed by the parameter's
// name, the second by its component id, as "SaveDefault" is for the button.
juce::StringArray rowNames (Product& p)
{
    juce::StringArray names;

    for (const auto& row : p.getGlobalSettingsRows())
        names.add (row.parameter != nullptr ? row.parameter->getName() : row.componentId);

    return names;
}

} // namespace

TEST_F (ProductFixture, SettingsRowsFollowTheGlobalSettings)
{
    // A null config stands for a missing file; openGL is the parameter state expected after
    // construction, and rows the expected names in order.
    struct Case { const char* config; bool openGL; const char* rows; };
    // Only an explicit openGL="0" removes the "openGL" row. With "<config/>" the attribute is
    // missing, so the row stays while the parameter is off.
    const Case cases[] = {
        { nullptr, false, "power,SaveDefault,showHelp,helpDelay,openGL" },
        { "<config openGL=\"0\"/>", false, "power,SaveDefault,showHelp,helpDelay" },
        { "<config openGL=\"1\"/>", true, "power,SaveDefault,showHelp,helpDelay,openGL" },
        { "<config/>", false, "power,SaveDefault,showHelp,helpDelay,openGL" },
        { "not xml at all", false, "power,SaveDefault,showHelp,helpDelay,openGL" }, // broken: none
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.config != nullptr ? c.config : "no config.xml");
        // The folders outlive the single case, so the file of the case before must go, or the null
        // case would still find one. The new file is written before the product is made, so that
        // it is in place whenever the product reads it.
        folders.commonMaker().getChildFile ("config.xml").deleteFile();

        if (c.config != nullptr)
            folders.writeCommon ("config.xml", c.config);

        auto& p = makeProduct();
        EXPECT_EQ (p.getOpenGLParameter().isOn(), c.openGL);
        EXPECT_EQ (rowNames (p).joinIntoString (","), c.rows);
        // Settings are expected only where the text parses, which the closing ">" tells apart
        // here: "<config/>" gives an object, "not xml at all" gives null. The null test comes
        // first, so that no string is made from a null pointer.
        EXPECT_EQ (p.getGlobalSettings() != nullptr, c.config != nullptr && juce::String (c.config).endsWith (">"));
    }
}

TEST_F (ProductFixture, PanelHasTheSaveButton)
{
    auto& p = makeProduct();
    auto components = p.createGlobalSettingsPanel();

    // Parameter rows come from the GUI toolkit's factory; without it only the button.
    ASSERT_EQ (components.size(), 1);
    auto* button = dynamic_cast<Product::SafeDefaultButton*> (components[0]);
    ASSERT_NE (button, nullptr);
    EXPECT_EQ (button->getComponentID(), "SaveDefault");
    EXPECT_EQ (button->getName(), "save current state as default");
    EXPECT_EQ (button->getButtonText(), "save");
    EXPECT_EQ (p.getGlobalSettingsTitle(), "global settings");

    // The panel hands out raw pointers, and the caller deletes them.
    for (auto* c : components)
        delete c;
}

TEST_F (ProductFixture, NameVersionFoldersAndParameters)
{
    auto& p = makeProduct();

    EXPECT_EQ (p.getName(), "Orbalinde");
    EXPECT_EQ (p.getFrame(), frame.get());
    EXPECT_FLOAT_EQ (p.getVersion(), 2.2f);
    EXPECT_EQ (p.getDataFolder(), folders.common.getChildFile ("Vexo/Orbalinde"));
    EXPECT_EQ (Product::getGlobalSettingsFile(), folders.common.getChildFile ("Vexo/config.xml"));
    EXPECT_EQ (p.getDefaultStateFile(), folders.user.getChildFile ("Vexo/Orbalinde/default.xml"));
    EXPECT_EQ (p.getUIState().getTagName(), "uistate");
    EXPECT_EQ (p.getMinimumBounds(), juce::Rectangle<float> (0.0f, 0.0f, 900.0f, 556.2305908203125f));
    EXPECT_EQ (p.getStateObject(), nullptr);

    auto& delay = p.getHelpDelayParameter();
    EXPECT_DOUBLE_EQ (delay.getValue(), 0.2);
    EXPECT_EQ (delay.getMinimum(), 0.0);
    EXPECT_EQ (delay.getMaximum(), 2.0);
    EXPECT_EQ (delay.getHostName(), "help delay");
    EXPECT_EQ (p.getOpenGLParameter().getHostName(), "openGL");

    // The text differs from build to build, so only its shape is compared, case included: seven
    // characters, "built", a word ending in "day", two characters with a dot, and a time such as
    // 09:05:30.
    EXPECT_TRUE (juce::String (Product::getBuildDescription())
                     .matchesWildcard ("??????? built *day ??. * ??:??:??", false))
        << Product::getBuildDescription();
}

TEST (ProductFolders, SystemFoldersByDefault)
{
    // Empty folders select the system's own locations. This is a plain TEST, without the fixture,
    // whose folders would take their place.
    Product::setSystemFolders ({}, {});
    EXPECT_EQ (Product::getCommonMakerFolder(),
               juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory).getChildFile ("Vexo"));
    EXPECT_EQ (Product::getUserMakerFolder(),
               juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Vexo"));
}

TEST_F (ProductFixture, StatePresetCarriesHostParametersOpenGLAndUIState)
{
    auto& p = makeProduct();
    frame->getHostParameters().addParameter (new SimpleParameter ("gain", 0.0, 1.0, 0.25));
    p.getUIState().setAttribute ("panel", "open");

    // The preset captures gain at 0.25, "openGL" off and the panel "open"; all three are changed
    // below before it is applied.
    std::unique_ptr<Preset> preset { p.createPreset (nullptr, 0) };
    EXPECT_EQ (preset->getTagName(), "preset");
    EXPECT_EQ (preset->getStringAttribute ("type"), "Orbalinde");
    EXPECT_NE (preset->getChildByName ("parameters"), nullptr);
    EXPECT_NE (preset->getChildByName ("openglparameter"), nullptr);
    ASSERT_NE (preset->getChildByName ("uistate"), nullptr);
    EXPECT_EQ (preset->getChildByName ("uistate")->getStringAttribute ("panel"), "open");

    // Applying it restores host parameters, "openGL" and the UI state.
    frame->getHostParameters().getParameterAt (0)->setValue (nullptr, {}, true, 0.9);
    p.getOpenGLParameter().setValue (nullptr, {}, true, 1.0);
    p.getUIState().setAttribute ("panel", "closed");
    p.restoreState (nullptr, *preset, nullptr, 0);

    EXPECT_DOUBLE_EQ (frame->getHostParameters().getParameterAt (0)->getValue(), 0.25);
    EXPECT_FALSE (p.getOpenGLParameter().isOn());
    EXPECT_EQ (p.getUIState().getStringAttribute ("panel"), "open");

    // The test deletes the parameter it added. The list is copied first, then the frame's list is
    // emptied, so that the frame keeps no pointer to a deleted parameter.
    auto params = frame->getHostParameters().getParameters();
    frame->getHostParameters().resetCount();

    for (auto* param : params)
        delete param;
}

TEST_F (ProductFixture, DefaultStateIsSavedAskingBeforeOverwriting)
{
    auto& p = makeProduct();
    const auto file = p.getDefaultStateFile();
    // The marker is saved as the "probe" attribute of the "probeproduct" child, so 1 or 2 in the
    // file tells which save wrote it.
    p.marker = 1;
    p.getOpenGLParameter().setValue (nullptr, {}, true, 1.0);

    EXPECT_TRUE (p.saveAsDefault()); // no file yet: written without asking
    EXPECT_EQ (p.questions, 0);
    ASSERT_TRUE (file.existsAsFile());

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << text;
    auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "preset");
    ASSERT_NE (xml->getChildByName ("probeproduct"), nullptr);
    EXPECT_EQ (xml->getChildByName ("probeproduct")->getIntAttribute ("probe"), 1);

    p.marker = 2;
    p.confirmOverwrite = false;
    EXPECT_FALSE (p.saveAsDefault()); // asked, declined: file unchanged
    EXPECT_EQ (p.questions, 1);
    EXPECT_EQ (file.loadFileAsString(), text);

    p.confirmOverwrite = true;
    EXPECT_TRUE (p.saveAsDefault());
    EXPECT_EQ (p.questions, 2);
    EXPECT_EQ (juce::parseXML (file)->getChildByName ("probeproduct")->getIntAttribute ("probe"), 2);
    EXPECT_TRUE (folders.warnings.isEmpty());

    // A new instance starts from the default state.
    auto& fresh = makeProduct();
    EXPECT_TRUE (fresh.loadDefault());
    // A new product without a config file starts with "openGL" off, so the value on can only come
    // from the saved state.
    EXPECT_TRUE (fresh.getOpenGLParameter().isOn());
}

TEST_F (ProductFixture, FailedDefaultWriteIsReported)
{
    auto& p = makeProduct();

    // The product's user folder is a plain file: nothing can be written below it.
    folders.userMaker().createDirectory();
    folders.userMaker().getChildFile ("Orbalinde").replaceWithText ("in the way");

    EXPECT_FALSE (p.saveAsDefault());
    // This has to stop the test on failure, because the next check reads the first entry.
    ASSERT_EQ (folders.warnings.size(), 1);
    EXPECT_TRUE (folders.warnings[0].contains ("default.xml")) << folders.warnings[0];
    EXPECT_EQ (folders.userMaker().getChildFile ("Orbalinde").loadFileAsString(), "in the way");
}

TEST_F (ProductFixture, FailedOverwriteLeavesThePreviousEntryIntact)
{
    auto& p = makeProduct();
    p.confirmOverwrite = true;

    // "default.xml" exists but cannot be replaced (a folder with content).
    const auto file = p.getDefaultStateFile();
    // Creating the inner file also creates its missing parents, which turns "default.xml" itself
    // into a folder.
    file.getChildFile ("keep.txt").create();
    file.getChildFile ("keep.txt").replaceWithText ("kept");

    EXPECT_FALSE (p.saveAsDefault());
    EXPECT_EQ (p.questions, 1);
    EXPECT_EQ (folders.warnings.size(), 1);
    EXPECT_EQ (file.getChildFile ("keep.txt").loadFileAsString(), "kept");
    // Only plain files are counted, so the "default.xml" folder does not add to the number.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 0); // no temporary left
}

TEST_F (ProductFixture, BrokenOrMissingDefaultChangesNothing)
{
    auto& p = makeProduct();
    EXPECT_FALSE (p.loadDefault());

    p.getDefaultStateFile().create();
    p.getDefaultStateFile().replaceWithText ("not xml at all");
    // On is not the default, so a failed load that reset the parameter would be noticed.
    p.getOpenGLParameter().setValue (nullptr, {}, true, 1.0);
    EXPECT_FALSE (p.loadDefault());
    EXPECT_TRUE (p.getOpenGLParameter().isOn());
}

TEST_F (ProductFixture, UnreadableDefaultStatesAreReportedAndLeftAlone)
{
    auto& p = makeProduct();
    const auto file = p.getDefaultStateFile();

    struct Case
    {
        const char* description;
        // Puts the obstacle at the given path and returns whether that worked; a case that could
        // not be set up ends the test instead of passing by accident.
        std::function<bool (const juce::File&)> make;
    };

    const Case cases[] = {
        { "100000 nested elements", [] (const juce::File& f) {
              // The text is well formed, so its depth is what is tested: 100000 pairs of 7
              // characters and the outer tags make 700023 bytes.
              std::string deep ("<Orbalinde>");
              for (int i = 0; i < 100000; ++i) deep += "<a>";
              for (int i = 0; i < 100000; ++i) deep += "</a>";
              deep += "</Orbalinde>";
              return f.replaceWithData (deep.data(), deep.size()); } },
        { "a FIFO", [] (const juce::File& f) { return ::mkfifo (f.getFullPathName().toRawUTF8(), 0600) == 0; } },
        { "a link to an endless device", [] (const juce::File& f) { return juce::File ("/dev/zero").createSymbolicLink (f, true); } },
        { "a file past the size limit", [] (const juce::File& f) {
              // Truncating upwards sets the length to 67108864 bytes without writing that much
              // data.
              return f.create().wasOk() && ::truncate (f.getFullPathName().toRawUTF8(), 64 * 1024 * 1024) == 0; } },
        { "a folder", [] (const juce::File& f) { return f.createDirectory().wasOk(); } },
        { "bytes that are not text", [] (const juce::File& f) {
              // The tags are plain ASCII, but 0xff and 0xfe never occur in valid UTF-8.
              const char bytes[] = { '<', 'a', '>', '\xff', '\xfe', '\x80', '<', '/', 'a', '>' };
              return f.replaceWithData (bytes, sizeof (bytes)); } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        // Clears whatever the case before left, be it file, FIFO, link or folder; the parent may
        // not exist yet in the first round.
        file.deleteRecursively();
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (c.make (file));
        const bool wasFolder = file.isDirectory();
        // For a link the size would be that of its target, so -1 marks it and the size check below
        // is skipped.
        const auto size = file.isSymbolicLink() ? -1 : file.getSize();

        p.getHelpDelayParameter().setValue (nullptr, {}, true, 1.5);
        folders.warnings.clear();

        // Run where a hang cannot stop the test run; the product is not touched
        // elsewhere meanwhile.
        auto done = std::make_shared<juce::WaitableEvent>();
        auto loaded = std::make_shared<std::atomic<bool>> (true);
        std::thread ([&p, done, loaded] { loaded->store (p.loadDefault()); done->signal(); }).detach();
        ASSERT_TRUE (done->wait (20000)) << "reading the default state hangs";

        EXPECT_FALSE (loaded->load());
        EXPECT_DOUBLE_EQ (p.getHelpDelayParameter().getValue(), 1.5);
        EXPECT_EQ (folders.warnings.size(), 1) << folders.warnings.joinIntoString ("; ");
        EXPECT_EQ (file.isDirectory(), wasFolder);
        if (size >= 0)
        {
            EXPECT_EQ (file.getSize(), size);
        }
    }

    file.deleteRecursively();
}

} // namespace product_test
