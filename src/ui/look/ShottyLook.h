#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/** The editor's one look-and-feel, with the metrics, palette and box painters components
    use directly. A process-wide instance (getInstance). */
class ShottyLook : public juce::LookAndFeel_V3,
                   private juce::DeletedAtShutdown
{
public:
    static ShottyLook* getInstance();
    ~ShottyLook() override;

    //==============================================================================
    const int barThickness = 6;
    const int rowHeight = 24;
    const int controlWidth = 30;

    const juce::Colour baseColour { 82, 81, 80 };
    const juce::Colour lightColour = baseColour.withMultipliedBrightness (2.0f);
    // Half the base colour's brightness; written out, as rounding in the colour
    // conversion would give (41, 40, 40).
    const juce::Colour backgroundColour { 41, 41, 40 };
    const juce::Colour disabledColour = backgroundColour.withAlpha (0.75f);
    const juce::Colour downColour = juce::Colours::black;
    const juce::Colour overColour = juce::Colours::grey.withMultipliedBrightness (1.5f);
    const juce::Colour highlightColour { 108, 150, 196 };
    const juce::Colour highlightTintColour = highlightColour.withAlpha (0.2f);
    const juce::Colour textColour = juce::Colours::white;
    const juce::Colour dimTextColour = juce::Colours::white.withMultipliedBrightness (0.75f);

    juce::Path arrowPath;

    //==============================================================================
    static float getCornerSize() { return 5.0f; }

    /** A negative corner means the default corner. */
    void fillRoundedBox (juce::Graphics&, juce::Colour, float x, float y, float w, float h, float corner = -1.0f) const;
    void fillRoundedBaseBox (juce::Graphics&, float x, float y, float w, float h, float corner = -1.0f) const;

    /** A raised (depth > 0) or sunken (depth <= 0) bevel over the box. Transparent white
        stands for baseColour; a negative corner for the default corner. */
    void drawBevel (juce::Graphics&, juce::Colour colour, float x, float y, float w, float h,
                    float depth, float corner = -1.0f) const;

    /** Text inset by 2 px, in the text colour unless another is given; a box taller
        than wide gets one rotated line. A negative font height leaves the font to the
        box size (or to the caller, with a minimum horizontal scale of exactly 1). */
    void drawBoxText (juce::Graphics&, const juce::String& text, juce::Rectangle<float> area,
                      juce::Justification, float minimumHorizontalScale, float fontHeight = -1.0f,
                      std::optional<juce::Colour> colour = {}) const;

    /** A plain font of min(0.8 x height, 12); rowHeight stands in for a zero height. */
    juce::Font getFontForHeight (float width, float height) const;

    //==============================================================================
    void drawScrollbarButton (juce::Graphics&, juce::ScrollBar&, int width, int height, int buttonDirection,
                              bool isScrollbarVertical, bool isHighlighted, bool isDown) override;
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                        bool isMouseOver, bool isMouseDown) override;
    int getDefaultScrollbarWidth() override { return rowHeight; }
    int getScrollbarButtonSize (juce::ScrollBar&) override { return rowHeight; }

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool isHighlighted, bool isDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool isHighlighted, bool isDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isHighlighted, bool isDown) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h,
                      bool ticked, bool isEnabled, bool isHighlighted, bool isDown) override;
    void drawDrawableButton (juce::Graphics&, juce::DrawableButton&, bool isHighlighted, bool isDown) override;

    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea, juce::TextLayout&) override;

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override { return juce::Font (12.0f); }
    void drawMenuBarBackground (juce::Graphics&, int width, int height, bool isMouseOverBar, juce::MenuBarComponent&) override;
    void drawMenuBarItem (juce::Graphics&, int width, int height, int itemIndex, const juce::String& itemText,
                          bool isMouseOverItem, bool isMenuOpen, bool isMouseOverBar, juce::MenuBarComponent&) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isMouseButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    void fillResizableWindowBackground (juce::Graphics&, int w, int h, const juce::BorderSize<int>&, juce::ResizableWindow&) override;
    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int w, int h, int titleSpaceX, int titleSpaceW,
                                     const juce::Image* icon, bool drawTitleTextOnLeft) override;
    juce::Button* createDocumentWindowButton (int buttonType) override;

    void drawStretchableLayoutResizerBar (juce::Graphics&, int w, int h, bool isVerticalBar,
                                          bool isMouseOver, bool isMouseDragging) override;

    int getTabButtonSpaceAroundImage() override { return 0; }
    int getTabButtonOverlap (int) override { return 0; }
    void drawTabButton (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;

    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
                                int columnId, int width, int height, bool isMouseOver, bool isMouseDown, int columnFlags) override;

    void drawPropertyPanelSectionHeader (juce::Graphics&, const juce::String& name, bool isOpen, int width, int height) override;
    void drawPropertyComponentBackground (juce::Graphics&, int, int, juce::PropertyComponent&) override {}
    void drawPropertyComponentLabel (juce::Graphics&, int width, int height, juce::PropertyComponent&) override;
    juce::Rectangle<int> getPropertyComponentContentPosition (juce::PropertyComponent&) override;

    /** The value text of the rotary value box: whole numbers for a whole-number step. */
    static juce::String getRotaryValueText (juce::Slider&);

private:
    ShottyLook();

    /** The bevel over a whole w x h component in baseColour. */
    void bevel (juce::Graphics& g, float w, float h, float depth) const
    {
        drawBevel (g, baseColour, 0.0f, 0.0f, w, h, depth);
    }

    static inline ShottyLook* instance = nullptr;
};
