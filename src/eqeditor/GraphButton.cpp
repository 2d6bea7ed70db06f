/*
 * Implements the two option buttons of a reference entry, which share their behaviour and differ
 * in the set, the follow mode and the menu that their kind picks. The button listens to its
 * reference and to its owner's set, and a change of either recomputes the colours. A click ends in
 * mouseUp, which either toggles membership or has the subclass fill a menu whose answer goes to
 * applyMenuResult. Reference and owner are held weakly, so the methods look them up again and do
 * nothing when what they need is gone.
 */
#include "eqeditor/GraphButton.h"

#include "eq/EQScene.h"
#include "eq/EQScenes.h"
#include "eqeditor/GraphSubscriptions.h"
#include "eqeditor/ReferenceMenuPanels.h"
#include "ui/lists/ListComp.h"
#include "ui/look/ShottyLook.h"

ReferenceOptionButton::ReferenceOptionButton (EQScenesInstanceReference* r, Kind k, const juce::String& icon)
    : IconButton (icon), reference (r), kind (k), owner (r != nullptr ? r->getOwner() : nullptr)
{
    setName ({});

    if (r != nullptr)
        r->addChangeListener (this);

    // getSet goes through the owner, so without a reference, and hence without an owner, there is
    // no set to listen to.
    if (auto* set = getSet())
        set->addChangeListener (this);

    updateColours();
}

ReferenceOptionButton::~ReferenceOptionButton()
{
    if (auto* r = reference.get())
        r->removeChangeListener (this);

    // Once the owner is gone getSet returns null and its set is not touched.
    if (auto* set = getSet())
        set->removeChangeListener (this);
}

EQScenesChildren::ReferenceSelection* ReferenceOptionButton::getSet() const
{
    auto* o = owner.get();

    if (o == nullptr)
        return nullptr;

    return kind == Kind::analyser ? &o->getChildren().getAnalyserSelectionSet() : &o->getChildren().getCurveSelection();
}

// A reference that is gone counts as mode 0, the same as follow mode switched off.
int ReferenceOptionButton::getMode() const
{
    auto* r = reference.get();

    if (r == nullptr)
        return 0;

    return kind == Kind::analyser ? r->getAnalyserMode() : r->getCurveMode();
}

void ReferenceOptionButton::updateColours()
{
    auto* r = reference.get();

    if (r == nullptr)
        return;

    const auto& look = *ShottyLook::getInstance();
    const auto half = look.highlightColour.interpolatedWith (look.textColour, 0.5f);
    auto* set = getSet();
    const int mode = getMode();

    // Membership wins over the mode. Outside the set, mode 1 gives the halfway colour, and mode 2
    // is highlighted for a curve button but gets the plain text colour for an analyser button.
    if (set != nullptr && set->isSelected (r))
        normalColour = look.highlightColour;
    else if (mode == 1)
        normalColour = half;
    else if (mode == 2 && kind == Kind::curve)
        normalColour = look.highlightColour;
    else
        normalColour = look.textColour;

    const auto over = kind == Kind::analyser ? normalColour.withMultipliedBrightness (0.8f)
                                             : normalColour.withMultipliedAlpha (0.8f);
    setColours (normalColour, over, look.downColour);
    repaint();
}

void ReferenceOptionButton::toggleMembership()
{
    auto* r = reference.get();
    auto* set = getSet();

    if (r == nullptr || set == nullptr)
        return;

    // No recolouring is needed here, since the button listens to the set.
    if (set->isSelected (r))
        set->deselect (r);
    else
        set->addToSelection (r);
}

void ReferenceOptionButton::applyMenuResult (int result)
{
    auto* r = reference.get();

    if (r == nullptr || result != followSelectionId)
        return;

    // Any mode other than 1 becomes 1, so a curve mode of 2 goes to 1 and then to 0 on the next
    // choice; this menu never sets 2 again.
    const int mode = getMode() == 1 ? 0 : 1;

    if (kind == Kind::analyser)
        r->setAnalyserMode (mode);
    else
        r->setCurveMode (mode);
}

void ReferenceOptionButton::mouseUp (const juce::MouseEvent& e)
{
    juce::Button::mouseUp (e);

    if (reference.get() == nullptr)
        return;

    // On a mouse-up JUCE's modifiers still name the button that was released. Outside a ListComp a
    // left click falls through to the menu.
    if (e.mods.isLeftButtonDown() && findParentComponentOfClass<ListComp>() != nullptr)
    {
        toggleMembership();
        return;
    }

    juce::PopupMenu menu;
    buildMenu (menu);

    // The entry may be deleted while its menu is open, so the answer is applied only if the button
    // still exists.
    juce::Component::SafePointer<ReferenceOptionButton> self (this);
    ReferenceMenuPanels::present (menu, *this, [self] (int result)
    {
        if (self != nullptr)
            self->applyMenuResult (result);
    });
}

//==============================================================================
GraphButton::GraphButton (EQScenesInstanceReference* r) : ReferenceOptionButton (r, Kind::analyser, "graph") {}

void GraphButton::buildMenu (juce::PopupMenu& menu)
{
    auto* r = reference.get();

    if (r == nullptr)
        return;

    const int h = ShottyLook::getInstance()->rowHeight;
    menu.addItem (followSelectionId, "follow selection", true, r->getAnalyserMode() == 1);
    menu.addSeparator();

    // The eight channel switches of both rows are one radio group while the menu lives.
    auto group = std::make_shared<ParameterRadioGroup>();

    // Both rows must join the same group, so that switching on a channel in one row also affects
    // the other.
    for (int channel = 0; channel < 4; ++channel)
        for (const bool post : { false, true })
            group->addParameter (&r->getChannel (channel, post)->getEnabled());

    for (const bool post : { false, true })
    {
        juce::Array<Parameter*> switches;

        for (const int channel : { 2, 1, 0, 3 }) // mid, right, left, side
            switches.add (&r->getChannel (channel, post)->getEnabled());

        auto row = ReferenceMenuPanels::makeSwitchRow (switches, group);
        // Read before the row is moved into the panel: the order in which arguments are evaluated
        // is not fixed, and a moved-from row has no extent to give.
        const int width = row->getContentExtent();
        MenuPanel::addTo (menu, post ? outputAnalyserId : inputAnalyserId, post ? "output analyser" : "input analyser",
                          std::move (row), width, h);
    }

    // analyserSettingsOf returns null when the instance has no polyviewIO taps, so the panel can
    // be made with null.
    if (r->isOwnInstance())
        MenuPanel::addTo (menu, settingsId, "analyser settings",
                          ReferenceMenuPanels::makeAnalyserSettings (graph::analyserSettingsOf (r->findReferencedScenes())),
                          7 * h, h);

    menu.addSeparator();
    // Has no action of its own: applyMenuResult ignores every id but followSelectionId.
    menu.addItem (okId, "ok");
}

//==============================================================================
CurveButton::CurveButton (EQScenesInstanceReference* r) : ReferenceOptionButton (r, Kind::curve, "viewCurve") {}

// Only the follow item leads to a change through applyMenuResult; the curve switches act on the
// scene's view switches directly.
void CurveButton::buildMenu (juce::PopupMenu& menu)
{
    auto* r = reference.get();

    if (r == nullptr)
        return;

    const int h = ShottyLook::getInstance()->rowHeight;
    menu.addSectionHeader ("visibility");
    menu.addItem (followSelectionId, "follow selection", true, r->getCurveMode() == 1);

    // The instance is checked as well as the ownership because its scene is dereferenced for the
    // switches.
    if (auto* instance = r->findReferencedScenes(); instance != nullptr && r->isOwnInstance())
        MenuPanel::addTo (menu, settingsId, "visible curves",
                          ReferenceMenuPanels::makeChannelSwitches (instance->getScene().getViewSwitches()), 5 * h, h);

    menu.addSeparator();
    menu.addItem (okId, "ok");
}
