// The help database: the file format, the maker file then the product file, includes
// read once and only from inside the maker folder, references to other entries, the
// formatted help, the lookup by component, and the files the program installs.

#include "curves/EnvelopeFollowerModulationSource.h"
#include "editor/DocTool.h"
#include "params/SimpleParameter.h"
#include "plugin/Product.h"

#include "../ui/UITestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace doc_tool_test
{

namespace
{

/** A maker folder with a product data folder inside, in a temporary folder. */
struct HelpFixture : ::testing::Test
{
    HelpFixture()
    {
        product.createDirectory();
        help = DocTool::getInstance();
    }

    ~HelpFixture() override
    {
        maker.getParentDirectory().deleteRecursively();
        delete DocTool::getInstanceWithoutCreating(); // the next test starts empty
    }

    static void write (const juce::File& file, const juce::String& text)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text, false, false, "\n");
    }

    void load() { help->loadHelpFrom (product); }

    juce::File maker = juce::File::createTempFile ("help").getChildFile ("Maker");
    juce::File product = maker.getChildFile ("Product");
    DocTool* help = nullptr;
};

TEST_F (HelpFixture, EntriesRunFromTheirHeaderToTheNextAndTakeOptions)
{
    write (product.getChildFile ("help.txt"),
           "ignored before the first header\n"
           "#EQGraph/Graph\nA\n+Sub\nB\n@notAnInclude\n"
           "#Empty/Nothing here\n"
           "#Analyser\r\nspectrum\r\n"
           "#Knob/Knob/{\"multi\": 3}\n"
           "#Bad/Bad/{not json\n");
    load();

    EXPECT_EQ (help->getKeys(), juce::StringArray ({ "EQGraph", "Empty", "Analyser", "Knob", "Bad" }));
    EXPECT_EQ (help->getTitle ("EQGraph"), "Graph");
    EXPECT_EQ (help->getText ("EQGraph"), "A\n+Sub\nB\n@notAnInclude\n");
    EXPECT_EQ (help->getText ("Empty"), "") << "a header right after a header gives an empty text";
    EXPECT_EQ (help->getTitle ("Analyser"), "Analyser") << "a bare key is its own title";
    EXPECT_EQ (help->getText ("Analyser"), "spectrum\n");
    EXPECT_EQ ((int) help->getEntry ("Knob").getProperty ("multi", {}), 3);
    EXPECT_TRUE (help->getEntry ("Bad").getProperty ("options", 1).isVoid());
    EXPECT_EQ (help->getEntry ("Knob").getProperty ("source", {}).toString(),
               product.getChildFile ("help.txt").getFullPathName());
    EXPECT_TRUE (help->getIncludes().isEmpty());
    EXPECT_EQ (help->getTitle ("Missing"), "");
    EXPECT_EQ (help->getText ("Missing"), "");
}

TEST_F (HelpFixture, TheProductFileOverridesTheMakerFileAndKeysKeepTheirFirstPlace)
{
    write (maker.getChildFile ("help.txt"), "#Shared/Maker title\nmaker\n#MakerOnly/M\nm\n");
    write (product.getChildFile ("help.txt"), "#ProductOnly/P\np\n#Shared/Product title\nproduct");
    load();

    EXPECT_EQ (help->getTitle ("Shared"), "Product title");
    EXPECT_EQ (help->getText ("Shared"), "product\n");
    EXPECT_EQ (help->getTitle ("MakerOnly"), "M");
    EXPECT_EQ (help->getKeys(), juce::StringArray ({ "Shared", "MakerOnly", "ProductOnly" }));
}

TEST_F (HelpFixture, IncludesAreReadOnceAndOnlyAsPlainNamesInsideTheMakerFolder)
{
    write (maker.getChildFile ("common/help.txt"), "#Common/Common\nc\n");
    write (maker.getParentDirectory().getChildFile ("help.txt"), "#Escaped/Escaped\nx\n");
    write (maker.getChildFile ("sub/deeper/help.txt"), "#Deeper/Deeper\nx\n");
    write (maker.getChildFile ("help.txt"), "@common\n@ ..\n@sub/deeper\n@" + maker.getFullPathName() + "/common\n");
    write (product.getChildFile ("help.txt"), "@@common@\n\n#Own/Own\nown\n");

    // A second copy of the include's entry would replace the first: make it visible.
    write (maker.getChildFile ("common/help.txt"), "#Common/Common\nc\n");
    load();

    EXPECT_EQ (help->getTitle ("Common"), "Common");
    EXPECT_EQ (help->getTitle ("Escaped"), "") << "\"..\" never leaves the maker folder";
    EXPECT_EQ (help->getTitle ("Deeper"), "") << "a name with separators is refused";
    EXPECT_TRUE (help->getIncludes().contains ("common"));
    EXPECT_EQ (help->getIncludes().size(), 4) << "each name once, refused ones included";
    EXPECT_EQ (help->getKeys(), juce::StringArray ({ "Common", "Own" }));
}

TEST_F (HelpFixture, OversizedAndNonRegularHelpFilesAreIgnored)
{
    product.getChildFile ("help.txt").createDirectory();
    juce::String big;
    big << "#Big/Big\n" << juce::String::repeatedString ("x", (int) DocTool::maxFileBytes);
    write (maker.getChildFile ("help.txt"), big);
    load();

    EXPECT_TRUE (help->getKeys().isEmpty());
}

TEST_F (HelpFixture, ReferencesToOtherEntriesBecomeTheirTitles)
{
    write (product.getChildFile ("help.txt"), "#Band/Band\nx\n#Gain/Band gain\nx\n#Doc/Doc\nSee #Gain, ##Band and ###Gain.");
    load();

    EXPECT_EQ (help->getText ("Doc"), "See Band gain, Band and Band gain.\n");
}

TEST_F (HelpFixture, RichTextHasABoldTitleFlowedParagraphsAndSubheadings)
{
    uitest::ScopedLook look;
    write (product.getChildFile ("help.txt"), "#Panel/Panel title\none\ntwo\nthree\n+ Details +\nfour");
    load();

    juce::Component panel, child;
    panel.setComponentID ("Panel");
    panel.addChildComponent (child);

    const auto text = help->getHelpRichText (&child);
    EXPECT_EQ (text.getText(), "Panel title\none two three\n\nDetails\nfour ") << "the text's last line break flows as a space";

    auto attributeAt = [&] (const juce::String& word) {
        const int index = text.getText().indexOf (word);

        for (int i = 0; i < text.getNumAttributes(); ++i)
            if (text.getAttribute (i).range.contains (index))
                return text.getAttribute (i);

        ADD_FAILURE() << "no attribute at " << word;
        return juce::AttributedString::Attribute();
    };

    struct Case
    {
        const char* word;
        float height;
        bool bold;
    };

    for (const auto& c : { Case { "Panel", 16.0f, true }, Case { "Details", 14.0f, true }, Case { "two", 12.0f, false } })
    {
        const auto a = attributeAt (c.word);
        EXPECT_EQ (a.font.getHeight(), c.height) << c.word;
        EXPECT_EQ (a.font.isBold(), c.bold) << c.word;
        EXPECT_EQ (a.colour, juce::Colours::white) << c.word;
    }

    EXPECT_EQ (help->findDocumentedComponent (&child, false), &panel) << "an undocumented child shows its panel's help";
    EXPECT_EQ (help->findDocumentedComponent (&child, true), &panel);
    EXPECT_EQ (help->getTextForComponent (&child), "") << "no walk up for the plain text";
    EXPECT_TRUE (help->getHelpRichText (nullptr).getText().isEmpty());
}

// A help file the program installed and nobody edited follows the program's texts: an
// older version's wrong or missing texts do not stay in front of the new ones. A file
// someone edited stays as it is, its fingerprint line included.
TEST_F (HelpFixture, AnUneditedInstalledHelpFileIsBroughtUpToDate)
{
    const auto file = product.getChildFile ("help.txt");
    const auto today = DocTool::installedText (DocTool::getDefaultProductHelp());

    struct Case
    {
        const char* what;
        juce::String text;
        bool replaced;
    };

    const auto older = DocTool::installedText ("#Meter/Level meter\nThe level of the signal, in dB.\n");
    const Case cases[] = {
        { "written by an older version with a fingerprint", older, true },
        { "the same, edited below its fingerprint", older + "#Own/Own\nmine\n", false },
        { "the fingerprint line alone changed", older.replaceFirstOccurrenceOf ("texts", "text"), false },
        { "no fingerprint, not an earlier version's", "#Meter/Level meter\nThe level of the signal, in dB.\n", false },
        { "what this version writes", today, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        write (file, c.text);
        DocTool::installDefaultHelp (product);
        EXPECT_EQ (file.loadFileAsString(), c.replaced ? today : c.text);
    }

    // The fingerprint line is no entry: the installed file reads as the texts alone.
    write (file, "Orbalinde's own help texts, as it installs them (an edited file is kept): 1234\n\n#Only/Only\none\n");
    maker.getChildFile ("help.txt").deleteFile();
    load();
    EXPECT_EQ (help->getKeys(), juce::StringArray ("Only"));
    EXPECT_EQ (help->getText ("Only").trim(), "one");

    // The files earlier versions wrote carry no fingerprint; they are known by the
    // hash of their text, the one JUCE's strings compute here.
    EXPECT_EQ ((juce::uint64) juce::String ("#UI/Editor\n").hashCode64(), 0xab27cf5812959e79ull);
}

TEST_F (HelpFixture, TheProgramsHelpIsInstalledOnceAndNamesParameters)
{
    DocTool::installDefaultHelp (product);
    ASSERT_TRUE (maker.getChildFile ("help.txt").existsAsFile());
    ASSERT_TRUE (product.getChildFile ("help.txt").existsAsFile());

    write (product.getChildFile ("help.txt"), "#Freq/Edited by the user\nx\n");
    DocTool::installDefaultHelp (product);
    EXPECT_EQ (product.getChildFile ("help.txt").loadFileAsString(), "#Freq/Edited by the user\nx\n")
        << "an edited file is never replaced";

    product.getChildFile ("help.txt").deleteFile();
    DocTool::installDefaultHelp (product);
    load();

    // Every entry of the program's own texts is complete and appears once.
    for (const auto& text : { DocTool::getDefaultMakerHelp(), DocTool::getDefaultProductHelp() })
    {
        juce::StringArray headers;

        for (const auto& line : juce::StringArray::fromLines (text))
            if (line.startsWith ("#"))
                headers.add (line.upToFirstOccurrenceOf ("/", false, false));

        auto unique = headers;
        unique.removeDuplicates (false);
        EXPECT_EQ (unique.size(), headers.size());
    }

    for (const auto& key : help->getKeys())
    {
        EXPECT_TRUE (help->getTitle (key).isNotEmpty()) << key;
        EXPECT_TRUE (help->getText (key).trim().isNotEmpty()) << key;
    }

    for (const auto* key : { "EQGraph", "BandList", "InlineHelpBar", "FilterClearButton", "BandFrequency", "Freq", "Gain" })
        EXPECT_TRUE (help->getEntry (key).isObject()) << key;

    DocTool::registerWithProgram();
    SimpleParameter freq ("freq", 0.0, 1.0, 0.5);
    EXPECT_EQ (freq.getHostName(), "frequency") << "the help title of its label";

    Product::setHelpLoader (nullptr);
    Parameter::setHelpTitleLookup (nullptr);
}

} // namespace

// A user who cannot write the common data folder finds no help files there: the
// program's own help stands in for every file that is missing, and a file that is
// there still wins.
TEST (HelpWithoutFiles, TheBuiltInHelpStandsInForMissingFiles)
{
    const auto maker = juce::File::createTempFile ("nohelp").getChildFile ("Maker");
    const auto product = maker.getChildFile ("Product"); // neither folder exists
    auto* help = DocTool::getInstance();

    help->loadHelpFrom (product, true);
    EXPECT_EQ (help->getTitle ("EQGraph"), "Graph") << "the product's own help";
    EXPECT_EQ (help->getTitle ("UndoButton"), "Undo") << "the maker's help";
    EXPECT_TRUE (help->getText ("EQGraph").contains ("add a band"));

    product.createDirectory();
    product.getChildFile ("help.txt").replaceWithText ("#EQGraph/Own graph\nOwn text.\n");
    help->loadHelpFrom (product, true);
    EXPECT_EQ (help->getTitle ("EQGraph"), "Own graph");
    EXPECT_EQ (help->getTitle ("UndoButton"), "Undo");
    EXPECT_TRUE (help->getText ("BandListButton").isNotEmpty()) << "an entry the file lacks is the program's own";

    maker.getParentDirectory().deleteRecursively();
    delete DocTool::getInstanceWithoutCreating();
}

// The envelope follower's attack and release read as percentages; their help says what
// time each percentage stands for ("20% is 40 ms"). Every time it names is the one the
// follower takes, measured on a step: it rises to 63 % of it in the attack's time and
// falls to 37 % in the release's.
TEST (HelpWithoutFiles, TheFollowersHelpGivesTheTimesItsPercentagesStandFor)
{
    const auto maker = juce::File::createTempFile ("nohelp").getChildFile ("Maker");
    auto* help = DocTool::getInstance();
    help->loadHelpFrom (maker.getChildFile ("Product"), true);
    constexpr double rate = 48000.0;
    constexpr int block = 480;

    for (const bool attack : { true, false })
    {
        const auto text = help->getText (attack ? "FollowerAttack" : "FollowerRelease");
        SCOPED_TRACE (text.toStdString());
        int named = 0;

        // Each "P% is T ms" (or "T seconds", "one second", "nine seconds").
        for (auto rest = text; rest.contains ("% is ");)
        {
            const auto at = rest.indexOf ("% is ");
            const double setting = rest.substring (0, at).fromLastOccurrenceOf (" ", false, false).getDoubleValue() / 100.0;
            auto said = rest.substring (at + 5).upToFirstOccurrenceOf (",", false, false).upToFirstOccurrenceOf (" and", false, false);
            rest = rest.substring (at + 5);
            const std::map<juce::String, double> words { { "one", 1.0 }, { "nine", 9.0 } };
            const auto number = said.upToFirstOccurrenceOf (" ", false, false);
            double seconds = words.count (number) > 0 ? words.at (number) : number.getDoubleValue();
            seconds *= said.contains (" ms") ? 0.001 : 1.0;
            ++named;

            EnvelopeFollowerModulationSource f;
            f.getAttackParameter().setValue (nullptr, {}, true, attack ? setting : 0.0);
            f.getReleaseParameter().setValue (nullptr, {}, true, attack ? 3.0 : setting);
            f.prepareToPlay (rate, block);
            std::vector<double> high ((size_t) block, 1.0), low ((size_t) block, 0.0);

            if (! attack)
                f.process (high.data(), high.data(), block); // at the step's level at once

            const double mark = attack ? 1.0 - std::exp (-1.0) : std::exp (-1.0);
            int samples = 0;
            bool crossed = false;

            while (! crossed && samples < (int) (20.0 * rate))
            {
                auto& in = attack ? high : low;
                f.process (in.data(), in.data(), block);

                for (int i = 0; i < block && ! crossed; ++i, ++samples)
                    crossed = attack ? f.buffer.data[i] >= mark : f.buffer.data[i] <= mark;
            }

            EXPECT_TRUE (crossed);
            EXPECT_NEAR (samples / rate, seconds, seconds * 0.02 + 2.0 / rate) << setting * 100.0 << "% is said to be " << said;
        }

        EXPECT_GE (named, 3) << "the help names the times its percentages stand for";
    }

    delete DocTool::getInstanceWithoutCreating();
}

} // namespace doc_tool_test
