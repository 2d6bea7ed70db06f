#include "plugin/AudioProcessorLight.h"

#include "core/BoundedFile.h"
#include "core/ProcessWide.h"
#include "core/BackgroundBuilder.h"
#include "core/FrameUpdater.h"
#include "core/ModelReadForViews.h"
#include "core/RepaintBeforeWork.h"
#include "params/HostModulationSource.h"
#include "params/ParameterWriteFollower.h"
#include "plugin/HostParameter.h"

#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
/** The processor and index of the host write the calling thread is applying. */
thread_local const AudioProcessorLight* processorBeingWritten = nullptr;
thread_local int indexBeingWritten = -1;

/** Runs fn as the host's write of index of processor: the host is not told of it. */
template <typename Fn>
void asHostWrite (const AudioProcessorLight* processor, int index, Fn&& fn)
{
    const auto* outerProcessor = std::exchange (processorBeingWritten, processor);
    const int outerIndex = std::exchange (indexBeingWritten, index);
    fn();
    processorBeingWritten = outerProcessor;
    indexBeingWritten = outerIndex;
}
} // namespace

/** The processor whose state the calling thread is restoring. */
static thread_local const AudioProcessorLight* restoringOnThisThread = nullptr;

/** Set on a thread once it ran a block: such a thread may post no message. */
thread_local bool threadRunsBlocks = false;

/** The one poller of the process: it has the message thread complete the host writes
    that every instance's other threads left. The audio thread, where hosts write, may
    post nothing, so the process's builder thread looks at the flags it sets: often
    while writes arrive, every 100 ms while blocks run, once a second while an instance
    is prepared but no block has run for a second, and not at all once none is
    prepared. A look posts a message only when it finds writes or owed work, so the
    message thread wakes for those alone. A write or owed work from a thread that runs
    no blocks (a host's own thread), and a preparation, ask for a look at once.

    Work owed to no particular thread (oweBackgroundWork: a rendering mode told on the
    blocks' side) the look completes itself, on the builder's thread, under the lock:
    it is done whether the message thread runs its loop, waits or runs none, and an
    instance that leaves the poller waits for it. */
class AudioProcessorLight::Poller : private BackgroundBuilder::Client,
                                   private AnyThreadUpdater
{
public:
    Poller() { BackgroundBuilder::join (*this); }

    ~Poller() override
    {
        // A look under way ends first.
        BackgroundBuilder::leave (*this);
        cancelPendingUpdate();
    }

    /** Joins the poller (made with the first instance). */
    static void add (AudioProcessorLight& processor)
    {
        const juce::ScopedLock sl (lock());
        auto& p = instance();

        if (p == nullptr)
        {
            p = std::make_unique<Poller>();
            current.store (p.get());
        }

        p->processors.addIfNotAlreadyThere (&processor);
        p->idleLooks = 0;
        p->lookIn (quietMs);
    }

    /** Leaves it (deleted with the last instance, once a look under way has ended). Any
        thread: a completion under way on the message thread holds the lock, so none runs
        for the processor once this returns. */
    static void remove (AudioProcessorLight& processor)
    {
        std::unique_ptr<Poller> last;

        {
            const juce::ScopedLock sl (lock());
            auto& p = instance();

            if (p == nullptr)
                return;

            p->processors.removeFirstMatchingValue (&processor);

            if (p->processors.isEmpty())
            {
                current.store (nullptr);
                last = std::move (p);
            }
        }
    }

    static void writeArrived() noexcept { pendingAnywhere.store (true, std::memory_order_release); }

    /** Work for the look itself (any thread; an audio thread's ask posts nothing, unless
        its offline block waits for the work). The caller's instance keeps the poller
        alive. */
    static void backgroundWorkArrived (bool waitedFor = false) noexcept
    {
        backgroundOwed.store (true, std::memory_order_release);

        if (auto* p = current.load())
        {
            if (threadRunsBlocks && ! waitedFor)
            {
                p->askAtNextPass();
            }
            else
            {
                woken.store (true, std::memory_order_release);
                p->ask();
            }
        }
    }

    /** A block is about to run (audio thread: two stores). */
    static void blockRuns() noexcept
    {
        threadRunsBlocks = true;
        blocksSinceLook.store (true, std::memory_order_relaxed);
    }

    /** Has a resting poller look at once: an ask of the builder, never inside a block.
        Takes no lock: the caller's instance keeps the poller alive. */
    static void wake()
    {
        if (! resting.load (std::memory_order_acquire))
            return;

        if (auto* p = current.load())
        {
            woken.store (true, std::memory_order_release);
            p->ask();
        }
    }

    /** Whether the poller looks from time to time, for tests. */
    static bool isLooking()
    {
        const juce::ScopedLock sl (lock());
        auto& p = instance();
        return p != nullptr && p->nextLookMs.load() > 0;
    }

    /** Returns once no look is under way (a look runs instances' background work). */
    static void waitForPass()
    {
        const juce::ScopedLock sl (lock());
    }

private:
    static constexpr int activeMs = 5, quietMs = 100, restMs = 1000, graceLooks = 10;
    juce::int64 lastCompletionSlot = -1; // the builder's thread

    static juce::CriticalSection& lock()
    {
        static auto& l = makeProcessWide<juce::CriticalSection>();
        return l;
    }

    static std::unique_ptr<Poller>& instance()
    {
        static auto& p = makeProcessWide<std::unique_ptr<Poller>>();
        return p;
    }

    /** The builder's thread: a look at the flags. */
    void build() override
    {
        // Never waits for the lock: an instance joining holds it while it joins the
        // builder, which may wait for this pass to end.
        const juce::ScopedTryLock sl (lock());

        if (! sl.isLocked())
        {
            askIn (activeMs);
            return;
        }

        const bool found = pendingAnywhere.exchange (false, std::memory_order_acquire);
        int completionDueInMs = 0;

        // The message thread completes what was found at most once in each of the views'
        // slots (FrameUpdater), everything pending at once however many writes arrived,
        // asked for as a slot begins: a host writing before every block costs it one
        // completion a slot, ahead of the slot's first frame, at which the views that
        // follow move, and which the window draws once with every view that changed.
        if (found)
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();
            const auto slot = FrameUpdater::slotAt (now);

            if (slot == lastCompletionSlot)
            {
                completionDueInMs = juce::jmax (1, (int) std::ceil ((double) (slot + 1) * FrameUpdater::pacePeriodMs - now));
                pendingAnywhere.store (true, std::memory_order_release);
            }
            else
            {
                lastCompletionSlot = slot;
                triggerAsyncUpdate();
            }
        }

        const bool unfinished = backgroundOwed.exchange (false, std::memory_order_acquire) && ! completeBackgroundWork();

        if (unfinished)
            backgroundOwed.store (true, std::memory_order_release);

        const bool blocksRan = blocksSinceLook.exchange (false, std::memory_order_relaxed);
        const bool wokenSinceLook = woken.exchange (false, std::memory_order_acquire);
        idleLooks = found || unfinished || blocksRan || wokenSinceLook ? 0 : idleLooks + 1;

        if (completionDueInMs > 0)
            lookIn (unfinished ? juce::jmin (activeMs, completionDueInMs) : completionDueInMs);
        else if (found || unfinished)
            lookIn (activeMs);
        else if (blocksRan || idleLooks < graceLooks)
            lookIn (quietMs);
        else if (anyPrepared())
            lookIn (restMs);
        else
            lookIn (0);
    }

    /** Every instance's work owed to the look; false while some is left. */
    bool completeBackgroundWork()
    {
        bool done = true;

        // A released instance is left alone (its preparation asks again for what it owes).
        for (auto* p : processors)
            if (p->isPrepared())
                done = p->completeBackgroundWork() && done;

        return done;
    }

    /** The message thread: completes what the looks found, in one pass (work each
        write owes once, a scene's plan, is done once at its end). */
    void handleAsyncUpdate() override
    {
        const juce::ScopedLock sl (lock());
        const parameterwrites::CompletionPass pass;

        for (auto* p : processors)
        {
            p->applyPendingHostWrites();

            if (p->workOwed.exchange (false, std::memory_order_acquire))
                p->completeOwedWork();
        }
    }

    /** Looks again after ms (never for 0); a poller that looks seldom is woken by wake(). */
    void lookIn (int ms)
    {
        nextLookMs.store (ms);
        resting.store (ms == 0 || ms >= restMs, std::memory_order_release);

        if (ms == 0)
            cancelTimedCall();
        else
            askIn (ms);
    }

    bool anyPrepared() const
    {
        for (auto* p : processors)
            if (p->prepared.load (std::memory_order_acquire))
                return true;

        return false;
    }

    juce::Array<AudioProcessorLight*> processors;
    int idleLooks = 0;
    std::atomic<int> nextLookMs { 0 };
    static inline std::atomic<bool> pendingAnywhere { false }, backgroundOwed { false }, blocksSinceLook { false }, resting { false }, woken { false };
    static inline std::atomic<Poller*> current { nullptr };
};

AudioProcessorLight::AudioProcessorLight (const BusesProperties& buses)
    : juce::AudioProcessor (buses), hostEntries (new HostEntryState[maxHandedOverEntries])
{
    pluginParameters.setName ("pluginParameters");
    pluginParameters.setInsertionCallback ([this] { addHostParameters(); });

    // Made on the message thread, the instance's blocks know that thread from the start.
    AnyThreadUpdater::noteMessageThread();

    // With or without a message manager: without one the poller posts nothing, but
    // its looks still complete the work owed to no thread (oweBackgroundWork).
    Poller::add (*this);
}

AudioProcessorLight::~AudioProcessorLight()
{
    stopApplyingHostWrites();
}

void AudioProcessorLight::stopApplyingHostWrites()
{
    // Any thread: once these return, no completion and no announcement runs for this
    // processor (one under way on the message thread ends first).
    Poller::remove (*this);
    cancelPendingUpdate();
}

void AudioProcessorLight::oweMessageThreadWork() noexcept
{
    workOwed.store (true, std::memory_order_release);
    Poller::writeArrived();

    if (! threadRunsBlocks)
        Poller::wake();
}

bool AudioProcessorLight::currentThreadRunsBlocks() noexcept
{
    return threadRunsBlocks;
}

bool AudioProcessorLight::currentThreadIsMessageThread() noexcept
{
    if (AnyThreadUpdater::isLastSeenMessageThread())
        return true;

    if (threadRunsBlocks)
        return false;

    // Asked under the framework's lock of the name: a host's run loop takes the name
    // over (an editor attached on Linux) while its other threads write parameters.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}

AudioProcessorLight::BlocksSideCall::BlocksSideCall (bool isBlocksSide) noexcept
    : outer (std::exchange (threadRunsBlocks, threadRunsBlocks || isBlocksSide))
{
}

AudioProcessorLight::BlocksSideCall::~BlocksSideCall()
{
    threadRunsBlocks = outer;
}

void AudioProcessorLight::oweBackgroundWork() noexcept
{
    Poller::backgroundWorkArrived();
}

void AudioProcessorLight::oweBackgroundWorkWaitedFor() noexcept
{
    Poller::backgroundWorkArrived (true);
}

void AudioProcessorLight::waitForBackgroundPass()
{
    Poller::waitForPass();
}

void AudioProcessorLight::noteBlockRuns() noexcept
{
    Poller::blockRuns();
}

void AudioProcessorLight::notePrepared (bool isPrepared)
{
    prepared.store (isPrepared, std::memory_order_release);

    // Outside any block, even on a thread that runs them (a host rendering offline on
    // its own thread): the wake asks the builder, and posts no message. What a look left
    // undone while the instance was released is asked for again.
    if (isPrepared)
    {
        Poller::backgroundWorkArrived();
        Poller::wake();
    }
}

bool AudioProcessorLight::isPollerLooking()
{
    return Poller::isLooking();
}

bool AudioProcessorLight::isMessageThreadCode()
{
    // Without a message manager a host thread's write is applied whole where it arrives.
    return currentThreadIsMessageThread()
        || (! threadRunsBlocks && juce::MessageManager::getInstanceWithoutCreating() == nullptr);
}

//==============================================================================
void AudioProcessorLight::addHostParameters()
{
    // The entries are listed while the processor is built, before a host sees it; the
    // host-automation slots are listed last and never move.
    for (int i = getParameters().size(); i < pluginParameters.size(); ++i)
        addParameter (new HostParameter (*this, i, hostIdFor (i)));
}

void AudioProcessorLight::writeHostValue (int index, float value)
{
    if (! juce::isPositiveAndBelow (index, pluginParameters.size()))
        return;

    if (! isMessageThreadCode() && index < maxHandedOverEntries)
    {
        storeHostWrite (index, value);
        return;
    }

    // A newer write than any owed; a completion owed for a value stored before still
    // runs, as this write may leave that value unchanged.
    const int owed = index < maxHandedOverEntries ? hostEntries[index].pending.exchange (0) : 0;
    applyHostWrite (index, value);

    if ((owed & HostEntryState::completeStored) != 0)
        asHostWrite (this, index, [&] { HostSlotParameter::hostWriteTarget (pluginParameters, index).completeStoredWrite(); });
}

void AudioProcessorLight::storeHostWrite (int index, float value)
{
    // Offline every parameter takes the store: the audio thread, not bound to real
    // time, builds what the new value needs at its next block, so a render hears each
    // write in the same block whatever the message thread does.
    const bool offline = isNonRealtime();
    auto* listed = pluginParameters.getParameterAt (index);
    bool changed = false, taken = false;

    if (auto* slot = dynamic_cast<HostSlotParameter*> (listed))
    {
        taken = slot->storeForSignal (value, offline, changed);
    }
    else if (offline || listed->takesSignalWrites())
    {
        taken = true;
        changed = listed->storeForSignal (listed->getMinimum() + (listed->getMaximum() - listed->getMinimum()) * value);
    }

    auto& e = hostEntries[index];
    e.pendingValue.store (value, std::memory_order_relaxed);
    e.pending.fetch_or (! taken ? HostEntryState::writePending
                                : changed ? HostEntryState::completeStored : HostEntryState::positionOnly,
                        std::memory_order_acq_rel);
    anyWritePending.store (true, std::memory_order_release);
    Poller::writeArrived();

    if (! threadRunsBlocks)
        Poller::wake();
}

bool AudioProcessorLight::isApplyingHostWrite (int index) const noexcept
{
    return processorBeingWritten == this && indexBeingWritten == index;
}

void AudioProcessorLight::announceHostValue (int index, float value)
{
    // A user's edit holds the model's wiring lock while it runs (ModelEditForViews): the
    // host hears the value from the message thread once the edit has returned, as it
    // hears a restore's, since it may wait inside what it is told for its own thread
    // restoring (which takes the lock).
    const bool owedAfterTheEdit = ModelEditForViews::isUnderWay() && juce::isPositiveAndBelow (index, maxHandedOverEntries);

    if (restoringOnThisThread != this && ! owedAfterTheEdit)
    {
        sendParamChangeMessageToListeners (index, value);
        return;
    }

    // A VST3 host reads every value again once it has given the state (through the edit
    // controller), and the wrapper drops what it is told during the restore. Told after
    // the restore, from the plug-in's own message thread, the value would reach the host
    // as an edit of the user's, which a host records, or queues and hands back to the
    // processor after its own later writes.
    if (restoringOnThisThread == this && wrapperType == wrapperType_VST3)
        return;

    if (juce::isPositiveAndBelow (index, maxHandedOverEntries))
        hostEntries[index].announcementOwed.store (true);

    triggerAsyncUpdate();
}

void AudioProcessorLight::handleAsyncUpdate()
{
    // The values are read under the model's wiring lock, which the loop holds for this
    // call, and told without it: a host may wait, inside what it is told, for its own
    // thread restoring this or another instance (which takes the lock). Telling touches
    // nothing but the framework's parameters, which outlive this call (a deletion on
    // another thread waits for it).
    const int n = juce::jmin (pluginParameters.size(), maxHandedOverEntries);
    std::vector<std::pair<int, float>> owed;

    for (int i = 0; i < n; ++i)
        if (hostEntries[i].announcementOwed.exchange (false))
            owed.emplace_back (i, getHostValue (i));

    if (owed.empty())
        return;

    const juce::ScopedUnlock tellWithoutTheWiringLock (::AnyThreadUpdater::modelWiringLock());

    for (const auto& [index, value] : owed)
        sendParamChangeMessageToListeners (index, value);
}

void AudioProcessorLight::applyHostWrite (int index, float value)
{
    if (! juce::isPositiveAndBelow (index, pluginParameters.size()))
        return;

    auto& entry = HostSlotParameter::hostWriteTarget (pluginParameters, index);
    asHostWrite (this, index, [&] { entry.setNormalisedValue (nullptr, true, (double) value); });
    keepHostPosition (index, entry, value);
}

void AudioProcessorLight::keepHostPosition (int index, Parameter& entry, float value)
{
    if (index >= maxHandedOverEntries)
        return;

    // A stepped parameter snaps the host's position to one of its values; the host
    // keeps reading its own position as long as the parameter stays at that value.
    auto& e = hostEntries[index];

    if (entry.getNumOptions() > 1)
    {
        e.positionAppliedAs.store (entry.getNormalisedValue());
        e.position.store (value);
    }
    else
    {
        e.position.store (-1.0f);
    }
}

void AudioProcessorLight::applyPendingHostWrites()
{
    if (! anyWritePending.exchange (false, std::memory_order_acquire))
        return;

    const int n = juce::jmin (pluginParameters.size(), maxHandedOverEntries);

    for (int i = 0; i < n; ++i)
    {
        auto& e = hostEntries[i];
        const int owed = e.pending.exchange (0, std::memory_order_acq_rel);

        if (owed == 0)
            continue;

        const float value = e.pendingValue.load (std::memory_order_relaxed);

        if ((owed & HostEntryState::writePending) != 0)
            applyHostWrite (i, value);

        if ((owed & (HostEntryState::completeStored | HostEntryState::positionOnly)) != 0)
        {
            auto& entry = HostSlotParameter::hostWriteTarget (pluginParameters, i);

            if ((owed & HostEntryState::completeStored) != 0)
                asHostWrite (this, i, [&] { entry.completeStoredWrite(); });

            keepHostPosition (i, entry, value);
        }
    }
}

void AudioProcessorLight::hostEntryRebound (int index)
{
    // The slots' owner tells the host to read the entry again (FrameHostParameters).
    if (juce::isPositiveAndBelow (index, maxHandedOverEntries))
        hostEntries[index].position.store (-1.0f);
}

float AudioProcessorLight::hostValueOf (int index, Parameter& entry)
{
    const double normalised = entry.getNormalisedValue();

    if (index < maxHandedOverEntries)
    {
        auto& e = hostEntries[index];

        if (e.pending.load (std::memory_order_acquire) != 0)
            return e.pendingValue.load (std::memory_order_relaxed);

        if (const float position = e.position.load(); position >= 0.0f && e.positionAppliedAs.load() == normalised)
            return position;
    }

    return (float) normalised;
}

//==============================================================================
juce::String AudioProcessorLight::hostIdFor (int index)
{
    if (auto* slot = dynamic_cast<HostSlotParameter*> (pluginParameters.getParameterAt (index)))
        return slot->getHostId();

    // An entry is known by its index, unless a slot may be known by the same id (the
    // slots' first ids assume one entry before them): then by a text id of its own. The
    // slots are listed after the entries, so an entry's id cannot wait to see them.
    const auto id = juce::String (index);
    return HostModulationSource::isSlotHostId (id) ? "entry-" + id : id;
}

void AudioProcessorLight::writeHostValues (juce::XmlElement& root)
{
    auto* values = root.createNewChildElement ("hostparameters");

    for (int i = 0; i < pluginParameters.size(); ++i)
    {
        auto* entry = pluginParameters.getParameterAt (i);
        auto* slot = dynamic_cast<HostSlotParameter*> (entry);
        double value = -1.0;

        if (slot != nullptr && slot->getBoundTarget() == nullptr)
        {
            value = slot->getNormalisedValue();
        }
        else if (auto& target = HostSlotParameter::hostWriteTarget (pluginParameters, i); target.getNumOptions() > 1)
        {
            // Only a position other than the value itself needs keeping.
            const float read = hostValueOf (i, target);

            if (read != (float) target.getNormalisedValue())
                value = (double) read;
        }

        if (value < 0.0)
            continue;

        auto* element = values->createNewChildElement ("parameter");
        element->setAttribute ("id", hostIdFor (i));
        XmlAble::setDoubleAttribute (*element, "value", value);
    }
}

void AudioProcessorLight::restoreHostValues (const juce::XmlElement& root)
{
    // The stored values by id, read once (the last of an id counts): a host restores
    // often, and the list holds every slot.
    std::map<juce::String, const juce::XmlElement*> storedById;

    if (const auto* values = root.getChildByName ("hostparameters"))
        for (auto* child : values->getChildWithTagNameIterator ("parameter"))
            storedById[child->getStringAttribute ("id")] = child;

    for (int i = 0; i < pluginParameters.size(); ++i)
    {
        const auto found = storedById.find (hostIdFor (i));
        const juce::XmlElement* stored = found != storedById.end() ? found->second : nullptr;
        const double value = stored != nullptr ? XmlAble::readDoubleAttribute (*stored, "value", -1.0) : -1.0;
        const bool valid = std::isfinite (value) && value >= 0.0 && value <= 1.0;
        auto* slot = dynamic_cast<HostSlotParameter*> (pluginParameters.getParameterAt (i));

        if (slot != nullptr && slot->getBoundTarget() == nullptr)
        {
            if (valid)
                slot->setNormalisedValue (nullptr, true, value);

            continue;
        }

        if (i >= maxHandedOverEntries)
            continue;

        // A position counts only while it still stands for the restored value.
        auto& entry = HostSlotParameter::hostWriteTarget (pluginParameters, i);
        auto& e = hostEntries[i];
        e.position.store (-1.0f);

        if (valid && entry.getNumOptions() > 1
            && entry.snapToOption (entry.getMinimum() + (entry.getMaximum() - entry.getMinimum()) * value) == entry.getValue())
        {
            e.positionAppliedAs.store (entry.getNormalisedValue());
            e.position.store ((float) value);
        }
    }
}

float AudioProcessorLight::getHostValue (int index)
{
    return readHostEntry (index, [this, index] (Parameter& p) { return hostValueOf (index, p); });
}

bool AudioProcessorLight::isParameterForHost (int index)
{
    return readHostEntry (index, [] (Parameter& p) { return ! p.isHiddenFromHost(); });
}

const juce::String AudioProcessorLight::getProgramName (int index)
{
    return "getProgramName(" + juce::String (index) + ")";
}

void AudioProcessorLight::writeStateBlock (const juce::XmlElement& xml, juce::MemoryBlock& block)
{
    // The framework's state block: magic, text length, the text on one line without an
    // XML declaration, a zero byte.
    // The text goes straight into the block; its length is filled in once it is written.
    juce::XmlElement::TextFormat format;
    format.addDefaultHeader = false;
    format.newLineChars = nullptr;

    block.reset();

    {
        juce::MemoryOutputStream out (block, false);
        out.writeInt ((int) stateBlockMagic);
        out.writeInt (0);
        xml.writeTo (out, format);
        out.writeByte (0);
    }

    const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) (block.getSize() - 9));
    block.copyFrom (&length, 4, sizeof (length));
}

std::unique_ptr<juce::XmlElement> AudioProcessorLight::readStateBlock (const void* data, int size)
{
    // Anything short or of the wrong kind is refused; a length field larger than the
    // block is cut to what the block holds.
    if (data == nullptr || size < 9)
        return {};

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != stateBlockMagic)
        return {};

    const auto length = juce::jmin ((juce::int64) juce::ByteOrder::littleEndianInt (bytes + 4), (juce::int64) size - 8);

    if (length < 1 || ! juce::CharPointer_UTF8::isValidString (bytes + 8, (int) length))
        return {};

    // A block may come from a file a user chose: a document type's entities or a nesting
    // deeper than the parser takes are refused, as in every file the program reads.
    const auto text = juce::String::fromUTF8 (bytes + 8, (int) length).trimEnd();

    if (! BoundedFile::isSafeXml (text))
        return {};

    auto root = juce::parseXML (text);

    // The parser forgives text that simply stops; a document cut short is refused too.
    const bool complete = root != nullptr
        && (text.endsWith ("</" + root->getTagName() + ">")
            || (text.endsWith ("/>") && root->getNumChildElements() == 0));

    return complete ? std::move (root) : nullptr;
}

void AudioProcessorLight::getStateInformation (juce::MemoryBlock& block)
{
    std::unique_ptr<juce::XmlElement> xml;

    {
        // The model is read under the lock its edits take, not as message-thread code: a
        // host may save on a worker while its own message thread waits for that worker.
        // Every host write made so far is in the values already. The text is written
        // outside the lock.
        const juce::ScopedLock sl (getModelLock());
        xml.reset (createXml());
    }

    if (xml != nullptr)
        writeStateBlock (*xml, block);
}

void AudioProcessorLight::getCurrentProgramStateInformation (juce::MemoryBlock& block)
{
    getStateInformation (block);
}

namespace
{
/** Set while a state the stand-alone application was handed is applied after its
    window's paint. */
bool applyingChosenState = false;
} // namespace

void AudioProcessorLight::setStateInformation (const void* data, int size)
{
    // In the stand-alone application a state handed over while the window shows is a
    // file the user chose ("Load a saved state..."; the application's own restore comes
    // before the window): a large one keeps the window from answering while it loads,
    // so the window first shows that the program is busy, as the preset bar's loads do.
    if (wrapperType == wrapperType_Standalone && ! applyingChosenState && juce::MessageManager::existsAndIsCurrentThread())
    {
        if (auto* editor = getActiveEditor(); editor != nullptr && editor->isShowing() && data != nullptr && size > 0)
        {
            juce::Component::SafePointer<juce::AudioProcessorEditor> window (editor);

            RepaintBeforeWork::run (*editor, [window, bytes = juce::MemoryBlock (data, (size_t) size)]
            {
                if (auto* e = window.getComponent())
                {
                    const juce::ScopedValueSetter<bool> applying (applyingChosenState, true);
                    e->getAudioProcessor()->setStateInformation (bytes.getData(), (int) bytes.getSize());
                }
            });
            return;
        }
    }

    // Parsed and applied on the calling thread, which may be a host's own: the model's
    // listeners may be wired on any thread, and what the message thread alone touches
    // follows there. The blocks hear the restored state from the plan it publishes.
    if (auto xml = readStateBlock (data, size))
    {
        const juce::ScopedLock wiring (::AnyThreadUpdater::modelWiringLock());

        // The state replaces whatever host writes the message thread still owes.
        for (int i = 0; i < maxHandedOverEntries; ++i)
            hostEntries[i].pending.store (0);

        const juce::ScopedValueSetter<const AudioProcessorLight*> restoring (restoringOnThisThread, this);
        restoreFromXml (*xml);
        return;
    }

    if (data != nullptr && size > 0)
        restoreFromOtherData (juce::MemoryBlock (data, (size_t) size));
}

void AudioProcessorLight::restoreFromOtherData (const juce::MemoryBlock&) {}

void AudioProcessorLight::setCurrentProgramStateInformation (const void* data, int size)
{
    setStateInformation (data, size);
}

juce::String AudioProcessorLight::channelName (const juce::String& prefix, int index)
{
    return prefix + " " + juce::String (index / 2 + 1) + " " + ((index % 2) == 0 ? "L" : "R");
}

const juce::String AudioProcessorLight::getInputChannelName (int index) const
{
    return channelName ("In", index);
}

const juce::String AudioProcessorLight::getOutputChannelName (int index) const
{
    return channelName ("Out", index);
}

void AudioProcessorLight::restoreFromXml (const juce::XmlElement&) {}

juce::XmlElement* AudioProcessorLight::createXml()
{
    return nullptr;
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
