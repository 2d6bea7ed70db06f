/*
 * Turns mouse, wheel, menu and keyboard input into changes of one main parameter and of others
 * bound to it, and paints the main one as a bar, a switch, an icon or text. A change of value runs
 * in three steps: storeOldValues, the new values set under the lock, then recordChanges; a drag
 * spreads them over mouseDown, mouseDrag and mouseUp. Changes come back through
 * changeListenerCallback, which refreshes the label and starts the 500 ms timer that also ends a
 * wheel gesture. Parameters are held by weak reference, so methods work on the list from
 * liveParameters and test the main parameter for null. ToolbarSlider adds the dropping of
 * modulation sources.
 */
#include "ui/params/ParameterSlider.h"

#include "core/ModelReadForViews.h"
#include "core/RepaintBeforeWork.h"
#include "core/VexoHistory.h"
#include "params/BigShotTreeItemDragAndDropComponent.h"
#include "params/ModulationList.h"
#include "params/ModulationSource.h"
#include "params/UserConnection.h"
#include "ui/look/SVGIcon.h"
#include "ui/look/ShottyLook.h"
#include "ui/params/ParameterPopup.h"
#include "ui/popup/CompPopup.h"

namespace
{
// Decides between switch and value: a parameter that passes is toggled by mouseUp and painted
// without a bar. Two options without an option menu do not pass.
bool usesTwoOptions (Parameter& p)
{
    return p.getNumOptions() == 2 && p.hasOptionMenu();
}
} // namespace

ParameterSlider::ParameterSlider (Parameter* parameter, const juce::String& captionText, bool showValueAlways)
    : juce::Label ({}, {}), alwaysShowValue (showValueAlways), caption (captionText)
{
    if (parameter != nullptr)
    {
        // Tooltip and component ID are also what createHelpComponent hands on, as the help's own
        // text and its key.
        setTooltip (parameter->getHelpText());
        setComponentID (parameter->getLabel());
    }

    setOpaque (true);
    setBufferedToImage (true);
    // The last false makes a text editor that loses the focus commit its text, as the return key
    // does, instead of dropping it.
    setEditable (false, true, false);
    setRepaintsOnMouseActivity (true);

    overlay = std::make_unique<BevelOverlayComp>();
    // The overlay covers the whole slider; if it took clicks, none would reach the mouse handlers
    // here.
    overlay->setInterceptsMouseClicks (false, false);
    addAndMakeVisible (*overlay);

    setParameter (parameter);
}

// Either parameter may have been deleted before the slider, so both are reached through their weak
// references.
ParameterSlider::~ParameterSlider()
{
    if (auto* p = mainParameter.get())
        p->removeChangeListener (this);

    if (auto* followed = followedParameter.get())
        followed->removeChangeListener (this);
}

// Keeps the slider listening to the parameter whose value is displayed when that is not the main
// one. If the main parameter shows itself, wanted is null: setParameter has registered with it
// already.
void ParameterSlider::followShownParameter()
{
    auto* main = getMainParameter();
    auto* shown = main != nullptr ? &main->getShownParameter() : nullptr;
    auto* wanted = shown != main ? shown : nullptr;

    if (wanted == followedParameter.get())
        return;

    if (auto* old = followedParameter.get())
        old->removeChangeListener (this);

    followedParameter = wanted;

    if (wanted != nullptr)
        wanted->addChangeListener (this);
}

//==============================================================================
void ParameterSlider::setParameter (Parameter* parameter)
{
    // Null goes on even when nothing is bound, so that the constructor still reaches the refresh
    // at the end.
    if (parameter == mainParameter.get() && parameter != nullptr)
        return;

    if (auto* old = mainParameter.get())
    {
        old->removeChangeListener (this);
        parameters.removeAllInstancesOf (juce::WeakReference<Parameter> (old));
    }

    mainParameter = parameter;

    if (parameter != nullptr)
    {
        parameters.add (parameter);
        parameter->addChangeListener (this);
    }

    // The callback doubles as the refresh: it takes over icon, text and enabled state of the new
    // parameter. It does not look at its argument, so null will do.
    changeListenerCallback (nullptr);
}

void ParameterSlider::addParameter (Parameter* parameter)
{
    if (parameter == nullptr)
        return;

    for (auto& p : parameters)
        if (p.get() == parameter)
            return;

    parameters.add (parameter);
}

// Falls back to the first bound parameter when none was set as main or the main one is gone. The
// result can still be null, so callers have to test it.
Parameter* ParameterSlider::getMainParameter() const
{
    if (auto* p = mainParameter.get())
        return p;

    return parameters.isEmpty() ? nullptr : parameters.getFirst().get();
}

// Takes a snapshot of raw pointers without the deleted parameters. Its indices need not match
// those of the parameters array, and it is meant for use within one call, not for keeping.
juce::Array<Parameter*> ParameterSlider::liveParameters() const
{
    juce::Array<Parameter*> live;

    for (auto& p : parameters)
        if (auto* alive = p.get())
            live.add (alive);

    return live;
}

void ParameterSlider::setIconName (const juce::String& id)
{
    if (id == iconName)
        return;

    iconName = id;

    if (id.isNotEmpty())
    {
        iconPath = SVGIcon::getInstance()->getPath (id);
        // The path arrives in its own coordinates; resized fits it to the present bounds. With an
        // empty slider that does nothing, and the fitting happens when it first gets a size.
        resized();
    }
    else
    {
        iconPath.clear();
    }
}

// An explicit caption wins over the name from the parameter's text converter. The result also
// names the undo transactions begun here.
juce::String ParameterSlider::getCaption() const
{
    if (caption.isNotEmpty())
        return caption;

    if (auto* p = getMainParameter())
        if (auto* converter = p->getTextConverter())
            return converter->nameToText (p);

    return {};
}

// A parameter with options is changed by click or menu, so drags and the wheel leave it alone,
// unless the slider is fully transparent (alpha 0), where options move with the drag too.
bool ParameterSlider::takesPartInDrags (Parameter& p) const
{
    return getAlpha() == 0.0f || p.getNumOptions() == 0;
}

// Needs a main parameter; paint has returned before this call when there is none.
bool ParameterSlider::allBoundHoldMainValue() const
{
    auto* main = getMainParameter();

    for (auto* p : liveParameters())
        if (p->getValue() != main->getValue())
            return false;

    return true;
}

//==============================================================================
void ParameterSlider::storeOldValues()
{
    const auto live = liveParameters();

    for (int i = live.size(); --i >= 0;)
        live.getUnchecked (i)->beginChange();
}

void ParameterSlider::setValueOfAll (double value)
{
    const auto live = liveParameters();
    auto* history = HistorySource::findHistory (this);

    for (int i = live.size(); --i >= 0;)
    {
        // The lock is taken anew for each parameter, so it is released between two of them rather
        // than held for the whole loop.
        const juce::ScopedLock sl (LockSource::findLock (this));
        live.getUnchecked (i)->setValue (history, {}, true, value);
    }
}

void ParameterSlider::recordChanges()
{
    auto* history = HistorySource::findHistory (this);

    for (auto* p : liveParameters())
        p->recordChange (history, {});
}

//==============================================================================
void ParameterSlider::buildContextMenu (juce::PopupMenu& menu)
{
    // modulationMenuIndex goes to buildPopupMenu here and to handleModulationMenu with the result,
    // so the slider that built the menu must also apply its result.
    if (auto* p = getMainParameter())
        p->buildPopupMenu (menu, parameters.size(), modulationMenuIndex);
}

void ParameterSlider::applyContextMenuResult (int result)
{
    const ModelEditForViews edit;
    auto* p = getMainParameter();

    // The menu reports 0 when it is dismissed without a choice.
    if (p == nullptr || result == 0)
        return;

    // Option items are numbered from 1: with three options, result 2 picks getOptions()[1], while
    // result 4 goes on to the modulation menu. Without options any positive result goes there.
    if (result >= 1 && result <= p->getNumOptions())
    {
        // An option chosen on a slider that drives several parameters sets them all.
        HistorySource::beginTransaction (getCaption(), this);
        storeOldValues();
        setValueOfAll (p->getOptions()[result - 1]->getValue());
        recordChanges();
        return;
    }

    const juce::ScopedLock sl (LockSource::findLock (this));
    p->handleModulationMenu (result, this, modulationMenuIndex);
}

void ParameterSlider::showContextMenu()
{
    juce::PopupMenu menu;
    buildContextMenu (menu);

    if (menu.getNumItems() == 0)
        return;

    // The menu is asynchronous and can outlive the slider, so the callback holds a SafePointer and
    // not this.
    juce::Component::SafePointer<ParameterSlider> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), [self] (int result)
    {
        if (self == nullptr || result == 0)
            return;

        // A new modulation source opens its editor and may keep the thread busy: the
        // window shows again what the menu covered first.
        RepaintBeforeWork::run (*self, [self, result]
        {
            // Tested again because the slider may be deleted between the menu's answer and the run
            // of this work.
            if (self != nullptr)
                self->applyContextMenuResult (result);
        });
    });
}

// The popup is for icon sliders, whose face has no room for name and value; the group around the
// slider and popupDisabled can both rule it out.
bool ParameterSlider::canShowPopup()
{
    return ParameterGroup::findFor (this).showParameterReadouts() && ! iconPath.isEmpty() && ! popupDisabled;
}

void ParameterSlider::showPopup (bool startEditing)
{
    if (auto* p = getMainParameter())
        ParameterPopup::show (p, this, startEditing);
}

//==============================================================================
void ParameterSlider::mouseEnter (const juce::MouseEvent&)
{
    const ModelEditForViews edit;

    // Besides refreshing, this sets recentlyChanged, so a slider without an icon shows its value
    // for 500 ms when the mouse enters.
    changeListenerCallback (nullptr);

    if (auto* p = getMainParameter())
        p->setConnectionsHighlighted (true);

    HelpRenderer::notifyHover (this, this, true);
}

void ParameterSlider::mouseExit (const juce::MouseEvent&)
{
    const ModelEditForViews edit;

    HelpRenderer::notifyHover (nullptr, this, true);

    if (auto* p = getMainParameter())
        p->setConnectionsHighlighted (false);
}

void ParameterSlider::mouseDown (const juce::MouseEvent& e)
{
    const ModelEditForViews edit;

    HelpRenderer::notifyHover (this, this, false);

    const auto live = liveParameters();

    for (int i = live.size(); --i >= 0;)
        for (int k = live[i]->getNumInteractionListeners(); --k >= 0;)
            live[i]->getInteractionListener (k)->parameterMouseDown (live[i], e);

    // Start of the bracket that mouseUp closes with recordChanges. The drag between them passes no
    // history, so its many small steps are recorded together on release.
    storeOldValues();
    HistorySource::beginTransaction (getCaption(), this);

    if (canShowPopup() && e.mods.isLeftButtonDown())
        showPopup (false);
}

void ParameterSlider::mouseDrag (const juce::MouseEvent& e)
{
    const ModelEditForViews edit;
    const int dy = e.getDistanceFromDragStartY();

    if (dy == 0)
        return;

    const auto live = liveParameters();

    for (int i = live.size(); --i >= 0;)
    {
        auto* p = live.getUnchecked (i);

        if (! takesPartInDrags (*p))
            continue;

        // Each parameter brings its own step size, so bound parameters with different ranges move
        // by their own amounts in one drag.
        const double step = p->getStepSize (e.mods, false);
        const juce::ScopedLock sl (LockSource::findLock (this));
        // Screen y grows downwards, hence the minus: 10 pixels up give dy = -10 and pass 10. The
        // distance counts from the press, not from the previous event.
        p->setFromDrag (e, -dy, step);
    }
}

void ParameterSlider::mouseUp (const juce::MouseEvent& e)
{
    const ModelEditForViews edit;

    CompPopup::closeAfter (1000);
    auto* main = getMainParameter();

    // The order of the tests matters: the command key (Ctrl outside macOS) resets the main
    // parameter to its default, then comes the toggle of a switch, then the click that did not
    // move, and last the end of a vertical drag.
    if (main != nullptr && e.mods.isCommandDown())
    {
        storeOldValues();
        {
            const juce::ScopedLock sl (LockSource::findLock (this));
            // Set without a history; recordChanges below hands the change to the history, after
            // the lock is released.
            main->setValue (nullptr, {}, true, main->getDefault());
        }
        recordChanges();
    }
    else if (main != nullptr && usesTwoOptions (*main))
    {
        storeOldValues();
        const auto live = liveParameters();

        for (int i = live.size(); --i >= 0;)
        {
            auto* p = live.getUnchecked (i);

            // A bound parameter without named options has no states to toggle between.
            if (p->getNumOptions() == 0)
                continue;

            const double first = p->getOptions().getFirst()->getValue();
            const double last = p->getOptions().getLast()->getValue();
            const juce::ScopedLock sl (LockSource::findLock (this));
            // Any value other than the first option's goes to the first: with options 0 and 1, 1
            // becomes 0, 0 becomes 1 and a stray 0.4 becomes 0. Each parameter toggles from its
            // own value, so two that differ still differ afterwards.
            p->setValue (nullptr, {}, true, p->getValue() != first ? first : last);
        }

        recordChanges();
    }
    else if (e.getDistanceFromDragStart() == 0)
    {
        // Without a menu button the click opens the menu just for parameters with options; on a
        // plain value a left click changes nothing.
        if (main != nullptr && (e.mods.isPopupMenu() || main->getNumOptions() > 0))
            showContextMenu();
    }
    else if (e.getDistanceFromDragStartY() != 0)
    {
        recordChanges();
    }

    // A listener may delete this slider while it handles the release, so the checker is asked
    // before each further call.
    juce::Component::BailOutChecker checker (this);
    const auto live = liveParameters();

    for (auto* p : live)
    {
        for (int k = p->getNumInteractionListeners(); --k >= 0;)
        {
            if (checker.shouldBailOut())
                return;

            p->getInteractionListener (k)->parameterMouseUp (p, e);
        }
    }
}

void ParameterSlider::mouseDoubleClick (const juce::MouseEvent& e)
{
    const ModelEditForViews edit;

    storeOldValues();
    auto* main = getMainParameter();

    if (canShowPopup())
        showPopup (true);
    else if (getAlpha() == 0.0f || getWidth() <= getHeight())
        HelpRenderer::notifyDoubleClick (this);
    else if (! e.mods.isShiftDown() && main != nullptr && main->getNumOptions() == 0)
    {
        // A control dimmed for now (a static band's threshold) takes a typed value as it
        // takes a drag: it is enabled while the text is edited.
        juce::Component::setEnabled (true);
        showEditor();
    }

    // Runs while a text editor just opened is still up; the typed value gets its own transaction
    // and record in textEditorReturnKeyPressed.
    recordChanges();
}

// Returns the typed value limited to the parameter's range, or nothing when the text cannot be
// read, in which case the caller leaves that parameter as it is.
std::optional<double> ParameterSlider::readTypedValue (Parameter& p, const juce::String& text)
{
    auto* reader = p.getTextReader();

    if (reader == nullptr)
        return std::nullopt;

    // Without options the text must start with a number; the reader would read
    // anything else as 0. A value typed as the control shows it, after the word the
    // parameter's own text puts before its number ("Q 0.71"), starts there.
    if (p.getNumOptions() == 0)
    {
        auto trimmed = text.trim();
        const auto shown = p.getText().trim();
        // Everything before the first digit, sign or point: "Q 0.71" gives "Q", so a typed "q 0.5"
        // is checked as "0.5". A text such as "-3 dB" gives an empty word and nothing is cut.
        const auto word = shown.substring (0, shown.indexOfAnyOf ("0123456789+-.")).trim();

        if (shown.containsAnyOf ("0123456789") && word.isNotEmpty() && trimmed.startsWithIgnoreCase (word))
            trimmed = trimmed.substring (word.length()).trim();

        // Signs and points may lead, so "-.5" is checked at its "5" and passes, while "abc" or a
        // lone "-" is refused.
        const auto start = trimmed.trimCharactersAtStart ("+-.");

        if (start.isEmpty() || ! juce::CharacterFunctions::isDigit (start[0]))
            return std::nullopt;
    }

    // The reader gets the text as typed, word included; the trimmed copy serves the check above.
    const double v = reader->textToValue (&p, text);

    if (! std::isfinite (v))
        return std::nullopt;

    // Minimum and maximum may be the wrong way round, and jlimit needs the lower bound first: from
    // 10 to -10, a typed 25 becomes 10.
    const double lo = juce::jmin (p.getMinimum(), p.getMaximum());
    const double hi = juce::jmax (p.getMinimum(), p.getMaximum());
    return juce::jlimit (lo, hi, v);
}

void ParameterSlider::textEditorReturnKeyPressed (juce::TextEditor& typed)
{
    const ModelEditForViews edit;
    // Copied now because the base class call below closes the editor, after which typed must not
    // be used.
    const auto text = typed.getText();
    HistorySource::beginTransaction (getCaption(), this);
    storeOldValues();

    const auto live = liveParameters();

    for (int i = live.size(); --i >= 0;)
    {
        auto* p = live.getUnchecked (i);

        // Every bound parameter reads the text with its own reader and range, so one entry can
        // give them different values.
        if (auto value = readTypedValue (*p, text))
        {
            const juce::ScopedLock sl (LockSource::findLock (this));
            p->setValue (nullptr, {}, true, *value);
        }
    }

    juce::Label::textEditorReturnKeyPressed (typed);
    recordChanges();

    if (auto* main = getMainParameter())
    {
        // The base class has put the raw text into the label; this replaces it with the
        // parameter's own formatting.
        setText (main->getText(), juce::dontSendNotification);
        // Takes back the enabling that mouseDoubleClick did for the time of the editing.
        juce::Component::setEnabled (main->isEnabled());
    }
}

void ParameterSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const ModelEditForViews edit;

    // Sideways movement is ignored, and so are events that began in a child component, such as the
    // open text editor.
    if (wheel.deltaX != 0.0f || wheel.deltaY == 0.0f || e.eventComponent != this)
        return;

    auto* main = getMainParameter();

    if (main == nullptr || ! takesPartInDrags (*main))
        return;

    storeOldValues();
    // Just the sign of the movement counts: a delta of 0.05 and one of 2.0 both make one step.
    const double direction = wheel.deltaY < 0.0f ? -1.0 : 1.0;

    // The first notch opens the transaction and later ones join it until the timer clears the
    // flag: notches at 0, 300 and 600 ms share one, which ends about 1100 ms if nothing else
    // restarts the timer.
    if (! wheelTransactionOpen)
        HistorySource::beginTransaction ("change \"" + getCaption() + "\"", this);

    const auto live = liveParameters();

    for (int i = live.size(); --i >= 0;)
    {
        auto* p = live.getUnchecked (i);
        const double step = p->getStepSize (e.mods, true);
        const juce::ScopedLock sl (LockSource::findLock (this));
        p->setFromDrag (e, direction, step);
    }

    recordChanges();
    wheelTransactionOpen = true;

    // The gesture ends 500 ms after its last notch, also when the value did not move
    // (at the end of the range no change message restarts the timer).
    startTimer (500);

    if (canShowPopup())
        showPopup (false);
}

//==============================================================================
void ParameterSlider::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (auto* p = getMainParameter())
    {
        setBufferedToImage (true);
        setInterceptsMouseClicks (true, true);
        setMouseCursor (juce::MouseCursor::PointingHandCursor);

        const auto name = p->getIconName();

        // An empty name keeps the icon set before, so one given through setIconName survives a
        // refresh.
        if (name.isNotEmpty())
            setIconName (name);

        // Stays enabled during editing, since a change message for a dimmed parameter would
        // otherwise disable the slider under its open editor.
        juce::Component::setEnabled (p->isEnabled() || isBeingEdited());
        followShownParameter();

        // A change from elsewhere must not overwrite what is being typed.
        if (! isBeingEdited())
            setText (p->getShownParameter().getText(), juce::dontSendNotification);
    }

    recentlyChanged = true;
    startTimer (500);
    repaint();
}

// One timer serves two ends, the wheel gesture and the display of the value, and any change
// message restarts it for both. It stops itself, so it fires once per start.
void ParameterSlider::timerCallback()
{
    if (wheelTransactionOpen)
    {
        CompPopup::closeAfter (1000);
        wheelTransactionOpen = false;
    }

    recentlyChanged = false;
    repaint();
    stopTimer();
}

juce::Component* ParameterSlider::createHelpComponent()
{
    return new ParameterAnalyzer (getMainParameter(), getComponentID(), getTooltip());
}

//==============================================================================
void ParameterSlider::resized()
{
    // Without an area there is nothing to fit, and scaling the icon path to zero size would
    // destroy its shape for later sizes.
    if (getWidth() < 1 || getHeight() < 1)
        return;

    const float w = (float) getWidth(), h = (float) getHeight();
    auto& look = *ShottyLook::getInstance();
    setFont (look.getFontForHeight (w, h));
    overlay->setBounds (getLocalBounds());
    juce::Label::resized();

    if (! iconPath.isEmpty())
        iconPath.scaleToFit (0.1f * w, 0.1f * h, 0.8f * w, 0.8f * h, true);
}

void ParameterSlider::paint (juce::Graphics& g)
{
    auto* p = getMainParameter();

    if (p == nullptr || getAlpha() == 0.0f)
        return;

    auto& look = *ShottyLook::getInstance();
    const float w = (float) getWidth(), h = (float) getHeight();

    // An opaque component must fill its whole area; the rounded box leaves the corners to what
    // lies behind, so it is used for the other case.
    if (isOpaque())
        g.fillAll (look.baseColour);
    else
        look.fillRoundedBaseBox (g, 0.0f, 0.0f, w, h, -1.0f);

    // A greyed-out setting shows the value in force in its place.
    auto& shown = p->getShownParameter();

    // A range of zero has no position: its bar stays empty.
    const double range = shown.getMaximum() - shown.getMinimum();
    const float n = range != 0.0 ? (float) juce::jlimit (0.0, 1.0, shown.getNormalisedValue()) : 0.0f;
    // r is where the bar starts: the reference value's place in a bipolar range, so from -12 to 12
    // with reference 0 it is 12 / 24 = 0.5. Otherwise the bar starts at 0.
    const float r = range != 0.0 && shown.isBipolar()
                        ? (float) juce::jlimit (0.0, 1.0, (shown.getReferenceValue() - shown.getMinimum()) / range)
                        : 0.0f;

    juce::Colour foreground = look.textColour;

    if (usesTwoOptions (shown))
    {
        foreground = shown.getValue() != 0.0 ? look.highlightColour : look.textColour;
    }
    else
    {
        g.setColour (look.highlightColour);

        // Taller than wide means a vertical bar. With h = 100, r = 0.5 and n = 0.75, refY is 50
        // and the bar covers 25 to 50; with n = 0.25 it covers 50 to 75.
        if (h > w)
        {
            const float refY = h - r * h;
            const float barW = juce::jmax (0.0f, w - 4.0f);

            if (n > r)
                g.fillRect (2.0f, refY - (n - r) * h, barW, (n - r) * h);
            else if (n < r)
                g.fillRect (2.0f, refY, barW, (r - n) * h);

            g.drawHorizontalLine ((int) refY, 0.0f, w);
        }
        else
        {
            const float refX = r * w;
            // Two pixels stay free at either side; the jmax keeps the bar from a negative height
            // on a slider under 4 pixels high.
            const float barH = juce::jmax (0.0f, h - 4.0f);

            if (n > r)
                g.fillRect (refX, 2.0f, (n - r) * w, barH);
            else if (n < r)
                g.fillRect (n * w, 2.0f, (r - n) * w, barH);

            g.drawVerticalLine ((int) refX, 0.0f, h);
        }
    }

    g.setColour (foreground);
    g.setFont (look.getFontForHeight (w, h));

    // With showValue set, the text takes the icon's place until the mouse is over the slider, when
    // the icon comes back.
    if (! alwaysShowValue && ! iconPath.isEmpty() && (! showValue || isMouseOver()))
    {
        g.setOpacity (0.8f);
        g.fillPath (iconPath);
        g.setOpacity (1.0f);
    }
    else
    {
        juce::String text = getCaption();

        // One number would be wrong for bound parameters that differ: with 3 and 5 the caption
        // stays. The comparison uses the main parameter's value, the text that of the shown one.
        if (isMouseButtonDown() || recentlyChanged || alwaysShowValue)
            text = allBoundHoldMainValue() ? shown.getText() : getCaption();

        look.drawBoxText (g, text, { 0.0f, 0.0f, w, h }, juce::Justification::centred, 0.0f, -1.0f);
    }

    // These tints are painted last, over bar and text; mouseEnter and mouseExit switch the
    // connection highlight.
    if (p->isAnyConnectionHighlighted())
        look.fillRoundedBox (g, look.highlightColour.withAlpha (0.3f), 0.0f, 0.0f, w, h, -1.0f);

    if (isMouseButtonDown())
        look.fillRoundedBox (g, look.highlightTintColour, 0.0f, 0.0f, w, h, -1.0f);

    if (! isEnabled())
        look.fillRoundedBox (g, look.disabledColour, 0.0f, 0.0f, w, h, -1.0f);
}

void ParameterSlider::registerAsParameterControl()
{
    // The empty caption makes getCaption take the name from the parameter's text converter.
    Parameter::setControlFactory ([] (Parameter& p) -> juce::Component* { return new ParameterSlider (&p, {}, false); });
    Parameter::setPropertyComponentFactory ([] (Parameter& p) -> juce::PropertyComponent* { return new ParameterPropertyComp (&p); });
}

//==============================================================================
ToolbarSlider::ToolbarSlider (Parameter* parameter, const juce::String& captionText, bool showValueAlways)
    : ParameterSlider (parameter, captionText, showValueAlways), BigShotDragAndDropTarget (static_cast<juce::Component&> (*this))
{
}

// Collects the modulation sources among the dragged objects, last one first. Other objects are
// left out and do not spoil the drop; without a drag state or a main parameter the list is empty.
juce::Array<ModulationSource*> ToolbarSlider::draggedSources (BigShotTreeItemDragAndDropComponent* state) const
{
    juce::Array<ModulationSource*> sources;

    if (state == nullptr)
        return sources;

    const auto objects = state->getDraggedObjects();

    auto* p = getMainParameter();

    // Only what the parameter's menu offers: a switch takes no signal.
    for (int i = objects.size(); --i >= 0;)
        if (auto* s = dynamic_cast<ModulationSource*> (objects.getUnchecked (i)); s != nullptr && p != nullptr && userconnection::isOffered (*p, s))
            sources.add (s);

    return sources;
}

bool ToolbarSlider::isInterestedInDraggedObjects (BigShotTreeItemDragAndDropComponent* state)
{
    const auto sources = draggedSources (state);
    auto* p = getMainParameter();
    // The sources are put to canConnectAll as one set, not one by one.
    return ! sources.isEmpty() && p != nullptr && p->canConnectAll (sources, false);
}

void ToolbarSlider::itemsDropped (int, int, BigShotTreeItemDragAndDropComponent* state)
{
    auto* p = getMainParameter();
    const auto sources = draggedSources (state);

    if (p == nullptr || sources.isEmpty())
        return;

    auto* history = HistorySource::beginTransaction ("add modulation", this);
    juce::Array<ModulationConnection*> made;

    {
        // The lock covers just the connecting; userconnection::started runs after its release, so
        // whatever that sets off does not hold the lock.
        const juce::ScopedLock sl (LockSource::findLock (this));
        made = p->connectSources (sources, 0, history);
    }

    for (auto* c : made)
        userconnection::started (c, this);
}
