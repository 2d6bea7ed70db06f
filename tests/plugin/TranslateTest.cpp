/*
 * Checks how texts are looked up by category and key in a table read from JSON, and what appears
 * when one is missing. Without a table, text() gives the key between dollar signs; with a table
 * that lacks the entry, it gives "!! category.key !!"; textOr() gives the caller's plain text in
 * both cases. The table belongs to the one Translate instance of the process, so it would carry
 * over from test to test if ScopedDataFolders did not empty it. The later tests follow the texts
 * into the help of real parameters.
 */
#include "PluginTestSupport.h"

#include <gtest/gtest.h>

namespace translate_test
{

TEST (Translate, PlaceholdersAndFallbacks)
{
    ScopedDataFolders folders; // empties the table before and after
    auto& t = *Translate::getInstance();

    EXPECT_FALSE (t.hasTable());
    EXPECT_EQ (t.text ("shared", "openGL"), "$openGL$");
    EXPECT_EQ (Translate::lookup ({}, "14"), "$14$");

    // From here on a table exists, so a missing entry is marked with exclamation marks instead of
    // dollar signs.
    t.setTable (juce::JSON::parse (R"json({ "shared": { "helpDelay": "Delay before help", "gain": "gain is $g$ ($g$)" },
                                        "default": { "14": "Power" },
                                        "EQBand": { "4": "" } })json"));

    juce::StringPairArray replacements;
    replacements.set ("g", "3 dB");

    struct Case { const char* category; const char* key; const char* expected; };
    const Case cases[] = {
        { "shared", "helpDelay", "Delay before help" },
        { "shared", "foo", "!! shared.foo !!" },
        { "missing", "helpDelay", "!! missing.helpDelay !!" },
        { "", "14", "Power" },             // the default category
        { "", "15", "!! .15 !!" },
        { "EQBand", "4", "!! EQBand.4 !!" }, // an empty text counts as missing
    };

    for (const auto& c : cases)
        EXPECT_EQ (t.text (c.category, c.key), c.expected) << c.category << "." << c.key;

    // A replacement named "g" fills both places marked $g$. Without replacements the marks stay in
    // the text, as the next check shows.
    EXPECT_EQ (t.text ("shared", "gain", replacements), "gain is 3 dB (3 dB)");
    EXPECT_EQ (t.text ("shared", "gain"), "gain is $g$ ($g$)");
}

TEST (Translate, LoadingReplacesTheTable)
{
    ScopedDataFolders folders;
    auto& t = *Translate::getInstance();
    const auto file = folders.root.getChildFile ("t.json");

    file.replaceWithText (R"json({ "shared": { "openGL": "Use OpenGL" } })json");
    t.loadFrom (file);
    EXPECT_EQ (t.text ("shared", "openGL"), "Use OpenGL");

    // JSON cut short, valid JSON that is an array instead of an object, and an empty file.
    for (const char* broken : { "{ \"shared\": ", "[1, 2]", "" })
    {
        // The table is filled again in each round, so a load that failed but kept the old entries
        // would answer "x" instead of the placeholder.
        t.setTable (juce::JSON::parse (R"json({ "shared": { "openGL": "x" } })json"));
        file.replaceWithText (broken);
        t.loadFrom (file);
        EXPECT_EQ (t.text ("shared", "openGL"), "$openGL$") << broken;
    }

    t.setTable (juce::JSON::parse (R"json({ "shared": { "openGL": "x" } })json"));
    // A file that does not exist empties the table as well, rather than leaving the last one in
    // use.
    t.loadFrom (folders.root.getChildFile ("none.json"));
    EXPECT_FALSE (t.hasTable());
}

// The first instance in a process: the frame's texts are asked for before its product
// has loaded the table; they must not stay at the placeholders.
TEST (Translate, FirstInstanceGetsRealFrameTexts)
{
    ScopedDataFolders folders;
    // The file has to be in place before the product is built, since building it is what loads the
    // table.
    folders.writeCommon (juce::String ("Orbalinde/") + Translate::fileName,
                         R"json({ "default": { "14": "Switches the plug-in on and off" },
                              "shared": { "compensateLatencyBypass": "Delay the bypassed signal",
                                          "helpDelay": "Seconds before help", "openGL": "Draw with OpenGL" } })json");

    MultiFxFrame frame;
    EXPECT_FALSE (frame.getPowerParameter().getHelpText().containsChar ('$')) << "no table yet: the plain text";
    EXPECT_TRUE (frame.getPowerParameter().getHelpText().isNotEmpty());

    // Building the product also has to renew the help of the frame's parameters, which were made
    // before there was a table.
    auto* product = new ProbeProduct (frame);

    EXPECT_EQ (frame.getPowerParameter().getHelpText(), "Switches the plug-in on and off");
    EXPECT_EQ (frame.getCompensateParameter().getHelpText(), "Delay the bypassed signal");
    EXPECT_EQ (product->getHelpDelayParameter().getHelpText(), "Seconds before help");
    EXPECT_EQ (product->getOpenGLParameter().getHelpText(), "Draw with OpenGL");
}

// Without a translation file (or without the entry) the user reads the program's plain
// text, never a placeholder.
TEST (Translate, AMissingTranslationShowsThePlainText)
{
    ScopedDataFolders folders; // no table
    EXPECT_EQ (Translate::textOr ("PresetList", "choose", "Chooses a preset."), "Chooses a preset.");

    auto& t = *Translate::getInstance();
    t.setTable (juce::JSON::parse (R"json({ "PresetList": { "choose": "Voreinstellung", "save": "" } })json"));
    EXPECT_EQ (Translate::textOr ("PresetList", "choose", "Chooses a preset."), "Voreinstellung");
    EXPECT_EQ (Translate::textOr ("PresetList", "save", "Saves."), "Saves.") << "an empty entry";
    EXPECT_EQ (Translate::textOr ("PresetList", "load", "Loads."), "Loads.") << "no entry";
    EXPECT_EQ (Translate::textOr ("Other", "load", "Loads."), "Loads.") << "no category";
    // Emptied again, so the parameters built below have to fall back on their plain texts.
    t.setTable ({});

    // The texts a new user hovers over: the product's and its element's parameters.
    MultiFxFrame frame;
    auto* product = new ProbeProduct (frame);

    // The casts give the differing parameter classes one pointer type, without which the braced
    // list would not compile.
    for (auto* p : { (Parameter*) &frame.getPowerParameter(), (Parameter*) &frame.getCompensateParameter(),
                     (Parameter*) &product->getHelpDelayParameter(), (Parameter*) &product->getOpenGLParameter() })
    {
        // A dollar sign would show a lookup without a table, a leading "!!" one without an entry;
        // neither may reach the user.
        EXPECT_FALSE (p->getHelpText().containsChar ('$')) << p->getName();
        EXPECT_FALSE (p->getHelpText().startsWith ("!!")) << p->getName();
    }
}

} // namespace translate_test
