#pragma once

#include "plugin/MultiFXChainElement.h"
#include "ui/items/AudioItemComp.h"
#include "ui/look/IconButton.h"
#include "ui/modulation/ModulationConnectionGUI.h"
#include "ui/params/ParameterSlider.h"
#include "ui/presets/PresetListGUI.h"

/** A compact strip of square sliders for an element's first parameters, left to
    right in parameter order. */
class MultiFXGUI : public juce::Component,
                   public juce::ChangeListener
{
public:
    explicit MultiFXGUI (MultiFXChainElement* element);
    ~MultiFXGUI() override;

    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** The parameters the strip shows: the first five of the element's list. */
    static juce::Array<Parameter*> panelParameters (MultiFXChainElement& element);

    int getNumSliders() const { return sliders.size(); }
    ToolbarSlider* getSlider (int index) const { return sliders[index]; }

private:
    juce::OwnedArray<ToolbarSlider> sliders;
    juce::WeakReference<MultiFXChainElement> element;
};

/** A centred grid of square sliders for all of an element's parameters, in
    parameter order, row by row. */
class MultiFXEditor : public juce::Component,
                      public juce::ChangeListener
{
public:
    /** The parameters the grid shows; asked on every rebuild. */
    using ParameterSupplier = std::function<juce::Array<Parameter*>()>;

    /** A grid of the element's parameter list, or of what the supplier gives. */
    explicit MultiFXEditor (MultiFXChainElement* element, ParameterSupplier supplier = {});
    ~MultiFXEditor() override;

    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    int getNumSliders() const { return sliders.size(); }

    /** The slider of the index-th parameter. */
    ToolbarSlider* getSlider (int index) const { return sliders[sliders.size() - 1 - index]; }

private:
    juce::OwnedArray<ToolbarSlider> sliders; // last parameter first
    juce::WeakReference<MultiFXChainElement> element;
    ParameterSupplier supplier;
};

/** The full element editor: the gear and the element's preset bar in a header row,
    the element's editor below, and while the element's details flag is on its
    settings in a property panel over a dimming backdrop. The flag lives in the
    element, so every open editor of the element follows the gear of any of them. */
class MultiFXEditorII : public juce::Component,
                        public juce::Button::Listener,
                        public juce::ChangeListener
{
public:
    class BackDrop : public juce::Component
    {
    public:
        void paint (juce::Graphics&) override;
    };

    /** content: the element's own editor (owned from now on), or null for a grid. */
    MultiFXEditorII (MultiFXChainElement* element, juce::Component* content);
    ~MultiFXEditorII() override;

    void resized() override;

    /** A content that changes its own size resizes the frame around it (header row
        included), so that the change reaches the window. */
    void childBoundsChanged (juce::Component* child) override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** The least height in which the header row and every shown row of a content made
        of rows (a SimpleStrecher) fit; the header row alone for other contents. */
    int getMinimumHeight() const;

    /** The most height its rows can use (see SimpleStrecher::getMaximumExtent). */
    int getMaximumHeight() const;

    IconButton& getGearButton() { return *gearButton; }
    PresetListGUI* getPresetBar() const { return presetBar.get(); }
    juce::Component* getContent() const { return content.get(); }
    juce::PropertyPanel& getSettingsPanel() { return *settingsPanel; }
    BackDrop& getBackDrop() { return *backDrop; }

private:
    juce::WeakReference<MultiFXChainElement> element;
    std::unique_ptr<PresetListGUI> presetBar;
    std::unique_ptr<juce::Component> content;
    std::unique_ptr<BackDrop> backDrop;
    std::unique_ptr<IconButton> gearButton;
    std::unique_ptr<juce::PropertyPanel> settingsPanel;
};

/** The row of an effect element in item lists: the standard item row with the
    element's icon on its mute button, "top" and "bottom" buttons that move it within
    its chain, and below the name the element's own modulation connections, whose
    height the row follows. */
class MultiFXChainElemtGUI : public AudioItemComp
{
public:
    explicit MultiFXChainElemtGUI (MultiFXChainElement* element);
    ~MultiFXChainElemtGUI() override;

    /** Registers the row as what every effect element's createGUI makes. */
    static void registerAsElementRow();

    enum { groupId = 1, rowMenuBase = 1000 };

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void addMenuItems (juce::PopupMenu& menu, int baseId) override;
    void menuItemChosen (int id) override;
    void itemsDropped (int x, int y, BigShotTreeItemDragAndDropComponent* state) override;
    /** The row listens to its connections list (as drop targets listen to their owner). */
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    IconButton& getTopButton() { return *topButton; }
    IconButton& getBottomButton() { return *bottomButton; }
    ContextModulationConnectionsListGUI& getConnectionsList() { return *connectionsList; }

private:
    /** The row's height follows its connections list. */
    void followListHeight();

    std::unique_ptr<IconButton> bottomButton, topButton;
    juce::WeakReference<MultiFXChainElement> element;
    std::unique_ptr<ContextModulationConnectionsListGUI> connectionsList;
};
