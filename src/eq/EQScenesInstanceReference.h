#pragma once

#include "params/AudioItem.h"
#include "core/ColorableObject.h"
#include "core/ListViews.h"

class EQScenes;

/** An EQ instance of the process (the target, possibly the owner itself) as the owner's
    reference list sees it: its name, colour, the eight spectrum channels shown for it
    and its state for mix presets. Linked by id alone (the reference's id is the
    target's), it resolves only within the owner's reference group; a target that left
    the group stays attached (its colour keeps arriving) until it resolves again or the
    reference goes. Message thread only. */
class EQScenesInstanceReference : public AudioItem,
                                  public juce::ChangeListener,
                                  public SimpleColorableObject,
                                  public IdentityTextSource
{
public:
    VEXO_XMLABLE (EQScenesInstanceReference)

    /** One spectrum curve of the target: its on/off switch ("enabled" + channel name +
        "pre"/"post") and its colour. What it draws is the analysers' business. */
    class Channel : public SimpleColorableObject
    {
    public:
        Channel (int channelIndex, bool postTap);

        static juce::String getChannelName (int channelIndex);

        int getChannelIndex() const { return channelIndex; }
        bool isPostTap() const { return post; }
        OnOffParameter& getEnabled() { return enabled; }
        bool isOn() const { return enabled.getValue() != 0.0; }

    private:
        int channelIndex;
        bool post;
        OnOffParameter enabled;
    };

    static constexpr int numChannels = 8;

    EQScenesInstanceReference (const juce::Uuid& id, EQScenes* owner);
    EQScenesInstanceReference (IdObject* instance, EQScenes* owner);
    ~EQScenesInstanceReference() override;

    //==============================================================================
    /** The instance with this reference's id when it shares the owner's reference
        group; null otherwise. No side effects. */
    EQScenes* findReferencedScenes();

    /** Resolves again and attaches to a newly found target (colour, name, listening). */
    void updateReference();

    /** Stops listening to the current target; the target stays remembered. */
    void detach();

    EQScenes* getOwner() const { return owner.get(); }
    bool isOwnInstance();
    bool resolves() { return findReferencedScenes() != nullptr; }

    /** The instance last attached, whether or not it resolves now. */
    EQScenes* getAttachedTarget() const { return target.get(); }

    int getAnalyserMode() const { return analyserMode; }
    void setAnalyserMode (int mode);
    int getCurveMode() const { return curveMode; }
    void setCurveMode (int mode);

    juce::String getInstanceName() const { return instanceName; }

    /** The target's name: what the list's text filter matches. */
    juce::String getIdentity() override { return instanceName; }

    /** A new "state" element holding the target written as a partial state (flags 1);
        null when the reference does not resolve. The caller owns it. */
    juce::XmlElement* getStateXml();

    /** Has a resolving, unlocked target read the state as a partial state (flags 1). */
    void applyState (const juce::XmlElement* state, VexoHistory* history);

    /** The eight channels in their fixed order: pre left, post left, pre right, post
        right, pre mid, post mid, pre side, post side. */
    const juce::OwnedArray<Channel>& getChannels() const { return channels; }
    Channel* getChannel (int channelIndex, bool post) { return channels[channelIndex * 2 + (post ? 1 : 0)]; }

    //==============================================================================
    /** Called by the target's colour: the channels, the target and the reference take it. */
    void colourChanged (const juce::Colour& colour) override;

    /** The target's colour while it resolves, else the reference's own. */
    juce::Colour getColour() override;

    /** The colour the reference stores (and its channels show). */
    juce::Colour getOwnColour() { return SimpleColorableObject::getColour(); }

    /** A change of the target: its current name is taken over. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    //==============================================================================
    void toXml (juce::XmlElement& element, int flags) override;
    void fromXml (const juce::XmlElement& element, int flags, VexoHistory* history) override;

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}

    /** The reference's list row: made by the EQ editor once it registered its maker
        (setRowMaker), else the standard item row. */
    juce::Component* createComponent() override;

    /** None: a reference's controls are all in its row (the editor's header, the
        references pane), so the area below the editor shows only its connections. */
    juce::Component* createContextEditor() override { return nullptr; }

    /** Where reference rows come from (null: the standard item row). */
    static void setRowMaker (std::function<juce::Component* (EQScenesInstanceReference&)> maker);

private:
    void sendModeChange();

    juce::WeakReference<EQScenes> owner;
    juce::WeakReference<EQScenes> target;
    juce::String instanceName;
    int analyserMode = 0, curveMode = 0;
    juce::OwnedArray<Channel> channels;

    JUCE_DECLARE_WEAK_REFERENCEABLE (EQScenesInstanceReference)
    JUCE_DECLARE_NON_COPYABLE (EQScenesInstanceReference)
};
