/*
 * Turns a curve of nodes into per-segment render values and plays them as a control signal, one
 * client object per voice. Curve edits, parameter changes and a new sample rate end in
 * loopChanged, which recomputes lengths, levels and role indexes under the render lock, publishes
 * a separate copy to each registered voice and then raises that voice's refresh flag. Note starts
 * and releases also only set flags; render picks all of them up at the start of a block, so the
 * playing state is changed there and not by the callers. Voices and segments hold the envelope
 * weakly and check for null before using it.
 */
#include "curves/FlexibleEnvelope.h"
#include "core/VexoHistory.h"

namespace
{
/** A segment parameter's value with its voice-constant connections applied, last to
    first, by the element's rule (added on additive targets, scaled otherwise). */
float withVoiceConstantModulation (Parameter& parameter, float base)
{
    float v = base;
    const auto connections = parameter.getVoiceConstantConnections().read();

    for (auto* wired = connections.end(); wired != connections.begin();)
    {
        auto* c = (--wired)->connection;
        auto* source = c->getSource();

        // A source that is gone or muted leaves the value as it was, as if the connection weren't
        // there.
        if (source == nullptr || source->isMuted())
            continue;

        const float depth = (float) c->getDepth().getValue();

        // In the scaled case, depth 0 gives a factor of 1. With a maximum depth of 1, depth 0.5
        // and a source at 0.2 give 0.1 + 1 - 0.5 = 0.6, while a source at 1 leaves the value
        // unchanged.
        if (parameter.isAdditive())
            v += depth * c->getScalarValue();
        else
            v *= depth * c->getScalarValue() + 1.0f - depth / parameter.getDepthMax();
    }

    return v;
}
} // namespace

//==============================================================================
FlexibleEnvelopeSegment::FlexibleEnvelopeSegment (FlexibleEnvelope* ownerEnvelope)
    : AutomationNode (ownerEnvelope), envelope (ownerEnvelope)
{
    time.setIconName ("clock");
    vol.setIconName ("volume");
    time.setLabel ("SegmentTime");
    vol.setLabel ("SegmentLevel");

    for (SimpleParameter* p : { static_cast<SimpleParameter*> (&time), &vol })
    {
        p->setPoly (true);
        p->addListener (&watcher);

        if (ownerEnvelope != nullptr)
        {
            // An envelope never modulates its own segments.
            p->getRefusedSources().addIfNotAlreadyThere (ownerEnvelope);
            p->setFrom (*ownerEnvelope);
        }
    }
}

FlexibleEnvelopeSegment::~FlexibleEnvelopeSegment()
{
    // The watcher is declared after both parameters and so is destroyed before them. It has to be
    // unregistered here, while all three still exist.
    time.removeListener (&watcher);
    vol.removeListener (&watcher);
    masterReference.clear();
}

FlexibleEnvelope* FlexibleEnvelopeSegment::getEnvelope() const
{
    return envelope.get();
}

void FlexibleEnvelopeSegment::attachParametersTo (const ModulationInfo& info)
{
    time.setFrom (info);
    vol.setFrom (info);
}

bool& FlexibleEnvelopeSegment::flagFor (Role role)
{
    // Any role other than the two sustain roles falls through to the release flag, so a new role
    // needs its own branch here.
    return role == sustainStartRole ? sustainStart : (role == sustainEndRole ? sustainEnd : release);
}

void FlexibleEnvelopeSegment::setRole (Role role, bool shouldBe)
{
    // Returning on an unchanged flag also keeps the loop below quiet: segments that don't hold the
    // role send no message when it is taken from them.
    if (flagFor (role) == shouldBe)
        return;

    // The role is cleared elsewhere before it is set here, so two segments never hold it at once.
    // The recursive calls pass false and therefore skip this branch, which ends the recursion
    // after one level. A segment without an envelope just sets its own flag.
    if (shouldBe)
        if (auto* env = envelope.get())
            for (int i = 0; i < env->getNumNodes(); ++i)
                if (auto* other = env->getSegment (i); other != nullptr && other != this)
                    other->setRole (role, false);

    flagFor (role) = shouldBe;
    sendChangeMessage();
}

void FlexibleEnvelopeSegment::setSustainStart (bool shouldBe) { setRole (sustainStartRole, shouldBe); }
void FlexibleEnvelopeSegment::setSustainEnd (bool shouldBe) { setRole (sustainEndRole, shouldBe); }
void FlexibleEnvelopeSegment::setRelease (bool shouldBe) { setRole (releaseRole, shouldBe); }

void FlexibleEnvelopeSegment::setTimeInMacro (bool shouldBe)
{
    timeInMacro = shouldBe;
    sendChangeMessage();

    if (auto* env = envelope.get())
        env->sendChangeMessage();
}

void FlexibleEnvelopeSegment::setVolumeInMacro (bool shouldBe)
{
    volumeInMacro = shouldBe;
    sendChangeMessage();

    if (auto* env = envelope.get())
        env->sendChangeMessage();
}

float FlexibleEnvelopeSegment::getNextLevel()
{
    return 1.0f - (float) getNextValue();
}

float FlexibleEnvelopeSegment::getNextScaledLevel()
{
    // The list is checked before the next node is asked for. With no next segment the cast gives
    // null and the unscaled fallback below is used.
    if (auto* next = dynamic_cast<FlexibleEnvelopeSegment*> (getList() != nullptr ? getNextNode() : nullptr))
        return next->getLevel() * (float) next->getVolParameter().getValue();

    return getNextLevel();
}

double FlexibleEnvelopeSegment::getSpan()
{
    if (getList() == nullptr || getNextNode() == nullptr)
        return 0.0;

    return getNextPosition() - getPosition();
}

void FlexibleEnvelopeSegment::computeLength (double loopSeconds, double sampleRate)
{
    // With a loop of 1 second at 48000 Hz, nodes at 0.25 and 0.5 give 0.25 seconds and 12000
    // samples; a fraction of a sample is cut off. The "time" factor is not part of this and is
    // applied in rebuildRenderValues.
    const double seconds = loopSeconds * (getNextPosition() - getPosition());
    durationSeconds = (float) seconds;
    lengthInSamples = (juce::int64) (seconds * sampleRate);
}

void FlexibleEnvelopeSegment::ParameterWatcher::parameterChanged (Parameter*, VexoHistory*)
{
    if (auto* env = segment.envelope.get())
    {
        // The voices get their new values before listeners are told, so a listener that reads the
        // render states finds them up to date.
        env->loopChanged();
        env->sendChangeMessage();
    }
}

void FlexibleEnvelopeSegment::readXml (const juce::XmlElement& element)
{
    AutomationNode::readXml (element);
    Parameter::setName (element.getStringAttribute ("name"), false);
    time.loadFromParametersXml (element, 0, nullptr, {});
    vol.loadFromParametersXml (element, 0, nullptr, {});
    // The macro flags are assigned directly and send no message. The roles below go through their
    // setters, so a role read here is taken from any other segment that holds it, and the last
    // segment read with a role keeps it.
    timeInMacro = element.getBoolAttribute ("timeinmacro", false);
    volumeInMacro = element.getBoolAttribute ("volumeinmacro", false);
    setRelease (element.getBoolAttribute ("release", false));
    setSustainEnd (element.getBoolAttribute ("sustainEnd", false));
    setSustainStart (element.getBoolAttribute ("sustainStart", false));
}

void FlexibleEnvelopeSegment::writeXml (juce::XmlElement& element)
{
    AutomationNode::writeXml (element);
    element.setAttribute ("name", Parameter::getName());
    time.addToParametersXml (element, 0, {});
    vol.addToParametersXml (element, 0, {});
    element.setAttribute ("timeinmacro", timeInMacro ? 1 : 0);
    element.setAttribute ("volumeinmacro", volumeInMacro ? 1 : 0);
    element.setAttribute ("release", release ? 1 : 0);
    element.setAttribute ("sustainStart", sustainStart ? 1 : 0);
    element.setAttribute ("sustainEnd", sustainEnd ? 1 : 0);
}

//==============================================================================
FlexibleEnvelope::FlexibleEnvelope()
{
    // Made here, once the weak-reference master of the envelope exists.
    ownRenderer = std::make_unique<FlexibleEnvelopePolyClient> (this);
    SimpleNamableObject::setName ("EG", false);
    setPolyFlag (true);

    maxNodes = 66;
    length = getTempo().secondsToBeats (1.0);
    followHorizontally = true;

    // The position range of 0 to 0 pins this node to the start, and value 1 means level 0. Being
    // fixed, it is passed over by "remove selected", so the curve keeps its first node.
    auto* first = new FlexibleEnvelopeSegment (this);
    first->setMinimum (0.0);
    first->setMaximum (0.0);
    first->setPosition (false, 0.0);
    first->setValue (1.0);
    first->setFixed (true);
    first->moveTo (this);

    // Registered after the first node is in place, so that insertion isn't reported to the
    // envelope through this listener.
    AutomationLoop::addListener (this);
    presetList.setPresetSource (this);
    presetList.addListener (this);
}

void FlexibleEnvelope::drawStartingShape()
{
    jassert (getNumNodes() == 1);

    struct Point
    {
        double position, level;
    };

    // Positions in fractions of the one-second length.
    for (auto point : { Point { 0.02, 1.0 }, Point { 0.2, 0.7 }, Point { 0.5, 0.0 } })
    {
        auto* node = createItem (nullptr);
        node->setPosition (false, point.position);
        // Nodes store 1 minus the level, so level 0.7 becomes value 0.3.
        node->setValue (1.0 - point.level);
        node->moveTo (static_cast<AutomationLoop*> (this));
    }

    // A held voice repeats segment 1, whose end level is node 2's 0.7. The release then plays
    // segment 2 from there down to node 3 at 0.
    getSegment (1)->setSustainStart (true);
    getSegment (2)->setSustainEnd (true);
    getSegment (2)->setRelease (true);
    // Setting a role only sends a change message, so the finished shape and its roles are
    // published explicitly.
    loopChanged();
}

FlexibleEnvelope::~FlexibleEnvelope()
{
    // Off the signal path before any of it is torn down (see ~LFO).
    unwireAllConnections();
    AutomationLoop::removeListener (this);
    // The voice list is destroyed before ownRenderer, because members go in reverse order of
    // declaration. With the weak references cleared here, the renderer's destructor finds no
    // envelope and doesn't call removeVoice on a list that no longer exists.
    masterReference.clear();
}

void FlexibleEnvelope::loopChanged()
{
    rebuildRenderValues();
}

void FlexibleEnvelope::rebuildRenderValues()
{
    // The lock covers the states, the role indexes and the voice list together. A voice can't be
    // added or removed halfway through, and only one thread at a time publishes to a voice.
    const juce::ScopedLock sl (renderLock);

    const int n = getNumNodes();
    const double sampleRate = getTempo().getSampleRate();
    const double loopSeconds = getLengthInSeconds();
    // The floor is 1 sample at 44100 Hz, 2 at 48000 and 4 at 96000. It is never below 1, because
    // render divides by the length and relies on each segment taking up at least one sample.
    const auto shortest = juce::jmax ((juce::int64) 1, (juce::int64) (sampleRate / 22100.0));

    renderStates.resize ((size_t) n);
    // The indexes start again at -1, so a role that was switched off since the last build doesn't
    // linger.
    sustainStartIndex = sustainEndIndex = releaseIndex = -1;

    for (int i = 0; i < n; ++i)
    {
        auto* segment = getSegment (i);
        auto& state = renderStates[(size_t) i];
        state = {};
        state.index = i;

        if (segment == nullptr)
            continue;

        // No segment follows the last node, so it gets the long hold length, and the minimum of 1
        // stops its "time" parameter from shortening the hold. A node that was last and now has a
        // successor gets its minimum of 0 back in the other branch.
        if (i == n - 1)
        {
            segment->getTimeParameter().setMinimum (1.0);
            segment->setLengthInSamples (FlexibleEnvelopeSegment::holdLength);
        }
        else
        {
            segment->computeLength (loopSeconds, sampleRate);
            segment->getTimeParameter().setMinimum (0.0);
        }

        state.mode = segment->getMode();
        state.timeFactor = withVoiceConstantModulation (segment->getTimeParameter(), segment->getTimeParameter().getSignalValue());
        state.levelFactor = withVoiceConstantModulation (segment->getVolParameter(), (float) segment->getVolParameter().getValue());
        // The limits are applied after modulation, so connections can't push the curve beyond
        // them.
        state.curve = juce::jlimit (0.01f, 0.99f, withVoiceConstantModulation (segment->getCurveParameter(), (float) segment->getCurve()));
        state.level = (double) (segment->getLevel() * state.levelFactor);

        // 64-bit, so that a long "time" on the held last node stays playable.
        const double scaled = (double) state.timeFactor * (double) segment->getLengthInSamples();
        // Infinity and NaN can't be converted to an integer, so they become the shortest length. A
        // "time" of 0 or a negative modulated factor ends there too.
        state.length = juce::jmax (shortest, std::isfinite (scaled) ? (juce::int64) scaled : shortest);

        if (segment->isSustainStart())
            sustainStartIndex = i;

        if (segment->isSustainEnd())
            sustainEndIndex = i;

        if (segment->isRelease())
            releaseIndex = i;
    }

    for (auto* voice : voices)
    {
        // Publishing comes before the flag. The other way round, a voice could clear its flag,
        // take the old segments and never be told about the new ones.
        publishTo (*voice);
        voice->curveChanged();
    }
}

void FlexibleEnvelope::addVoice (FlexibleEnvelopePolyClient& voice)
{
    const juce::ScopedLock sl (renderLock);
    voices.addIfNotAlreadyThere (&voice);
    // Publishing at once means a voice can start before the next curve change. No refresh flag is
    // needed, as the voice takes its segments when it starts.
    publishTo (voice);
}

void FlexibleEnvelope::removeVoice (FlexibleEnvelopePolyClient& voice)
{
    // The list holds plain pointers. Waiting for the lock makes sure no rebuild is still
    // publishing to a voice that is about to be destroyed.
    const juce::ScopedLock sl (renderLock);
    voices.removeAllInstancesOf (&voice);
}

void FlexibleEnvelope::publishTo (FlexibleEnvelopePolyClient& voice)
{
    // Each voice gets its own copy, so nothing it plays is shared with renderStates, which the
    // next rebuild overwrites.
    auto playable = std::make_unique<PlayableSegments>();
    playable->states = renderStates;
    playable->sustainStart = sustainStartIndex;
    playable->sustainEnd = sustainEndIndex;
    playable->release = releaseIndex;
    // render takes the position modulo this step, so it must not be 0.
    playable->controlStep = juce::jmax (1, controlStep);
    playable->rate = getTempo().getSampleRate();
    voice.published.publish (std::move (playable));
}

void FlexibleEnvelope::nodeClicked (AutomationNode* node, const juce::MouseEvent& event)
{
    auto* segment = dynamic_cast<FlexibleEnvelopeSegment*> (node);

    if (segment == nullptr || ! event.mods.isPopupMenu())
        return;

    juce::PopupMenu menu;
    buildNodeMenu (menu, *segment);
    showNodeMenu (*this, *segment, event, menu);
}

void FlexibleEnvelope::buildNodeMenu (juce::PopupMenu& menu, FlexibleEnvelopeSegment& segment)
{
    // The item numbers are the cases handleNodeMenuResult switches on; change them in both places.
    menu.addItem (1, "set sustain start", true, segment.isSustainStart());
    menu.addItem (2, "set sustain end", true, segment.isSustainEnd());
    menu.addItem (5, "align sustain edges", true, alignSustainEdges);
    menu.addItem (3, "set release", true, segment.isRelease());
    menu.addSeparator();
    menu.addItem (4, "remove selected");
}

void FlexibleEnvelope::handleNodeMenuResult (int result, FlexibleEnvelopeSegment* segment, VexoHistory* history)
{
    // Without a segment nothing is changed, but the change message at the end is still sent.
    if (segment != nullptr)
    {
        switch (result)
        {
            case 1: segment->setSustainStart (! segment->isSustainStart()); break;
            case 2: segment->setSustainEnd (! segment->isSustainEnd()); break;
            case 3: segment->setRelease (! segment->isRelease()); break;
            case 5: alignSustainEdges = ! alignSustainEdges; break;

            case 4:
                if (history != nullptr)
                {
                    history->beginNewTransaction ("remove values");
                    // This is a copy, so the loop isn't disturbed if trashing a node alters the
                    // selection. All removals belong to the one transaction begun above.
                    const auto selected = getSelection().getItemArray();

                    for (int i = selected.size(); --i >= 0;)
                        if (auto* node = dynamic_cast<AutomationNode*> (selected.getUnchecked (i)); node != nullptr && ! node->isFixed())
                            node->moveToTrash (history);
                }
                break;

            default:
                break;
        }
    }

    sendChangeMessage();
}

void FlexibleEnvelope::nodeMoved (AutomationNode* node)
{
    if (! alignSustainEdges)
        return;

    FlexibleEnvelopeSegment *start = nullptr, *end = nullptr;

    for (int i = 0; i < getNumNodes(); ++i)
        if (auto* s = getSegment (i))
        {
            if (s->isSustainStart())
                start = s;

            if (s->isSustainEnd())
                end = s;
        }

    // Both edges must exist on different nodes. Only the value is copied below; each node keeps
    // its own position.
    if (start == nullptr || end == nullptr || start == end)
        return;

    if (node == end)
        start->setValue (end->getValue());
    else if (node == start)
        end->setValue (start->getValue());
}

//==============================================================================
void FlexibleEnvelope::prepareToPlay (double sampleRate, int blockSize)
{
    // The control step and the tempo's sample rate have to be set before loopChanged, which
    // measures the segment lengths with the rate and publishes both to the voices.
    controlStep = controlStepAt (sampleRate);
    getTempo().setSampleRate (sampleRate);
    ModulationSource::prepareToPlay (sampleRate, blockSize);
    loopChanged();
}

void FlexibleEnvelope::followProcessingRate (double sampleRate)
{
    controlStep = controlStepAt (sampleRate);
    getTempo().setSampleRate (sampleRate);
    loopChanged();
}

ModulationConnection* FlexibleEnvelope::createConnection (ModulationTarget* target, int targetIndex)
{
    auto* c = new ModulationConnection (this, target);
    c->setTargetIndex (targetIndex);
    return c;
}

juce::Array<ModulationConnection*> FlexibleEnvelope::getInternalConnections()
{
    juce::Array<ModulationConnection*> result;

    for (int i = 0; i < getNumNodes(); ++i)
        if (auto* s = getSegment (i))
        {
            result.addArray (s->getTimeParameter().getConnections());
            result.addArray (s->getVolParameter().getConnections());
        }

    return result;
}

ModulationSourceRenderer* FlexibleEnvelope::createRenderer()
{
    // The new renderer registers itself with the envelope in its constructor and leaves the voice
    // list in its destructor.
    return new FlexibleEnvelopePolyClient (this);
}

juce::Component* FlexibleEnvelope::createComponent()
{
    if (auto* row = SourceEditorHooks<FlexibleEnvelope>::row().make (*this))
        return row;

    return ModulationSource::createComponent();
}

void FlexibleEnvelope::movedToTrash()
{
    AudioItem::movedToTrash();
    ModulationNode::sendChangeMessage();
}

void FlexibleEnvelope::modulationInfoChanged()
{
    // This covers the segments that exist already; a new one joins the bundle in its own
    // constructor.
    for (int i = 0; i < getNumNodes(); ++i)
        if (auto* s = getSegment (i))
            s->attachParametersTo (*this);
}

AutomationNode* FlexibleEnvelope::createItem (const juce::XmlElement* element)
{
    auto* segment = new FlexibleEnvelopeSegment (this);

    // The number counts the node about to be added: with one node present the name is "segment 2".
    // A segment made from XML gets its name in readXml instead.
    if (element == nullptr)
        segment->Parameter::setName ("segment " + juce::String (getNumNodes() + 1), false);

    return segment;
}

MakerHook<juce::Component, FlexibleEnvelopeSegment>& FlexibleEnvelope::segmentRowMaker()
{
    static MakerHook<juce::Component, FlexibleEnvelopeSegment> hook;
    return hook;
}

juce::Component* FlexibleEnvelope::refreshComponentForRow (int row, bool, juce::Component* existing)
{
    // Row components are never reused, so the old one is deleted even when no new one is made.
    // Deleting null does nothing.
    delete existing;

    if (auto* segment = getSegment (row))
        return segmentRowMaker().make (*segment);

    return nullptr;
}

Preset* FlexibleEnvelope::createPreset (PresetListBase*, int)
{
    std::unique_ptr<juce::XmlElement> element (createXmlElement());
    auto* preset = new Preset (*element);
    toXml (*preset, 1);
    return preset;
}

void FlexibleEnvelope::toXml (juce::XmlElement& element, int flags)
{
    ModulationSource::toXml (element, flags);
    writeAttributes (element, flags);
}

void FlexibleEnvelope::fromXml (const juce::XmlElement& element, int flags, VexoHistory* history)
{
    ModulationSource::fromXml (element, flags, history);
    readAttributes (element, flags, history);
    loopChanged();

    // Older files name the role nodes by index (the first attribute spelled so).
    const auto applyIndex = [this, &element] (const char* name, void (FlexibleEnvelopeSegment::*setter) (bool))
    {
        const int index = element.getIntAttribute (name, -1);

        // The unsigned comparison covers both ends at once: a missing attribute gives -1, which
        // becomes a huge number and fails like an index past the last node.
        if ((unsigned int) index < (unsigned int) getNumNodes())
            if (auto* s = getSegment (index))
                (s->*setter) (true);
    };

    applyIndex ("sustianstart", &FlexibleEnvelopeSegment::setSustainStart);
    applyIndex ("sustainend", &FlexibleEnvelopeSegment::setSustainEnd);
    applyIndex ("release", &FlexibleEnvelopeSegment::setRelease);
}

//==============================================================================
FlexibleEnvelopePolyClient::FlexibleEnvelopePolyClient (FlexibleEnvelope* e) : envelope (e)
{
    if (e != nullptr)
        e->addVoice (*this);
}

FlexibleEnvelopePolyClient::~FlexibleEnvelopePolyClient()
{
    if (auto* env = envelope.get())
        env->removeVoice (*this);
}

void FlexibleEnvelopePolyClient::startVoice()
{
    finished = false;
    // A release left over from the previous note must not end the new one, so it is dropped before
    // the restart is requested.
    releasePending = false;
    restartPending = true;
}

void FlexibleEnvelopePolyClient::curveChanged()
{
    refreshPending = true;
}

void FlexibleEnvelopePolyClient::releaseVoice()
{
    releasePending = true;
}

void FlexibleEnvelopePolyClient::takeSegments()
{
    // What the voice played so far is let go here: the envelope may delete it now.
    const double before = playingRate();
    segments = published.take();
    lastIndex = segments != nullptr ? (int) segments->states.size() - 1 : -1;
    sustainStart = segments != nullptr ? segments->sustainStart : -1;
    sustainEnd = segments != nullptr ? segments->sustainEnd : -1;
    releaseIndex = segments != nullptr ? segments->release : -1;
    // The new curve may have fewer nodes. A voice on node 4 of a curve that now has three goes on
    // at index 2, and an empty curve gives -1.
    currentIndex = juce::jmin (currentIndex, lastIndex);
    playAtRate (before);
}

double FlexibleEnvelopePolyClient::playingRate() const noexcept
{
    if (blockRate > 0.0)
        return blockRate;

    return segments != nullptr ? segments->rate : 0.0;
}

juce::int64 FlexibleEnvelopePolyClient::lengthOf (int index) const noexcept
{
    const auto measured = state (index).length;
    const double rate = playingRate();

    // The measured length is used as it stands when the rates match or when either of them is
    // unknown.
    if (rate == segments->rate || ! (rate > 0.0 && segments->rate > 0.0))
        return measured;

    // A segment of 14400 samples measured at 48000 Hz lasts 28800 at 96000. The result stays
    // between 1 and a cap that fits in 64 bits, since converting a larger value would be
    // undefined.
    const double scaled = std::round ((double) measured * rate / segments->rate);
    return scaled < 1.0 ? 1 : (scaled < 4.0e18 ? (juce::int64) scaled : (juce::int64) 4.0e18);
}

void FlexibleEnvelopePolyClient::playAtRate (double before) noexcept
{
    if (segments == nullptr)
    {
        controlStep = 64;
        return;
    }

    const double rate = playingRate();
    controlStep = blockRate > 0.0 ? FlexibleEnvelope::controlStepAt (blockRate) : segments->controlStep;

    if (currentIndex < 0)
        return;

    // The same point of the segment at the new rate, and the same slope in time.
    if (before > 0.0 && rate > 0.0 && rate != before)
    {
        // Going from 48000 to 96000 Hz, the ratio is 2: position 100 becomes 200 and the slope per
        // sample is halved. That slope carries on until render next reaches a multiple of the
        // control step.
        const double ratio = rate / before;
        position = (juce::int64) std::round ((double) position * ratio);
        increment /= ratio;
    }

    // This is needed after a curve change at an unchanged rate as well. If the position is now
    // past the new length, render moves on to the next segment.
    length = lengthOf (currentIndex);
}

void FlexibleEnvelopePolyClient::followBlockRate (double fs) noexcept
{
    // Written as a negation so that NaN is turned away along with 0 and negative rates.
    if (! (fs > 0.0) || fs == blockRate)
        return;

    const double before = playingRate();
    blockRate = fs;
    playAtRate (before);
}

void FlexibleEnvelopePolyClient::restart()
{
    // The output starts at 0 even if the first node is higher; the first control step then ramps
    // it up to the curve.
    value = 0.0;
    increment = 0.0;

    if (lastIndex < 0)
    {
        currentIndex = -1;
        return;
    }

    enter (0);
}

void FlexibleEnvelopePolyClient::enter (int index)
{
    currentIndex = index;
    const auto& s = state (index);
    // Segments after the first start from the value last reached, so a release or a jump back to
    // the sustain start makes no step in the output.
    startLevel = index == 0 ? s.level : value;
    endLevel = index < lastIndex ? state (index + 1).level : s.level;
    position = 0;
    length = lengthOf (index);

    // The last node holds its own level, however the voice got there.
    if (index == lastIndex && index > 0)
    {
        value = startLevel = s.level;
        increment = 0.0;
    }
}

void FlexibleEnvelopePolyClient::applyRelease()
{
    // Without a release node the request has no effect, and the voice goes on as if the note were
    // still held.
    if (releaseIndex >= 0 && currentIndex >= 0)
        enter (releaseIndex);
}

void FlexibleEnvelopePolyClient::advance()
{
    int next = currentIndex + 1;

    // The voice turns back on reaching the sustain end. In the starting shape the start is 1 and
    // the end is 2, so after segment 1 it enters 1 again. A release enters segment 2, next becomes
    // 3, and the loop is left behind. If the start is missing or is the same node, the voice goes
    // to the last node.
    if (sustainEnd >= 0 && next == sustainEnd)
        next = (sustainStart >= 0 && sustainStart != sustainEnd) ? sustainStart : lastIndex;

    // Past the last node the voice holds the last level.
    next = juce::jmin (next, lastIndex);

    // The voice only counts as finished when the last level is exactly 0. At any other level it
    // keeps holding, entering the last node again whenever the hold length runs out.
    if (next == lastIndex && state (lastIndex).level == 0.0)
        finished = true;

    enter (next);
}

void FlexibleEnvelopePolyClient::render (int numSamples, int startSample, const juce::AudioPlayHead::CurrentPositionInfo*)
{
    auto* env = envelope.get();

    if (env == nullptr || numSamples <= 0)
        return;

    auto& buffer = env->polyBuffer;
    const int begin = juce::jmax (0, startSample);
    const int end = juce::jmin (buffer.size, begin + numSamples);

    // This return, like the muted one below, comes before the flags are cleared, so a start,
    // release or curve change made meanwhile is still waiting when the voice next renders.
    if (buffer.data == nullptr || end <= begin || ! env->isWired())
        return;

    double* out = buffer.data;

    if (env->isMuted())
    {
        std::fill (out + begin, out + end, 1.0);
        return;
    }

    // The flags are cleared before the segments are taken, so that a curve published
    // after the take raises its flag again for the next block.
    const bool restarting = restartPending.exchange (false);
    const bool refreshing = refreshPending.exchange (false);

    if (restarting || refreshing)
        takeSegments();

    if (restarting)
    {
        restart();
    }
    else if (refreshing && currentIndex >= 0)
    {
        // The voice keeps its segment, position and value on the new curve.
        if (lastIndex < 0)
        {
            currentIndex = -1;
        }
        else
        {
            // Only the target is replaced here, since takeSegments has already updated the length.
            // The value is untouched, and the next control step aims it at the new curve.
            endLevel = currentIndex < lastIndex ? state (currentIndex + 1).level : state (currentIndex).level;
        }
    }

    // Handled after the restart, so a note that was started and released since the last block ends
    // up in its release segment.
    if (releasePending.exchange (false))
        applyRelease();

    if (currentIndex < 0)
    {
        std::fill (out + begin, out + end, 0.0);
        return;
    }

    // The index moves only when a sample is written, because changing segment uses a pass without
    // output. Lengths of at least 1 keep those passes from going on forever.
    for (int i = begin; i < end;)
    {
        const auto& s = state (currentIndex);

        if (position >= length)
        {
            advance();
            continue;
        }

        if (position % controlStep == 0)
        {
            // The curve is evaluated once per control step, with a straight ramp in between. With
            // a step of 48 and a length of 100 this happens at 0, 48 and 96; the last ramp has 4
            // steps, so x is exactly 1 at the end.
            const auto steps = juce::jmin ((juce::int64) controlStep, length - position);
            const double x = (double) (position + steps) / (double) length;
            const double target = SegmentShape::levelAt (s.mode, startLevel, endLevel, x, s.curve);
            // The slope is taken from the actual value and not from the previous target, so
            // rounding errors and sudden curve changes are evened out within one control step.
            increment = (target - value) / (double) steps;
        }

        out[i++] = value;
        value += increment;
        ++position;
    }
}
