/*
 * Checks what a saved state contains and what restoring one changes, along with a product's host
 * parameter list, latency and choice of skin. The tests build an Instance, a frame with one
 * product around a small test element, and work on it through the frame's and the product's public
 * calls. The restore tests save a block, alter the instance or the block, hand it to
 * setStateInformation and compare values or a second save byte for byte. ScopedDataFolders is
 * declared before the instance in each test, so it is destroyed after it. Skin files are written
 * before the instance is built.
 */
#include "PluginTestSupport.h"
#include "plugin/MultiFxProduct.h"

#include <gtest/gtest.h>

#include <random>

namespace state_document_test
{

namespace
{

/** An element with parameters A, B, C and a first modulation target T. */
class Element : public MultiFXChainElement
{
public:
    VEXO_XMLABLE (Element)

    Element()
    {
        // The order of registration matters to the tests: A, B, C here is expected as C, B, A in
        // the host's list, behind the modulation target T.
        for (auto* p : { &a, &b, &c })
            parameters.addParameter (p);

        modulationTargets.add (&t);
    }

    SimpleParameter a { "A", 0.0, 1.0, 0.1 }, b { "B", 0.0, 1.0, 0.2 }, c { "C", 0.0, 1.0, 0.3 };
    OnOffParameter t { "T", true };
};

class ElementFactory : public MultiFXChainElementFactory, public SimpleNamableObject
{
public:
    // The name reaches far: the tests expect it as the product's name, as the root tag and preset
    // list type of the saved document, and as the folder that holds the product's skins.
    ElementFactory() { SimpleNamableObject::setName ("Orbalinde"); }
    XmlAbleFactoryProduct* createInstance (const juce::XmlElement*) override { return new Element(); }
};

// A frame ready to play at 44.1 kHz in blocks of 512 samples, with its product. The frame is a
// member and so exists before the constructor's body hands it to the product; the product is held
// as a plain pointer that this struct does not delete.
struct Instance
{
    Instance()
    {
        product = new MultiFxProduct (frame, new ElementFactory());
        frame.prepareToPlay (44100.0, 512);
    }

    // The cast relies on ElementFactory having made the main element; with another type it would
    // yield null, and the dereference would be undefined.
    Element& element() { return *dynamic_cast<Element*> (product->getMainElement()); }

    juce::MemoryBlock save()
    {
        juce::MemoryBlock block;
        frame.getStateInformation (block);
        return block;
    }

    MultiFxFrame frame;
    MultiFxProduct* product = nullptr;
};

// Counts the change callbacks of a broadcaster for as long as it lives. JUCE delivers change
// messages asynchronously and merges those sent before a delivery into one callback, so the count
// tells whether something was announced, not how often.
struct Changes : juce::ChangeListener
{
    explicit Changes (juce::ChangeBroadcaster& b) : broadcaster (b) { b.addChangeListener (this); }
    ~Changes() override { broadcaster.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    // Delivers what is pending at once, without running a message loop, and returns the running
    // total rather than the number of new callbacks. Callers compare it with an earlier total.
    int flush() { broadcaster.dispatchPendingMessages(); return count; }
    juce::ChangeBroadcaster& broadcaster;
    int count = 0;
};

} // namespace

// The order is part of what a host sees: a parameter's place in this list is its index, so a
// changed order would point a host's index at another parameter.
TEST (MultiFxProduct, HostListHoldsTheFirstTargetThenTheParametersReversed)
{
    ScopedDataFolders folders;
    Instance instance;
    auto& hostList = instance.frame.getHostParameters();

    juce::StringArray names;
    for (auto* p : hostList.getParameters())
        names.add (p->getName());

    EXPECT_EQ (names.joinIntoString (","), "T,C,B,A");
    EXPECT_EQ (instance.product->getName(), "Orbalinde");
    EXPECT_EQ (instance.element().getFactory()->getName(), "Orbalinde");
}

TEST (MultiFxProduct, LatencyFollowsTheElementsOversampler)
{
    ScopedDataFolders folders;
    Instance instance;
    EXPECT_EQ (instance.frame.getLatency(), 0);

    // Both choices are set without processing any audio, so the new latency has to be there as
    // soon as the setters return. It is read twice: from the frame's own getter and from the value
    // JUCE passes to the host.
    auto& oversampler = instance.element().getRealtimeOverSampler();
    oversampler.getTypeParameter().setValue (nullptr, {}, true, 1.0);
    oversampler.getRatioParameter().setValue (nullptr, {}, true, 1.0);
    EXPECT_EQ (instance.frame.getLatency(), 48);
    EXPECT_EQ (instance.frame.getLatencySamples(), 48);
}

TEST (StateDocument, BlockFormatAndDocumentOrder)
{
    ScopedDataFolders folders;
    Instance instance;
    const auto block = instance.save();
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());

    // The framing takes nine bytes: four of magic number, four of length and one terminating zero.
    // A block must be larger than that to hold any text, and the reads below depend on it.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    // The length is little-endian and counts the text without its zero: a text of 1000 bytes makes
    // a block of 1009 and a length field of 1000.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const juce::String text (juce::CharPointer_UTF8 ((const char*) bytes + 8), (size_t) block.getSize() - 9);
    EXPECT_FALSE (text.startsWith ("<?xml"));
    EXPECT_FALSE (text.containsChar ('\n'));

    auto root = juce::parseXML (text);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "Orbalinde");
    EXPECT_EQ (root->getFirstChildElement()->getTagName(), "KEYMAPPINGS");

    juce::StringArray attributes;
    for (int i = 0; i < root->getNumAttributes(); ++i)
        attributes.add (root->getAttributeName (i));
    // The comparison covers the leading attributes and their order; the list is cut where ",type"
    // begins, so what follows from there on is not checked.
    EXPECT_EQ (attributes.joinIntoString (",").upToFirstOccurrenceOf (",type", false, false),
               "instanceid,guiw,guih,bypassed,version");
    EXPECT_EQ (root->getStringAttribute ("guiw"), "900");
    EXPECT_EQ (root->getStringAttribute ("guih"), "556");
    EXPECT_EQ (root->getStringAttribute ("bypassed"), "0");
    // This is the single-precision value nearest to 2.2, widened to double and written with 20
    // significant digits. A version held as a double would give other digits and fail here.
    EXPECT_EQ (root->getStringAttribute ("version"), "2.2000000476837158203");
    EXPECT_EQ (root->getStringAttribute ("instanceid"), instance.frame.getId().toString());

    juce::StringArray children;
    // Children are noted as "tag" or "tag:name", so that parameter elements, which share one tag,
    // can be told apart by their place in the document.
    for (auto* child : root->getChildIterator())
        children.add (child->getTagName() + (child->hasAttribute ("name") ? ":" + child->getStringAttribute ("name") : juce::String()));
    EXPECT_EQ (children[1], "parameter:showHelp");
    EXPECT_EQ (children[2], "parameter:helpDelay");
    EXPECT_EQ (children[3], "presetlistbase");

    auto* list = root->getChildByName ("presetlistbase");
    EXPECT_EQ (list->getStringAttribute ("type"), "Orbalinde");
    EXPECT_EQ (list->getFirstChildElement()->getTagName(), "preset");
    EXPECT_TRUE (list->getFirstChildElement()->hasAttribute ("presetName"));
    EXPECT_NE (list->getFirstChildElement()->getChildByName ("uistate"), nullptr);

    // A host may ask for the current program instead of the whole state; both requests must give
    // the same bytes.
    juce::MemoryBlock program;
    instance.frame.getCurrentProgramStateInformation (program);
    EXPECT_EQ (program, block);
}

TEST (StateDocument, EverySettingComesBackAndTheHistoryIsCleared)
{
    ScopedDataFolders folders;
    // Two skins are needed, so that the restore has to switch back from "default" to "dark".
    folders.writeCommon ("Orbalinde/skins/default/skin.vexoskin", "<skin/>");
    folders.writeCommon ("Orbalinde/skins/dark/skin.vexoskin", "<skin/>");

    Instance instance;
    auto& e = instance.element();
    ASSERT_TRUE (instance.product->selectSkin ("dark"));
    instance.product->getSkin()->setSkinScale (1.5, false);
    e.a.setValue (nullptr, {}, true, 0.7);
    // Dry, the oversampling ratio, the skin scale and the snapshot are set away from the values
    // they get further down. Settings not touched here, such as editor size and help delay, are
    // saved with their defaults.
    e.getDry().setValue (nullptr, {}, true, 0.25);
    e.getRealtimeOverSampler().getRatioParameter().setValue (nullptr, {}, true, 2.0);
    instance.product->getPresetList().takeSnapshot();
    const auto saved = instance.save();
    const auto savedId = instance.frame.getId();

    // Change everything.
    instance.frame.setEditorSize (1200, 700);
    // The edits from here on differ from what was saved, so a setting that the restore skipped
    // would show in the checks.
    instance.frame.setBypassed (true);
    instance.frame.getShowHelpParameter().setValue (nullptr, {}, true, 1.0);
    instance.product->getHelpDelayParameter().setValue (nullptr, {}, true, 1.5);
    instance.product->selectSkin ("default");
    instance.product->getSkin()->setSkinScale (2.0, false);
    e.getRealtimeOverSampler().getRatioParameter().setValue (nullptr, {}, true, 0.0);
    e.getDry().setValue (nullptr, {}, true, 0.0);
    instance.product->getPresetList().clearSnapshots();
    // The edits above pass no history; this one goes through it, so there is a transaction for the
    // restore to clear. Without it, the canUndo() check would say nothing about clearing.
    instance.frame.getHistory()->beginNewTransaction ("edit");
    e.a.setValue (instance.frame.getHistory(), "A", true, 0.2);
    // The instance gives up the saved id, so finding it again afterwards shows that it came from
    // the document.
    instance.frame.regenerateId();

    instance.frame.setStateInformation (saved.getData(), (int) saved.getSize());

    EXPECT_EQ (instance.frame.getEditorWidth(), 900);
    EXPECT_EQ (instance.frame.getEditorHeight(), 556);
    EXPECT_FALSE (instance.frame.isBypassed());
    EXPECT_FALSE (instance.frame.getShowHelpParameter().isOn());
    // 0.2 is the default delay in force when the state was saved, not the 1.5 set afterwards.
    EXPECT_NEAR (instance.product->getHelpDelayParameter().getValue(), 0.2, 1e-12);
    EXPECT_DOUBLE_EQ (e.a.getValue(), 0.7);
    EXPECT_DOUBLE_EQ (e.getDry().getValue(), 0.25);
    EXPECT_EQ (e.getRealtimeOverSampler().getRatioParameter().getValue(), 2.0);
    EXPECT_EQ (instance.product->getSkinFile().getParentDirectory().getFileName(), "dark");
    EXPECT_DOUBLE_EQ (instance.product->getSkin()->getSkinScale(), 1.5);
    EXPECT_EQ (instance.product->getPresetList().getNumSnapshots(), 1);
    EXPECT_EQ (instance.frame.getId(), savedId);
    EXPECT_FALSE (instance.frame.getHistory()->canUndo());

    // Saving again gives the same document.
    EXPECT_EQ (instance.save(), saved);
}

// Bytes that are no state of the program: a plug-in's host hands them over only by
// fault, and they change nothing and put no message in front of the user; in the
// stand-alone application they are a file the user chose ("Load a saved state..."),
// refused with words that say what it is not.
TEST (StateDocument, BytesThatAreNoStateAreRefusedAloudOnlyWhereAUserChoseThem)
{
    // A kind of host and whether the user is to be told of the refusal there.
    struct Case
    {
        juce::AudioProcessor::WrapperType type;
        bool told;
    };

    for (const auto c : { Case { juce::AudioProcessor::wrapperType_VST3, false },
                          Case { juce::AudioProcessor::wrapperType_Standalone, true } })
    {
        SCOPED_TRACE (juce::AudioProcessor::getWrapperTypeDescription (c.type));
        ScopedDataFolders folders;
        // JUCE's AudioProcessor constructor takes its wrapper type from this setting, so it must
        // be made before the instance is built. It is put back to undefined straight afterwards,
        // so that processors built later do not inherit it.
        juce::AudioProcessor::setTypeOfNextNewPlugin (c.type);
        Instance instance;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        ASSERT_EQ (instance.frame.wrapperType, c.type);
        const auto before = instance.save();

        // Fifteen bytes, more than the framing needs, but they begin with "a sh" instead of the
        // magic number.
        const juce::String notes ("a shopping list");
        instance.frame.setStateInformation (notes.toRawUTF8(), (int) notes.getNumBytesAsUTF8());
        EXPECT_EQ (instance.save(), before) << "the state changed";

        // Each round has its own ScopedDataFolders, so the warnings counted here come from this
        // kind of host alone.
        if (c.told)
            EXPECT_EQ (folders.warnings.size(), 1) << "the user was not told the file was not loaded";
        else
            EXPECT_TRUE (folders.warnings.isEmpty()) << "a host's bytes showed the user: " << folders.warnings.joinIntoString ("; ");
    }
}

TEST (StateDocument, BadBlocksChangeNothing)
{
    ScopedDataFolders folders;
    Instance instance;
    // One copy is the raw material for damaged blocks, the other the reference they are compared
    // with.
    const auto good = instance.save();
    const auto before = instance.save();
    Changes changes (instance.frame);
    // Building the instance may have left messages pending; they are delivered first, so that the
    // baseline holds whatever does not come from the bad blocks.
    changes.flush();
    const int baseline = changes.count;

    // Refusing a block means two things: the saved state stays the same to the byte, and no change
    // is announced to listeners.
    auto check = [&] (const juce::MemoryBlock& bad, const juce::String& what)
    {
        instance.frame.setStateInformation (bad.getData(), (int) bad.getSize());
        EXPECT_EQ (instance.save(), before) << what;
        EXPECT_EQ (changes.flush(), baseline) << what;
    };

    check ({}, "empty");

    // Prefixes of up to 8 bytes have no text at all. Longer ones, up to 64 bytes, have the right
    // magic number and a length larger than their data, which alone is no reason to refuse; they
    // fail because their XML is cut off.
    for (size_t n = 1; n <= 64 && n < good.getSize(); ++n)
        check (juce::MemoryBlock (good.getData(), n), "truncated to " + juce::String ((int) n));

    auto wrongMagic = good;
    // One flipped bit turns 0x56 into 0x57. Length and text stay valid, so the magic number is the
    // sole reason for a refusal.
    static_cast<char*> (wrongMagic.getData())[0] ^= 0x01;
    check (wrongMagic, "wrong magic");

    // Frames a text as the format asks, so the text itself is what gets tested: "this is not xml"
    // is written as 4 bytes of magic, 4 of length holding 15, the 15 bytes and the zero that
    // writeString adds, 24 in total.
    auto blockOf = [] (const juce::String& text)
    {
        juce::MemoryBlock b;
        juce::MemoryOutputStream out (b, false);
        out.writeInt ((int) AudioProcessorLight::stateBlockMagic);
        out.writeInt ((int) text.getNumBytesAsUTF8());
        out.writeString (text);
        return b;
    };

    check (blockOf ("this is not xml"), "non-XML text");
    // The tag is never closed. Its readable width of 10 must not be applied before the parse
    // fails.
    check (blockOf ("<Orbalinde guiw=\"10\""), "a document cut short");

    // With a fixed seed the generator gives the same numbers in each run, so a failure can be
    // repeated.
    std::mt19937 rng (7);
    for (int i = 0; i < 10000; ++i)
    {
        // Sizes run from 0 to 199, so empty blocks and blocks shorter than the header occur too.
        juce::MemoryBlock random ((size_t) (rng() % 200));
        for (size_t j = 0; j < random.getSize(); ++j)
            static_cast<juce::uint8*> (random.getData())[j] = (juce::uint8) rng();

        // Eight bytes are the whole header; the size check also keeps the four-byte write inside
        // the block. Blocks that fail it stay fully random.
        if (i % 2 == 0 && random.getSize() >= 8)
        {
            // Half of them get the right magic, so the rest of the checks are reached.
            static_cast<juce::uint32*> (random.getData())[0] = juce::ByteOrder::swapIfBigEndian (AudioProcessorLight::stateBlockMagic);
        }

        // Not compared one by one: nothing in the loop resets the instance, so a change made by a
        // block would still show in the comparison below unless a later one undid it.
        instance.frame.setStateInformation (random.getData(), (int) random.getSize());
    }

    EXPECT_EQ (instance.save(), before);
    EXPECT_EQ (changes.flush(), baseline);
}

TEST (StateDocument, BlocksTheFormatAllowsAreRestored)
{
    ScopedDataFolders folders;
    Instance instance;
    instance.element().a.setValue (nullptr, {}, true, 0.75);
    const auto saved = instance.save();

    // A length field larger than the data: the text runs to the end of the block.
    instance.element().a.setValue (nullptr, {}, true, 0.25);
    auto tooLong = saved;
    // The second 32-bit word is the length field. A block of 1009 bytes now claims 4036 bytes of
    // text where 1000 and the zero follow, and the reader must stop at the real end.
    static_cast<juce::uint32*> (tooLong.getData())[1] = juce::ByteOrder::swapIfBigEndian ((juce::uint32) saved.getSize() * 4);
    instance.frame.setStateInformation (tooLong.getData(), (int) tooLong.getSize());
    // 0.75 comes from the block; 0.25 would mean that it had been refused.
    EXPECT_DOUBLE_EQ (instance.element().a.getValue(), 0.75);

    // A root of another name (a renamed product) is read; what it lacks stays.
    juce::MemoryBlock renamed;
    {
        const juce::String text ("<Renamed guiw=\"1000\" bypassed=\"1\"/>");
        // The inner scope ends the stream before the block is used: JUCE's MemoryOutputStream may
        // allocate more than it has written and trims the block to the written size when it is
        // destroyed.
        juce::MemoryOutputStream out (renamed, false);
        out.writeInt ((int) AudioProcessorLight::stateBlockMagic);
        out.writeInt ((int) text.getNumBytesAsUTF8());
        out.writeString (text);
    }
    instance.frame.setStateInformation (renamed.getData(), (int) renamed.getSize());
    // createXml() hands over a plain pointer, which the unique_ptr takes charge of.
    std::unique_ptr<juce::XmlElement> root (instance.frame.createXml());
    EXPECT_EQ (root->getIntAttribute ("guiw"), 1000);
    // The short document names neither the height nor the element's parameter, so 556 and 0.75
    // stay as they were.
    EXPECT_EQ (root->getIntAttribute ("guih"), 556);
    EXPECT_TRUE (root->getBoolAttribute ("bypassed"));
    EXPECT_DOUBLE_EQ (instance.element().a.getValue(), 0.75);
}

TEST (StateDocument, RestoredInstancesKeepDistinctIds)
{
    ScopedDataFolders folders;
    Instance first;
    const auto block = first.save();

    // The first instance is still alive and holds the id in the block, so the second may not take
    // it over; two live instances would otherwise share one id.
    Instance second;
    second.frame.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_NE (second.frame.getId(), first.frame.getId()); // the id is taken: a new one

    Instance third;
    const auto thirdBlock = third.save();
    const auto thirdId = third.frame.getId();
    // The new id sets the saved one free, as no other live instance holds it, and the restore may
    // take it back.
    third.frame.regenerateId();
    third.frame.setStateInformation (thirdBlock.getData(), (int) thirdBlock.getSize());
    EXPECT_EQ (third.frame.getId(), thirdId); // free again: kept
}

TEST (MultiFxProduct, SkinNamesStayInsideTheSkinsFolder)
{
    ScopedDataFolders folders;
    folders.writeCommon ("Orbalinde/skins/default/skin.vexoskin", "<skin/>");
    folders.writeCommon ("Orbalinde/skins/dark/skin.vexoskin", "<skin/>");
    // A real skin file outside the skins folder: the names leading to it must be refused for their
    // form, not because nothing is found there.
    folders.writeCommon ("Orbalinde/secret/skin.vexoskin", "<skin/>");

    Instance instance;
    auto* product = instance.product;
    EXPECT_EQ (product->getSkin()->getLoadedSkinFile().getParentDirectory().getFileName(), "default");

    // Parent steps, also hidden behind an existing skin, an absolute path, a backslash and an
    // empty name. A refused name returns false, whereas a well-formed name without a skin, tried
    // below, returns true.
    for (auto* bad : { "../secret", "..", "dark/../../secret", "/etc", "a\\b", "" })
        EXPECT_FALSE (product->selectSkin (bad)) << bad;

    EXPECT_EQ (product->getSkin()->getLoadedSkinFile().getParentDirectory().getFileName(), "default");

    // A missing skin keeps the loaded one.
    EXPECT_TRUE (product->selectSkin ("missing"));
    EXPECT_EQ (product->getSkin()->getLoadedSkinFile().getParentDirectory().getFileName(), "default");

    // A state from an older version holds a full path: only its folder name counts.
    juce::XmlElement state ("Orbalinde");
    state.setAttribute ("skin", "/somewhere/else/skins/dark/skin.vexoskin");
    product->fromXml (state, 0, nullptr);
    EXPECT_EQ (product->getSkin()->getLoadedSkinFile().getParentDirectory().getFileName(), "dark");
    // The path in the state lies elsewhere, so the file must have been looked up afresh in the
    // product's data folder.
    EXPECT_TRUE (product->getSkin()->getLoadedSkinFile().isAChildOf (product->getDataFolder()));

    // A preset (flags other than 0) never changes the skin.
    state.setAttribute ("skin", "default");
    // Same call with flags 1: the "default" in the document is ignored and "dark" stays.
    product->fromXml (state, 1, nullptr);
    EXPECT_EQ (product->getSkin()->getLoadedSkinFile().getParentDirectory().getFileName(), "dark");
    EXPECT_DOUBLE_EQ (product->getSkin()->getSkinScale(), 1.0);
}

// A user without write access to the shared folder keeps skins in the own data folder:
// they are offered beside the shared ones and chosen by name, the shared one of a name
// both hold winning.
TEST (MultiFxProduct, SkinsOfTheUsersOwnDataFolderAreOfferedAndChosen)
{
    ScopedDataFolders folders;
    folders.writeCommon ("Orbalinde/skins/dark/skin.vexoskin", "<skin/>");
    // The counterpart of writeCommon for the user's own folder; parent folders are created first.
    const auto writeUser = [&] (const juce::String& path) {
        auto f = folders.userMaker().getChildFile (path);
        f.getParentDirectory().createDirectory();
        f.replaceWithText ("<skin/>");
    };
    writeUser ("Orbalinde/skins/demo/skin.vexoskin");
    // Same name as the shared skin, so that both the list and the choice have to settle on one of
    // them.
    writeUser ("Orbalinde/skins/dark/skin.vexoskin");
    writeUser ("Orbalinde/secret/skin.vexoskin");

    Instance instance;
    auto* product = instance.product;
    juce::StringArray names;

    for (const auto& folder : product->getSkinFolders())
        names.add (folder.getFileName());

    // "dark" exists in both folders and is listed once. "secret" lies beside the skins folder and
    // does not appear.
    EXPECT_EQ (names, juce::StringArray ({ "dark", "demo" }));

    ASSERT_TRUE (product->selectSkin ("demo"));
    EXPECT_TRUE (product->getSkinFile().isAChildOf (product->getUserDataFolder()));
    EXPECT_EQ (product->getSkin()->getLoadedSkinFile(), product->getSkinFile());

    ASSERT_TRUE (product->selectSkin ("dark"));
    EXPECT_TRUE (product->getSkinFile().isAChildOf (product->getDataFolder())) << "the shared one wins";

    // The file exists in the user's folder, so the rule against leaving the skins folder is shown
    // to hold there too.
    EXPECT_FALSE (product->selectSkin ("../secret"));

    // Saved by name, found again in the user's folder.
    juce::XmlElement state ("Orbalinde");
    // The state holds just the name. Since "dark" from the shared folder is selected at this
    // point, the restore has to find "demo" in the user's folder by itself.
    state.setAttribute ("skin", "demo");
    product->fromXml (state, 0, nullptr);
    EXPECT_TRUE (product->getSkinFile().isAChildOf (product->getUserDataFolder()));
}

} // namespace state_document_test
