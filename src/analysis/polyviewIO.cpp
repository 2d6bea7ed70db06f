/*
 * Feeds two stereo analysers, "pre" and "post", and saves and restores their state. Both views
 * work on one settings object owned by polyviewIO, so order and refresh rate are common to them.
 * Building, tearing down and XML work of the views hold the process lock, because each analyser is
 * entered in a shared list; feed takes no lock here and passes blocks on only while a renderer
 * reads.
 */
#include "analysis/polyviewIO.h"
#include "core/MakerHook.h"
#include "plugin/Product.h"

#include <atomic>

polyviewSettings::polyviewSettings()
{
    // The counter spans the process and is atomic, so instances made on different threads still
    // get different default names.
    static std::atomic<int> instancesMade { 0 };
    name.setName ("instance-" + juce::String (++instancesMade));
}

polyviewSettings::~polyviewSettings() = default;

void polyviewSettings::toXml (juce::XmlElement& element, int flags)
{
    element.setAttribute ("name", name.getName());
    settings.toXml (element, flags);
}

void polyviewSettings::fromXml (const juce::XmlElement& element, int flags, VexoHistory* history)
{
    name.setName (element.getStringAttribute ("name", name.getName()), true);
    settings.fromXml (element, flags, history);
}

//==============================================================================
polyview::polyview (const juce::String& name, polyviewSettings* owner)
    : XmlAble (name),
      settings (&owner->getSettings()),
      list (polyviewSettings::getSharedAnalyzerList (name))
{
    // Held until the analyser is in the list, so no other holder of the lock meets a half-built
    // view.
    const juce::ScopedLock processLock (AnalyserReferences::getProcessLock());

    analyser = std::make_unique<StereoAnalyzer> (&owner->getSettings());
    analyser->setNamable (&owner->getNameObject());
    references = std::make_unique<AnalyserReferences> (analyser.get(), list.get());
    references->setTagPrefix (name);
    analyser->setTagPrefix (name);

    if (auto* l = list.get())
        l->add (analyser.get());
}

polyview::~polyview()
{
    const juce::ScopedLock processLock (AnalyserReferences::getProcessLock());

    masterReference.clear();

    // The list was given a bare pointer, so the analyser leaves it before it is destroyed.
    if (auto* l = list.get())
        l->remove (analyser.get());

    references.reset();
    analyser.reset();
}

void polyview::feed (const juce::AudioBuffer<float>& block) noexcept
{
    const int channels = block.getNumChannels();
    const int n = block.getNumSamples();

    // Nothing to do while no renderer reads the analyser.
    if (channels < 1 || ! analyser->hasReaders())
        return;

    const float* left = block.getReadPointer (0);
    const float* right = block.getReadPointer (channels >= 2 ? 1 : 0);

    analyser->pushChannels (left, right, n);
}

void polyview::setSampleRate (double rate)
{
    if (auto* s = settings.get())
        s->setSampleRate (rate);
}

juce::File polyview::getImageFolder()
{
    return Product::getUserMakerFolder();
}

void polyview::setBackgroundImage (const juce::File& file)
{
    // Cleared up front, so a refused file leaves no image rather than the previous one.
    bgimage = juce::File();
    const auto folder = getImageFolder();
    // Links are resolved on both sides: a link in the folder that points elsewhere is judged by
    // its target, and a maker folder that is itself a link still matches.
    const auto real = file.getLinkedTarget();

    if (file == juce::File() || ! real.existsAsFile() || ! real.isAChildOf (folder.getLinkedTarget())
        || real.getSize() > maxImageBytes || ! real.hasFileExtension ("png;jpg;jpeg;gif"))
        return;

    bgimage = real;
}

void polyview::toXml (juce::XmlElement& element, int flags)
{
    const juce::ScopedLock processLock (AnalyserReferences::getProcessLock());

    // Relative to the resolved folder because bgimage is a resolved path; fromXml starts from the
    // same base. Empty means no image.
    element.setAttribute ("bgimage", bgimage == juce::File() ? juce::String()
                                                             : bgimage.getRelativePathFrom (getImageFolder().getLinkedTarget()));
    analyser->addToXml (element, flags);
    references->addToXml (element, flags);
}

void polyview::fromXml (const juce::XmlElement& element, int flags, VexoHistory* history)
{
    const juce::ScopedLock processLock (AnalyserReferences::getProcessLock());

    // A missing attribute reads as empty and clears the image. The test for two dots looks at the
    // whole text, so "a..b.png" is refused as well.
    const auto path = element.getStringAttribute ("bgimage");

    // Only relative paths inside the image folder are taken.
    if (path.isEmpty() || juce::File::isAbsolutePath (path) || path.contains (".."))
        setBackgroundImage ({});
    else
        setBackgroundImage (getImageFolder().getLinkedTarget().getChildFile (path));

    analyser->loadFromParent (element, flags, history);

    if (auto* l = list.get())
        l->add (analyser.get());

    references->loadFromParent (element, flags, history);
}

//==============================================================================
polyviewIO::polyviewIO()
{
    const juce::ScopedLock processLock (AnalyserReferences::getProcessLock());
    // Made first, since both views take pointers into it.
    settings = std::make_unique<polyviewSettings>();
    pre = std::make_unique<polyview> ("pre", settings.get());
    post = std::make_unique<polyview> ("post", settings.get());

    // Only post has its mid switch turned on here; a master reference of another type, or none, is
    // left alone.
    if (auto* master = dynamic_cast<StereoAnalyzerReference*> (post->getReferences().getMasterReference()))
        master->getChannelSwitches().mid.setValue (nullptr, {}, true, 1.0);
}

polyviewIO::~polyviewIO()
{
    const juce::ScopedLock processLock (AnalyserReferences::getProcessLock());
    masterReference.clear();
    // The analysers are registered with the settings' order parameter and unregister as they go,
    // so the settings go last.
    pre.reset();
    post.reset();
    settings.reset();
}

namespace
{
/** The maker of the views of one kind of tap object. */
template <typename Tap>
MakerHook<juce::Component, Tap>& viewMaker()
{
    // One hook per tap type, made on first use, so the makers for polyview and polyviewIO do not
    // replace each other.
    static MakerHook<juce::Component, Tap> hook;
    return hook;
}
} // namespace

juce::Component* polyview::createComponent()
{
    return viewMaker<polyview>().make (*this);
}

void polyview::setViewMaker (std::function<juce::Component* (polyview&)> maker)
{
    viewMaker<polyview>().set (std::move (maker));
}

juce::Component* polyviewIO::createComponent()
{
    return viewMaker<polyviewIO>().make (*this);
}

void polyviewIO::setViewMaker (std::function<juce::Component* (polyviewIO&)> maker)
{
    viewMaker<polyviewIO>().set (std::move (maker));
}

void polyviewIO::installAsElementTaps()
{
    AnalyserTaps::setMaker ([] { return std::make_unique<polyviewIO>(); });
}

void polyviewIO::setSampleRate (double rate)
{
    settings->setSampleRate (rate);
    // Both views point to the same analyser settings, so these two calls set one object.
    pre->setSampleRate (rate);
    post->setSampleRate (rate);
}

void polyviewIO::prepare (double sampleRate, int)
{
    setSampleRate (sampleRate);
}

void polyviewIO::toXml (juce::XmlElement& element, int flags)
{
    const juce::ScopedLock processLock (AnalyserReferences::getProcessLock());

    settings->toXml (element, flags);
    pre->addToXml (element, flags);
    post->addToXml (element, flags);
}

void polyviewIO::fromXml (const juce::XmlElement& element, int flags, VexoHistory* history)
{
    const juce::ScopedLock processLock (AnalyserReferences::getProcessLock());

    settings->fromXml (element, flags, history);
    pre->loadFromParent (element, flags, history);
    post->loadFromParent (element, flags, history);
}

juce::Array<juce::PropertyComponent*> polyviewIO::createPropertyComponents()
{
    juce::Array<juce::PropertyComponent*> views;
    auto& s = settings->getSettings();

    // A parameter that makes no component is left out, so views holds no null.
    for (auto* p : { static_cast<Parameter*> (&s.refreshRate), static_cast<Parameter*> (&s.order) })
        if (auto* view = p->createPropertyComponent())
            views.add (view);

    return views;
}
