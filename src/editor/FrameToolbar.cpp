/*
 * Lays out a frame's power switch, settings gear, preset bar, undo strip and help switch in one
 * row or two, and opens and closes the product's settings panel in a slot of the surrounding
 * editor. The constructor builds the children from the frame, and resized() places them by the row
 * count that getNumRows() derives from the parent's width. A click on the gear acts on what
 * settingsShown() finds in the window, not on the gear's own state. The frame, the backdrop and
 * the panel can disappear before the toolbar, so each is tested for null before use.
 * MultiFxToolbar adds dry, wet and extra controls, taking their room from the undo strip.
 */
#include "editor/FrameToolbar.h"

#include "plugin/Product.h"
#include "ui/layout/LayoutSlotProvider.h"
#include "ui/look/ShottyLook.h"

namespace
{
// Finds the preset list through the frame's product, whose state object may or may not be one. A
// missing frame, a missing product and a state object of another type all give null, which the
// constructor takes to mean "no preset bar".
PresetListBase* productPresetList (VexoFrame* frame)
{
    if (frame == nullptr)
        return nullptr;

    // The cast accepts a null pointer and returns null for it, so a product without a state object
    // needs no test of its own.
    if (auto* stateList = dynamic_cast<PresetListBase*> (frame->getProduct() != nullptr ? frame->getProduct()->getStateObject() : nullptr))
        return stateList;

    return nullptr;
}
} // namespace

// Looks the list up anew through the frame on each call instead of asking the preset bar. The
// answer therefore stays the product's own list after replacePresetBar() has put in another bar,
// and is null once the frame is gone.
PresetListBase* FrameToolbar::getSessionPresetList()
{
    return productPresetList (frame.get());
}

// Accepts a null frame: the toolbar then has the gear and the undo strip but no power switch, help
// switch or preset bar, and the layout code tests for each of these.
FrameToolbar::FrameToolbar (VexoFrame* f)
    : frame (f), historyStrip (f != nullptr ? f->getHistory() : nullptr)
{
    if (auto* list = productPresetList (f))
        presetList = std::make_unique<PresetListGUI> (list);

    if (f != nullptr)
    {
        powerSlider = std::make_unique<ToolbarSlider> (&f->getPowerParameter(), juce::String(), false);
        addAndMakeVisible (*powerSlider);
        helpSlider = std::make_unique<ToolbarSlider> (&f->getShowHelpParameter(), juce::String(), false);
        addAndMakeVisible (*helpSlider);
    }

    settingsButton.setTooltip ("open or close the global settings");
    addAndMakeVisible (settingsButton);
    settingsButton.addListener (this);
    // This ID is the key of the gear's entry in the default help texts.
    settingsButton.setComponentID ("GlobalSettings");

    if (presetList != nullptr)
        addAndMakeVisible (*presetList);

    // Every frame has its undo strip in this program.
    addAndMakeVisible (historyStrip);

    // The true asks for the mouse events of all nested children as well, so the toolbar also hears
    // of the mouse while it is over one of its controls.
    addMouseListener (this, true);

    // The destructor undoes this registration, provided that the frame still exists by then.
    if (f != nullptr)
        f->addChangeListener (this);

    // Runs the handler once by hand rather than waiting for the frame's first change message. It
    // comes last because the children have to exist by then. During construction a call reaches
    // this class's version, not an override in a derived toolbar.
    changeListenerCallback (nullptr);
}

// Takes the toolbar off the listener lists of whatever is still alive; an entry left behind would
// be called after the toolbar is gone. The settings panel is only unregistered here, not deleted.
FrameToolbar::~FrameToolbar()
{
    if (auto* f = frame.get())
        f->removeChangeListener (this);

    if (auto* backdrop = watchedBackdrop.getComponent())
        backdrop->removeComponentListener (this);

    if (auto* panel = settingsPanel.get())
        panel->removeComponentListener (this);
}

// Decides between one row and two. A width of 0 means "use the parent's width", which is how
// resized() asks, so the arrangement follows the parent and not the toolbar's own bounds. Without
// a preset bar there is nothing to put in a second row.
int FrameToolbar::getNumRows (int width)
{
    if (presetList == nullptr)
        return 1;

    const int w = width != 0 ? width : (getParentComponent() != nullptr ? getParentWidth() : 0);

    // Before the toolbar has a parent, or while the parent has no width, there is nothing to
    // measure and one row is assumed.
    if (w == 0)
        return 1;

    // One row needs twice the row height in width for each item. With 10 items and a row height of
    // 20 the limit is 400: a width of 399 gives two rows, 400 gives one.
    return w < 2 * getNumItems() * ShottyLook::getInstance()->rowHeight ? 2 : 1;
}

// Allows each row a fifth more than the look's row height, and the cast drops the fraction. A row
// height of 24 gives 28 for one row (28.8 cut off) and 57 for two (57.6 cut off).
int FrameToolbar::getPreferredHeight (int width)
{
    return (int) ((float) getNumRows (width) * (float) ShottyLook::getInstance()->rowHeight * 1.2f);
}

void FrameToolbar::resized()
{
    const int w = getWidth(), h = getHeight();

    // Two rows are only reported when there is a preset bar, which is why this branch uses
    // presetList without a null test.
    if (getNumRows (0) == 2)
    {
        const int c = h / 2;

        if (powerSlider != nullptr)
            powerSlider->setBounds (0, 0, c, c);

        settingsButton.setBounds (c, 0, c, c);

        // Starts behind the power and gear cells and ends one cell before the right edge. With w =
        // 300 and c = 24 it runs from 48 to 276.
        if (historyStrip.isVisible())
            historyStrip.setBounds (2 * c, 0, w - c - 2 * c, c);

        // The bar takes the height that is left instead of another c, so an odd pixel is not lost:
        // below a visible strip, h = 49 gives a first row of 24 and a preset bar of 25.
        presetList->setBounds (0, historyStrip.getBottom(), w, h - historyStrip.getBottom());
        return;
    }

    // In one row the cells are squares as high as the toolbar, so a taller toolbar also leaves
    // less width for the undo strip.
    const int c = h;

    if (powerSlider != nullptr)
        powerSlider->setBounds (0, 0, c, c);

    settingsButton.setBounds (c, 0, c, c);
    int x = 2 * c;

    if (presetList != nullptr)
    {
        presetList->setBounds (2 * c, 0, 14 * ShottyLook::getInstance()->controlWidth, c);
        x = presetList->getRight();
    }

    // The strip gets what lies between the preset bar and the last two cells. With w = 800, c = 24
    // and a controlWidth of 20, the preset bar spans 48 to 328 and the strip gets 800 - (328 + 48)
    // = 424. In a narrow window the difference can fall below zero, so it is held at 0.
    if (historyStrip.isVisible())
        historyStrip.setBounds (x, 0, juce::jmax (0, w - (x + 2 * c)), c);

    if (helpSlider != nullptr)
        helpSlider->setBounds (w - 2 * c, 0, c, c);
}

void FrameToolbar::paint (juce::Graphics& g)
{
    g.fillAll (ShottyLook::getInstance()->baseColour);
}

// Takes ownership of the new slider; the assignment deletes the old one, which thereby leaves the
// toolbar. The new slider has no bounds until the next resized(), which is not called from here.
// Null removes the slider and leaves its cell empty.
void FrameToolbar::replacePowerSlider (std::unique_ptr<ToolbarSlider> slider)
{
    powerSlider = std::move (slider);

    if (powerSlider != nullptr)
        addAndMakeVisible (*powerSlider);
}

// Takes ownership and deletes the old bar, again without a new layout. Passing null also makes
// getNumRows() answer 1 from then on, whatever the width.
void FrameToolbar::replacePresetBar (std::unique_ptr<PresetListGUI> bar)
{
    presetList = std::move (bar);

    if (presetList != nullptr)
        addAndMakeVisible (*presetList);
}

// JUCE calls this when the toolbar or one of its parents is added, moved or removed, so it is the
// place to find the current editor's backdrop and let go of the former one.
void FrameToolbar::parentHierarchyChanged()
{
    // The backdrop of the editor's modal panel shows and hides the settings panel too.
    auto* provider = LayoutSlotProvider::findFor (this);
    auto* backdrop = provider != nullptr ? &provider->getBackdrop() : nullptr;

    // Registers only when the backdrop has really changed, as this callback can come several times
    // for the same editor. A former backdrop that has been deleted reads as null here and needs no
    // removal.
    if (backdrop != watchedBackdrop.getComponent())
    {
        if (auto* old = watchedBackdrop.getComponent())
            old->removeComponentListener (this);

        watchedBackdrop = backdrop;

        if (backdrop != nullptr)
            backdrop->addComponentListener (this);
    }

    // The window just joined may already show the product's panel, or the toolbar may have left
    // the one that did, so the gear is set again even if the backdrop is the same.
    updateSettingsButton();
}

bool FrameToolbar::settingsShown()
{
    auto* f = frame.get();
    auto* product = f != nullptr ? f->getProduct() : nullptr;
    auto* provider = LayoutSlotProvider::findFor (this);
    // The store is null whenever the provider is, so the test of the store below also covers the
    // use of the provider's backdrop.
    auto* store = provider != nullptr ? provider->getStore() : nullptr;

    // The product's panel (this toolbar's, or one an earlier editor opened).
    return product != nullptr && store != nullptr && store->getModalComponent() != nullptr
           && store->modalOwner == product && provider->getBackdrop().isVisible();
}

void FrameToolbar::updateSettingsButton()
{
    settingsButton.setToggleStateQuietly (settingsShown());
}

// Reached for the backdrop as well as for the settings panel, since the toolbar listens to both.
// Only the loss of the panel switches the gear off.
void FrameToolbar::componentBeingDeleted (juce::Component& c)
{
    c.removeComponentListener (this);

    if (&c == settingsPanel.get())
        settingsButton.setToggleStateQuietly (false);
}

void FrameToolbar::buttonClicked (juce::Button* b)
{
    if (b != &settingsButton)
        return;

    auto* f = frame.get();
    auto* provider = LayoutSlotProvider::findFor (this);

    // Without a product there is nothing to show, and outside an editor with slots there is
    // nowhere to show it; the click then changes nothing.
    if (f == nullptr || f->getProduct() == nullptr || provider == nullptr)
        return;

    // Open or close by what the window shows, not by the gear's last state: something
    // else may have closed the panel (a skin change remaking the editor).
    if (settingsShown())
    {
        // Null as the content empties the "product" slot, the same one that the panel is opened in
        // below.
        provider->showInNamedSlot (nullptr, this, "product");
        settingsButton.setToggleStateQuietly (false);
        return;
    }

    // A panel left open behind a hidden backdrop goes first, so that this click opens.
    if (auto* store = provider->getStore(); store != nullptr && store->getModalComponent() != nullptr
                                            && store->modalOwner == f->getProduct())
        provider->showInNamedSlot (nullptr, this, "product");

    // A panel from an earlier click is used again if it still exists. If it has been deleted in
    // the meantime the cast gives null, and a new one is built and filled.
    auto* panel = dynamic_cast<juce::PropertyPanel*> (settingsPanel.get());

    if (panel == nullptr)
    {
        panel = new juce::PropertyPanel();
        panel->setComponentID ("AdvancedSettings");
        f->getProduct()->addPropertiesTo (*panel);
        panel->setBufferedToImage (true);
        // Lets componentBeingDeleted() switch the gear off when something else deletes the panel.
        // It is done once for each new panel, not at each opening.
        panel->addComponentListener (this);
        settingsPanel = panel;
    }

    // The owner passed is the product and not this toolbar, matching settingsShown(), which looks
    // for the product as the owner. A panel therefore still counts as open after the toolbar that
    // opened it has been replaced.
    provider->showInNamedSlot (panel, f->getProduct(), "product", juce::BorderSize<int> (10));

    const auto white = ShottyLook::getInstance()->textColour;
    // These settings are made at every opening, for a reused panel too, so the text colour is the
    // one the look has at that moment.
    panel->setOpaque (false);

    for (auto* child : panel->getChildren())
    {
        child->setOpaque (false);
        child->setColour (juce::PropertyComponent::labelTextColourId, white);
    }

    settingsButton.setToggleStateQuietly (true);
}

//==============================================================================
MultiFxToolbar::MultiFxToolbar (MultiFxProduct* p)
    : FrameToolbar (p != nullptr ? p->getFrame() : nullptr), product (p)
{
    // The base class has already been built from the same product's frame. Without a main element
    // the dry and wet views stay null, and resized() leaves them out.
    auto* element = p != nullptr ? p->getMainElement() : nullptr;

    if (element == nullptr)
        return;

    // Turns a parameter's own component into a slider that the toolbar owns. A component of any
    // other type is deleted when the lambda returns, and the result is null.
    const auto viewOf = [this] (Parameter& parameter) -> std::unique_ptr<ParameterSlider>
    {
        std::unique_ptr<juce::Component> view (parameter.createComponent());

        if (auto* slider = dynamic_cast<ParameterSlider*> (view.get()))
        {
            // Gives up the first pointer's ownership before the second takes over the same object;
            // otherwise both would delete it.
            view.release();
            std::unique_ptr<ParameterSlider> owned (slider);
            addAndMakeVisible (*owned);
            return owned;
        }

        return nullptr;
    };

    dryView = viewOf (element->getDry());
    wetView = viewOf (element->getWet());
}

MultiFxToolbar::~MultiFxToolbar() = default;

void MultiFxToolbar::resized()
{
    // Has to run first: the code below keeps the strip's left edge from this layout and only moves
    // its right edge.
    FrameToolbar::resized();

    // Dry and wet, then the extra controls, take the free cells left of the help
    // switch in the one-row arrangement (the strip gives up the room).
    if (getNumRows (0) != 1)
        return;

    const int c = getHeight();
    juce::Array<juce::Component*> cells;

    for (auto* v : { (juce::Component*) dryView.get(), (juce::Component*) wetView.get() })
        if (v != nullptr)
            cells.add (v);

    for (auto* s : extraSliders)
        cells.add (s);

    auto& strip = getHistoryStrip();
    // Starts at the left edge of the help switch, which the base layout puts two cells from the
    // right.
    int right = getWidth() - 2 * c;

    // Fills the cells from right to left, going backwards through the list so that dry ends up
    // leftmost. With a width of 800, c = 24 and one extra slider, the extra goes to 728, wet to
    // 704 and dry to 680.
    for (int i = cells.size(); --i >= 0;)
    {
        right -= c;
        cells.getUnchecked (i)->setBounds (right, 0, c, c);
    }

    // Shortens the strip to end where the leftmost cell begins, or to no width if the cells reach
    // past its start. In the example above, a strip starting at 328 is left with 352. With no
    // cells it keeps the width from the base layout.
    if (! cells.isEmpty())
        strip.setBounds (strip.getX(), 0, juce::jmax (0, right - strip.getX()), c);
}
