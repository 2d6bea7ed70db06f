// Sessions as a host keeps them: the program's processor saved, reopened in a fresh
// process (every instance destroyed and made anew, restored from what was saved) and
// saved again, many times over; states moved between instances of one process; presets
// saved, loaded and saved again. What is saved once reads back to the same document.

#include "plugin/PluginTestSupport.h"

#include "analysis/AnalyserReferences.h"
#include "analysis/polyviewIO.h"
#include "curves/ClassicModulationSources.h"
#include "curves/FlexibleEnvelope.h"
#include "curves/LFO.h"
#include "eq/EQScene.h"
#include "eq/EQScenes.h"
#include "eq/EQScenesChildren.h"
#include "plugin/AnalyserTaps.h"
#include "plugin/ModulatableMultiFxProduct.h"
#include "plugin/PresetList.h"
#include "plugin/VexoFrame.h"
#include "support/ChildProcess.h"
#include "support/MessageLoopStep.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace session_state_test
{

namespace
{
/** The program's processor as a host holds it, prepared. */
struct Instance
{
    Instance()
    {
        processor->setPlayConfigDetails (2, 2, 44100.0, 512);
        processor->prepareToPlay (44100.0, 512);
    }

    ~Instance() { processor->releaseResources(); }

    VexoFrame& frame() const { return dynamic_cast<VexoFrame&> (*processor); }
    MultiFxProduct& product() const { return dynamic_cast<MultiFxProduct&> (*frame().getProduct()); }
    EQScenes& eq() const { return dynamic_cast<EQScenes&> (*product().getMainElement()); }
    ClassicModulationSources& sources() const
    {
        return dynamic_cast<ClassicModulationSources&> (*dynamic_cast<ModulatableMultiFxProduct&> (product()).getModulation());
    }
    polyviewIO& taps() const { return dynamic_cast<polyviewIO&> (*eq().getAnalyserTaps()); }

    juce::MemoryBlock save() const
    {
        juce::MemoryBlock block;
        processor->getStateInformation (block);
        return block;
    }

    void restore (const juce::MemoryBlock& block) const { processor->setStateInformation (block.getData(), (int) block.getSize()); }

    std::unique_ptr<juce::AudioProcessor> processor { createPluginFilter() };
};

/** The makers the program's creation function installs are the program's; the tests
    after these build their own. */
struct ProgramMakers
{
    ~ProgramMakers()
    {
        ProductModulation::setMaker (nullptr);
        AnalyserTaps::setMaker ({});
    }
};

/** What a host's message loop delivers between its calls: every message they posted,
    and those these post in turn, until none is pending. */
void turnMessageLoop()
{
    for (int delivered = 0; juce::dispatchNextMessageOnSystemQueue (true); ++delivered)
        ASSERT_LT (delivered, 100000) << "the message loop never runs dry";
}

juce::String documentOf (const juce::MemoryBlock& block)
{
    return block.getSize() > 9 ? juce::String (juce::CharPointer_UTF8 (static_cast<const char*> (block.getData()) + 8), block.getSize() - 9)
                               : juce::String();
}

/** The first element of b that differs from a's, as the user of a diff would see it. */
juce::String firstDifference (const juce::String& a, const juce::String& b)
{
    const auto linesA = juce::StringArray::fromTokens (a.replace ("><", ">\n<"), "\n", "");
    const auto linesB = juce::StringArray::fromTokens (b.replace ("><", ">\n<"), "\n", "");

    for (int i = 0; i < juce::jmax (linesA.size(), linesB.size()); ++i)
        if (linesA[i] != linesB[i])
            return "\n  was: " + linesA[i].substring (0, 300) + "\n  now: " + linesB[i].substring (0, 300);

    return {};
}

juce::String firstDifference (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    return firstDifference (documentOf (a), documentOf (b));
}

/** The state preset's element: the instance's whole state. */
const juce::XmlElement* statePreset (const juce::XmlElement& document)
{
    auto* list = document.getChildByName ("presetlistbase");
    return list != nullptr ? list->getChildByName ("preset") : nullptr;
}

struct References
{
    int instances = 0, analysers = 0;
};

References referencesIn (const juce::MemoryBlock& block)
{
    References counted;
    const auto document = juce::parseXML (documentOf (block));
    auto* state = document != nullptr ? statePreset (*document) : nullptr;

    if (state == nullptr)
        return counted;

    if (auto* list = state->getChildByName ("audioitemlist"))
        counted.instances = list->getNumChildElements();

    if (auto* taps = state->getChildByName ("polyviewio"))
        for (auto* view : taps->getChildIterator())
            for (auto* references : view->getChildIterator())
                if (references->getTagName().endsWith ("analyserreferences"))
                    counted.analysers += references->getNumChildElements();

    return counted;
}

/** The instance references that name no instance of the process. */
juce::StringArray unresolvedReferencesOf (EQScenes& eq)
{
    juce::StringArray unresolved;

    for (auto* reference : eq.getChildren().getTypedMembers())
        if (reference->findReferencedScenes() == nullptr)
            unresolved.add (reference->getId().toString());

    return unresolved;
}

/** An instance with what a session holds: bands of every kind with values a drag
    leaves (any double, small ones too), an envelope and an LFO (wired to bands unless
    told otherwise), a host slot bound, a snapshot, a reference shown otherwise than by
    default. */
void fillSession (Instance& instance, int seed, bool wireSources = true)
{
    juce::Random random (seed);
    auto& scene = instance.eq().getScene();

    for (int i = 0; i < 24; ++i)
    {
        auto* band = scene.createBand (nullptr, i % 3 == 0 ? BandTypeParameter::peak : i % 3, 1000.0, 0.1);
        band->frequency.setValue (nullptr, {}, true, random.nextDouble());
        band->gain.setValue (nullptr, {}, true, (random.nextDouble() * 2.0 - 1.0) * std::pow (10.0, -random.nextInt (4)));
        band->width.setValue (nullptr, {}, true, random.nextDouble() * std::pow (10.0, -random.nextInt (4)));
    }

    auto bands = scene.getBands();
    bands[1]->ratio.setValue (nullptr, {}, true, 0.5);        // dynamic
    bands[2]->linearPhase.setValue (nullptr, {}, true, 1.0);  // linear phase

    auto* envelope = new FlexibleEnvelope();
    envelope->moveTo (&instance.sources().getEnvelopes());
    auto* lfo = new LFO();
    lfo->moveTo (&instance.sources().getLFOs());
    bands[5]->width.connectSource (instance.sources().getHostSlots().getSlot (2), 0, nullptr);

    if (wireSources)
    {
        bands[3]->gain.connectSource (envelope, 0, nullptr);
        bands[4]->frequency.connectSource (lfo, 0, nullptr);
    }

    instance.eq().getChildren().getOwnReference()->setCurveMode (0);
    instance.product().getPresetList().takeSnapshot();
}
} // namespace

//==============================================================================
TEST (SessionState, AReopenedSessionIsSavedByteForByteAsItWasLoaded)
{
    ScopedDataFolders folders;
    ProgramMakers makers;
    juce::MemoryBlock saved;

    {
        Instance first;
        fillSession (first, 3);
        turnMessageLoop();
        saved = first.save();

        first.restore (saved);
        turnMessageLoop();
        EXPECT_EQ (first.save(), saved) << "the instance's own state, restored and saved, changed:"
                                        << firstDifference (saved, first.save());
    }

    turnMessageLoop();

    for (int reopening = 1; reopening <= 5; ++reopening)
    {
        SCOPED_TRACE ("reopening " + juce::String (reopening));
        Instance reopened;
        turnMessageLoop();
        reopened.restore (saved);
        turnMessageLoop();
        const auto again = reopened.save();

        ASSERT_EQ (again.getSize(), saved.getSize()) << "the saved session grew or shrank:" << firstDifference (saved, again);
        ASSERT_EQ (again, saved) << "the saved session changed:" << firstDifference (saved, again);
    }
}

// A host reopens a project: it makes every instance, its message loop turns, then it
// restores them one after the other. The first instances restored meet the others
// under the ids they were made with.
TEST (SessionState, InstancesReopenedTogetherKeepOneReferenceToEachOther)
{
    struct Case
    {
        const char* description;
        bool loopTurnsBetweenRestores;
    };

    const Case cases[] = {
        { "the host's message loop turns between the restores", true },
        { "the session is saved before the message loop turns again", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        ScopedDataFolders folders;
        ProgramMakers makers;
        std::vector<juce::MemoryBlock> saved;

        {
            std::vector<std::unique_ptr<Instance>> session;

            for (int i = 0; i < 3; ++i)
                session.push_back (std::make_unique<Instance>());

            session[1]->eq().setMaster (&session[0]->eq());
            session[2]->eq().getScene().createBand (nullptr, BandTypeParameter::peak, 500.0, 0.3);
            turnMessageLoop();

            for (auto& instance : session)
                saved.push_back (instance->save());
        }

        turnMessageLoop();

        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (referencesIn (saved[(size_t) i]).instances, 3) << "instance " << i;

        for (int reopening = 1; reopening <= 4; ++reopening)
        {
            SCOPED_TRACE ("reopening " + juce::String (reopening));
            std::vector<std::unique_ptr<Instance>> session;

            for (int i = 0; i < 3; ++i)
                session.push_back (std::make_unique<Instance>());

            turnMessageLoop();

            for (int i = 0; i < 3; ++i)
                ASSERT_EQ (session[(size_t) i]->eq().getChildren().size(), 3) << "the new instances have not met yet";

            for (int i = 0; i < 3; ++i)
            {
                session[(size_t) i]->restore (saved[(size_t) i]);

                if (c.loopTurnsBetweenRestores)
                    turnMessageLoop();
            }

            for (int i = 0; i < 3; ++i)
            {
                const auto again = session[(size_t) i]->save();
                EXPECT_EQ (referencesIn (again).instances, 3) << "instance " << i << " lists another instance after reopening";
                EXPECT_EQ (again, saved[(size_t) i]) << "instance " << i << " saved another session:"
                                                     << firstDifference (saved[(size_t) i], again);
            }

            turnMessageLoop();

            for (int i = 0; i < 3; ++i)
                EXPECT_EQ (unresolvedReferencesOf (session[(size_t) i]->eq()).joinIntoString (", "), "")
                    << "instance " << i << "'s references pane shows instances that are not there";

            EXPECT_EQ (session[1]->eq().getMaster(), &session[0]->eq());
        }
    }
}

TEST (SessionState, AStateMovedBetweenInstancesBringsNoNewReference)
{
    ScopedDataFolders folders;
    ProgramMakers makers;
    Instance a, b;
    a.eq().getScene().createBand (nullptr, BandTypeParameter::peak, 500.0, 0.3);
    auto sideShownBy = [] (Instance& instance)
    {
        auto* own = dynamic_cast<StereoAnalyzerReference*> (instance.taps().getPost().getReferences().getMasterReference());
        return own != nullptr && own->getChannelSwitches().side.getValue() != 0.0;
    };

    dynamic_cast<StereoAnalyzerReference&> (*a.taps().getPost().getReferences().getMasterReference())
        .getChannelSwitches().side.setValue (nullptr, {}, true, 1.0);
    turnMessageLoop();

    const auto before = referencesIn (a.save());
    ASSERT_EQ (before.instances, 2);

    for (int hop = 1; hop <= 6; ++hop)
    {
        SCOPED_TRACE ("hop " + juce::String (hop));
        auto& from = hop % 2 == 1 ? a : b;
        auto& to = hop % 2 == 1 ? b : a;

        to.restore (from.save());
        turnMessageLoop();

        for (auto* instance : { &a, &b })
        {
            const auto now = referencesIn (instance->save());
            EXPECT_EQ (now.instances, before.instances) << "an instance reference was added by the move";
            EXPECT_EQ (now.analysers, before.analysers) << "an analyser reference was added by the move";
            EXPECT_EQ (unresolvedReferencesOf (instance->eq()).joinIntoString (", "), "")
                << "the references pane shows an instance that is not there";
        }

        EXPECT_NE (a.eq().getId(), b.eq().getId());
        EXPECT_EQ (b.eq().getScene().getBands().size(), 1);
        EXPECT_TRUE (sideShownBy (to)) << "the moved state's own analyser channels did not come with it";
    }
}

// States saved before references followed their instances hold references to ids that
// no instance carries any more. They load whole; those references cannot be told apart
// from references to instances of other sessions and stay, unresolved, without
// multiplying; the analysers' copies of their own references go.
TEST (SessionState, AnOlderStateWithThrowawayReferencesLoadsWholeAndStopsGrowing)
{
    ScopedDataFolders folders;
    ProgramMakers makers;
    juce::MemoryBlock older;

    {
        Instance first;
        first.eq().getScene().createBand (nullptr, BandTypeParameter::peak, 500.0, 0.3);
        turnMessageLoop();
        auto document = juce::parseXML (documentOf (first.save()));
        auto* state = const_cast<juce::XmlElement*> (statePreset (*document));
        ASSERT_NE (state, nullptr);

        auto* instanceReferences = state->getChildByName ("audioitemlist");
        auto* ownReference = instanceReferences->getFirstChildElement();

        for (int i = 0; i < 3; ++i)
        {
            auto* throwaway = new juce::XmlElement (*ownReference);
            throwaway->setAttribute ("id", juce::Uuid().toString());
            instanceReferences->addChildElement (throwaway);
        }

        for (auto* view : state->getChildByName ("polyviewio")->getChildIterator())
            for (auto* references : view->getChildIterator())
                if (references->getTagName().endsWith ("analyserreferences"))
                    for (int i = 0; i < 2; ++i)
                    {
                        auto* copy = new juce::XmlElement (*references->getFirstChildElement());
                        copy->setAttribute ("id", juce::Uuid().toString());
                        references->addChildElement (copy);
                    }

        juce::AudioProcessor::copyXmlToBinary (*document, older);
    }

    turnMessageLoop();
    juce::MemoryBlock firstSave;

    {
        Instance reopened;
        turnMessageLoop();
        reopened.restore (older);
        turnMessageLoop();
        firstSave = reopened.save();

        EXPECT_EQ (reopened.eq().getScene().getBands().size(), 1);
        EXPECT_EQ (referencesIn (firstSave).instances, 4) << "the state's references to absent instances were lost";
        EXPECT_EQ (referencesIn (firstSave).analysers, 2) << "the analysers' copies of their own references were written back";
    }

    turnMessageLoop();
    Instance again;
    turnMessageLoop();
    again.restore (firstSave);
    turnMessageLoop();
    EXPECT_EQ (again.save(), firstSave) << "the older state goes on changing:" << firstDifference (firstSave, again.save());
}

// A preset file is the same document: saved, loaded and saved again under the same
// name, it is the same file; a snapshot recalled and taken again holds the same state.
// (The sources a preset's connections carry are made anew, with new ids, at every load,
// so that they never clash with the sources already there.)
TEST (SessionState, APresetSavedLoadedAndSavedAgainIsTheSameFile)
{
    ScopedDataFolders folders;
    ProgramMakers makers;
    const auto firstFile = folders.root.getChildFile ("first/song.xml");
    const auto secondFile = folders.root.getChildFile ("second/song.xml");

    Instance instance;
    fillSession (instance, 11, false);
    turnMessageLoop();
    auto& list = instance.product().getPresetList();
    ASSERT_NE (list.save (firstFile), nullptr);

    instance.eq().getScene().createBand (nullptr, BandTypeParameter::peak, 300.0, 0.5); // changed since
    list.setCurrentPreset (list.loadPresetFile (firstFile), nullptr, 1);
    turnMessageLoop();
    ASSERT_NE (list.save (secondFile), nullptr);
    EXPECT_TRUE (secondFile.loadFileAsString() == firstFile.loadFileAsString())
        << "the preset file changed by being loaded and saved:" << firstDifference (firstFile.loadFileAsString(), secondFile.loadFileAsString());

    list.takeSnapshot();
    instance.eq().getScene().createBand (nullptr, BandTypeParameter::peak, 300.0, 0.5); // changed since
    list.applySnapshot (list.getNumSnapshots() - 1, nullptr);
    turnMessageLoop();
    list.takeSnapshot();
    const int n = list.getNumSnapshots();
    auto* taken = list.getSnapshot (n - 2);
    auto* retaken = list.getSnapshot (n - 1);
    ASSERT_NE (taken, nullptr);
    ASSERT_NE (retaken, nullptr);

    // A snapshot is told by its time and name; its state is the rest.
    juce::XmlElement first (*taken), second (*retaken);

    for (auto* e : { &first, &second })
        for (auto* attribute : { "presetName", "name", "time" })
            e->removeAttribute (attribute);

    EXPECT_TRUE (second.toString() == first.toString())
        << "a recalled snapshot, taken again, holds another state:" << firstDifference (first.toString(), second.toString());
}

//==============================================================================
// Hosts call a processor in orders of their own: some prepare it before they restore
// it (and restore again after playing), some restore first, some make every instance
// of a project before restoring any, some show the plug-in's window before they load
// the session (or the user loads a state with the window open). A run is one word per
// call, applied to every instance in turn: "make" a processor, "prepare" it, "edit"
// (make its editor, as a host opening its window does), "close" the editor, "restore"
// its state, "play" a second of audio, "turn" the message loop until it runs dry, "save"
// it (the run answers the last saves). Each run starts and ends with no instance alive,
// as a fresh process does; a host closes the windows before it lets the instances go.
namespace
{
void playASecond (juce::AudioProcessor& processor)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (1);

    for (int done = 0; done < 44100; done += buffer.getNumSamples())
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (channel, i, random.nextFloat() - 0.5f);

        processor.processBlock (buffer, midi);
    }
}

std::vector<juce::MemoryBlock> runHost (const juce::String& calls, const std::vector<juce::MemoryBlock>& states)
{
    std::vector<std::unique_ptr<juce::AudioProcessor>> processors (states.size());
    std::vector<std::unique_ptr<juce::AudioProcessorEditor>> editors (states.size());
    std::vector<juce::MemoryBlock> saved (states.size());

    for (const auto& call : juce::StringArray::fromTokens (calls, " ", ""))
    {
        if (call == "turn")
        {
            turnMessageLoop();
            continue;
        }

        for (size_t i = 0; i < states.size(); ++i)
        {
            auto& processor = processors[i];

            if (call == "make")
            {
                processor.reset (createPluginFilter());
                processor->setPlayConfigDetails (2, 2, 44100.0, 512);
            }
            else if (processor == nullptr)
            {
                ADD_FAILURE() << "the run \"" << calls << "\" calls \"" << call << "\" before \"make\"";
                return saved;
            }
            else if (call == "prepare")
            {
                processor->prepareToPlay (44100.0, 512);
            }
            else if (callOnWindow (call, *processor, editors[i]))
            {
                // The window opened or closed.
            }
            else if (call == "restore")
            {
                processor->setStateInformation (states[i].getData(), (int) states[i].getSize());
            }
            else if (call == "play")
            {
                playASecond (*processor);
            }
            else if (call == "save")
            {
                processor->getStateInformation (saved[i]);
            }
            else
            {
                ADD_FAILURE() << "no host call \"" << call << "\"";
            }
        }
    }

    for (size_t i = 0; i < editors.size(); ++i)
        if (processors[i] != nullptr)
            closeEditor (*processors[i], editors[i]);
    turnMessageLoop();

    for (auto& processor : processors)
        if (processor != nullptr)
            processor->releaseResources();

    processors.clear();
    turnMessageLoop();
    return saved;
}

/** The session the runs reopen: count instances, filled, the second a child of the
    first, saved after the message loop ran dry; with their windows open (and their
    layouts in what they save) when told so, as the program's own window or a host's
    window left open leaves them. */
std::vector<juce::MemoryBlock> firstSaveOfSession (int count, bool windowsOpen = false)
{
    std::vector<juce::MemoryBlock> saved;

    {
        std::vector<std::unique_ptr<Instance>> session;
        std::vector<std::unique_ptr<juce::AudioProcessorEditor>> windows ((size_t) count);

        for (int i = 0; i < count; ++i)
        {
            session.push_back (std::make_unique<Instance>());
            fillSession (*session.back(), 20 + i);

            // Linear-phase bands too, as many as a mastering session holds.
            for (int band = 0; band < 8; ++band)
                session.back()->eq().getScene().createBand (nullptr, BandTypeParameter::peak, 200.0 * (band + 1), 0.3)
                    ->linearPhase.setValue (nullptr, {}, true, 1.0);
        }

        if (count > 1)
            session[1]->eq().setMaster (&session[0]->eq());

        if (windowsOpen)
            for (size_t i = 0; i < session.size(); ++i)
                windows[i].reset (session[i]->processor->createEditorIfNeeded());

        turnMessageLoop();

        for (auto& instance : session)
            saved.push_back (instance->save());

        for (size_t i = 0; i < session.size(); ++i)
            closeEditor (*session[i]->processor, windows[i]);
    }

    turnMessageLoop();
    return saved;
}

/** Where a run in a fresh process finds its calls and states and leaves its saves. */
constexpr const char* hostRunFolder = "ORBALINDE_HOST_RUN";

juce::File stateFile (const juce::File& folder, const juce::String& kind, size_t index)
{
    return folder.getChildFile (kind + juce::String ((int) index) + ".state");
}

/** The run in a process of its own (this binary, running the disabled test below). */
std::vector<juce::MemoryBlock> runHostInFreshProcess (const juce::String& calls, const std::vector<juce::MemoryBlock>& states)
{
    const auto folder = juce::File::createTempFile ("host-run");
    folder.createDirectory();
    folder.getChildFile ("calls.txt").replaceWithText (calls);

    for (size_t i = 0; i < states.size(); ++i)
        stateFile (folder, "in", i).replaceWithData (states[i].getData(), states[i].getSize());

    const auto run = testsupport::runTestInChildProcess ("SessionState.DISABLED_HostRunInAFreshProcess",
                                                         juce::String (hostRunFolder) + "=\"" + folder.getFullPathName() + "\"");
    std::vector<juce::MemoryBlock> saved (states.size());

    if (! run.endedWell)
        ADD_FAILURE() << "the fresh process's run failed (" << run.how << "):\n" << run.output;

    for (size_t i = 0; i < states.size(); ++i)
        stateFile (folder, "out", i).loadFileAsData (saved[i]);

    folder.deleteRecursively();
    return saved;
}
} // namespace

// Run by HostOrdersGiveTheSavedBytesBack in a process of its own.
TEST (SessionState, DISABLED_HostRunInAFreshProcess)
{
    const auto* folderName = std::getenv (hostRunFolder);
    ASSERT_NE (folderName, nullptr) << "run only by HostOrdersGiveTheSavedBytesBack";
    const juce::File folder (juce::String::fromUTF8 (folderName));
    ScopedDataFolders folders;
    ProgramMakers makers;
    std::vector<juce::MemoryBlock> states;

    for (size_t i = 0; stateFile (folder, "in", i).existsAsFile(); ++i)
        stateFile (folder, "in", i).loadFileAsData (states.emplace_back());

    const auto saved = runHost (folder.getChildFile ("calls.txt").loadFileAsString(), states);

    for (size_t i = 0; i < saved.size(); ++i)
        ASSERT_TRUE (stateFile (folder, "out", i).replaceWithData (saved[i].getData(), saved[i].getSize()));
}

TEST (SessionState, HostOrdersGiveTheSavedBytesBack)
{
    struct Case
    {
        const char* host;
        const char* calls;
        int instances;
        bool savedWithWindowsOpen = false;
    };

    const Case cases[] = {
        { "prepares, restores, plays and saves at once", "make prepare restore play save", 1 },
        { "prepares, restores, plays and saves, its loop turning between", "make turn prepare turn restore turn play turn save", 1 },
        { "restores before it prepares", "make restore prepare play save", 1 },
        { "restores before it prepares, its loop turning between", "make turn restore turn prepare turn play turn save", 1 },
        { "restores again after playing", "make prepare restore play turn restore play turn save", 1 },
        { "restores twice at once", "make restore restore save", 1 },
        { "reopens three instances of a project together", "make prepare restore play save", 3 },
        { "reopens three instances together, its loop turning between", "make turn prepare turn restore turn play turn save", 3 },
        { "opens the window after preparing, then restores", "make prepare edit restore play turn save", 1, true },
        { "opens the window after preparing, then restores, its loop turning between",
          "make turn prepare turn edit turn restore turn play turn save", 1, true },
        { "restores, plays, then restores again with the window open", "make prepare restore play turn edit turn restore play turn save", 1, true },
        { "restores with the window open and saves once it closed", "make prepare edit turn restore turn close turn save", 1, true },
        { "reopens three instances with their windows open", "make prepare edit turn restore turn play turn save", 3, true },
        { "reopens three instances, opening their windows between two restores",
          "make prepare restore turn edit turn restore turn play turn save", 3, true },
        // Sessions saved before their windows were ever opened: a window opened before or
        // after the restore adds no layout to them.
        { "opens the window after preparing, then restores a session saved without a window", "make prepare edit restore play turn save", 1 },
        { "opens the window, then restores a session saved without a window, its loop turning between",
          "make turn prepare turn edit turn restore turn play turn save", 1 },
        { "opens the window before it restores and prepares a session saved without a window", "make edit turn restore prepare play turn close turn save", 1 },
        { "restores a session saved without a window, then opens the window", "make prepare restore turn edit turn play turn save", 1 },
        { "reopens three instances saved without windows, with their windows open", "make prepare edit turn restore turn play turn save", 3 },
    };

    ScopedDataFolders folders;
    ProgramMakers makers;
    const auto single = firstSaveOfSession (1);
    const auto three = firstSaveOfSession (3);
    const auto singleWithWindow = firstSaveOfSession (1, true);
    const auto threeWithWindows = firstSaveOfSession (3, true);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("a host that ") + c.host + " (" + c.calls + ")");
        const auto& first = c.savedWithWindowsOpen ? (c.instances == 1 ? singleWithWindow : threeWithWindows)
                                                   : (c.instances == 1 ? single : three);
        auto saved = first;

        for (int reopening = 1; reopening <= 4; ++reopening)
        {
            // The first reopenings in this process, with every instance of the one before
            // gone; the last ones each in a process of its own.
            const bool freshProcess = reopening > 2;
            saved = freshProcess ? runHostInFreshProcess (c.calls, saved) : runHost (c.calls, saved);

            for (size_t i = 0; i < first.size(); ++i)
            {
                ASSERT_EQ (saved[i].getSize(), first[i].getSize())
                    << "reopening " << reopening << (freshProcess ? " in a fresh process" : "") << ": instance " << i
                    << "'s saved session " << sizeChangeOf (first[i], saved[i]) << " at the reopening, for a host that " << c.host
                    << " (" << referencesIn (saved[i]).instances << " instance references, " << referencesIn (first[i]).instances
                    << " saved):" << firstDifference (first[i], saved[i]);
                ASSERT_EQ (saved[i], first[i]) << "reopening " << reopening << ": instance " << i
                                               << " saved another session:" << firstDifference (first[i], saved[i]);
            }
        }
    }
}

} // namespace session_state_test
