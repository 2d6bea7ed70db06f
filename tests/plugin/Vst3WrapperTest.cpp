// What the built VST3's wrapper does on a host's threads, seen from the host's side of
// the VST3 interfaces: the component's process call as a host's audio thread makes it,
// and a preset load as a host's message thread makes it. The counters see the plug-in's
// calls as well as this process's own (the test binary replaces the allocator and the C
// library's locks for every module it loads).

#include "HostedBundleTest.h"
#include "HostedEditController.h"
#include "support/AllocationCounter.h"
#include "support/LockCounter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wnon-virtual-dtor", "-Wunused-parameter", "-Woverloaded-virtual")
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

namespace vst3_wrapper_test
{

#ifndef ORBALINDE_VST3_BUNDLE
 #error "ORBALINDE_VST3_BUNDLE (the path of the built VST3 bundle) is set by CMakeLists.txt"
#endif

using namespace Steinberg;

namespace
{

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 256;

// The host's objects below implement the SDK's interfaces, whose destructors are not
// virtual: an object is let go through its release(), never deleted through a base.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wnon-virtual-dtor")

/** The host's writes of one block: one point per parameter, at the block's start. Made
    ahead; the plug-in only reads it. */
class HostWrites : public Vst::IParameterChanges
{
public:
    explicit HostWrites (const std::vector<Vst::ParamID>& ids)
    {
        for (const auto id : ids)
            queues.push_back (Queue { id });
    }

    /** Every parameter's point takes this value. */
    void setAll (double value)
    {
        for (auto& q : queues)
            q.value = value;
    }

    int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }

    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < (int32) queues.size() ? &queues[(size_t) index] : nullptr;
    }

    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }

    tresult PLUGIN_API queryInterface (const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    struct Queue : Vst::IParamValueQueue
    {
        explicit Queue (Vst::ParamID idIn) : id (idIn) {}

        Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        int32 PLUGIN_API getPointCount() override { return 1; }

        tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& pointValue) override
        {
            if (index != 0)
                return kResultFalse;

            sampleOffset = 0;
            pointValue = value;
            return kResultTrue;
        }

        tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }

        tresult PLUGIN_API queryInterface (const TUID, void** obj) override
        {
            *obj = nullptr;
            return kNoInterface;
        }

        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

        Vst::ParamID id;
        Vst::ParamValue value = 0.0;
    };

    std::vector<Queue> queues;
};

/** Audio buffers for every bus of one direction, with as many channels as the plug-in
    reports for each (its arrangement as the host set it up). */
struct BusBuffers
{
    BusBuffers (Vst::IComponent& component, Vst::BusDirection direction)
    {
        const auto count = component.getBusCount (Vst::kAudio, direction);

        for (int32 i = 0; i < count; ++i)
        {
            Vst::BusInfo info {};
            component.getBusInfo (Vst::kAudio, direction, i, info);
            channels.push_back (info.channelCount);
        }

        int total = 0;

        for (const auto n : channels)
            total += n;

        audio.setSize (juce::jmax (1, total), blockSize);
        audio.clear();

        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            pointers.push_back (audio.getWritePointer (ch));

        int first = 0;

        for (const auto n : channels)
        {
            Vst::AudioBusBuffers bus {};
            bus.numChannels = n;
            bus.channelBuffers32 = pointers.data() + first;
            buses.push_back (bus);
            first += n;
        }
    }

    std::vector<int32> channels;
    juce::AudioBuffer<float> audio;
    std::vector<float*> pointers;
    std::vector<Vst::AudioBusBuffers> buses;
};

/** The host's side of a controller: counts the restarts asked of it on the host's own
    thread while that thread is inside a call of the controller, and keeps the values the
    host read for the parameters it follows when last told that the values changed. */
class RecordingComponentHandler : public Vst::IComponentHandler
{
public:
    RecordingComponentHandler (Vst::IEditController& controllerIn, std::vector<Vst::ParamID> followedIn)
        : controller (controllerIn), followed (std::move (followedIn)) {}

    /** Set by the host's thread around its call of the controller. */
    std::atomic<bool> insideTheController { false };
    std::atomic<int> restartsInside { 0 };

    /** Waits until the host, told that the values changed, has read these values (at
        most timeoutMs). Answers the values read at the last notice, or nothing when no
        notice came. */
    std::optional<std::map<Vst::ParamID, double>> waitToShow (const std::map<Vst::ParamID, double>& values, int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        for (;;)
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);

                if (lastRead && shows (*lastRead, values))
                    return lastRead;
            }

            const auto now = juce::Time::getMillisecondCounter();

            if (now >= deadline || ! notice.wait ((int) (deadline - now)))
            {
                const std::lock_guard<std::mutex> lock (mutex);
                return lastRead;
            }
        }
    }

    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }

    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        // A host that holds a lock of its own across its call into the controller blocks
        // here for good when the controller calls back on that thread.
        if (insideTheController && std::this_thread::get_id() == hostThread)
            ++restartsInside;

        if ((flags & Vst::kParamValuesChanged) != 0)
        {
            std::map<Vst::ParamID, double> read;

            for (const auto id : followed)
                read[id] = controller.getParamNormalized (id);

            {
                const std::lock_guard<std::mutex> lock (mutex);
                lastRead = std::move (read);
            }

            notice.signal();
        }

        return kResultOk;
    }

    tresult PLUGIN_API queryInterface (const TUID asked, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (asked, Vst::IComponentHandler::iid) || FUnknownPrivate::iidEqual (asked, FUnknown::iid))
        {
            *obj = this;
            return kResultOk;
        }

        *obj = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    static bool shows (const std::map<Vst::ParamID, double>& read, const std::map<Vst::ParamID, double>& values)
    {
        for (const auto& [id, value] : values)
            if (const auto it = read.find (id); it == read.end() || std::abs (it->second - value) > 1.0e-6)
                return false;

        return true;
    }

    Vst::IEditController& controller;
    const std::vector<Vst::ParamID> followed;
    const std::thread::id hostThread = std::this_thread::get_id();
    std::mutex mutex;
    std::optional<std::map<Vst::ParamID, double>> lastRead;
    juce::WaitableEvent notice;
};

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* p : instance.getParameters())
        if (p->getName (1024) == name)
            return p;

    return nullptr;
}

class Vst3Wrapper : public hostedvst3::BundleTest
{
protected:
    void SetUp() override
    {
        BundleTest::SetUp();

        if (IsSkipped() || HasFatalFailure())
            return;

        instance = createPrepared (sampleRate, blockSize);
        ASSERT_NE (instance, nullptr);
    }

    void TearDown() override
    {
        if (instance != nullptr)
            instance->releaseResources();

        instance.reset();
        BundleTest::TearDown();
    }

    std::unique_ptr<juce::AudioPluginInstance> instance;
};

} // namespace

// A host's audio thread calls process with its buffers (every input bus the plug-in
// declares) and with its automation of a few parameters, new values in every block. The
// wrapper hands the audio and the writes to the program without allocating, freeing or
// taking a lock, so a block never waits on another thread.
TEST_F (Vst3Wrapper, ABlockWithTheHostsWritesAllocatesFreesAndLocksNothing)
{
    auto* component = HostedEditController::componentOf (*instance);
    ASSERT_NE (component, nullptr);
    const FUnknownPtr<Vst::IAudioProcessor> processor (component);
    ASSERT_NE (processor.get(), nullptr);

    BusBuffers inputs (*component, Vst::kInput), outputs (*component, Vst::kOutput);
    ASSERT_GE (inputs.buses.size(), 2u) << "the plug-in declares a side-chain input beside its main input";

    // The global power and the host's first automation slots: parameters a host automates
    // while the equaliser plays.
    const HostedEditController controller (*instance, bundle);
    ASSERT_TRUE (controller.isConnected());
    std::vector<Vst::ParamID> written;

    for (auto* p : instance->getParameters())
        if (p->getName (1024) == "global enabled" || (p->getName (1024).startsWith ("parameter-") && written.size() < 4))
            written.push_back (controller.at (p->getParameterIndex()).id);

    ASSERT_GE (written.size(), 2u) << "the parameters the host automates";
    HostWrites writes (written);

    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = blockSize;
    data.numInputs = (int32) inputs.buses.size();
    data.inputs = inputs.buses.data();
    data.numOutputs = (int32) outputs.buses.size();
    data.outputs = outputs.buses.data();
    data.inputParameterChanges = &writes;

    int block = 0;
    const auto processBlock = [&]
    {
        writes.setAll ((block++ % 2) == 0 ? 0.25 : 0.75);
        return processor->process (data);
    };

    // The first blocks may pick up what the preparation left.
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ (processBlock(), kResultOk);

    constexpr int counted = 64;
    int allocations = 0, frees = 0, locks = 0, tries = 0;
    {
        testsupport::AllocationCounter allocationCounter;
        testsupport::LockCounter lockCounter;

        for (int i = 0; i < counted; ++i)
            processBlock();

        allocations = allocationCounter.count();
        frees = allocationCounter.frees();
        locks = lockCounter.count();
        tries = lockCounter.tries();
    }

    EXPECT_EQ (allocations, 0) << "the host's audio thread allocated " << allocations << " times in " << counted
                               << " blocks of the plug-in (each may wait on the allocator and drop out the sound)";
    EXPECT_EQ (frees, 0) << "the host's audio thread freed memory " << frees << " times in " << counted
                         << " blocks of the plug-in";

    if (testsupport::LockCounter::counts())
    {
        EXPECT_EQ (locks, 0) << "the host's audio thread took or waited on a lock " << locks << " times in " << counted
                             << " blocks of the plug-in (a block waits wherever another thread holds it)";
        EXPECT_EQ (tries, 0) << "the host's audio thread tried a lock " << tries << " times in " << counted << " blocks";
    }

}

// A host loads a preset: the component's state, then the same state given to its
// controller. The controller tells the host that the values changed only after that call
// returns (a host may hold a lock across it that its handler of the notice takes), and
// the host then reads the loaded values. Both ways: a changed state loaded over the
// defaults, and the defaults loaded back.
TEST_F (Vst3Wrapper, APresetLoadTellsTheHostTheNewValuesOnlyOnceTheLoadReturns)
{
    HostedEditController controller (*instance, bundle);
    ASSERT_TRUE (controller.isConnected());

    auto* power = findParameter (*instance, "global enabled");
    ASSERT_NE (power, nullptr);
    const auto powerId = controller.at (power->getParameterIndex()).id;
    std::vector<Vst::ParamID> followed;

    for (int i = 0; i < instance->getParameters().size(); ++i)
        followed.push_back (controller.at (i).id);

    /** The value of every parameter the host follows, as the plug-in's processor holds
        it now. */
    const auto processorValues = [&]
    {
        std::map<Vst::ParamID, double> values;

        for (int i = 0; i < instance->getParameters().size(); ++i)
            values[followed[(size_t) i]] = instance->getParameters()[i]->getValue();

        return values;
    };

    const auto defaults = controller.componentState();
    const auto defaultValues = processorValues();
    ASSERT_GT (defaultValues.at (powerId), 0.5) << "the equaliser starts switched on";

    // The host switches the equaliser off; the plug-in takes the write with a block.
    power->setValueNotifyingHost (0.0f);
    juce::AudioBuffer<float> audio (juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels()), blockSize);
    audio.clear();
    juce::MidiBuffer midi;
    instance->processBlock (audio, midi);
    const auto switchedOff = controller.componentState();
    const auto switchedOffValues = processorValues();
    ASSERT_LT (switchedOffValues.at (powerId), 0.5) << "the host's write did not reach the plug-in";

    RecordingComponentHandler handler (*controller.get(), followed);
    ASSERT_TRUE (controller.setComponentHandler (&handler));

    struct Load
    {
        const char* what;
        const juce::MemoryBlock& state;
        const std::map<Vst::ParamID, double>& values;
    };

    const Load loads[] = {
        { "the switched-off preset over the defaults", switchedOff, switchedOffValues },
        { "the defaults over the switched-off preset", defaults, defaultValues },
    };

    for (const auto& load : loads)
    {
        SCOPED_TRACE (load.what);
        handler.restartsInside = 0;
        handler.insideTheController = true;
        const bool loaded = controller.loadPreset (load.state);
        handler.insideTheController = false;
        ASSERT_TRUE (loaded) << "the plug-in refused its own state";

        EXPECT_EQ (handler.restartsInside.load(), 0)
            << "the plug-in called back into the host on the host's thread while the host was loading the preset "
               "(a host that locks across the load hangs)";

        const auto shown = handler.waitToShow (load.values, 20000);
        ASSERT_TRUE (shown.has_value()) << "the host was never told that the values changed: it goes on showing the old ones";

        for (const auto& [id, value] : load.values)
            EXPECT_NEAR (shown->at (id), value, 1.0e-6) << "parameter " << id << ": the host shows a stale value";
    }

    controller.setComponentHandler (nullptr);
}

} // namespace vst3_wrapper_test
