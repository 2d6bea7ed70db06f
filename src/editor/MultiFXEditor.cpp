/*
 * Builds the views of an effect element: a strip of its first parameters, a grid of its
 * parameters, a framed editor with presets and settings, and a row for item lists. Each view holds
 * the element weakly and refreshes itself in changeListenerCallback; the strip, the grid and the
 * framed editor also call it from their constructors to get their first state. The strip and the
 * grid share rebuild, which keeps sliders in reverse parameter order, so code that places or looks
 * up a slider has to turn the index round. In the framed editor and the row, sizes also travel
 * upwards: a content or connections list that changes its height resizes the component around it.
 */
#include "editor/MultiFXEditor.h"

#include "ui/layout/SimpleStrecher.h"
#include "ui/look/ShottyLook.h"
#include "ui/look/SVGIcon.h"
#include "core/ComponentServices.h"

namespace
{
/** One slider per parameter, made from the last to the first. The sliders stay when
    they already show these parameters: change messages of the element also come
    while one of them is being dragged. */
void rebuild (juce::Component& owner, juce::OwnedArray<ToolbarSlider>& sliders, const juce::Array<Parameter*>& parameters)
{
    // Parameters A, B, C are held as sliders C, B, A, so slider 0 is compared with parameter 2.
    bool same = sliders.size() == parameters.size();

    for (int i = 0; same && i < sliders.size(); ++i)
        same = sliders.getUnchecked (i)->getMainParameter() == parameters[parameters.size() - 1 - i];

    if (same)
        return;

    sliders.clear();

    for (int i = parameters.size(); --i >= 0;)
        if (auto* p = parameters.getUnchecked (i))
            owner.addAndMakeVisible (sliders.add (new ToolbarSlider (p, {}, false)));
}
} // namespace

//==============================================================================
MultiFXGUI::MultiFXGUI (MultiFXChainElement* e)
    : element (e)
{
    if (e != nullptr)
        e->addChangeListener (this);

    changeListenerCallback (nullptr);
}

MultiFXGUI::~MultiFXGUI()
{
    // An element that has already gone took its listener list with it, so there is nothing to
    // leave.
    if (auto* e = element.get())
        e->removeChangeListener (this);
}

juce::Array<Parameter*> MultiFXGUI::panelParameters (MultiFXChainElement& e)
{
    // This is a copy, so cutting it leaves the element's own list whole. removeRange clamps to the
    // array: three parameters stay three, eight become five.
    auto parameters = e.getParameters();
    parameters.removeRange (5, parameters.size());
    return parameters;
}

void MultiFXGUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    auto* e = element.get();
    rebuild (*this, sliders, e != nullptr ? panelParameters (*e) : juce::Array<Parameter*>());

    // With a rowHeight of 20 a cell is 24, and five sliders make a strip of 120 by 24.
    const int cell = (int) ((float) ShottyLook::getInstance()->rowHeight * 1.2f);
    const juce::Rectangle<int> size (0, 0, sliders.size() * cell, cell);

    // setSize calls resized only when the size changes. New sliders in the same number leave it
    // unchanged, and they would stay without bounds if resized were not called here.
    if (getLocalBounds() == size)
        resized();
    else
        setSize (size.getWidth(), size.getHeight());
}

void MultiFXGUI::resized()
{
    const int h = getHeight();

    // Sliders are kept last parameter first; the first parameter goes leftmost.
    for (int i = 0; i < sliders.size(); ++i)
        sliders.getUnchecked (sliders.size() - 1 - i)->setBounds (i * h, 0, h, h);
}

//==============================================================================
MultiFXEditor::MultiFXEditor (MultiFXChainElement* e, ParameterSupplier parameterSupplier)
    : element (e), supplier (std::move (parameterSupplier))
{
    if (e != nullptr)
        e->addChangeListener (this);

    changeListenerCallback (nullptr);
}

MultiFXEditor::~MultiFXEditor()
{
    if (auto* e = element.get())
        e->removeChangeListener (this);
}

void MultiFXEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    auto* e = element.get();
    juce::Array<Parameter*> parameters;

    // The supplier is asked only while the element exists; without an element the grid becomes
    // empty.
    if (e != nullptr)
        parameters = supplier ? supplier() : e->getParameters();

    rebuild (*this, sliders, parameters);
    // The grid keeps the size its parent gave it, so new sliders have to be laid out by an
    // explicit call.
    resized();
}

void MultiFXEditor::resized()
{
    const int w = getWidth(), h = getHeight(), n = sliders.size();

    if (n == 0 || w <= 0 || h <= 0)
        return;

    // A cell is at most a third of either side. An area of 300 by 200 with a rowHeight of 20 gives
    // jmin (66, 100, 60) = 60.
    const int cell = juce::jmin (h / 3, w / 3, 3 * ShottyLook::getInstance()->rowHeight);

    // A side under three pixels gives a cell of 0, which would be a division by zero below.
    if (cell == 0)
        return;

    // Seven sliders of 60 in 300 by 200 make 5 columns and, rounded up, 2 rows, so x0 is 0 and y0
    // is 40. An incomplete last row starts at the left edge of the grid and is not centred by
    // itself.
    const int columns = juce::jmin (w / cell, n);
    const int rows = (n + columns - 1) / columns;
    const int x0 = (w - columns * cell) / 2, y0 = (h - rows * cell) / 2;
    int x = 0, y = 0;

    for (int i = 0; i < n; ++i)
    {
        getSlider (i)->setBounds (x0 + x, y0 + y, cell, cell);
        x += cell;

        if (x + cell > w)
        {
            x = 0;
            y += cell;
        }
    }
}

//==============================================================================
void MultiFXEditorII::BackDrop::paint (juce::Graphics& g)
{
    g.fillAll (ShottyLook::getInstance()->backgroundColour);
}

MultiFXEditorII::MultiFXEditorII (MultiFXChainElement* e, juce::Component* ownContent)
    : element (e)
{
    presetBar = std::make_unique<PresetListGUI> (e != nullptr ? e->getPresetList() : nullptr);
    // The frame owns either content. The grid made here listens to the element by itself, so the
    // frame need not pass changes on.
    content.reset (ownContent != nullptr ? ownContent : new MultiFXEditor (e));
    addAndMakeVisible (*presetBar);
    addAndMakeVisible (*content);

    gearButton = std::make_unique<IconButton> ("gear");
    gearButton->setComponentID ("ElementSettings");
    addAndMakeVisible (*gearButton);
    gearButton->addListener (this);

    // The backdrop and then the panel are added after the content, which puts them above it. Both
    // start hidden, and changeListenerCallback shows them.
    backDrop = std::make_unique<BackDrop>();
    backDrop->setAlpha (0.8f);
    addChildComponent (*backDrop);

    settingsPanel = std::make_unique<juce::PropertyPanel>();
    addChildComponent (*settingsPanel);

    if (e != nullptr)
        e->addChangeListener (this);

    changeListenerCallback (nullptr);
}

MultiFXEditorII::~MultiFXEditorII()
{
    if (auto* e = element.get())
        e->removeChangeListener (this);
}

// Each step uses bounds set before it: the bar starts at the gear's right edge and the content at
// the bar's bottom. The backdrop and panel cover the content only, so the gear stays within reach
// to close the settings.
void MultiFXEditorII::resized()
{
    const int r = ShottyLook::getInstance()->rowHeight;
    gearButton->setBounds (0, 0, r, r);
    presetBar->setBounds (gearButton->getRight(), 0, getWidth() - gearButton->getRight(), r);
    content->setBounds (0, presetBar->getBottom(), getWidth(), getHeight() - presetBar->getBottom());
    backDrop->setBounds (content->getBounds());
    settingsPanel->setBounds (content->getBounds());
}

void MultiFXEditorII::childBoundsChanged (juce::Component* child)
{
    // An editor that grows or shrinks itself (rows shown or hidden) takes the frame with
    // it, and so the window around the frame; the layout above sets it back to the
    // frame's area when the frame cannot follow.
    if (child == nullptr || child != content.get())
        return;

    // With a rowHeight of 20, a content that grows from 300 to 340 makes the frame 360 high. The
    // layout then gives the content 340 again, the sizes agree, and the exchange ends.
    const int height = content->getHeight() + ShottyLook::getInstance()->rowHeight;

    if (height != getHeight() || content->getWidth() != getWidth())
        setSize (content->getWidth(), height);
}

int MultiFXEditorII::getMinimumHeight() const
{
    const auto* rows = dynamic_cast<const SimpleStrecher*> (content.get());
    return ShottyLook::getInstance()->rowHeight + (rows != nullptr ? rows->getMinimumExtent() : 0);
}

int MultiFXEditorII::getMaximumHeight() const
{
    const auto* rows = dynamic_cast<const SimpleStrecher*> (content.get());
    const int most = rows != nullptr ? rows->getMaximumExtent() : std::numeric_limits<int>::max();
    // "No limit" is passed on as it is, because adding the header row to the largest int would
    // overflow.
    return most == std::numeric_limits<int>::max() ? most : ShottyLook::getInstance()->rowHeight + most;
}

void MultiFXEditorII::buttonClicked (juce::Button* b)
{
    // The click changes only the element's flag; the panel is shown or hidden in
    // changeListenerCallback.
    if (b == gearButton.get())
        if (auto* e = element.get())
            e->toggleShowDetails();
}

void MultiFXEditorII::changeListenerCallback (juce::ChangeBroadcaster*)
{
    auto* e = element.get();
    const bool on = e != nullptr && e->isShowingDetails();
    gearButton->setToggleStateQuietly (on);
    backDrop->setVisible (on);
    settingsPanel->setVisible (on);

    if (on)
    {
        // The panel is emptied before each filling, so that a further change message while it is
        // open does not list the properties twice. A true "on" already implies that e is not null.
        settingsPanel->clear();
        e->addPropertiesTo (*settingsPanel);
        settingsPanel->toFront (true);
    }
}

//==============================================================================
MultiFXChainElemtGUI::MultiFXChainElemtGUI (MultiFXChainElement* e)
    : AudioItemComp (e),
      bottomButton (std::make_unique<IconButton> ("bottom")),
      topButton (std::make_unique<IconButton> ("top")),
      element (e),
      connectionsList (std::make_unique<ContextModulationConnectionsListGUI> (e))
{
    for (auto* b : { bottomButton.get(), topButton.get() })
    {
        addAndMakeVisible (b);
        b->addListener (this);
    }

    // The row already listens to its item (the element).
    if (e != nullptr)
        getMuteButton().setIconName (e->getIconName());

    addAndMakeVisible (*connectionsList);
    connectionsList->addComponentListener (this);
    followListHeight();
}

MultiFXChainElemtGUI::~MultiFXChainElemtGUI()
{
    // The list is a member and still exists here; it is destroyed only after this body, when the
    // row must no longer be its listener.
    connectionsList->removeComponentListener (this);
}

void MultiFXChainElemtGUI::registerAsElementRow()
{
    MultiFXChainElement::rowMaker().set ([] (MultiFXChainElement& e) -> juce::Component*
                                         { return new MultiFXChainElemtGUI (&e); });
}

void MultiFXChainElemtGUI::followListHeight()
{
    // A list 45 high and a rowHeight of 20 make a row of 65.
    const int height = connectionsList->getHeight() + ShottyLook::getInstance()->rowHeight;

    // setSize lays the row out by way of resized; at an unchanged height that has to be asked for.
    // The layout may change the list's width and so lead back here, but setting equal bounds again
    // sends no further notice.
    if (getHeight() != height)
        setSize (getWidth(), height);
    else
        resized();
}

void MultiFXChainElemtGUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    AudioItemComp::changeListenerCallback (source);

    if (element != nullptr)
        followListHeight();
}

void MultiFXChainElemtGUI::componentMovedOrResized (juce::Component& c, bool, bool wasResized)
{
    // Moves are ignored, since only the list's size bears on the row's height.
    if (&c == connectionsList.get() && wasResized)
        followListHeight();
}

void MultiFXChainElemtGUI::resized()
{
    // The base class lays out first, and the bounds below then replace its placing of the shared
    // parts.
    AudioItemComp::resized();

    const int r = ShottyLook::getInstance()->rowHeight;
    const int w = getWidth(), h = getHeight();

    // The upper half takes drops before this item and the lower half drops after it. At an odd
    // height of 65 they get 32 and 33, so no pixel is left out.
    getDropBefore().area = { 0, 0, w, h / 2 };
    getDropAfter().area = { 0, h / 2, w, h - h / 2 };
    getMuteButton().setBounds (0, 0, r, r);
    getSoloButton().setBounds (0, 0, 0, 0); // not placed
    // "top" and "bottom" share one cell. In a row 200 wide with r = 20 they start at 160, delete
    // at 180, and the name fills 20 to 160.
    topButton->setBounds (w - 2 * r, 0, r, r / 2);
    bottomButton->setBounds (w - 2 * r, r / 2, r, r - r / 2);
    getDeleteButton().setBounds (w - r, 0, r, r);
    getNameLabel().setBounds (r, 0, juce::jmax (0, topButton->getX() - r), r);
    // The list keeps its own height, because the row's height is derived from it. jmax keeps the
    // width from going negative in a very narrow row.
    connectionsList->setBounds (r, r, juce::jmax (0, w - 3 * r), connectionsList->getHeight());
}

void MultiFXChainElemtGUI::paint (juce::Graphics& g)
{
    const auto highlight = ShottyLook::getInstance()->highlightColour;
    // The tint has to come before the base class's painting, which it would otherwise cover; the
    // outline goes on last.
    g.fillAll (highlight.withAlpha (0.5f));
    AudioItemComp::paint (g);
    g.setColour (highlight);
    g.drawRoundedRectangle (getLocalBounds().toFloat(), 5.0f, 1.0f);
}

void MultiFXChainElemtGUI::mouseUp (const juce::MouseEvent& e)
{
    AudioItemComp::mouseUp (e);

    // The menu waits for the button's release, so a drag with the popup button does not open it.
    if (element != nullptr && ! e.mouseWasDraggedSinceMouseDown() && e.mods.isPopupMenu())
        showMenu();
}

void MultiFXChainElemtGUI::addMenuItems (juce::PopupMenu& menu, int baseId)
{
    // The base row's ids are moved up by 1000 to leave the low ones to this class: its item 3
    // becomes baseId + 1003, while grouping is baseId + 1.
    AudioItemComp::addMenuItems (menu, baseId + rowMenuBase);

    if (auto* e = element.get())
        if (e->getList() != nullptr)
        {
            juce::PopupMenu::Item group ("group selection into subChain");
            group.itemID = baseId + groupId;
            group.image = SVGIcon::getInstance()->getIconDrawable ("subChain", false);
            menu.addItem (std::move (group));
        }
}

void MultiFXChainElemtGUI::menuItemChosen (int id)
{
    // This undoes the shift made in addMenuItems: 1003 reaches the base row as 3, and 1 stays here
    // as groupId.
    if (id > rowMenuBase)
    {
        AudioItemComp::menuItemChosen (id - rowMenuBase);
        return;
    }

    if (id == groupId && element != nullptr)
    {
        // No element factory of this program makes sub-chains: the step stays empty.
        HistorySource::beginTransaction ("group selection into subChain", this);
    }
}

void MultiFXChainElemtGUI::buttonClicked (juce::Button* b)
{
    if (b == topButton.get() || b == bottomButton.get())
    {
        // They move the element within its parent chain; an element outside a chain
        // (every element of this program) has nowhere to move.
        return;
    }

    AudioItemComp::buttonClicked (b);
}

void MultiFXChainElemtGUI::itemsDropped (int x, int y, BigShotTreeItemDragAndDropComponent* state)
{
    // Elements would be moved within their parent chain; an element outside a chain
    // (every element of this program) leaves the drop to the row.
    AudioItemComp::itemsDropped (x, y, state);
}
