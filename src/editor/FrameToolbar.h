#pragma once

#include "editor/MiniHistoryGUI.h"
#include "plugin/MultiFxProduct.h"
#include "plugin/VexoFrame.h"
#include "ui/look/IconButton.h"
#include "ui/params/ParameterSlider.h"
#include "ui/presets/PresetListGUI.h"

/** The strip across the top of the editor: power, the global-settings button, the
    product's preset bar, the undo strip and the hover-help switch. Narrow editors
    get two rows (see getNumRows). */
class FrameToolbar : public juce::Component,
                     public juce::Button::Listener,
                     public juce::ChangeListener,
                     private juce::ComponentListener
{
public:
    explicit FrameToolbar (VexoFrame* frame);
    ~FrameToolbar() override;

    void mouseEnter (const juce::MouseEvent&) override {}
    void mouseDown (const juce::MouseEvent&) override {}
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }

    /** The cells one row needs. */
    virtual int getNumItems() { return 8; }

    /** 2 when a toolbar with a preset bar is narrower than two cells per item, else 1;
        a width of 0 means the parent's width. */
    int getNumRows (int width);
    int getPreferredHeight (int width);

    MiniHistoryGUI& getHistoryStrip() { return historyStrip; }
    PresetListGUI* getPresetBar() const { return presetList.get(); }
    IconButton& getSettingsButton() { return settingsButton; }
    ToolbarSlider* getPowerSlider() const { return powerSlider.get(); }
    ToolbarSlider* getHelpSlider() const { return helpSlider.get(); }
    juce::Component* getSettingsPanel() const { return settingsPanel.get(); }

protected:
    /** Puts the control in place of the power control (the old one is deleted). */
    void replacePowerSlider (std::unique_ptr<ToolbarSlider> slider);

    /** Puts the bar in place of the preset bar (the old one is deleted). */
    void replacePresetBar (std::unique_ptr<PresetListGUI> bar);

    /** The product's preset list (the whole session's state), or null. */
    PresetListBase* getSessionPresetList();

    juce::WeakReference<VexoFrame> frame;

private:
    /** Whether the product's settings panel is the editor's open modal panel. */
    bool settingsShown();

    /** The gear is lit while the settings panel is open, however it closed. */
    void updateSettingsButton();
    void componentVisibilityChanged (juce::Component&) override { updateSettingsButton(); }
    void componentBeingDeleted (juce::Component&) override;

    MiniHistoryGUI historyStrip;
    std::unique_ptr<PresetListGUI> presetList;
    juce::WeakReference<juce::Component> settingsPanel;
    juce::Component::SafePointer<juce::Component> watchedBackdrop;
    IconButton settingsButton { "gear" };
    std::unique_ptr<ToolbarSlider> powerSlider, helpSlider;
};

/** The toolbar of a product built on one effect element: the frame toolbar plus the
    element's dry and wet controls and its extra controls, in cells to the left of the
    help switch when there is room. */
class MultiFxToolbar : public FrameToolbar
{
public:
    explicit MultiFxToolbar (MultiFxProduct* product);
    ~MultiFxToolbar() override;

    int getNumItems() override { return 8 + extraSliders.size(); }
    void resized() override;

    ParameterSlider* getDryView() const { return dryView.get(); }
    ParameterSlider* getWetView() const { return wetView.get(); }

private:
    std::unique_ptr<ParameterSlider> dryView, wetView;
    juce::OwnedArray<ToolbarSlider> extraSliders;
    std::unique_ptr<juce::Component> extraComponent;
    juce::WeakReference<MultiFxProduct> product;
};
