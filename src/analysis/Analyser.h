#pragma once

#include "analysis/AnalyserSettings.h"
#include "params/AudioItemList.h"

class Analyser;
class AnalyserReference;
class AnalyzerClient;

/** One channel item of an analyser: a name (which channel view it stands for) and a
    colour. */
class AnalyserChannel : public AudioItem,
                        public ParameterListener
{
public:
    VEXO_XMLABLE (AnalyserChannel)

    AnalyserChannel (Analyser* owningAnalyser, juce::Colour colour);
    ~AnalyserChannel() override;

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void parameterChanged (Parameter*, VexoHistory*) override {}

    /** Audible by the mute/solo rules of its list. */
    virtual bool isActive();
    juce::Colour getChannelColour() const { return colour; }

    void toXml (juce::XmlElement& element, int flags) override;
    void fromXml (const juce::XmlElement& element, int flags, VexoHistory* history) override;

protected:
    juce::WeakReference<Analyser> analyser;

private:
    juce::Colour colour;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AnalyserChannel)
};

/** The model of one live spectrum tap: its channel items, the settings it takes its
    FFT size from and the object whose name labels the instance it belongs to. The
    concrete kind adds the audio (StereoAnalyzer). */
class Analyser : public TypedAudioItemList<AnalyserChannel>,
                 public virtual SimpleNamableObject
{
public:
    VEXO_XMLABLE (Analyser)

    explicit Analyser (AnalyserSettings* settings);
    ~Analyser() override;

    AnalyserSettings* getSettings() const { return settings.get(); }

    /** The settings' FFT size (16384 without settings). */
    int getFftSize() const;

    /** The object whose name is the instance name (weakly held). */
    void setNamable (NamableObject* object) { namable = object; }

    /** The linked name object while it lives, else the analyser's own name. */
    NamableObject* getNamable();

    AnalyserChannel* createItem (const juce::XmlElement* element) override;

    /** A new reference that lets another analyser's view show this one (caller owns). */
    virtual AnalyserReference* createReference() = 0;

    /** The curve of one channel for a reference, or null (caller owns). */
    virtual AnalyzerClient* createClient (int channel, AnalyserReference* reference) = 0;

    double getRelease() const;
    virtual juce::Colour getDefaultColour (int channel) = 0;
    virtual int getNumChannels() { return size(); }

    /** Writes "instanceName" and the channels. */
    void toXml (juce::XmlElement& element, int flags) override;

    /** Renames the instance from "instanceName" and rebuilds the channels. */
    void fromXml (const juce::XmlElement& element, int flags, VexoHistory* history) override;

private:
    juce::WeakReference<NamableObject> namable;
    juce::WeakReference<AnalyserSettings> settings;
    juce::CriticalSection loadLock;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Analyser)
    JUCE_DECLARE_NON_COPYABLE (Analyser)
};
