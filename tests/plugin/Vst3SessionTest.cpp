// Sessions a host keeps, through the built VST3 as JUCE's own hosting loads it: a
// session the program saved (its processor's own save), reopened by the bundle in the
// orders hosts call a plug-in in, in this process and in a fresh process each time, and
// saved again. The plug-in's state in what the host saves is, byte for byte, the state
// the program saved.

#include "HostedBundleTest.h"
#include "PluginTestSupport.h"
#include "curves/ClassicModulationSources.h"
#include "eq/EQScene.h"
#include "eq/EQSceneBand.h"
#include "eq/EQScenes.h"
#include "plugin/AnalyserTaps.h"
#include "plugin/AudioProcessorLight.h"
#include "plugin/ModulatableMultiFxProduct.h"
#include "plugin/MultiFxFrame.h"
#include "plugin/VexoFrame.h"
#include "support/ChildProcess.h"
#include "support/MessageLoopStep.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace vst3_session_test
{

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

/** The plug-in's own state block in a host's document of an instance: the component's
    state, cut where the block ends (its text and a zero byte; the wrapper appends data of
    its own). Empty when the document holds none. */
juce::MemoryBlock pluginStateIn (const juce::MemoryBlock& hostDocument)
{
    const auto head = juce::AudioProcessor::getXmlFromBinary (hostDocument.getData(), (int) hostDocument.getSize());
    const auto* component = head != nullptr ? head->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock componentState;

    if (component == nullptr || ! componentState.fromBase64Encoding (component->getAllSubText()) || componentState.getSize() < 8)
        return {};

    const auto* bytes = static_cast<const char*> (componentState.getData());

    if (juce::ByteOrder::littleEndianInt (bytes) != AudioProcessorLight::stateBlockMagic)
        return {};

    const auto length = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    return length + 9 <= componentState.getSize() ? juce::MemoryBlock (bytes, length + 9) : juce::MemoryBlock();
}

/** A host's document that holds the plug-in's state as the component's, and nothing
    else: what a host reads from a project the program's state was put in. */
juce::MemoryBlock hostDocumentWith (const juce::MemoryBlock& pluginState)
{
    juce::XmlElement document ("VST3PluginState");
    document.createNewChildElement ("IComponent")->addTextElement (pluginState.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (document, block);
    return block;
}

juce::String documentOf (const juce::MemoryBlock& pluginState)
{
    return pluginState.getSize() > 9 ? juce::String (juce::CharPointer_UTF8 (static_cast<const char*> (pluginState.getData()) + 8),
                                                     pluginState.getSize() - 9)
                                     : juce::String();
}

/** The first element that differs, as the user of a diff would see it. */
juce::String firstDifference (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    const auto linesA = juce::StringArray::fromTokens (documentOf (a).replace ("><", ">\n<"), "\n", "");
    const auto linesB = juce::StringArray::fromTokens (documentOf (b).replace ("><", ">\n<"), "\n", "");

    for (int i = 0; i < juce::jmax (linesA.size(), linesB.size()); ++i)
        if (linesA[i] != linesB[i])
            return "\n  was: " + linesA[i].substring (0, 300) + "\n  now: " + linesB[i].substring (0, 300);

    return {};
}

/** The instance references a plug-in state lists. */
int instanceReferencesIn (const juce::MemoryBlock& pluginState)
{
    int count = 0;

    if (const auto document = juce::parseXML (documentOf (pluginState)))
        if (const auto* presets = document->getChildByName ("presetlistbase"))
            if (const auto* state = presets->getChildByName ("preset"))
                if (const auto* list = state->getChildByName ("audioitemlist"))
                    count = list->getNumChildElements();

    return count;
}

/** The program's processor, as its creation function makes it, prepared. */
struct ProgramInstance
{
    ProgramInstance()
    {
        processor->setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
    }

    ~ProgramInstance() { processor->releaseResources(); }

    MultiFxProduct& product() const { return dynamic_cast<MultiFxProduct&> (*dynamic_cast<VexoFrame&> (*processor).getProduct()); }
    EQScenes& eq() const { return dynamic_cast<EQScenes&> (*product().getMainElement()); }
    HostModulationSources& slots() const
    {
        return dynamic_cast<ClassicModulationSources&> (*dynamic_cast<ModulatableMultiFxProduct&> (product()).getModulation()).getHostSlots();
    }

    std::unique_ptr<juce::AudioProcessor> processor { createPluginFilter() };
};

/** The makers the program's creation function installs go with the session. */
struct ProgramMakers
{
    ~ProgramMakers()
    {
        ProductModulation::setMaker (nullptr);
        AnalyserTaps::setMaker ({});
    }
};

/** A mastering session as the program saves it: instances of the equaliser in one
    process, each with eight linear-phase bells whose gains host slots drive, the
    second a child of the first; their processors' own saves once the message loop ran
    dry, with their windows open (their layouts in what they save) when told so. */
std::vector<juce::MemoryBlock> programsSession (int instances, bool windowsOpen = false)
{
    ScopedDataFolders folders;
    ProgramMakers makers;
    std::vector<juce::MemoryBlock> saved;

    {
        std::vector<std::unique_ptr<ProgramInstance>> session;
        std::vector<std::unique_ptr<juce::AudioProcessorEditor>> windows ((size_t) instances);

        for (int i = 0; i < instances; ++i)
        {
            auto& instance = *session.emplace_back (std::make_unique<ProgramInstance>());

            for (int band = 0; band < 8; ++band)
            {
                auto* bell = instance.eq().getScene().createBand (nullptr, BandTypeParameter::peak, 100.0 * (band + 1) * (i + 1),
                                                                  0.1 * (band - 4));
                bell->linearPhase.setValue (nullptr, {}, true, 1.0);
                EXPECT_NE (bell->gain.connectSource (instance.slots().getSlot (band), 0, nullptr), nullptr);
            }
        }

        if (instances > 1)
            session[1]->eq().setMaster (&session[0]->eq());

        if (windowsOpen)
            for (size_t i = 0; i < session.size(); ++i)
                windows[i].reset (session[i]->processor->createEditorIfNeeded());

        while (juce::dispatchNextMessageOnSystemQueue (true)) {}

        for (auto& instance : session)
        {
            juce::MemoryBlock block;
            instance->processor->getStateInformation (block);
            saved.push_back (block);
        }

        for (size_t i = 0; i < session.size(); ++i)
            closeEditor (*session[i]->processor, windows[i]);
    }

    while (juce::dispatchNextMessageOnSystemQueue (true)) {}
    return saved;
}

/** Where a run in a fresh process finds its calls and documents and leaves its saves. */
constexpr const char* hostRunFolder = "ORBALINDE_VST3_HOST_RUN";

juce::File documentFile (const juce::File& folder, const juce::String& kind, size_t index)
{
    return folder.getChildFile (kind + juce::String ((int) index) + ".state");
}

class Vst3Session : public hostedvst3::BundleTest
{
protected:
    /** A host's run over instances of the bundle, one word per call applied to every
        instance in turn: "make" an instance, "prepare" it, "edit" (make its editor, as
        a host opening the plug-in's window does), "close" the editor, "restore" its
        document, "play" a second of noise, "turn" the host's message loop until it runs
        dry, "save" it (the run answers the last saves). A run that begins with "each" calls
        the instances one after the other up to a "|": all those calls for the first
        instance, then all of them for the next; the calls after it as before. Every
        instance is gone at the end, its editor closed first. */
    std::vector<juce::MemoryBlock> runHost (const juce::String& calls, const std::vector<juce::MemoryBlock>& documents)
    {
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances (documents.size());
        std::vector<std::unique_ptr<juce::AudioProcessorEditor>> editors (documents.size());
        std::vector<juce::MemoryBlock> saved (documents.size());

        // The calls in the order the host makes them: (call, instance).
        auto words = juce::StringArray::fromTokens (calls, " ", "");
        std::vector<std::pair<juce::String, size_t>> order;

        if (words[0] == "each")
        {
            const int bar = words.indexOf ("|");

            for (size_t i = 0; i < documents.size(); ++i)
                for (int w = 1; w < bar; ++w)
                    order.emplace_back (words[w], i);

            words.removeRange (0, bar + 1);
        }

        for (const auto& word : words)
            for (size_t i = 0; i < documents.size(); ++i)
                order.emplace_back (word, i);

        for (const auto& [call, i] : order)
        {
            if (call == "turn")
            {
                while (juce::dispatchNextMessageOnSystemQueue (true)) {}
                continue;
            }

            auto& instance = instances[i];

            if (call == "make")
            {
                juce::String error;
                instance = formats.createPluginInstance (description, sampleRate, blockSize, error);

                if (instance == nullptr)
                {
                    ADD_FAILURE() << "the host could not make an instance: " << error;
                    return saved;
                }
            }
            else if (instance == nullptr)
            {
                ADD_FAILURE() << "the run \"" << calls << "\" calls \"" << call << "\" before \"make\"";
                return saved;
            }
            else if (call == "prepare")
            {
                instance->prepareToPlay (sampleRate, blockSize);
            }
            else if (callOnWindow (call, *instance, editors[i]))
            {
                // The window opened or closed.
            }
            else if (call == "restore")
            {
                instance->setStateInformation (documents[i].getData(), (int) documents[i].getSize());
            }
            else if (call == "play")
            {
                playASecond (*instance);
            }
            else if (call == "save")
            {
                instance->getStateInformation (saved[i]);
            }
            else
            {
                ADD_FAILURE() << "no host call \"" << call << "\"";
            }
        }

        for (size_t i = 0; i < editors.size(); ++i)
            if (instances[i] != nullptr)
                closeEditor (*instances[i], editors[i]);

        for (auto& instance : instances)
            if (instance != nullptr)
                instance->releaseResources();

        instances.clear();
        return saved;
    }

    /** The same run in a process of its own (this binary, running the disabled test below). */
    static std::vector<juce::MemoryBlock> runHostInFreshProcess (const juce::String& calls,
                                                                 const std::vector<juce::MemoryBlock>& documents)
    {
        const auto folder = juce::File::createTempFile ("vst3-host-run");
        folder.createDirectory();
        folder.getChildFile ("calls.txt").replaceWithText (calls);

        for (size_t i = 0; i < documents.size(); ++i)
            documentFile (folder, "in", i).replaceWithData (documents[i].getData(), documents[i].getSize());

        const auto run = testsupport::runTestInChildProcess ("Vst3Session.DISABLED_HostRunInAFreshProcess",
                                                             juce::String (hostRunFolder) + "=\"" + folder.getFullPathName() + "\"");
        std::vector<juce::MemoryBlock> saved (documents.size());

        if (! run.endedWell)
            ADD_FAILURE() << "the fresh process's run failed (" << run.how << "):\n" << run.output;

        for (size_t i = 0; i < documents.size(); ++i)
            documentFile (folder, "out", i).loadFileAsData (saved[i]);

        folder.deleteRecursively();
        return saved;
    }

    static void playASecond (juce::AudioPluginInstance& instance)
    {
        const int numChannels = juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (numChannels, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (1);

        for (int done = 0; done < (int) sampleRate; done += blockSize)
        {
            for (int channel = 0; channel < numChannels; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (channel, i, random.nextFloat() - 0.5f);

            instance.processBlock (buffer, midi);
        }
    }
};
} // namespace

// Run by HostOrdersGiveTheProgramsSavedBytesBack in a process of its own.
TEST_F (Vst3Session, DISABLED_HostRunInAFreshProcess)
{
    const auto* folderName = std::getenv (hostRunFolder);
    ASSERT_NE (folderName, nullptr) << "run only by HostOrdersGiveTheProgramsSavedBytesBack";
    const juce::File folder (juce::String::fromUTF8 (folderName));
    std::vector<juce::MemoryBlock> documents;

    for (size_t i = 0; documentFile (folder, "in", i).existsAsFile(); ++i)
        documentFile (folder, "in", i).loadFileAsData (documents.emplace_back());

    const auto saved = runHost (folder.getChildFile ("calls.txt").loadFileAsString(), documents);

    for (size_t i = 0; i < saved.size(); ++i)
        ASSERT_TRUE (documentFile (folder, "out", i).replaceWithData (saved[i].getData(), saved[i].getSize()));
}

TEST_F (Vst3Session, HostOrdersGiveTheProgramsSavedBytesBack)
{
    struct Case
    {
        const char* host;
        const char* calls;
        int instances;
        bool savedWithWindowsOpen = false;
    };

    const Case cases[] = {
        { "prepares, restores, plays and saves", "make prepare restore play save", 1 },
        { "prepares, restores, plays and saves, its loop turning between", "make turn prepare turn restore turn play turn save", 1 },
        { "restores before it prepares", "make restore prepare play save", 1 },
        { "restores again after playing", "make prepare restore play turn restore play turn save", 1 },
        { "restores twice at once", "make restore restore save", 1 },
        { "saves before it restores", "make prepare save restore play save", 1 },
        { "reopens three instances of a project together", "make prepare restore play save", 3 },
        { "reopens three instances together, its loop turning between", "make turn prepare turn restore turn play turn save", 3 },
        { "makes and restores three instances one after the other", "each make prepare restore turn play | turn save", 3 },
        { "opens the window after preparing, then restores", "make prepare edit restore play turn save", 1, true },
        { "opens the window after preparing, then restores, its loop turning between",
          "make turn prepare turn edit turn restore turn play turn save", 1, true },
        { "restores, plays, then restores again with the window open", "make prepare restore play turn edit turn restore play turn save", 1, true },
        { "restores with the window open and saves once it closed", "make prepare edit turn restore turn close turn save", 1, true },
        { "reopens three instances with their windows open", "make prepare edit turn restore turn play turn save", 3, true },
        { "makes three instances one after the other, each window open before its restore",
          "each make prepare edit turn restore turn play | turn save", 3, true },
        // Sessions saved before their windows were ever opened: a window opened before or
        // after the restore adds no layout to them.
        { "opens the window after preparing, then restores a session saved without a window", "make prepare edit restore play turn save", 1 },
        { "restores a session saved without a window, then opens the window", "make prepare restore turn edit turn play turn save", 1 },
        { "makes three instances one after the other, each window open before the restore of a session saved without windows",
          "each make prepare edit turn restore turn play | turn save", 3 },
    };

    const auto single = programsSession (1);
    const auto three = programsSession (3);
    const auto singleWithWindow = programsSession (1, true);
    const auto threeWithWindows = programsSession (3, true);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("a host that ") + c.host + " (" + c.calls + ")");
        const auto& program = c.savedWithWindowsOpen ? (c.instances == 1 ? singleWithWindow : threeWithWindows)
                                                     : (c.instances == 1 ? single : three);
        std::vector<juce::MemoryBlock> documents;

        for (const auto& state : program)
            documents.push_back (hostDocumentWith (state));

        for (int reopening = 1; reopening <= 4; ++reopening)
        {
            // The first reopenings in this process, every instance of the one before gone;
            // the last ones each in a process of its own, as a host run anew.
            const bool freshProcess = reopening > 2;
            documents = freshProcess ? runHostInFreshProcess (c.calls, documents) : runHost (c.calls, documents);

            for (size_t i = 0; i < program.size(); ++i)
            {
                const auto saved = pluginStateIn (documents[i]);
                ASSERT_EQ (saved.getSize(), program[i].getSize())
                    << "reopening " << reopening << (freshProcess ? " in a fresh process" : "") << ": instance " << i
                    << "'s session " << sizeChangeOf (program[i], saved) << " at the reopening, for a host that " << c.host << " (" << instanceReferencesIn (saved) << " instance references, "
                    << instanceReferencesIn (program[i]) << " saved):" << firstDifference (program[i], saved);
                ASSERT_EQ (saved, program[i]) << "reopening " << reopening << ": instance " << i
                                              << " saved another session:" << firstDifference (program[i], saved);
            }
        }
    }
}

} // namespace vst3_session_test
