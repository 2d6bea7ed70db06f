/*
 * Shows analyser references as rows and lets the user add and remove them. AnalyzerReferencesGUI
 * listens to the reference list and rebuilds its rows from each reference's createEditor. A stereo
 * row's button either moves its own reference to the trash or opens a menu of analysers, whose
 * answer arrives later and toggles a reference to the chosen one. Rows hold their reference
 * weakly, so each action checks first that it still exists.
 */
#include "ui/analysers/AnalyserReferenceGUI.h"
#include "core/RepaintBeforeWork.h"

#include "core/VexoHistory.h"
#include "ui/look/ShottyLook.h"

AnalyserReferenceGUI::AnalyserReferenceGUI (AnalyserReference* ref)
    : nameLabel (ref), reference (ref)
{
    const bool bound = ref != nullptr && ref->getAnalyser() != nullptr;
    addAndMakeVisible (nameLabel);
    nameLabel.setEnabled (bound);
    // A single or a double click starts editing, and losing the focus keeps the typed text instead
    // of discarding it.
    nameLabel.setEditable (bound, bound, false);
    nameLabel.setAlpha (bound ? 1.0f : 0.5f);
}

AnalyserReferenceGUI::~AnalyserReferenceGUI() = default;

void AnalyserReferenceGUI::resized()
{
    nameLabel.setBounds (0, 0, getWidth(), ShottyLook::getInstance()->rowHeight);
}

//==============================================================================
StereoAnalyzerReference::UI::UI (StereoAnalyzerReference* ref)
    : AnalyserReferenceGUI (ref),
      switcher (std::make_unique<StereoAnalyzerChannelSwitcherGUI> (&ref->getChannelSwitches())),
      master (ref->isMaster())
{
    addAndMakeVisible (*switcher);

    // Only one of the two buttons is shown and listened to; master is fixed at construction, so
    // the row never changes its kind.
    auto& button = master ? addButton : deleteButton;
    addAndMakeVisible (button);
    button.addListener (this);
}

StereoAnalyzerReference::UI::~UI()
{
    addButton.removeListener (this);
    deleteButton.removeListener (this);
}

void StereoAnalyzerReference::UI::resized()
{
    const int s = ShottyLook::getInstance()->rowHeight;

    // The master's row has no name line: the label keeps empty bounds.
    if (master)
        nameLabel.setBounds ({});
    else
        AnalyserReferenceGUI::resized();

    // With the label's bounds empty, top is 0 and the switches fill the master's row. Otherwise
    // top is one row height: in a row 200 wide and 40 high with s = 20, the button sits at x 180,
    // y 20, and the switches get 180 by 20 beside it.
    const int top = nameLabel.getBottom();
    auto& button = master ? addButton : deleteButton;
    button.setBounds (getWidth() - s, top, s, s);
    switcher->setBounds (0, top, getWidth() - s, getHeight() - top);
}

void StereoAnalyzerReference::UI::buttonClicked (juce::Button* button)
{
    if (button == &deleteButton)
        removeReference();
    else if (button == &addButton)
        showAddMenu();
}

void StereoAnalyzerReference::UI::removeReference()
{
    auto* history = HistorySource::beginTransaction ("remove reference", this);
    auto* ref = reference.get();

    if (history == nullptr || ref == nullptr)
        return;

    // The model lock is taken before the process lock, here and in applyAddMenuResult. Keep that
    // order: two threads taking them in opposite orders could deadlock.
    const juce::ScopedLock modelLock (LockSource::findLock (this));
    const juce::ScopedLock processLock (AnalyserReferences::getProcessLock());
    ref->moveToTrash (history);
}

StereoAnalyzerReference::UI::MenuShower& StereoAnalyzerReference::UI::menuShower()
{
    // A function-local static returned by reference, so assigning to the result replaces the way
    // menus are shown for all rows.
    static MenuShower shower = [] (juce::PopupMenu& menu, juce::Component& target, std::function<void (int)> chosen)
    {
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target), std::move (chosen));
    };

    return shower;
}

void StereoAnalyzerReference::UI::showAddMenu()
{
    auto menu = buildAddMenu();
    // The menu is asynchronous and the row may be deleted while it is open, for instance by a
    // rebuild of the rows; the callback then finds null and does nothing.
    juce::Component::SafePointer<UI> self (this);

    menuShower() (menu, addButton, RepaintBeforeWork::choice<int> (this, [self] (int result)
    {
        if (auto* ui = self.getComponent())
            ui->applyAddMenuResult (result);
    }));
}

juce::PopupMenu StereoAnalyzerReference::UI::buildAddMenu()
{
    juce::PopupMenu menu;
    menuAnalyserIds.clear();

    auto* ref = reference.get();
    auto* refs = ref != nullptr ? ref->getReferences() : nullptr;
    auto* list = refs != nullptr ? refs->getAnalyzerList() : nullptr;

    if (list == nullptr)
        return menu;

    const juce::ScopedLock processLock (AnalyserReferences::getProcessLock());
    const auto analysers = list->getAnalysers();

    for (int i = 0; i < analysers.size(); ++i)
    {
        auto* a = analysers.getUnchecked (i);

        // The own analyser's number is skipped, not given to the next one.
        if (a == ref->getAnalyser())
            continue;

        // Ids start at 1 because a menu closed without a choice answers 0. With three analysers
        // and the own one at index 1, the menu holds ids 1 and 3.
        menu.addItem (i + 1, a->getNamable()->getName(), true, refs->findReference (a) != nullptr);
        menuAnalyserIds[i + 1] = a->getId().toString();
    }

    return menu;
}

void StereoAnalyzerReference::UI::applyAddMenuResult (int result)
{
    const auto chosen = menuAnalyserIds.find (result);
    auto* ref = reference.get();
    auto* refs = ref != nullptr ? ref->getReferences() : nullptr;
    auto* list = refs != nullptr ? refs->getAnalyzerList() : nullptr;

    // A non-null list also proves that ref and refs are non-null, so they are used below without
    // further checks.
    if (chosen == menuAnalyserIds.end() || list == nullptr)
        return;

    // Copied before the map is cleared, since clearing invalidates the iterator. The cleared map
    // also makes each built menu good for one answer only.
    const juce::String analyserId = chosen->second;
    menuAnalyserIds.clear();

    // The menu was open for a while: the analyser is looked up again by its id, and one
    // that left the list in the meantime is ignored.
    Analyser* target = nullptr;

    for (auto* a : list->getAnalysers())
        if (a->getId().toString() == analyserId)
            target = a;

    if (target == nullptr || target == ref->getAnalyser())
        return;

    const juce::ScopedLock modelLock (LockSource::findLock (this));
    const juce::ScopedLock processLock (AnalyserReferences::getProcessLock());

    // Choosing a ticked analyser removes its reference, so an analyser is not added a second time.
    if (auto* existing = refs->findReference (target))
    {
        if (auto* history = HistorySource::beginTransaction ("remove reference", this))
            existing->moveToTrash (history);

        return;
    }

    auto* history = HistorySource::beginTransaction ("add reference", this);
    std::unique_ptr<AnalyserReference> made (target->createReference());

    if (made == nullptr)
        return;

    // The new reference gets its analyser and its owner list before it is moved in, so it is
    // already bound when it joins the list.
    made->setAnalyser (target);
    made->setReferences (refs);
    // Released first because the list takes over ownership in the move; a unique_ptr still holding
    // the item would delete it a second time.
    auto* item = made.release();
    item->moveTo (refs, -1, history);

    // A move the history refused leaves the reference in no list: nobody owns it.
    if (item->getList() == nullptr)
        delete item;
}

//==============================================================================
AnalyzerReferencesGUI::AnalyzerReferencesGUI (AnalyserReferences* refs) : references (refs)
{
    if (refs != nullptr)
        refs->addChangeListener (this);

    // Builds the first rows; the argument is ignored.
    changeListenerCallback (refs);
}

AnalyzerReferencesGUI::~AnalyzerReferencesGUI()
{
    if (auto* refs = references.get())
        refs->removeChangeListener (this);

    rows.clear();
}

void AnalyzerReferencesGUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    auto* refs = references.get();

    if (refs == nullptr)
        return;

    rows.clear();

    const int s = ShottyLook::getInstance()->rowHeight;
    int total = 0;

    for (int i = 0; i < refs->size(); ++i)
    {
        auto* ref = refs->getReference (i);
        // The editor made here belongs to rows, which deletes it at the next rebuild. References
        // without an editor are skipped and take up no height, so there can be fewer rows than
        // references.
        auto* row = ref != nullptr ? ref->createEditor() : nullptr;

        if (row == nullptr)
            continue;

        const bool isMaster = ref == refs->getMasterReference();
        row->setSize (getWidth(), isMaster ? s : 2 * s);

        // The master goes to the front wherever it stands in the list; the others keep their
        // order.
        if (isMaster)
            rows.insert (0, row);
        else
            rows.add (row);

        addAndMakeVisible (row);
        total += row->getHeight();
    }

    // setSize calls resized only when the size changes. With the height unchanged, the new rows
    // would stay unplaced, so resized is called directly. With s = 20, a master and two others
    // total 20 + 40 + 40 = 100.
    if (total != getHeight())
        setSize (getWidth(), total);
    else
        resized();
}

void AnalyzerReferencesGUI::resized()
{
    int y = 0;

    for (auto* row : rows)
    {
        row->setBounds (0, y, getWidth(), row->getHeight());
        y += row->getHeight();
    }
}
