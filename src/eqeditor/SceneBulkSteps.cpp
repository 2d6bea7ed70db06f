#include "eqeditor/SceneBulkSteps.h"

struct SceneBulkSteps::Bracket : std::enable_shared_from_this<Bracket>
{
    explicit Bracket (EQScene& s) : scene (&s) {}

    void begin()
    {
        if (bulk != nullptr || scene == nullptr)
            return;

        bulk = std::make_unique<EQScene::BulkChange> (*scene);
        audibility = std::make_unique<MuteSoloSet::Hold> (scene->getBandList().getMuteSoloSet());
        std::weak_ptr<Bracket> weak (shared_from_this());
        juce::MessageManager::callAsync ([weak]
        {
            if (auto b = weak.lock())
                b->end();
        });
    }

    void end()
    {
        // The scene may have gone with its instance: its bulk change and its band
        // list's audibility went with it. Else who is heard is sifted once, before
        // the bulk change ends (each band that came or went asked for it).
        if (scene == nullptr)
        {
            audibility.release();
            bulk.release();
        }
        else
        {
            audibility.reset();
            bulk.reset();
        }
    }

    juce::WeakReference<EQScene> scene;
    std::unique_ptr<EQScene::BulkChange> bulk;
    std::unique_ptr<MuteSoloSet::Hold> audibility;
};

namespace
{
/** One end of the bracket in the history. */
class BracketStep final : public juce::UndoableAction
{
public:
    BracketStep (std::shared_ptr<SceneBulkSteps::Bracket> b, bool first) : bracket (std::move (b)), opens (first) {}

    bool perform() override
    {
        opens ? bracket->begin() : bracket->end();
        return true;
    }

    bool undo() override
    {
        opens ? bracket->end() : bracket->begin();
        return true;
    }

    int getSizeInUnits() override { return 1; }

private:
    std::shared_ptr<SceneBulkSteps::Bracket> bracket;
    const bool opens;
};
} // namespace

SceneBulkSteps::SceneBulkSteps (EQScene& scene, VexoHistory* h)
    : bracket (std::make_shared<Bracket> (scene)), history (h)
{
    if (h != nullptr)
        h->perform (new BracketStep (bracket, true));
    else
        bracket->begin();
}

SceneBulkSteps::~SceneBulkSteps()
{
    if (auto* h = history.get())
        h->perform (new BracketStep (bracket, false));
    else
        bracket->end();
}
