/*
 * Checks where a frequency pane gets its grid lines and which of them have a place on its axis.
 * The fixture points the panes at a temporary folder, a test puts a list file there or leaves it
 * out, and panes built afterwards load from that path. A problem with the file is only queued as a
 * report; the fixture's handler receives it once deliverReports runs, so a test can tell silence
 * from a report still waiting. Folder and handler are process-wide, which is why the fixture sets
 * them before each test and resets them after it.
 */
#include "analysis/FreqPane.h"
#include "core/UserMessage.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <functional>

namespace freq_pane_test
{

namespace
{
/** A pane over an axis of its own. */
struct TestPane : FreqPane
{
    double getNyquistFrequency() override { return nyquist; }
    double getRange() override { return 60.0; }
    double getFrequencyAxisRatio() override { return ratio; }

    // Tests change these on a living pane, and its answers follow without a rebuild. The axis
    // starts at nyquist / ratio, here 22000 / 2205 or about 9.98 Hz.
    double nyquist = 22000.0;
    double ratio = 2205.0;
};

/** A fresh folder for the grid list, and the user messages the list reports. */
class GridListFolder : public ::testing::Test
{
protected:
    // Only root is created. folder is still just a path, so in a test that writes no list the pane
    // has to make both the folder and the file.
    GridListFolder()
    {
        root = juce::File::createTempFile ("gridlist");
        root.createDirectory();
        folder = root.getChildFile ("frequency lists");
        FreqPane::setListFolder (folder);
        UserMessage::setHandler ([this] (const juce::String& title, const juce::String& text)
                                 { messages.add (title + "|" + text); });
    }

    ~GridListFolder() override
    {
        // The order matters: reports still queued are delivered while this fixture's handler is in
        // place, or a later test would receive them. The handler captures this, so it must be
        // removed before the members it writes to are gone.
        deliverReports();
        UserMessage::setHandler (nullptr);
        FreqPane::setListFolder ({});
        root.deleteRecursively();
    }

    /** What the message loop would do next: tell the queued reports. */
    void deliverReports() { FreqPane::Reports::getInstance()->handleUpdateNowIfNeeded(); }

    juce::File listFile() const { return folder.getChildFile ("default.xml"); }

    void writeList (const juce::String& text)
    {
        folder.createDirectory();
        ASSERT_TRUE (listFile().replaceWithText (text));
    }

    static std::vector<float> frequenciesOf (const FreqPane& pane)
    {
        return { pane.getFrequencies().begin(), pane.getFrequencies().end() };
    }

    juce::File root, folder;
    juce::StringArray messages;
};

// A pane without a usable file shows the ascending order, while the file written from the defaults
// is descending. The order of a result therefore tells whether it came from the built-in list or
// from the file.
const std::vector<float> defaultsAscending { 40, 60, 80, 120, 320, 520, 720, 1200, 3200, 6000, 12000, 15000, 18000 };
const std::vector<float> defaultsDescending (defaultsAscending.rbegin(), defaultsAscending.rend());
} // namespace

//==============================================================================
TEST_F (GridListFolder, MissingListIsWrittenOnceAndReadBackHighestFirst)
{
    {
        TestPane first;
        EXPECT_EQ (frequenciesOf (first), defaultsAscending);
    }

    auto written = juce::parseXML (listFile());
    ASSERT_NE (written, nullptr);
    EXPECT_EQ (written->getTagName(), "frequencys");

    std::vector<float> stored;

    for (auto* child : written->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "frequency");
        stored.push_back ((float) child->getDoubleAttribute ("freq"));
    }

    EXPECT_EQ (stored, defaultsDescending);

    // A second pane reads the file in file order and leaves it alone.
    const auto before = listFile().loadFileAsString();
    // juce::Time counts months from 0, so this is 1 January 2000. A rewrite with identical text
    // would pass the text comparison but move the year away from 2000.
    listFile().setLastModificationTime (juce::Time (2000, 0, 1, 0, 0));
    TestPane second;
    EXPECT_EQ (frequenciesOf (second), defaultsDescending);
    EXPECT_EQ (listFile().loadFileAsString(), before);
    EXPECT_EQ (listFile().getLastModificationTime().getYear(), 2000);

    deliverReports();
    EXPECT_TRUE (messages.isEmpty());
}

TEST_F (GridListFolder, UsableListsAreReadAsTheyStand)
{
    struct Case
    {
        const char* what;
        const char* text;
        std::vector<float> expected;
    };

    // Values such as 2500.5 and 31.5 are exact in a float, so results are compared without
    // tolerance. In the last case 1e400 is beyond a double's range of about 1.8e308, and only 250
    // remains.
    const Case cases[] = {
        { "list as document element", R"(<frequencys><frequency freq="100"/><frequency freq="2500.5"/></frequencys>)",
          { 100.0f, 2500.5f } },
        { "list inside another element", R"(<mylists><other/><frequencys><frequency freq="31.5"/></frequencys></mylists>)",
          { 31.5f } },
        { "any child tag counts", R"(<frequencys><line freq="440"/><frequency freq="50"/></frequencys>)",
          { 440.0f, 50.0f } },
        { "empty list stays empty", "<frequencys/>", {} },
        { "unusable entries are skipped",
          R"(<frequencys><frequency/><frequency freq="0"/><frequency freq="-40"/><frequency freq="1e400"/>)"
          R"(<frequency freq="abc"/><frequency freq="250"/></frequencys>)",
          { 250.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        writeList (c.text);

        TestPane pane;
        EXPECT_EQ (frequenciesOf (pane), c.expected);
        EXPECT_EQ (listFile().loadFileAsString(), c.text);
    }

    deliverReports();
    EXPECT_TRUE (messages.isEmpty());
}

TEST_F (GridListFolder, UnusableFilesAreKeptAndReportedOnce)
{
    struct Case
    {
        const char* what;
        std::function<void (const juce::File&)> make;
    };

    // Each entry puts a different obstacle at the list's path. The pipe has no writer, so opening
    // it for ordinary reading would block, and the test would hang rather than fail.
    const Case cases[] = {
        { "broken XML", [] (const juce::File& f) { f.replaceWithText (R"(<frequencys><frequency freq=")"); } },
        { "no list element", [] (const juce::File& f) { f.replaceWithText (R"(<lists><frequency freq="100"/></lists>)"); } },
        { "not XML at all", [] (const juce::File& f) { f.replaceWithText ("40 60 80"); } },
        { "too large", [] (const juce::File& f)
          {
              // One entry is 23 characters long, and the added 1 makes up for the division
              // rounding down. With a limit of 1000, the count would be 43 + 1 = 44 and the
              // entries alone 1012 characters, so the file always exceeds the limit.
              const juce::String entry (R"(<frequency freq="100"/>)");
              const auto count = (int) (FreqPane::maxListFileSize / entry.length()) + 1;
              f.replaceWithText ("<frequencys>" + juce::String::repeatedString (entry, count) + "</frequencys>");
          } },
        { "nested beyond any list", [] (const juce::File& f)
          { f.replaceWithText (juce::String::repeatedString ("<a>", 200000)); } },
        { "a document type with entities", [] (const juce::File& f)
          {
              f.replaceWithText (R"(<!DOCTYPE frequencys [<!ENTITY a "&a;&a;">]>)"
                                 R"(<frequencys><frequency freq="&a;"/></frequencys>)");
          } },
        { "a folder in its place", [] (const juce::File& f) { f.createDirectory(); } },
        { "a pipe in its place", [] (const juce::File& f)
          { ::mkfifo (f.getFullPathName().toRawUTF8(), 0600); } },
    };

    for (const auto& c : cases)
    {
        // A folder per case: each is a different file to report about.
        SCOPED_TRACE (c.what);
        // The case name doubles as the folder name, so names must be distinct and valid in a path.
        // A repeated name would meet a file already reported and produce no message.
        folder = root.getChildFile (c.what);
        FreqPane::setListFolder (folder);
        folder.createDirectory();
        c.make (listFile());
        const bool wasFolder = listFile().isDirectory();
        const auto sizeBefore = listFile().getSize();
        messages.clear();

        {
            TestPane first, second;
            EXPECT_EQ (frequenciesOf (first), defaultsAscending);
            EXPECT_EQ (frequenciesOf (second), defaultsAscending);
        }

        // Kept as it was, whatever it is.
        EXPECT_TRUE (listFile().exists());
        EXPECT_EQ (listFile().isDirectory(), wasFolder);
        EXPECT_EQ (listFile().getSize(), sizeBefore);

        // Told later, from the message loop, and once for the process.
        EXPECT_TRUE (messages.isEmpty());
        deliverReports();
        ASSERT_EQ (messages.size(), 1);
        EXPECT_TRUE (messages[0].startsWith ("error|")) << messages[0];
        EXPECT_TRUE (messages[0].endsWith (listFile().getFullPathName())) << messages[0];

        TestPane third;
        deliverReports();
        EXPECT_EQ (messages.size(), 1);
    }
}

TEST_F (GridListFolder, FailedWriteIsReportedNotHidden)
{
    // The list folder cannot be made: a file stands where its parent should be.
    const auto blocker = root.getChildFile ("blocker");
    // A plain file as parent stops the folder from being created even for a user whose rights
    // override folder permissions.
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    FreqPane::setListFolder (blocker.getChildFile ("frequency lists"));
    const auto file = FreqPane::getListFile();

    TestPane pane;
    EXPECT_EQ (frequenciesOf (pane), defaultsAscending);
    EXPECT_FALSE (file.exists());

    deliverReports();
    ASSERT_EQ (messages.size(), 1);
    EXPECT_EQ (messages[0], "error|could not write:" + file.getFullPathName());
}

//==============================================================================
TEST_F (GridListFolder, AxisPositionsAndPlaceableFrequencies)
{
    TestPane pane;

    // Position p stands for ratio^(p - 1) of the Nyquist frequency; the inverse is ln(f * ratio) /
    // ln(ratio). For 1000 Hz, 1000 / 22000 * 2205 is about 100.23, and 4.607 / 7.698 gives 0.5985.
    EXPECT_DOUBLE_EQ (pane.positionToRelativeFrequency (0.0), 1.0 / 2205.0);
    EXPECT_DOUBLE_EQ (pane.positionToRelativeFrequency (1.0), 1.0);
    EXPECT_NEAR (pane.relativeFrequencyToPosition (1000.0 / 22000.0), 0.5985, 1.0e-4);

    for (double position : { 0.0, 0.25, 0.7, 1.0 })
        EXPECT_NEAR (pane.relativeFrequencyToPosition (pane.positionToRelativeFrequency (position)), position, 1.0e-12);

    struct Case
    {
        double nyquist, ratio, hz;
        bool placed;
    };

    const Case cases[] = {
        { 22000.0, 2205.0, 1000.0, true },
        { 22000.0, 2205.0, 22000.0, true },
        { 22000.0, 2205.0, 22001.0, false },
        { 22000.0, 2205.0, 0.0, false },
        { 22000.0, 2205.0, -50.0, false },
        { 22000.0, 2205.0, std::nan (""), false },
        { 22000.0, 2205.0, HUGE_VAL, false },
        { -0.5, 2205.0, 1000.0, false },
        { 0.0, 2205.0, 1000.0, false },
        { 22000.0, 1.0, 1000.0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.nyquist << " " << c.ratio << " " << c.hz);
        pane.nyquist = c.nyquist;
        pane.ratio = c.ratio;
        const auto position = pane.frequencyToPosition (c.hz);
        ASSERT_EQ (position.has_value(), c.placed);

        if (c.placed)
        {
            EXPECT_NEAR (*position, std::log (c.hz / c.nyquist * c.ratio) / std::log (c.ratio), 1.0e-12);
        }
    }

    // The grid lines that can be drawn follow the rate; none while it is unknown.
    pane.ratio = 2205.0;
    pane.nyquist = 10000.0;
    EXPECT_EQ (pane.getPlaceableFrequencies(), juce::Array<float> ({ 40, 60, 80, 120, 320, 520, 720, 1200, 3200, 6000 }));
    pane.nyquist = -0.5;
    EXPECT_TRUE (pane.getPlaceableFrequencies().isEmpty());
}

} // namespace freq_pane_test
