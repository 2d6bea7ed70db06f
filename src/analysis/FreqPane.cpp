/*
 * Loads the user's frequency list and maps frequencies to positions on a logarithmic axis whose
 * top is the Nyquist frequency. The constructor reads the list file, writing the defaults when
 * there is none, and getPlaceableFrequencies() later filters the result by the current axis.
 * Problems with the file go to the Reports singleton, which collects them under a lock from
 * whichever thread builds a pane and shows them from an asynchronous callback.
 */
#include "analysis/FreqPane.h"

#include "core/BoundedFile.h"
#include "core/UserMessage.h"
#include "core/XmlAble.h"
#include "plugin/Product.h"

#include <algorithm>
#include <cmath>

namespace
{
/** Far deeper than any list file (a list inside a document element inside nothing). */
constexpr int maxNestingDepth = 16;

juce::File& listFolderOverride()
{
    static juce::File folder;
    return folder;
}

/** The list element of a parsed document, or null. */
const juce::XmlElement* findListElement (const juce::XmlElement& document)
{
    // A child element wins over the root, so the list may be wrapped in a document element or be
    // the document itself.
    if (auto* child = document.getChildByName ("frequencys"))
        return child;

    return document.hasTagName ("frequencys") ? &document : nullptr;
}

bool writeList (const juce::Array<float>& list, const juce::File& file)
{
    juce::XmlElement element ("frequencys");

    // Children are appended from the last entry to the first, so the default file begins with
    // 18000 and is read back in that order; do not count on ascending frequencies.
    for (int i = list.size(); --i >= 0;)
        XmlAble::setDoubleAttribute (*element.createNewChildElement ("frequency"), "freq", list[i]);

    if (file.getParentDirectory().createDirectory().failed())
        return false;

    return element.writeTo (file);
}
} // namespace

//==============================================================================
FreqPane::FreqPane()
    : frequencies (loadList (getListFile()))
{
}

FreqPane::~FreqPane()
{
    masterReference.clear();
}

juce::Array<float> FreqPane::getPlaceableFrequencies()
{
    juce::Array<float> placeable;

    // The stored list stays complete, so a later sample rate can bring entries back. With a
    // Nyquist frequency of 16000 the default 18000 drops out; with no rate set the result is
    // empty.
    for (auto f : frequencies)
        if (frequencyToPosition (f).has_value())
            placeable.add (f);

    return placeable;
}

double FreqPane::positionToRelativeFrequency (double position)
{
    const auto ratio = getFrequencyAxisRatio();
    // Position 1 gives 1, the Nyquist frequency, and position 0 gives 1 / ratio. With a ratio of
    // 2205, position 0.5 gives about 0.0213, or 511 Hz under a Nyquist frequency of 24000.
    return std::pow (ratio, position) / ratio;
}

double FreqPane::relativeFrequencyToPosition (double relativeFrequency)
{
    const auto ratio = getFrequencyAxisRatio();
    // The inverse of positionToRelativeFrequency(). It needs a positive frequency and a ratio
    // above 1, which frequencyToPosition() checks before calling.
    return std::log (relativeFrequency * ratio) / std::log (ratio);
}

std::optional<double> FreqPane::frequencyToPosition (double hz)
{
    const auto nyquist = getNyquistFrequency();

    // Only the top of the axis is a limit: a frequency below the bottom still gets a position, a
    // negative one. With a ratio of 2205 and a Nyquist frequency of 24000, 5 Hz lands near -0.10.
    if (! (std::isfinite (hz) && hz > 0.0 && nyquist > 0.0 && hz <= nyquist && getFrequencyAxisRatio() > 1.0))
        return std::nullopt;

    return relativeFrequencyToPosition (hz / nyquist);
}

//==============================================================================
juce::Array<float> FreqPane::getDefaultFrequencies()
{
    return { 40.0f, 60.0f, 80.0f, 120.0f, 320.0f, 520.0f, 720.0f, 1200.0f,
             3200.0f, 6000.0f, 12000.0f, 15000.0f, 18000.0f };
}

juce::File FreqPane::getListFile()
{
    const auto& folder = listFolderOverride();
    // An empty override folder selects the user's own folder.
    const auto base = folder != juce::File() ? folder : Product::getUserMakerFolder().getChildFile ("frequency lists");
    return base.getChildFile ("default.xml");
}

void FreqPane::setListFolder (const juce::File& folder)
{
    listFolderOverride() = folder;
}

juce::Array<float> FreqPane::loadList (const juce::File& file)
{
    const auto defaults = getDefaultFrequencies();

    // Only a list that is not there is written: whatever stands in its place is the
    // user's and is kept.
    if (! file.exists() && ! file.isSymbolicLink())
    {
        if (! writeList (defaults, file))
            Reports::getInstance()->report ("could not write:" + file.getFullPathName());

        return defaults;
    }

    // A dangling symbolic link gets this far as well, since it does not exist as a file but is
    // still a link to keep.
    const auto text = BoundedFile::readText (file, BoundedFile::Report::no, maxListFileSize);
    // The order matters: the text is dereferenced only if the read succeeded, and parsed only if
    // the nesting check passed.
    const auto document = text.has_value() && BoundedFile::isSafeXml (*text, maxNestingDepth) ? juce::parseXML (*text)
                                                                                               : nullptr;
    const auto* list = document != nullptr ? findListElement (*document) : nullptr;

    if (list == nullptr)
    {
        Reports::getInstance()->report ("could not use the frequency list (the default frequencies are shown):"
                                        + file.getFullPathName());
        return defaults;
    }

    juce::Array<float> read;

    for (auto* child : list->getChildIterator())
    {
        // A missing attribute reads as 0 and is skipped below. The test follows the cast to float,
        // so a value too large for a float is dropped as infinite.
        const auto hz = (float) child->getDoubleAttribute ("freq", 0.0);

        if (std::isfinite (hz) && hz > 0.0f)
            read.add (hz);
    }

    // A list without usable entries comes back empty; the defaults do not replace it.
    return read;
}

//==============================================================================
JUCE_IMPLEMENT_SINGLETON (FreqPane::Reports)

FreqPane::Reports::~Reports()
{
    // Cancelled first so that no queued callback reaches a destroyed object.
    cancelPendingUpdate();
    clearSingletonInstance();
}

void FreqPane::Reports::report (const juce::String& text)
{
    {
        const juce::ScopedLock sl (lock);

        // Told keeps each text for the singleton's lifetime, so many panes failing on the same
        // file cause one message.
        if (told.contains (text))
            return;

        told.add (text);
        pending.add (text);
    }

    triggerAsyncUpdate();
}

void FreqPane::Reports::handleAsyncUpdate()
{
    juce::StringArray now;

    {
        const juce::ScopedLock sl (lock);
        // The swap empties pending and lets the lock go before the messages are shown, so report()
        // on another thread does not wait for them.
        now.swapWith (pending);
    }

    for (const auto& text : now)
        UserMessage::warn ("error", text);
}
