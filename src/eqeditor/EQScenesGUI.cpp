/*
 * Assembles the equaliser's editor as a stack of rows and carries out its menu, key and delete
 * actions. The two holder rows listen to the selections and the references list and replace their
 * whole content on a message from any of them. EQScenesGUI itself listens to the instance to lay
 * itself out again, and to the references list to refit that row's height. Rows are told apart
 * later by component ID or pointer, and everything reached after construction goes through weak or
 * safe pointers, since the instance or a row may go first. installAsEQEditor registers these
 * classes as makers, so it has to run before an editor is asked for.
 */
#include "eqeditor/EQScenesGUI.h"
#include "core/RepaintBeforeWork.h"

#include "core/VexoHistory.h"
#include "editor/MultiFXEditor.h"
#include "eq/EQScene.h"
#include "eqeditor/EQBandEditorGUI.h"
#include "eqeditor/EQBandListGUI.h"
#include "eqeditor/EQMasterGUI.h"
#include "eqeditor/EQToolbar.h"
#include "eqeditor/GraphSubscriptions.h"
#include "ui/items/AudioItemEditor.h"
#include "ui/layout/UIState.h"
#include "ui/lists/ListComp.h"
#include "ui/look/ShottyLook.h"

#include <cmath>

namespace
{
EQScenesGUI::ReferencesPaneMaker& referencesPaneMaker()
{
    static EQScenesGUI::ReferencesPaneMaker maker;
    return maker;
}

/** The broadcasters a holder rebuilds on: the list selection, the edit selection and
    the references list itself. */
juce::Array<juce::ChangeBroadcaster*> holderSources (EQScenesChildren& children)
{
    return { &children.getSelection(), &children.getCurveSelection(), static_cast<juce::ChangeBroadcaster*> (&children) };
}
} // namespace

//==============================================================================
BandListHolder::BandListHolder (EQScenes* s) : scenes (s)
{
    if (s != nullptr)
        for (auto* source : holderSources (s->getChildren()))
            source->addChangeListener (this);

    // No message has arrived yet, so the first content is asked for by hand.
    changeListenerCallback (nullptr);
}

BandListHolder::~BandListHolder()
{
    if (auto* s = scenes.get())
        for (auto* source : holderSources (s->getChildren()))
            source->removeChangeListener (this);

    // Members go in reverse order of declaration, which would leave the content until after
    // contentRefresh and scenes; dropped here, it goes while both still exist.
    content.reset();
}

std::unique_ptr<juce::Component> BandListHolder::makeContent (EQScenesChildren& children)
{
    return std::make_unique<ListCompViewPort> (&children.getBandView(), ContentSizedComponent::leftToRight);
}

void BandListHolder::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The sender is not looked at: whichever source spoke, the content is remade from the current
    // state, which is why the constructors can pass null.
    contentRefresh.run();
}

void BandListHolder::remakeContent()
{
    auto* s = scenes.get();
    // The old content goes before the new is made, so two never stand over the band view together.
    // Without an instance or a current reference the row stays empty.
    content.reset();

    if (s != nullptr && s->getChildren().getCurrentReference() != nullptr)
    {
        content = makeContent (s->getChildren());
        addAndMakeVisible (*content);
    }

    // The new content has no bounds yet, and the holder's own size has not changed, so nothing
    // else would lay it out.
    resized();
}

void BandListHolder::resized()
{
    if (content != nullptr)
        content->setBounds (getLocalBounds());
}

EditorHolder::EditorHolder (EQScenes* s) : BandListHolder (s)
{
    // While the base constructor runs, a virtual call reaches BandListHolder's makeContent and not
    // the override below. Asking again once the base is built lets this class supply its own
    // content.
    changeListenerCallback (nullptr);
}

std::unique_ptr<juce::Component> EditorHolder::makeContent (EQScenesChildren& children)
{
    return std::make_unique<AudioItemListEditorComp> (&children.getBandView(), false, false);
}

//==============================================================================
EQScenesGUI::EQScenesGUI (EQScenes* s) : SimpleStrecher (true, false), scenes (s)
{
    setComponentID ("EQMainLayout");
    const double u = ShottyLook::getInstance()->rowHeight;

    auto* editor = new EditorHolder (s);
    editor->setComponentID ("SelectedBand");
    editorHolder = editor;

    auto* bandList = new BandListHolder (s);
    bandList->setComponentID ("BandList");
    bandListHolder = bandList;

    auto* graph = new EQMasterGUI (s);
    graphPanel = graph;

    juce::Component* own = nullptr;

    if (s != nullptr)
        if (auto* reference = s->getChildren().getOwnReference())
            own = reference->createComponent();

    // Stands in when there is no instance, no own reference or no component made for it, so the
    // header row exists in each case and own is not null below.
    if (own == nullptr)
        own = new juce::Component();

    // The header's bare area lets clicks through while its child controls still take theirs, so a
    // popup click there lands on this editor and can open the purge menu.
    own->setInterceptsMouseClicks (false, true);
    own->setComponentID ("EQMasterUI");
    header = own;

    // Without a maker the references row stays an empty slot, so that every row keeps
    // its index in the stored UI state.
    juce::Component* pane = nullptr;

    if (auto& maker = referencesPaneMaker(); maker && s != nullptr)
        pane = maker (*s).release();

    if (pane == nullptr)
        pane = new juce::Component();

    pane->setComponentID ("ReferencesList");
    referencesPane = pane;

    addRow (own, false, true, 2 * u, 2 * u, 2 * u);
    addRow (editor, false, true, 2 * u, 2 * u, 2 * u);
    // The only row whose three sizes differ; the others are fixed. At a row height of 20 its
    // minimum is 8 * 20 = 160.
    addRow (graph, true, true, graphMinimumRows * u, -1.0, -0.9);

    // Of one size, set by fitReferencesRow: the list keeps an empty area below its rows,
    // where a popup click (or one on the pane where nothing covers it) opens the purge
    // menu.
    addRow (pane, false, true, u, u, u);
    pane->setVisible (false);

    // With true, clicks on components nested in the pane reach mouseUp too; opensPurgeMenu then
    // sorts out which of them count.
    pane->addMouseListener (this, true);

    addRow (bandList, false, true, 7 * u, 7 * u, 7 * u);
    bandList->setVisible (false);

    if (s != nullptr)
    {
        s->addChangeListener (this);
        s->getChildren().addListener (this);
    }

    // The references row was added with a provisional height of one row; this gives it the height
    // for the entries already in the list. Later changes come through the listener registered
    // above.
    fitReferencesRow();

    resizeBorder = std::make_unique<juce::ResizableBorderComponent> (this, nullptr);
    addAndMakeVisible (*resizeBorder);
    resizeBorder->setVisible (false);

    presentMenu = [] (juce::PopupMenu& menu, std::function<void (int)> chosen) {
        menu.showMenuAsync (juce::PopupMenu::Options(), std::move (chosen));
    };
    modifierQuery = [] { return juce::ModifierKeys::getCurrentModifiersRealtime(); };

    // getCommandInfo answers for the IDs in this list, and perform has to handle the same ones.
    commandIds.add (removeCommand);
    // Runs resized(), which uses resizeBorder, so it has to stay below the line that creates the
    // border.
    changeListenerCallback (nullptr);
    addKeyListener (this);
}

EQScenesGUI::~EQScenesGUI()
{
    removeKeyListener (this);

    if (auto* pane = referencesPane.getComponent())
        pane->removeMouseListener (this);

    if (auto* s = scenes.get())
    {
        s->removeChangeListener (this);
        s->getChildren().removeListener (this);
    }
}

void EQScenesGUI::fitReferencesRow()
{
    auto* s = scenes.get();
    auto* pane = referencesPane.getComponent();

    if (s == nullptr || pane == nullptr)
        return;

    const double u = ShottyLook::getInstance()->rowHeight;
    // Two row heights per entry, 1.2 for the strip and one of empty list. At a row height of 20,
    // three entries give 120 + 24 + 20 = 164, and an empty list gives 44.
    const double wanted = std::ceil (s->getChildren().size() * 2 * u + 1.2 * u + u);

    for (int i = 0; i < getNumRows(); ++i)
        if (auto* row = getRow (i); row->component.get() == pane && row->size != wanted)
        {
            // Kept for the difference below: when a fourth entry takes the row from 164 to 204, a
            // visible editor grows by 40. A hidden pane changes only the row's stored sizes.
            const double before = row->size;
            row->minimum = row->maximum = row->size = wanted;

            // Shown, the editor grows or shrinks by the change, as for a row shown or
            // hidden, so that the other rows keep their sizes.
            if (pane->isVisible() && isRestored() && getHeight() > 0)
                setSize (getWidth(), getHeight() + juce::roundToInt (wanted - before));

            rebuild();
        }
}

void EQScenesGUI::itemAdded (List*, ListItem*)
{
    // Which item came or went does not matter: the refresh counts the entries when it runs, so
    // several changes in a row still end at the right height.
    referencesRowRefresh.post();
}

void EQScenesGUI::itemRemoved (List* list, ListItem* item)
{
    itemAdded (list, item);
}

void EQScenesGUI::setReferencesPaneMaker (ReferencesPaneMaker maker)
{
    referencesPaneMaker() = std::move (maker);
}

void EQScenesGUI::setResizeBorderVisible (bool visible)
{
    resizeBorder->setVisible (visible);
}

void EQScenesGUI::resized()
{
    SimpleStrecher::resized();
    resizeBorder->setBounds (getLocalBounds());
    // Raised above the rows so that its edges can be grabbed; false leaves the keyboard focus
    // where it is.
    resizeBorder->toFront (false);
}

void EQScenesGUI::componentVisibilityChanged (juce::Component& row)
{
    SimpleStrecher::componentVisibilityChanged (row);
    const auto id = row.getComponentID();

    // A row without an ID has no key to be stored under, so its visibility is not kept.
    if (id.isNotEmpty())
        if (auto* state = UIStateSource::getStateFor (UIStateSource::findFor (this), id))
            state->setAttribute ("visible", row.isVisible() ? 1 : 0);
}

void EQScenesGUI::buildPurgeMenu (juce::PopupMenu& menu)
{
    menu.addItem (purgeId, "purge stored references");
}

void EQScenesGUI::applyPurgeMenuResult (int result)
{
    auto* s = scenes.get();

    // A menu dismissed without a choice gives 0, which ends here, as does an instance that went
    // while the menu was open.
    if (result != purgeId || s == nullptr)
        return;

    auto* history = HistorySource::beginTransaction ("purge items", this);
    // A named object, so that it lasts until the function returns and spans the purge. The
    // transaction is begun first, and its history is handed to the purge.
    const graph::ModelChange change (s, this);
    s->getChildren().purgeUnresolved (history);
}

bool EQScenesGUI::opensPurgeMenu (const juce::Component* clicked) const
{
    auto* pane = referencesPane.getComponent();

    // Tested before the comparison below, where a null click would equal a pane that no longer
    // exists.
    if (clicked == nullptr)
        return false;

    if (clicked == this || clicked == pane)
        return true;

    // Inside the pane only the references list's empty area: its viewport around the
    // rows, or the rows' container where no row covers it. Rows, the strip's controls
    // and the scroll bars keep their own clicks.
    return pane != nullptr && pane->isParentOf (clicked)
           && (dynamic_cast<const ViewPort*> (clicked) != nullptr || dynamic_cast<const ListComp*> (clicked) != nullptr);
}

void EQScenesGUI::mouseUp (const juce::MouseEvent& e)
{
    if (! e.mods.isPopupMenu() || ! opensPurgeMenu (e.originalComponent))
        return;

    juce::PopupMenu menu;
    buildPurgeMenu (menu);

    // The menu answers later, when this editor may already be deleted; the callback then finds
    // null and does nothing.
    juce::Component::SafePointer<EQScenesGUI> self (this);
    presentMenu (menu, RepaintBeforeWork::choice<int> (this, [self] (int result) {
        if (auto* gui = self.getComponent())
            gui->applyPurgeMenuResult (result);
    }));
}

// Mutes the monitor band at any key change without alt held. It returns false on every path, so
// the key still goes on to whoever else handles it.
bool EQScenesGUI::keyStateChanged (bool, juce::Component*)
{
    auto* s = scenes.get();

    if (s == nullptr)
        return false;

    // Listening to one band lasts only while its gesture holds it (a handle pressed with
    // alt or the middle button): no key ever switches the monitor band on, and letting go
    // of alt ends it. A key press therefore never changes what the user hears.
    if (modifierQuery().isAltDown())
        return false;

    auto& scene = s->getScene();

    // Key changes come often while typing; a monitor band already muted and disabled ends here,
    // before a ModelChange is made.
    if (auto* monitor = scene.getMonitorBand(); monitor != nullptr && monitor->isMuted() && ! monitor->getEnabledFlag())
        return false;

    const graph::ModelChange change (s, this);
    scene.muteMonitorBand();
    return false;
}

//==============================================================================
void EQScenesGUI::getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info)
{
    if (commandIds.contains (id))
        getStandardCommandInfo (id, info);
    else
        VexoCommandTarget::getCommandInfo (id, info);
}

juce::Array<EQSceneBand*> EQScenesGUI::getBandsToRemove() const
{
    // The focused tile comes before the selection. With A and B selected and the focus on C's
    // tile, only C is returned; with the focus on A's tile, or outside this editor, A and B are.
    juce::Array<EQSceneBand*> bands;
    auto* s = scenes.get();

    if (s == nullptr)
        return bands;

    auto& selection = s->getChildren().getBandView().getSelection();

    // A tile holding the focus shows it: its band goes when the selection does not
    // hold it (Tab took the focus there).
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent(); focused != nullptr && isParentOf (focused))
    {
        auto* tile = dynamic_cast<EQBandItemComp*> (focused);

        // The focus may sit on a control inside a tile. The parent search does not test the
        // component it starts from, hence the separate cast before it.
        if (tile == nullptr)
            tile = focused->findParentComponentOfClass<EQBandItemComp>();

        if (auto* b = tile != nullptr ? tile->getBand() : nullptr; b != nullptr && ! selection.isSelected (b))
            return { b };
    }

    // Oldest first, as the selection holds them.
    for (int i = 0; i < selection.getNumSelected(); ++i)
        if (auto* b = dynamic_cast<EQSceneBand*> (selection.getSelectedItem (i)))
            bands.add (b);

    return bands;
}

bool EQScenesGUI::perform (const InvocationInfo& info)
{
    if (info.commandID != removeCommand)
        return performOnNextTarget (info);

    // A list of its own, taken before anything is deleted, so it does not shrink if the deletion
    // changes the selection.
    const auto bands = getBandsToRemove();

    if (! bands.isEmpty())
        EQBandItemComp::deleteBands (bands, bands.size() == 1 ? "delete band" : "delete bands", *this);

    // Also true when there was nothing to remove: the command counts as handled and is not passed
    // to the next target.
    return true;
}

//==============================================================================
void EQScenesGUI::installAsEQEditor()
{
    // The makers capture nothing and create a new component at each call, so no state is shared
    // between the editors they make.
    EQScenes::setEditorMakers (
        [] (EQScenes& eq) -> juce::Component* {
            auto* gui = new EQScenesGUI (&eq);
            gui->setResizeBorderVisible (false);
            return new MultiFXEditorII (&eq, gui);
        },
        [] (EQScenes& eq, MultiFxProduct& product) -> juce::Component* { return new EQToolbar (&eq, &product); });

    // The holders name neither of these classes: tiles and panels are made per band through these
    // two makers.
    EQSceneBand::rowMaker().set ([] (EQSceneBand& band) -> juce::Component* { return new EQBandListGUI (&band); });
    EQSceneBand::editorMaker().set ([] (EQSceneBand& band) -> juce::Component* { return new EQBandEditorGUI (&band); });
}
