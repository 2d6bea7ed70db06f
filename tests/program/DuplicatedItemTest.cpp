// Items duplicated from their menus (an envelope, an LFO, a band with its oversamplers):
// the copy is an item of its own, under its own name, with the parameters named after it
// (a band's) named after the copy also once the duplicate is undone and redone. Editing,
// undoing and saving one of the two never touches the other, whether or not the copy has
// been saved and reloaded since.

#include "plugin/PluginTestSupport.h"

#include "core/VexoHistory.h"
#include "curves/CurveSourceLists.h"
#include "curves/FlexibleEnvelope.h"
#include "curves/LFO.h"
#include "eq/EQScene.h"
#include "eq/EQSceneBand.h"
#include "eq/EQScenes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace duplicated_item_test
{

namespace
{
/** What an item holds, told apart from its identity (its own id and name): two items
    with the same settings answer the same. */
juce::String settingsOf (AudioItem& item)
{
    juce::XmlElement element (item.getXmlTagName());
    item.toXml (element, 0);
    element.removeAttribute ("id");
    element.removeAttribute ("name");
    return element.toString();
}

/** Visits every element below an item's saved state, in document order. */
void forEachPartOf (AudioItem& item, const std::function<void (const juce::XmlElement&)>& visit)
{
    juce::XmlElement element (item.getXmlTagName());
    item.toXml (element, 0);
    std::function<void (const juce::XmlElement&)> walk = [&] (const juce::XmlElement& e)
    {
        for (auto* child : e.getChildIterator())
        {
            visit (*child);
            walk (*child);
        }
    };

    walk (element);
}

/** The ids an item's state names below its own, in document order. */
juce::StringArray innerIdsOf (AudioItem& item)
{
    juce::StringArray ids;
    forEachPartOf (item, [&] (const juce::XmlElement& e)
    {
        if (e.hasAttribute ("id"))
            ids.add (e.getStringAttribute ("id"));
    });
    return ids;
}

/** The names the parameters in an item's state carry (a band's are named after it). */
juce::StringArray parameterNamesOf (AudioItem& item)
{
    juce::StringArray names;
    forEachPartOf (item, [&] (const juce::XmlElement& e)
    {
        if (e.hasTagName ("parameter"))
            names.add (e.getStringAttribute ("name"));
    });
    return names;
}

/** The names among those that are the given item name's ("<name>-gain"). */
juce::StringArray namedAfter (const juce::StringArray& names, const juce::String& itemName)
{
    juce::StringArray found;

    for (const auto& name : names)
        if (name.startsWith (itemName + "-"))
            found.add (name);

    return found;
}
/** A copy's parameters named after an item carry the copy's name, never the original's
    (two bands with one set of parameter names, which a host or a skin binds by name). */
void expectNamedAsItself (AudioItem& copy, AudioItem& original, bool parametersNamedAfterTheItem)
{
    const auto names = parameterNamesOf (copy);
    EXPECT_EQ (namedAfter (names, original.getName()), juce::StringArray())
        << "the copy's parameters are named after the original: " << names.joinIntoString (", ");

    if (parametersNamedAfterTheItem)
    {
        EXPECT_FALSE (namedAfter (names, copy.getName()).isEmpty()) << names.joinIntoString (", ");
    }

    EXPECT_EQ (namedAfter (parameterNamesOf (original), copy.getName()), juce::StringArray()) << "the original took the copy's names";
}

/** One kind of item in the list it lives in, with a curve or an oversampler to edit. */
struct Holder
{
    virtual ~Holder() = default;
    virtual AudioItemList& list() = 0;

    /** Changes what the copy kept of the original: a curve node or an oversampler. */
    virtual void edit (AudioItem& item, VexoHistory* history, double value) = 0;

    /** A holder of the same kind that read this one's saved state. */
    virtual std::unique_ptr<Holder> reloaded() = 0;

    AudioItem& item (int index) { return *dynamic_cast<AudioItem*> (list().getItem (index)); }
};

/** A holder of kind H that read the saved state of sources. */
template <typename H>
std::unique_ptr<Holder> reloadedSources (CurveModulationSources& sources)
{
    juce::XmlElement saved ("state");
    sources.addToXml (saved, 0);
    auto other = std::make_unique<H>();
    other->sources.loadFromParent (saved, 0, nullptr);
    return other;
}

struct Envelopes : Holder
{
    Envelopes()
    {
        auto* envelope = new FlexibleEnvelope();
        envelope->moveTo (&sources.envelopes);
        envelope->drawStartingShape();
    }

    AudioItemList& list() override { return sources.envelopes; }

    void edit (AudioItem& item, VexoHistory* history, double value) override
    {
        dynamic_cast<FlexibleEnvelope&> (item).getSegment (1)->getValueParameter().setValue (history, "edit", true, value);
    }

    std::unique_ptr<Holder> reloaded() override { return reloadedSources<Envelopes> (sources); }

    CurveModulationSources sources;
};

struct LFOs : Holder
{
    LFOs()
    {
        auto* lfo = new LFO();
        lfo->moveTo (&sources.lfos);
        lfo->getShape().getCurve().addNode (false, nullptr, 0.3f, 0.5f);
    }

    AudioItemList& list() override { return sources.lfos; }

    void edit (AudioItem& item, VexoHistory* history, double value) override
    {
        auto& curve = dynamic_cast<LFO&> (item).getShape().getCurve();
        curve.getNode (curve.getNumNodes() - 1)->getValueParameter().setValue (history, "edit", true, value);
    }

    std::unique_ptr<Holder> reloaded() override { return reloadedSources<LFOs> (sources); }

    CurveModulationSources sources;
};

struct Bands : Holder
{
    Bands() { eq.getScene().createBand (nullptr, BandTypeParameter::peak, 1000.0, 0.3); }

    AudioItemList& list() override { return eq.getScene().getBandList(); }

    void edit (AudioItem& item, VexoHistory* history, double value) override
    {
        dynamic_cast<EQSceneBand&> (item).getRealtimeOverSampler().getRatioParameter().setValue (history, "edit", true, value);
    }

    std::unique_ptr<Holder> reloaded() override
    {
        juce::XmlElement saved ("state");
        eq.toXml (saved, 0);
        auto other = std::make_unique<Bands>();
        other->eq.fromXml (saved, 0, nullptr);
        return other;
    }

    EQScenes eq;
};

/** The kinds of item duplicated: how to make one, the value its edit sets, and whether
    its parameters are named after it (a band's "<name>-gain"). */
struct Kind
{
    const char* kind;
    std::function<std::unique_ptr<Holder>()> make;
    double edited;
    bool parametersNamedAfterTheItem;
};

const Kind kinds[] = {
    { "envelope", [] { return std::unique_ptr<Holder> (new Envelopes()); }, 0.125, false },
    { "LFO", [] { return std::unique_ptr<Holder> (new LFOs()); }, 0.875, false },
    { "band", [] { return std::unique_ptr<Holder> (new Bands()); }, 1.0, true },
};
} // namespace

TEST (DuplicatedItem, EditingUndoingAndSavingOneOfTwoCopiesLeavesTheOtherAlone)
{
    ScopedDataFolders folders;

    for (const auto& c : kinds)
    {
        SCOPED_TRACE (juce::String ("a duplicated ") + c.kind);
        auto holder = c.make();
        VexoHistory history;
        auto& original = holder->item (0);

        history.beginNewTransaction ("duplicate");
        auto* copy = original.duplicate (nullptr, &history);
        ASSERT_NE (copy, nullptr);
        ASSERT_EQ (holder->list().size(), 2);

        const auto originalBefore = settingsOf (original);
        const auto copyBefore = settingsOf (*copy);

        for (const auto& id : innerIdsOf (*copy))
            EXPECT_FALSE (innerIdsOf (original).contains (id)) << "the copy's part " << id << " is known by the original's id";

        EXPECT_EQ (copy->getName(), original.getName() + " copy");
        expectNamedAsItself (*copy, original, c.parametersNamedAfterTheItem);

        // Each of the two edited and undone: the other never moves.
        for (auto* edited : { copy, &original })
        {
            auto* other = edited == copy ? &original : copy;
            const auto otherBefore = settingsOf (*other);
            const auto editedBefore = settingsOf (*edited);

            history.beginNewTransaction ("edit");
            holder->edit (*edited, &history, c.edited);
            EXPECT_NE (settingsOf (*edited), editedBefore) << "the edit did not reach the item edited";
            EXPECT_EQ (settingsOf (*other), otherBefore) << "editing one of the two changed the other too";

            history.undo();
            EXPECT_EQ (settingsOf (*edited), editedBefore) << "undo did not give the edited item back";
            EXPECT_EQ (settingsOf (*other), otherBefore) << "undoing an edit of one of the two changed the other";
        }

        // Saved and reloaded, the two are still two.
        {
            auto reloaded = holder->reloaded();
            ASSERT_EQ (reloaded->list().size(), 2);
            auto& first = reloaded->item (0);
            auto& second = reloaded->item (1);
            EXPECT_EQ (settingsOf (first), originalBefore);
            EXPECT_EQ (settingsOf (second), copyBefore);

            VexoHistory reloadedHistory;
            reloadedHistory.beginNewTransaction ("edit");
            reloaded->edit (second, &reloadedHistory, c.edited);
            EXPECT_EQ (settingsOf (first), originalBefore) << "after a reload, editing the copy changed the original";
            reloadedHistory.undo();
            EXPECT_EQ (settingsOf (second), copyBefore);
        }

        // The duplicate undone and redone: the original as it was, the copy back whole.
        history.undo();
        EXPECT_EQ (holder->list().size(), 1);
        EXPECT_EQ (settingsOf (original), originalBefore) << "undoing the duplicate changed the original";
        history.redo();
        ASSERT_EQ (holder->list().size(), 2);
        EXPECT_EQ (innerIdsOf (holder->item (1)), innerIdsOf (*copy)) << "the copy came back with other parts";
        EXPECT_EQ (settingsOf (original), originalBefore);
        EXPECT_EQ (holder->item (1).getName(), original.getName() + " copy") << "the redone copy took another name";
        expectNamedAsItself (holder->item (1), original, c.parametersNamedAfterTheItem);
    }
}

} // namespace duplicated_item_test
