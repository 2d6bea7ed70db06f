/*
 * Runs one effect on double-precision stereo frames, between the float channels a host hands over
 * and takes back. In processIfReady an idle block is passed on. Otherwise preProcess packs and
 * oversamples the channels and keeps a dry copy of the first pair, renderSources feeds that pair
 * to the modulation sources, process works on it in place, and postProcess mixes, downsamples and
 * unpacks. processStereoPairs takes similar steps inside another element's block, in buffers of
 * its own. The dry line and those buffers reach the audio thread as published snapshots, so they
 * can be replaced while blocks run. The rest stores the model as XML, where flags of 0 mean a
 * whole state.
 */
#include "plugin/MultiFXChainElement.h"
#include "core/CopyLoad.h"
#include "core/VexoHistory.h"
#include "dsp/ChannelPacking.h"
#include "params/ModulationConnection.h"
#include "params/ModulationSource.h"
#include "plugin/Translate.h"

namespace
{
// The function is built on the first call, so setIconLookup works even during static
// initialisation, and the reference returned lets it replace what is stored. Until then the
// function is empty and getIconName answers "fx".
std::function<bool (const juce::String&)>& iconLookup()
{
    static std::function<bool (const juce::String&)> lookup;
    return lookup;
}

/** Set on every thread that runs an element's block. */
thread_local bool processesAudio = false;

} // namespace

//==============================================================================
MultiFXChainElement::ProcessingLock::ProcessingLock (MultiFXChainElement& e) : element (e)
{
    // The order is fixed: two threads taking these locks in opposite orders could each wait for
    // the other for ever. The destructor releases them in reverse.
    element.realtimeOverSampler.getLock().enter();
    element.offlineOverSampler.getLock().enter();
}

MultiFXChainElement::ProcessingLock::~ProcessingLock()
{
    element.offlineOverSampler.getLock().exit();
    element.realtimeOverSampler.getLock().exit();
}

//==============================================================================
MultiFXChainElement::MultiFXChainElement (int frameCount) : stateFrameCount (frameCount)
{
    // With dry at 0 and wet at 1 the output is the processed signal alone, the only mix for which
    // isIdleFor lets a block pass.
    dry = std::make_unique<PercentageParameter> ("dry", 0.0, 0.0, 1.0);
    wet = std::make_unique<PercentageParameter> ("wet", 1.0, 0.0, 1.0);
    parameters.setName ("parameters");

    mono.setHostName ("signal is mono");
    mono.setHelpText (Translate::textOr ("shared", "signalIsMono", "Treat the input as mono: both channels carry the same signal."));
    renderers.add (new MultiOverSampler::Renderer (realtimeOverSampler));

    realtimeOverSampler.setName ("realtime oversampling");
    offlineOverSampler.setName ("offline oversampling");
    offlineOverSampler.setSyncMaster (&realtimeOverSampler);
    offlineOverSampler.setTagPrefix ("offline");

    dry->setHostName ("dry through");
    dry->setHelpText (Translate::textOr ("shared", "dryThrough", "How much of the unprocessed signal reaches the output."));
    dry->setIconName ("dry");
    wet->setHostName ("wet through");
    wet->setHelpText (Translate::textOr ("shared", "wetThrough", "How much of the processed signal reaches the output."));
    wet->setIconName ("wet");

    setChannelCounts (2, 2);
    // The member starts as true, so it is cleared before followActiveOverSampler picks the
    // oversampler for the mode.
    nonRealtime = false;
    followActiveOverSampler();
    syncFollower = std::make_unique<SyncFollower> (*this);
}

MultiFXChainElement::~MultiFXChainElement()
{
    parameters.resetCount();
    masterReference.clear();
    realtimeOverSampler.removeListener (this);
    offlineOverSampler.removeListener (this);
    // Emptied by hand because the renderers are declared before the oversamplers: left to the
    // members' own destruction, they would outlive the oversamplers they were made with.
    renderers.clear();
}

//==============================================================================
void MultiFXChainElement::toXml (juce::XmlElement& element, int flags)
{
    writeExtraXml (element, flags);

    // canCreate compares this attribute to recognise the element. An element without a factory is
    // written without it.
    if (auto* factory = getFactory())
        element.setAttribute ("typename", factory->getTypeName());

    mono.addToParametersXml (element, flags, {});
    dry->addToParametersXml (element, flags, {});
    wet->addToParametersXml (element, flags, {});
    AudioItem::toXml (element, flags);
    realtimeOverSampler.addToXml (element, flags);
    offlineOverSampler.addToXml (element, flags);
    parameters.createXml (element, flags);

    for (int i = persistentMembers.size(); --i >= 0;)
        persistentMembers.getUnchecked (i)->addToXml (element, flags);

    // A whole state keeps the loaded preset's name and the snapshots.
    if (flags == 0)
        if (auto* list = getPresetList())
            list->writeSession (element);
}

void MultiFXChainElement::fromXml (const juce::XmlElement& source, int flags, VexoHistory* history)
{
    // Older states name the parameter list "pluginParameters": read it as "parameters".
    std::unique_ptr<juce::XmlElement> rewritten;
    // The rest of the method reads through this pointer: the source itself, or the renamed copy,
    // which rewritten keeps alive until the method returns.
    const juce::XmlElement* element = &source;

    for (auto* child : source.getChildIterator())
    {
        if (child->getStringAttribute ("name") == "pluginParameters")
        {
            // The source is const, so the renaming happens in a copy, made only when an old name
            // turns up. The inner loop renames every match among the copy's children, so the outer
            // one can stop at the first.
            rewritten = std::make_unique<juce::XmlElement> (source);

            for (auto* c : rewritten->getChildIterator())
                if (c->getStringAttribute ("name") == "pluginParameters")
                    c->setAttribute ("name", "parameters");

            element = rewritten.get();
            break;
        }
    }

    AudioItem::fromXml (*element, flags, history);

    if (flags == 0)
    {
        realtimeOverSampler.loadFromParent (*element, 0, nullptr);
        offlineOverSampler.loadFromParent (*element, 0, nullptr);
    }
    else
    {
        // A preset leaves the oversampling as it is; but the element took the preset's
        // id above, and its oversamplers take theirs, so it writes back as it was read
        // (a copy's oversamplers keep ids of their own).
        for (auto* oversampler : { &realtimeOverSampler, &offlineOverSampler })
            if (auto* stored = oversampler->findChildXml (*element))
                oversampler->setId (copyload::idToLoad (*stored, flags, oversampler->getId()));
    }

    mono.loadFromParametersXml (*element, flags, history, {});
    dry->loadFromParametersXml (*element, flags, history, {});
    wet->loadFromParametersXml (*element, flags, history, {});
    parameters.restoreFromXml (*element, flags, history);

    for (int i = persistentMembers.size(); --i >= 0;)
        persistentMembers.getUnchecked (i)->loadFromParent (*element, flags, history);

    // getPresetList makes the list here if there is none yet, so a stored session is read even
    // when no preset bar has asked for the list before.
    if (flags == 0)
        if (auto* list = getPresetList())
            list->readSession (*element);
}

void MultiFXChainElement::setList (List*)
{
}

void MultiFXChainElement::notifyClients (VexoHistory* history)
{
    AudioItem::notifyClients (history);

    const auto all = getParameters();

    for (int i = all.size(); --i >= 0;)
        all.getUnchecked (i)->removeAllConnections (history);
}

juce::String MultiFXChainElement::getIconName()
{
    if (auto* factory = getFactory())
        return factory->getIconName();

    return "star";
}

void MultiFXChainElement::addPropertiesTo (juce::PropertyPanel& panel)
{
    PropertySource::addPropertiesTo (panel);
    realtimeOverSampler.addPropertiesTo (panel);
    offlineOverSampler.addPropertiesTo (panel);
}

void MultiFXChainElement::modulationInfoChanged()
{
    for (int i = modulationTargets.size(); --i >= 0;)
        modulationTargets.getUnchecked (i)->setFrom (*this);
}

juce::Array<Parameter*> MultiFXChainElement::getMainParameters()
{
    // Keeps the first five at most. The second argument is a count that JUCE clips to the array's
    // end: with 8 parameters it asks to remove 8 from index 5 and removes 3; with 4 it removes
    // none.
    auto all = getParameters();
    all.removeRange (5, all.size());
    return all;
}

juce::Array<ModulationConnection*> MultiFXChainElement::getConnectionsHeld()
{
    // A connection reachable from several targets is listed once. Both loops run backwards, so the
    // result begins with the last target's last connection.
    juce::Array<ModulationConnection*> result;

    for (int t = modulationTargets.size(); --t >= 0;)
    {
        const auto connections = modulationTargets.getUnchecked (t)->getConnections();

        for (int i = connections.size(); --i >= 0;)
            result.addIfNotAlreadyThere (connections.getUnchecked (i));
    }

    return result;
}

juce::String MultiFXChainElement::getDisplayName()
{
    if (auto* factory = getFactory())
        return factory->getName();

    return getName();
}

juce::Array<NamedParameter> MultiFXChainElement::getNamedParameters()
{
    juce::Array<NamedParameter> named;

    for (auto* p : getParameters())
        named.add ({ p->getName(), p });

    return named;
}

juce::Array<juce::PropertyComponent*> MultiFXChainElement::createParameterViews()
{
    juce::Array<juce::PropertyComponent*> views;

    if (auto* view = mono.createPropertyComponent())
        views.add (view);

    return views;
}

// Takes ownership of previous and deletes it before the new row is made, so the caller must drop
// its old pointer even when null comes back.
juce::Component* MultiFXChainElement::createGUI (juce::Component* previous)
{
    delete previous;
    return rowMaker().make (*this);
}

MakerHook<juce::Component, MultiFXChainElement>& MultiFXChainElement::rowMaker()
{
    // One hook shared by all elements, built on first use, so a row maker registered once serves
    // every element.
    static MakerHook<juce::Component, MultiFXChainElement> hook;
    return hook;
}

void MultiFXChainElement::nameChanged()
{
    AudioItem::nameChanged();

    // The shown kind is fetched through getName when it is needed, so a rename takes no more than
    // this message. Before getPresetList has made a list there is none to tell.
    if (presetList != nullptr)
        presetList->sendChangeMessage();
}

PresetListBase* MultiFXChainElement::getPresetList()
{
    auto* factory = getFactory();

    // Both names given to the list come from the factory. The null answer is not remembered: a
    // later call that finds a factory makes the list.
    if (factory == nullptr)
        return nullptr;

    if (presetList == nullptr)
    {
        presetList = std::make_unique<PresetList<Preset>> (factory->getName(), factory->getName() + "/presets");
        presetList->addListener (this);
        presetList->setPresetSource (this);

        // Named after the element ("(select EQ preset)"): the product's list of the
        // whole session shares the kind.
        presetList->setShownKind ([this] { return getName(); });
    }

    return presetList.get();
}

bool MultiFXChainElement::getFactoryOption()
{
    // The cast gives null for a missing factory as well as for one of another type, and both
    // answer false.
    if (auto* factory = dynamic_cast<MultiFXChainElementFactory*> (getFactory()))
        return factory->hasFactoryOption();

    return false;
}

void MultiFXChainElement::toggleShowDetails()
{
    showDetails = ! showDetails;
    sendChangeMessage();
}

//==============================================================================
void MultiFXChainElement::setChannelCounts (int numIn, int numOut)
{
    // channelCountsChanged is called for real changes alone, and after both counts are stored, so
    // an override can read the new ones.
    if (numIn == numInputChannels && numOut == numOutputChannels)
        return;

    numInputChannels = numIn;
    numOutputChannels = numOut;
    channelCountsChanged (numIn, numOut);
}

bool MultiFXChainElement::isStereoInput()
{
    // Decides how preProcess walks the channels. With 2 inputs, 2 outputs and mono off, two
    // channels share a pair. With mono on, or with 2 inputs and 1 output, each input channel fills
    // both sides of a pair of its own.
    return numInputChannels % 2 == 0 && ! mono.isOn() && numOutputChannels != 1;
}

bool MultiFXChainElement::isStereoOutput()
{
    return numOutputChannels % 2 == 0;
}

//==============================================================================
void MultiFXChainElement::preProcess (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const bool stereo = isStereoInput();
    const int c = juce::jmin (numInputChannels, buffer.getNumChannels());
    const int s = buffer.getNumSamples();

    // Only the pairs made at the last prepare are touched; further channels pass.
    const int pairsAvailable = juce::jmin (renderers.size(), inputPairs.size(), oversampledPairs.size());

    // Stereo input steps two channels per pair: with 4 channels, k 0 takes channels 0 and 1, and k
    // 1 takes 2 and 3. If the buffer brings only 3 of them, channel 2 has no partner and fills
    // both sides of the second pair.
    for (int k = 0, ch = 0; ch < c && k < pairsAvailable; ++k, ch += stereo ? 2 : 1)
    {
        auto& in = *inputPairs.getUnchecked (k);
        in.setSize (s);

        const float* left = buffer.getReadPointer (ch);
        const float* right = buffer.getReadPointer (stereo && ch + 1 < c ? ch + 1 : ch);
        frame::packChannels (left, right, in.frames, s);

        renderers.getUnchecked (k)->upsample (in, *oversampledPairs.getUnchecked (k));
    }

    // Copied after upsampling and before process changes the pair, so dry and wet go through the
    // same conversion filters. Only the first pair has a dry share, as process and mixDryWet run
    // on that one alone.
    if (! oversampledPairs.isEmpty())
        copyDry (*oversampledPairs.getUnchecked (0), dryBuffer);
}

void MultiFXChainElement::copyDry (const SSE2Buffer& input, SSE2Buffer& dryPairs) noexcept
{
    // What read returns is let go at the end of the lambda; only the answer is kept. A line
    // without capacity counts as none.
    const bool lineHeld = [this]
    {
        const auto delay = dryDelay.read();
        return delay && delay->getCapacity() > 0;
    }();

    if (getMixForBlock().dry == 0.0 && ! lineHeld)
    {
        // An empty dry buffer makes mixDryWet add nothing, since it mixes no more frames than the
        // shorter of its two buffers holds.
        dryPairs.setSize (0);
        return;
    }

    // Within the room reserved for the block (the input is at most that large).
    dryPairs.setSize (input.size);
    std::copy (input.frames, input.frames + input.size, dryPairs.frames);
}

// The base effect changes nothing: the first pair goes on to postProcess as it was upsampled.
void MultiFXChainElement::process (SSE2Buffer&, StereoFrame*)
{
}

void MultiFXChainElement::postProcess (juce::AudioBuffer<float>& buffer)
{
    if (oversampledPairs.isEmpty())
        return;

    mixDryWet (*oversampledPairs.getUnchecked (0));

    const bool stereo = isStereoOutput();
    const int c = juce::jmin (numOutputChannels, buffer.getNumChannels());
    const int s = buffer.getNumSamples();
    const int pairsAvailable = juce::jmin (renderers.size(), inputPairs.size(), oversampledPairs.size());

    for (int k = 0, ch = 0; ch < c && k < pairsAvailable; ++k, ch += stereo ? 2 : 1)
    {
        // The input pairs serve again as the output at the host's rate, as their contents are no
        // longer needed once upsampled.
        auto& out = *inputPairs.getUnchecked (k);
        renderers.getUnchecked (k)->downsample (*oversampledPairs.getUnchecked (k), out);

        // The smaller size, so that neither the host's buffer nor the pair is overrun.
        const int n = juce::jmin (s, out.size);
        float* first = buffer.getWritePointer (ch);
        // For mono output, or a last channel without a partner, both pointers name the same
        // channel.
        float* second = buffer.getWritePointer (stereo && ch + 1 < c ? ch + 1 : ch);
        frame::unpackChannels (out.frames, first, second, n);
    }
}

void MultiFXChainElement::mixDryWet (SSE2Buffer& pairs, SSE2Buffer& dryPairs)
{
    // Read once, so the whole block is mixed with one pair of gains even if a parameter is written
    // meanwhile.
    const auto mix = getMixForBlock();

    if (mix.wet != 1.0)
    {
        const auto gain = frame::splat (mix.wet);

        for (int i = 0; i < pairs.size; ++i)
            pairs.frames[i] = frame::mul (pairs.frames[i], gain);
    }

    // The dry signal waits for the effect's own delay, so that dry and wet line up. The
    // line takes the input whether or not dry is mixed in now: dry raised from 0 is heard
    // in its block, the latency late as the wet. Its line is handed over whole from off
    // the audio thread before a block runs with a latency it cannot hold.
    if (const auto delay = dryDelay.read())
    {
        const int factor = getProcessingFactor();

        // A line handed over goes on from the one the blocks held, which is held until
        // then; after the host's preparation both start from silence.
        if (const auto restarts = dryRestarts.load (std::memory_order_acquire); restarts != dryRestartsSeen)
        {
            // Tested before a change of line, so a line that arrives with a new preparation starts
            // silent too and takes nothing over from the old one. Storing the count makes this
            // happen once per change of it.
            dryRestartsSeen = restarts;
            delay->restart();
        }
        else if (delay.get() != dryLineHeld && dryLineHeld != nullptr)
        {
            // Has to come before take below, which moves the hold to the new line: until then the
            // old one is still there to be read.
            delay->continueFrom (*dryLineHeld, factor);
        }

        // The line stays held between blocks because its address is compared in the next one. Were
        // it freed, a new line could be built at the same address and pass for the old.
        if (delay.get() != dryLineHeld)
            dryLineHeld = dryDelay.take();

        // Asks for no more delay than the line can hold: a latency of 300 frames with a capacity
        // of 256 gives 256.
        const int d = juce::jmin (getLatencyForBlock(), delay->getCapacity());
        // Delays dryPairs in place. It stands before the return for a dry gain of 0, so the line
        // goes on collecting input at any mix.
        delay->process (dryPairs.frames, dryPairs.size, d, factor, getLatencyFadeForBlock());
    }
    else if (dryLineHeld != nullptr)
    {
        // The line let go: nothing held any more.
        dryDelay.release();
        dryLineHeld = nullptr;
    }

    if (mix.dry == 0.0)
        return;

    // dryPairs can be shorter than pairs, or empty after copyDry found no use for a dry signal;
    // frames beyond it stay wet only.
    const int n = juce::jmin (pairs.size, dryPairs.size);
    const auto gain = frame::splat (mix.dry);

    for (int i = 0; i < n; ++i)
        pairs.frames[i] = frame::add (pairs.frames[i], frame::mul (dryPairs.frames[i], gain));
}

bool MultiFXChainElement::isAudioThread() noexcept
{
    // The thread's flag is set by passIfIdle and processIfReady and is not cleared afterwards, so
    // a message thread that once ran a block has to be ruled out here.
    return processesAudio && ! juce::MessageManager::existsAndIsCurrentThread();
}

bool MultiFXChainElement::isIdleWithRenderersFor (const juce::MidiBuffer& midi) noexcept
{
    // One busy renderer is enough to run the block in full, even when the effect itself is idle.
    for (auto* renderer : renderers)
        if (! renderer->isIdleAtBlockStart())
            return false;

    return isIdleFor (midi);
}

bool MultiFXChainElement::isIdleFor (const juce::MidiBuffer& midi) noexcept
{
    // Each of these alters the samples by itself. With dry at 0 and wet at 0.5, for example, an
    // idle effect's block must still be halved.
    if (const auto mix = getMixForBlock(); mix.dry != 0.0 || mix.wet != 1.0 || getActiveOverSampler().getStageCount() != 0)
        return false;

    if (! isEffectIdle())
        return false;

    // Asked last: a driver that idles through a block renders nothing for it.
    auto* driver = sourceDriver.load();
    return driver == nullptr || driver->isIdleFor (midi);
}

bool MultiFXChainElement::passIfIdle (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi) noexcept
{
    // Set before the idle test, so a thread whose blocks all pass counts as an audio thread too.
    processesAudio = true;

    if (! isIdleFor (midi))
        return false;

    passBlock (buffer);
    return true;
}

bool MultiFXChainElement::processIfReady (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processesAudio = true;

    // Packing, converting and unpacking a block nothing changes would be all the work:
    // it passes as it came.
    if (isIdleWithRenderersFor (midi))
    {
        passBlock (buffer);
        return true;
    }

    // The order matters: the driver reads the first pair as preProcess upsampled it, at the factor
    // taken there, and process must find the sources already rendered for this block.
    preProcess (buffer, midi);
    renderSources (midi);

    if (! oversampledPairs.isEmpty())
        process (*oversampledPairs.getUnchecked (0), stateFrames.frames);

    postProcess (buffer);
    return true;
}

void MultiFXChainElement::changeWhileProcessingHeld (const std::function<void()>& change)
{
    // Released by the destructor when change returns, or when it throws.
    const ProcessingLock sl (*this);
    change();
}

// Does nothing without a driver or before any pair exists. With a host rate of 48000 and a factor
// of 4, the driver is told 192000.
void MultiFXChainElement::renderSources (const juce::MidiBuffer& midi) noexcept
{
    // The rate of the frames the block brought up (the factor it took at its start).
    if (auto* driver = sourceDriver.load(); driver != nullptr && ! oversampledPairs.isEmpty())
        driver->renderSources (*oversampledPairs.getUnchecked (0), midi, getSampleRate() * getProcessingFactor());
}

void MultiFXChainElement::processStereoPairs (SSE2Buffer& pairs)
{
    // Inside another element's block (a saturation in the equaliser's scene), with no
    // lock: the filters and the shaping follow their settings by their own hand-overs,
    // and the buffers are held for the block. New filters whose factor the buffers
    // handed over cannot hold yet wait for them: the block runs at the factor it had.
    const auto buffers = pairBuffers.read();
    auto* renderer = renderers.getFirst();

    if (! buffers || renderer == nullptr)
        return;

    // References into the snapshot, which buffers keeps alive to the end of the method.
    auto& work = buffers->work;
    auto& dryPairs = buffers->dry;

    // Only a block larger than any prepared for passes as it came.
    if (! renderer->upsampleWithin (pairs, work))
        return;

    renderModulations (pairs.size, false);

    // The dry copy is taken before process changes work in place. Mixing happens at the processing
    // rate, so a single downsampling brings dry and wet back into pairs together.
    copyDry (work, dryPairs);
    process (work, stateFrames.frames);
    mixDryWet (work, dryPairs);
    renderer->downsample (work, pairs);
}

// The array must have room for stateFrameCount frames. Null is accepted and does nothing.
void MultiFXChainElement::clearStateFrames (StereoFrame* frames)
{
    if (frames == nullptr)
        return;

    for (int i = 0; i < stateFrameCount; ++i)
        frames[i] = frame::zero();
}

int MultiFXChainElement::getProcessingFactor() const noexcept
{
    const auto* renderer = renderers.getFirst();
    return renderer != nullptr ? renderer->getProcessingFactor() : 1;
}

void MultiFXChainElement::latencyChangedInBlock() noexcept
{
    for (int i = listeners.size(); --i >= 0;)
        listeners.getUnchecked (i)->elementLatencyChangedInBlock();
}

void MultiFXChainElement::latencyChanged()
{
    // Runs backwards, so a listener that removes itself during the call does not make the loop
    // skip another.
    for (int i = listeners.size(); --i >= 0;)
        listeners.getUnchecked (i)->elementLatencyChanged();
}

// Registers with both oversamplers, whichever is active, while the element itself listens to the
// active one alone. A listener that goes away before the element must be removed from both.
void MultiFXChainElement::attachToOverSamplers (MultiOverSampler::Listener* listener)
{
    realtimeOverSampler.addListener (listener);
    offlineOverSampler.addListener (listener);
}

//==============================================================================
void MultiFXChainElement::renderModulations (int n, bool fromIdentity)
{
    // Parameters added after the last prepare have no record and are skipped.
    const int count = juce::jmin (parameters.size(), modulationStates.size());

    for (int index = count; --index >= 0;)
    {
        auto* p = parameters.getParameterAt (index);
        auto& state = modulationStates.getReference (index);
        const float identity = state.identity;
        auto& values = p->buffer;
        // Resized first, because the test below compares the storage and size this block will
        // really use.
        values.resize (n);

        // Combined with its identity a value stays as it is: 0.5 + 0 for an additive target, 0.5 *
        // 1 for a multiplicative one. Started from the identity alone, the buffer ends up holding
        // just the modulation, without the parameter's value.
        const float start = fromIdentity ? identity
                                         : (p->isAdditiveInPairs() ? p->getSignalValue() + identity
                                                                   : p->getSignalValue() * identity);

        // One reading serves the whole parameter, so the test for a constant block and the loop
        // over the connections see the same set.
        const auto connections = p->getPerSampleConnections().read();
        const bool constant = connections.isEmpty();

        // Nothing connected and the same value in the same storage: the block already
        // holds it in every frame.
        if (constant && state.holdsConstant && state.heldValue == start && state.heldData == values.data
            && state.heldSize == values.size)
            continue;

        for (int j = 0; j < values.size; ++j)
            values.data[j] = (double) start;

        // False while something is connected, since the frames then vary: the first block after
        // the last connection goes is filled afresh.
        state.holdsConstant = constant;
        state.heldValue = start;
        state.heldData = values.data;
        state.heldSize = values.size;

        // Contributions build up in the same buffer: additive ones sum and multiplicative ones
        // multiply, so the order of the connections matters to rounding alone.
        for (auto* wired = connections.end(); wired != connections.begin();)
        {
            --wired;
            auto* output = wired->readableOutput();

            // A connection whose source has nothing to read leaves the target's frames as they
            // are.
            if (output == nullptr)
                continue;

            const float d = (float) wired->connection->getDepth().getValue();
            const double* s = output->data;

            // A source buffer shorter than the block holds its last value.
            const int available = output->size;

            if (p->isAdditive())
            {
                // The index stops at the source's last frame: with 64 source frames and 128 in the
                // block, frames 64 to 127 all read frame 63.
                for (int j = 0; j < values.size; ++j)
                    values.data[j] += s[juce::jmin (j, available - 1)] * (double) d;
            }
            else
            {
                // Each frame is multiplied by s * d + 1 - d / max. Depth 0 gives a factor of 1, no
                // change. With a maximum of 2 and a depth of 1, k is 0.5: a source at 0 halves the
                // value, at 0.5 leaves it alone and at 1 makes it 1.5 times as large. At the full
                // depth of 2, k is 0 and the factor is 2 * s.
                const float kf = 1.0f - d / p->getDepthMax();
                const double k = (double) kf;

                for (int j = 0; j < values.size; ++j)
                    values.data[j] = (s[juce::jmin (j, available - 1)] * (double) d + k) * values.data[j];
            }
        }
    }
}

//==============================================================================
bool MultiFXChainElementFactory::canCreate (const juce::XmlElement& element)
{
    return element.getStringAttribute ("typename").equalsIgnoreCase (getTypeName());
}

void MultiFXChainElementFactory::setIconLookup (std::function<bool (const juce::String&)> hasIcon)
{
    iconLookup() = std::move (hasIcon);
}

juce::String MultiFXChainElementFactory::getIconName()
{
    const auto id = getName().toLowerCase();

    // The stored function is tested before it is called, as calling an empty std::function throws.
    // A factory named "Reverb" asks for "reverb".
    if (auto& lookup = iconLookup(); lookup && lookup (id))
        return id;

    return "fx";
}

//==============================================================================
JUCE_IMPLEMENT_SINGLETON (MultiFXChainElemtentManager)

MultiFXChainElemtentManager::~MultiFXChainElemtentManager()
{
    // JUCE keeps the instance in a static pointer. Clearing it here keeps a later
    // getInstanceWithoutCreating from returning the destroyed object.
    clearSingletonInstance();
}
