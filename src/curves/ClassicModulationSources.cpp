/*
 * Makes the modulation sources of one frame, renders them block by block and hands their values to
 * the wired connections. prepareToPlay must come first, as it sizes the buffers that rendering
 * then only fills. In renderSources the MIDI values are laid down first, then notes and transport
 * start or release the envelopes, and after that LFOs, envelopes and followers render and pass
 * through deliver, which also applies the connections' lag. isIdleFor can stand in for a block and
 * leaves a flag that the next renderSources picks up. Reading a state loads the sources before the
 * connections that refer to them.
 */
#include "curves/ClassicModulationSources.h"

namespace
{
/** The active members of a source list as one block reads them, as the list's own kind
    (the list accepts no other). */
template <typename Source>
struct typed
{
    explicit typed (const OwnedModulationSourceList::BlockReading& r) : reading (r) {}

    struct iterator
    {
        ModulationSource* const* p;
        Source* operator*() const { return static_cast<Source*> (*p); }
        iterator& operator++() { ++p; return *this; }
        bool operator!= (const iterator& o) const { return p != o.p; }
    };

    iterator begin() const { return { reading.begin() }; }
    iterator end() const { return { reading.end() }; }

    const OwnedModulationSourceList::BlockReading& reading;
};
} // namespace

ClassicModulationSources::ClassicModulationSources (VexoFrame& f)
    : hostOwner (f), frame (f)
{
    // The host slots follow the parameters already in the host list, whatever is
    // made after them.
    connectionList = std::make_unique<ModulationList>();
    hostSlots = std::make_unique<HostModulationSources> (hostOwner, HostModulationSources::defaultNumSlots);
    midiHub = std::make_unique<MidiRemoteHub>();
    curves = std::make_unique<CurveModulationSources>();

    info = std::make_unique<ModulationInfo>();
    info->setModulationList (connectionList.get());
    info->addSourceList (hostSlots.get());

    // The curve sources and the MIDI sources are offered to the targets as well: a
    // connection from them must be possible, and a stored one must find its source
    // again when a state is read.
    for (auto* list : std::initializer_list<OwnedModulationSourceList*> { &curves->lfos, &curves->envelopes, &curves->followers })
    {
        info->addSourceList (list);
        info->addFactory (list);
    }

    info->addSourceList (midiHub.get());
    info->addFactory (midiHub.get());
}

void ClassicModulationSources::setProcessingLock (juce::CriticalSection& lock)
{
    connectionList->setProcessingLock (&lock);

    // An insertion into a source list attaches the source to the list's mute and solo,
    // which re-wires its connections.
    for (auto* list : std::initializer_list<AudioItemList*> { &curves->lfos, &curves->envelopes, &curves->followers, &midiHub->getMidiSources() })
        list->setOuterLock (&lock);
}

ClassicModulationSources::~ClassicModulationSources()
{
    masterReference.clear();
    // Connections go first, as they join sources that are deleted later; info follows, because the
    // constructor gave it pointers to the lists deleted after it.
    connectionList.reset();
    info.reset();
    hostSlots.reset();
    curves.reset();
    midiHub.reset();
}

void ClassicModulationSources::installAsProductModulation()
{
    ProductModulation::setMaker ([] (VexoFrame& f) -> std::unique_ptr<ProductModulation>
                                 { return std::make_unique<ClassicModulationSources> (f); });
}

//==============================================================================
void ClassicModulationSources::prepareToPlay (int maxBlockSize, double processingRate, double newHostRate)
{
    hostRate = newHostRate;
    blockRate = processingRate;
    // At a host rate of 48000 and a processing rate of 96000 this is 2.0, and renderMidiSources
    // moves an event at host sample 100 to 200. A rate that is not positive gives 1.0, so
    // positions stay as they are.
    processingPerHost = hostRate > 0.0 && processingRate > 0.0 ? processingRate / hostRate : 1.0;
    prepared = true;

    // The lists prepare every source they hold now or take later with this size, so
    // the driver's buffers never grow on the audio thread.
    maxBlock = juce::jmax (0, maxBlockSize);
    hostSlots->prepareToPlay (processingRate, 0); // the slots carry no values
    connectionList->prepareToPlay (processingRate, maxBlock);
    curves->envelopes.prepareToPlay (processingRate, maxBlock);
    curves->lfos.prepareToPlay (processingRate, maxBlock);
    curves->followers.prepareToPlay (processingRate, maxBlock);
    midiHub->getMidiSources().prepareToPlay (processingRate, maxBlock);

    scratchLeft.assign ((size_t) maxBlock, 0.0);
    scratchRight.assign ((size_t) maxBlock, 0.0);
    heldNotes = 0;
    wasPlaying = startedByTransport = false;
}

void ClassicModulationSources::followProcessingRate (int maxBlockSize, double processingRate, double newHostRate)
{
    // A new host rate or a larger block needs the full preparation, which also resets the held
    // notes and the transport state. A change of the processing rate alone takes the lighter path
    // below, and notes that are held stay counted.
    if (! prepared || newHostRate != hostRate || maxBlockSize > maxBlock)
    {
        prepareToPlay (maxBlockSize, processingRate, newHostRate);
        return;
    }

    // blockRate and processingPerHost are not touched on this path; followBlockRate brings them up
    // to date at the next rendered block.
    for (auto* list : std::initializer_list<AudioItemList*> { hostSlots.get(), connectionList.get(), &curves->envelopes, &curves->lfos,
                                                               &curves->followers, &midiHub->getMidiSources() })
        list->keepSampleRate (processingRate);

    // What the model keeps of the rate (the lags' coefficients shown, the envelopes'
    // render values, which their voices take at the rate they play at).
    for (int i = connectionList->size(); --i >= 0;)
        if (auto* c = dynamic_cast<ModulationConnection*> (connectionList->getItem (i)))
            c->getLag().setSampleRate (processingRate);

    for (int i = curves->lfos.size(); --i >= 0;)
        if (auto* lfo = dynamic_cast<LFO*> (curves->lfos.getItem (i)))
            lfo->followProcessingRate (processingRate);

    for (int i = curves->envelopes.size(); --i >= 0;)
        if (auto* envelope = dynamic_cast<FlexibleEnvelope*> (curves->envelopes.getItem (i)))
            envelope->followProcessingRate (processingRate);

    for (int i = curves->followers.size(); --i >= 0;)
        if (auto* follower = dynamic_cast<EnvelopeFollowerModulationSource*> (curves->followers.getItem (i)))
            follower->followProcessingRate (processingRate);
}

void ClassicModulationSources::followBlockRate (double rate) noexcept
{
    if (! (rate > 0.0) || rate == blockRate)
        return;

    blockRate = rate;
    processingPerHost = hostRate > 0.0 ? rate / hostRate : 1.0;
}

void ClassicModulationSources::releaseResources()
{
    midiHub->getMidiSources().releaseResources();
}

//==============================================================================
void ClassicModulationSources::handleMidi (const juce::MidiBuffer& midi, const OwnedModulationSourceList::BlockReading& envelopes) noexcept
{
    if (midi.isEmpty())
        return;

    for (const auto metadata : midi)
    {
        // A note message has three bytes. Longer ones, such as system exclusive, are passed over
        // before getMessage has to copy them, which can allocate memory.
        if (metadata.numBytes > 3)
            continue;

        const auto m = metadata.getMessage();
        // A note-on with velocity 0 counts as a note-off: the first test refuses it and the second
        // accepts it.
        const bool on = m.isNoteOn (false), off = m.isNoteOff (true);

        if (! on && ! off)
            continue;

        notesSeen = true;
        // A stray note-off must not take the count below 0: from -1, the next note-on and note-off
        // would run to 0 and back to -1, and the envelopes would not be released.
        heldNotes = juce::jmax (0, heldNotes + (on ? 1 : -1));

        // Each note-on starts the envelopes again, but only the last note-off releases them: on,
        // on, off, off gives start, start, nothing, release. The event's position in the block is
        // not passed on, and the envelopes render after this method.
        if (on || heldNotes == 0)
            for (auto* envelope : typed<FlexibleEnvelope> (envelopes))
                on ? envelope->getOwnRenderer().startVoice() : envelope->getOwnRenderer().releaseVoice();
    }
}

void ClassicModulationSources::followTransport (const juce::AudioPlayHead::CurrentPositionInfo* position,
                                                const OwnedModulationSourceList::BlockReading& envelopes) noexcept
{
    const bool playing = position != nullptr && position->isPlaying;

    if (playing == wasPlaying)
        return;

    // Noted before the early return, so that a change ignored here is not taken for a new one at
    // the next block.
    wasPlaying = playing;

    // Once notes have come in they alone drive the envelopes, with one exception: envelopes the
    // transport started are still released when the transport stops.
    if (notesSeen && ! startedByTransport)
        return;

    startedByTransport = playing;

    for (auto* envelope : typed<FlexibleEnvelope> (envelopes))
        playing ? envelope->getOwnRenderer().startVoice() : envelope->getOwnRenderer().releaseVoice();
}

void ClassicModulationSources::deliver (ModulationSource& source, int n, bool fromPoly, double rate) noexcept
{
    auto& mono = source.buffer;

    if (fromPoly)
    {
        if (! fits (mono, n) || source.polyBuffer.size < n)
            return;

        mono.resize (n);
        std::copy (source.polyBuffer.data, source.polyBuffer.data + n, mono.data);
    }

    for (const auto& wired : source.monoConnections.read())
    {
        auto* c = wired.connection;
        auto& own = c->getOwnBuffer();
        const auto* input = wired.input;

        if (! fits (own, n) || input == nullptr)
            continue;

        // A connection with its own buffer gets the source's values there first.
        const double previous = own.size > 0 ? own.data[own.size - 1] : mono.data[0];
        // The previous value had to be read before this, as the copy or the lag below overwrites
        // the buffer. With an empty buffer the lag starts from the source's first value and so
        // does not glide up from 0.
        own.resize (n);

        if (input == &own)
            std::copy (mono.data, mono.data + n, own.data);

        // When the input is already the connection's own buffer the lag runs in place, which works
        // because each sample is read before it is overwritten.
        if (wired.output == &own)
            applyLag (*c, input == &own ? own.data : mono.data, own.data, n, previous, rate);
    }
}

void ClassicModulationSources::applyLag (ModulationConnection& c, const double* x, double* y, int n, double previous, double rate) noexcept
{
    // A one-pole from the last value of the previous block, its coefficient read once.
    const double a = c.getLag().coefficientAt (rate), b = 1.0 - a;
    // With a = 0.9, a previous value of 0 and an input held at 1 the output runs 0.1, 0.19, 0.271;
    // with a = 0 it equals the input.
    double v = previous;

    for (int i = 0; i < n; ++i)
        y[i] = v = a * v + b * x[i];
}

void ClassicModulationSources::holdMidiValue (MidiModulationNode& node, int from, int n, bool blockStarts) noexcept
{
    const int index = node.getCurrentIndex();

    for (const auto& wired : node.monoConnections.read())
    {
        auto* c = wired.connection;
        auto* midi = dynamic_cast<MidiModulationConnection*> (c);
        auto& own = c->getOwnBuffer();

        if (midi == nullptr || wired.input != &own || ! fits (own, n))
            continue;

        const double value = midi->valueFor (node, index);

        // Only the first call in a block may save lastOutput: later calls find the buffer filled
        // with this block's values before the lag.
        if (blockStarts)
        {
            // The block starts: the lag goes on from the previous block's last output.
            midi->lastOutput = own.size > 0 ? own.data[own.size - 1] : value;
            own.resize (n);
        }

        // The value fills the rest of the block, and a later event overwrites the tail from its
        // own position on. In a block of 8, events at 3 and 6 leave 0..2, 3..5 and 6..7 with one
        // value each.
        std::fill (own.data + from, own.data + n, value);
    }
}

void ClassicModulationSources::renderMidiSources (const juce::MidiBuffer& midi, int n) noexcept
{
    const OwnedModulationSourceList::BlockReading list (midiHub->getMidiSources());

    // Every source first holds its current value over the whole block; events then overwrite from
    // their position on, and the lag comes last, over the finished steps.
    for (auto* node : typed<MidiModulationNode> (list))
        holdMidiValue (*node, 0, n, true);

    midiHub->processMidi (midi, [this, n] (MidiModulationNode& node, int position)
                          { holdMidiValue (node, juce::jlimit (0, n, (int) (position * processingPerHost)), n); });

    for (auto* node : typed<MidiModulationNode> (list))
        for (const auto& wired : node->monoConnections.read())
        {
            auto* c = wired.connection;
            auto& own = c->getOwnBuffer();

            if (auto* m = dynamic_cast<MidiModulationConnection*> (c); m != nullptr && wired.output == &own && wired.input == &own && own.size == n)
                applyLag (*c, own.data, own.data, n, m->lastOutput, blockRate);
        }
}

template <typename Source>
void ClassicModulationSources::renderVoices (const OwnedModulationSourceList::BlockReading& list, int n, double rate,
                                             const juce::AudioPlayHead::CurrentPositionInfo* position) noexcept
{
    for (auto* source : typed<Source> (list))
    {
        if (! fits (source->polyBuffer, n))
            continue;

        source->polyBuffer.resize (n);
        source->getOwnRenderer().followBlockRate (rate);
        source->getOwnRenderer().render (n, 0, position);
        deliver (*source, n, true, rate);
    }
}

void ClassicModulationSources::renderSources (const SSE2Buffer& input, const juce::MidiBuffer& midi, double processingRate) noexcept
{
    const int n = juce::jmin (input.size, maxBlock);

    if (n <= 0)
        return;

    // This has to precede the MIDI sources, whose event positions are scaled by the ratio it
    // updates.
    followBlockRate (processingRate);

    juce::AudioPlayHead::CurrentPositionInfo transport;
    const juce::AudioPlayHead::CurrentPositionInfo* position = nullptr;

    if (auto* playHead = frame.getPlayHead())
    {
        if (const auto p = playHead->getPosition())
        {
            transport.bpm = p->getBpm().orFallback (0.0);
            transport.ppqPosition = p->getPpqPosition().orFallback (0.0);
            transport.ppqPositionOfLastBarStart = p->getPpqPositionOfLastBarStart().orFallback (0.0);
            transport.timeInSamples = p->getTimeInSamples().orFallback (0);
            transport.timeInSeconds = p->getTimeInSeconds().orFallback (0.0);
            transport.isPlaying = p->getIsPlaying();
            position = &transport;
        }
    }

    // After idle blocks the transport's state is adopted without counting as a change: if play was
    // pressed meanwhile, followTransport does not start the envelopes now.
    if (std::exchange (idled, false))
        wasPlaying = position != nullptr && position->isPlaying;

    renderMidiSources (midi, n);

    // Each list's active sources as they stand as the block starts, held to its end.
    const OwnedModulationSourceList::BlockReading lfos (curves->lfos), envelopes (curves->envelopes),
                                                   followers (curves->followers);
    // Notes come before the transport, so that a note in the same block as the transport's start
    // already sets notesSeen and the envelopes are not started twice.
    handleMidi (midi, envelopes);
    followTransport (position, envelopes);

    renderVoices<LFO> (lfos, n, blockRate, position);
    renderVoices<FlexibleEnvelope> (envelopes, n, blockRate, position);

    if (! followers.isEmpty())
    {
        // The frames are split into left and right once for all the followers, and not at all
        // without one.
        for (int i = 0; i < n; ++i)
        {
            scratchLeft[(size_t) i] = frame::left (input.frames[i]);
            scratchRight[(size_t) i] = frame::right (input.frames[i]);
        }

        for (auto* follower : typed<EnvelopeFollowerModulationSource> (followers))
        {
            if (! fits (follower->buffer, n))
                continue;

            follower->buffer.resize (n);
            follower->followBlockRate (blockRate);
            follower->process (scratchLeft.data(), scratchRight.data(), n);
            deliver (*follower, n, false, blockRate);
        }
    }
}

bool ClassicModulationSources::isIdleFor (const juce::MidiBuffer& midi) noexcept
{
    if (! midi.isEmpty())
        return false;

    // The MIDI sources always stand in their list; without events and connections they
    // have nothing to hold. The curve sources render for their views too.
    if (connectionList->countActiveMembers() > 0)
        return false;

    if (curves->lfos.countActiveMembers() > 0 || curves->envelopes.countActiveMembers() > 0
        || curves->followers.countActiveMembers() > 0)
        return false;

    // Left for the next renderSources, which then knows that its record of the transport is out of
    // date.
    idled = true;
    return true;
}

//==============================================================================
void ClassicModulationSources::toXml (juce::XmlElement& element, int flags)
{
    curves->followers.addToXml (element, flags);
    curves->envelopes.addToXml (element, flags);
    curves->lfos.addToXml (element, flags);
    midiHub->getMidiSources().addToXml (element, flags);
}

void ClassicModulationSources::fromXml (const juce::XmlElement& element, int flags, VexoHistory* history)
{
    midiHub->getMidiSources().loadFromParent (element, flags, history);
    curves->envelopes.loadFromParent (element, flags, history);
    curves->lfos.loadFromParent (element, flags, history);
    curves->followers.loadFromParent (element, flags, history);
    // This comes last, since a stored connection can only find its source once the source lists
    // above are loaded.
    connectionList->resolvePending (flags, history);
}
