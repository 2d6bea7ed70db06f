#pragma once

#include "analysis/AnalyserReferences.h"
#include "analysis/StereoAnalyzer.h"
#include "plugin/AnalyserTaps.h"

/** The settings both taps of an instance share, and the instance name other
    instances see. New instances are named "instance-1", "instance-2", ... in the order
    the process makes them. */
class polyviewSettings : public virtual XmlAble
{
public:
    VEXO_XMLABLE (polyviewSettings)

    polyviewSettings();
    ~polyviewSettings() override;

    /** The process-wide analyser list of the name (see AnalyzerList::getShared). */
    static AnalyzerList* getSharedAnalyzerList (const juce::String& name) { return AnalyzerList::getShared (name); }

    void setSampleRate (double rate) { settings.setSampleRate (rate); }
    double getFrequencyAxisRatio() { return settings.getFrequencyAxisRatio(); }

    AnalyserSettings& getSettings() noexcept { return settings; }
    SimpleNamableObject& getNameObject() noexcept { return name; }

    /** Writes "name" and the analyser settings onto the element. */
    void toXml (juce::XmlElement& element, int flags) override;
    void fromXml (const juce::XmlElement& element, int flags, VexoHistory* history) override;

private:
    /** Renames reach the references of other instances with the next pass. */
    struct Name : public SimpleNamableObject
    {
        void nameChanged() override
        {
            SimpleNamableObject::nameChanged();
            AnalyserReferences::resolveSoon();
        }
    };

    AnalyserSettings settings;
    Name name;
};

/** One analyser tap of an instance ("pre" or "post"): its shared analyser, the
    references to others', and its view's background image (kept only as a bounded
    image file inside the user data folder, stored relative to it). */
class polyview : public virtual XmlAble
{
public:
    VEXO_XMLABLE (polyview)

    /** Largest background image file accepted. */
    static constexpr juce::int64 maxImageBytes = 8 * 1024 * 1024;

    polyview (const juce::String& name, polyviewSettings* settings);
    ~polyview() override;

    /** Hands the block's first two channels (a single one to both sides) to the
        analyser; further channels are ignored. Does nothing while no renderer reads the
        analyser. Audio thread: no allocation. */
    void feed (const juce::AudioBuffer<float>& block) noexcept;

    void setSampleRate (double rate);

    StereoAnalyzer& getAnalyser() noexcept { return *analyser; }
    AnalyserReferences& getReferences() noexcept { return *references; }
    AnalyserSettings* getSettings() const { return settings.get(); }
    NamableObject* getNamable() { return analyser->getNamable(); }

    /** The accepted background image, or an empty file. */
    const juce::File& getBackgroundImage() const noexcept { return bgimage; }

    /** Takes the file when it is acceptable; anything else leaves no image. */
    void setBackgroundImage (const juce::File& file);

    /** The folder background images are stored relative to. */
    static juce::File getImageFolder();

    /** The tap's view, made by the view layer (see setViewMaker); null until one is
        installed. */
    juce::Component* createComponent();
    static void setViewMaker (std::function<juce::Component* (polyview&)> maker);

    void toXml (juce::XmlElement& element, int flags) override;
    void fromXml (const juce::XmlElement& element, int flags, VexoHistory* history) override;

private:
    juce::File bgimage;
    juce::WeakReference<AnalyserSettings> settings;
    juce::WeakReference<AnalyzerList> list;
    std::unique_ptr<StereoAnalyzer> analyser;
    std::unique_ptr<AnalyserReferences> references;

    JUCE_DECLARE_WEAK_REFERENCEABLE (polyview)
    JUCE_DECLARE_NON_COPYABLE (polyview)
};

/** The analyser taps of an effect element: the shared settings, the input tap "pre"
    and the output tap "post", written as one "polyviewio" element. */
class polyviewIO : public AnalyserTaps,
                   public virtual XmlAble
{
public:
    VEXO_XMLABLE (polyviewIO)

    polyviewIO();
    ~polyviewIO() override;

    /** Makes every effect element of the process carry taps of this kind. */
    static void installAsElementTaps();

    void setSampleRate (double rate);

    polyviewSettings& getSettings() noexcept { return *settings; }
    polyview& getPre() noexcept { return *pre; }
    polyview& getPost() noexcept { return *post; }

    void prepare (double sampleRate, int maxBlockSize) override;
    void feedPre (const juce::AudioBuffer<float>& block) noexcept override { pre->feed (block); }
    void feedPost (const juce::AudioBuffer<float>& block) noexcept override { post->feed (block); }

    /** "analyser refresh rate" and "DFT size": the settings' refresh rate and order. */
    juce::Array<juce::PropertyComponent*> createPropertyComponents() override;
    void addToXml (juce::XmlElement& parent, int flags) override { XmlAble::addToXml (parent, flags); }
    void loadFromParent (const juce::XmlElement& parent, int flags, VexoHistory* history) override
    {
        XmlAble::loadFromParent (parent, flags, history);
    }

    /** The view of both taps, made by the view layer (see setViewMaker); null until
        one is installed. */
    juce::Component* createComponent();
    static void setViewMaker (std::function<juce::Component* (polyviewIO&)> maker);

    void toXml (juce::XmlElement& element, int flags) override;
    void fromXml (const juce::XmlElement& element, int flags, VexoHistory* history) override;

private:
    std::unique_ptr<polyviewSettings> settings;
    std::unique_ptr<polyview> post, pre;

    JUCE_DECLARE_WEAK_REFERENCEABLE (polyviewIO)
    JUCE_DECLARE_NON_COPYABLE (polyviewIO)
};
