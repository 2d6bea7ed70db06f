#pragma once

#include "core/List.h"
#include "core/NamedObject.h"
#include "ui/layout/BoundDrivenComponent.h"

#include <atomic>
#include <functional>

class Skin;

/** One control of a skin: where its frames are drawn and where the mouse acts, the
    range of frames in its picture strip, the value it shows, its clip shape and its
    help texts. The picture is "<id>.jpg" beside the skin document. */
class SkinComp : public juce::ComponentBoundsConstrainer,
                 public ListItem,
                 public SimpleNamableObject,
                 public juce::ChangeListener
{
public:
    /** The most frames a strip may span: more would only let a document make the
        frame arithmetic overflow. */
    static constexpr int maxFrameSpan = 4096;

    explicit SkinComp (Skin* skin);
    ~SkinComp() override;

    void fromXml (const juce::XmlElement& element);

    Skin* getSkin() const { return skin.get(); }

    int getType() const { return type; }
    int getClip() const { return clip; }
    int getSensitivity() const { return (int) (double) sensitivity.getValue(); }
    int getParameterIndex() const { return parameterIndex; }
    double getGradient() const { return (double) gradient.getValue(); }
    bool usesInterpolation() const { return (bool) interpolation.getValue(); }
    bool usesControlArea() const { return (bool) useControlArea.getValue(); }
    const juce::String& getTitle() const { return title; }
    const juce::String& getHelp() const { return help; }
    void setTitle (const juce::String& newTitle) { title = newTitle; }

    BoundsDriver& getGraphicArea() { return graphicArea; }
    BoundsDriver& getControlArea() { return controlArea; }

    virtual juce::Range<int> getFrameRange() { return { start, end }; }
    virtual int getFrameSpan() { return end - start; }
    double getFramePosition() { return start + (end - start) * getDisplayValue(); }

    virtual double getDefaultValue() { return 0.0; }
    virtual void setDisplayValue (double value);
    virtual double getDisplayValue() { return displayValue; }

    /** The frame shown for the value and the opacity of the next frame drawn over it
        (0 when there is none to blend). */
    struct FrameChoice
    {
        int frame = 0;
        float nextOpacity = 0.0f;
    };

    FrameChoice chooseFrame();

    /** The picture beside the skin document; an empty file when the id is not one plain
        file name, so a document can never point at a file outside its folder. */
    juce::File getImageFile();

    /** The picture strip, loaded on first use. */
    juce::Image getImage();

    /** Opaque black where the picture shows, transparent where it is hidden, for a
        drawn size of the area's width and height. */
    juce::Image createClipMask (juce::Rectangle<int> area);

    /** The interactive component of the control, owned by the caller (may be null). */
    juce::Component* createComponent() override;

    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                      const juce::Rectangle<int>& limits, bool top, bool left, bool bottom, bool right) override;

    /** Follows the graphic area into the control area unless that is used on its own. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

private:
    friend class Skin;

    BoundsDriver graphicArea, controlArea;
    juce::Value interpolation { juce::var (false) };
    juce::Value useControlArea { juce::var (false) };
    juce::Value sensitivity { juce::var (100) };
    juce::Value gradient { juce::var (0.0) };
    juce::String help, title;
    juce::Image strip;
    juce::WeakReference<Skin> skin;
    int start = 0, end = 0;
    int parameterIndex = 0;
    double displayValue = 0.0;
    int type = 0;
    int clip = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SkinComp)
    JUCE_DECLARE_NON_COPYABLE (SkinComp)
};

/** A bitmap interface from a "skin.vexoskin" document and the pictures beside it,
    decoded by a loader thread. The message thread touches the images only once the
    progress reads exactly 1 (acquire; the loader releases), and the loader is stopped
    before the controls or the skin go. */
class Skin : public SimpleNamableObject,
             public PropertySource,
             public juce::Value::Listener
{
public:
    /** The largest skin, area or picture side a document may ask for, in pixels. */
    static constexpr int maxSize = 8192;
    static constexpr double minScale = 0.2, maxScale = 5.0;

    /** Decodes the background and the control pictures on the "skinloader" thread. */
    class Loader : public juce::Thread,
                   public juce::ChangeBroadcaster
    {
    public:
        explicit Loader (Skin& skin);
        ~Loader() override;

        void run() override;

        /** 0 from the start of a load until it has finished, then exactly 1. */
        double getProgress() const { return progress.load (std::memory_order_acquire); }
        bool isFinished() const { return getProgress() == 1.0; }

        /** Starts loading from nothing. */
        void startLoading();

        /** Asks the thread to stop and waits until it has, however long the picture it
            decodes takes: nothing it reads may go before. */
        void stopLoading();

        /** Called on the loader thread with each new progress value. */
        void setStepObserver (std::function<void (double)> observer) { stepObserver = std::move (observer); }

    private:
        void step (double value);

        Skin& owner;
        std::atomic<double> progress { 0.0 };
        std::function<void (double)> stepObserver;
    };

    /** The "reset ui size" button of the "ui" section. */
    class ResetSizeButton : public juce::ButtonPropertyComponent
    {
    public:
        explicit ResetSizeButton (Skin& skin);
        void buttonClicked() override;
        juce::String getButtonText() const override { return "reset"; }

    private:
        juce::WeakReference<Skin> skin;
    };

    /** The "scale" row of the "ui" section. Its value is applied when the drag ends:
        the panel sits over the skinned editor, whose size follows the scale, so a
        scale applied while dragging would move the slider under the pointer. */
    class ScaleSlider : public juce::SliderPropertyComponent,
                        private juce::Value::Listener
    {
    public:
        explicit ScaleSlider (Skin& skin);
        ~ScaleSlider() override;

        void setValue (double newValue) override;
        double getValue() const override;
        juce::Slider& getSlider() { return slider; }

    private:
        void valueChanged (juce::Value&) override;

        juce::WeakReference<Skin> skin;
        juce::Value shownScale;
    };

    Skin();
    ~Skin() override;

    /** A new control of this skin, owned by the caller until it joins the list. */
    virtual SkinComp* createComp();

    int getSkinWidth() const { return bounds.getWidth(); }
    int getSkinHeight() const { return bounds.getHeight(); }

    /** A skin is drawn only when its document gave it a positive size. */
    bool hasSize() const { return bounds.getWidth() > 0 && bounds.getHeight() > 0; }

    /** Applies the file's document when it parses; otherwise nothing changes. */
    void loadFromFile (const juce::File& file);
    virtual void fromXml (const juce::XmlElement& element);

    /** Stops the loader, then removes and deletes every control. */
    void clearComps();

    /** The last control of that id (case-sensitive), or null. */
    SkinComp* findComp (const juce::String& name);

    OwnedList<SkinComp>& getComps() { return comps; }
    const juce::File& getSkinFile() const { return skinFile; }
    BoundsDriver& getBounds() { return bounds; }
    Loader& getLoader() { return *loader; }

    /** Whether this thread may read or load pictures now: once the loader has finished,
        while it is not running, or on the loader thread itself. */
    bool mayTouchPictures() const;

    /** The background, loaded on first use; null while the loader runs on another thread. */
    juce::Image getBackgroundImage();

    bool showsReadouts() const { return (bool) readouts.getValue(); }
    juce::Value& getReadouts() { return readouts; }
    juce::Value& getScaleValue() { return scaleValue; }
    juce::Array<juce::MouseListener*>& getMouseListeners() { return mouseListeners; }
    juce::Rectangle<int>& getAppliedEditorBounds() { return appliedEditorBounds; }
    double getScreenRatio() const { return (double) screenRatio.getValue(); }

    /** Every control sends its change message, from the last to the first. */
    void notifyComps (bool synchronously);

    /** Four integers x, y, width, height; every one of ",; \t\r\n" ends a field. */
    static juce::Rectangle<int> parseBounds (const juce::String& text);

    //==============================================================================
    double getScale() const { return scale; }

    /** Limits the scale to 0.2 .. 5; with notifyNow the controls re-place themselves
        before this returns. Not-a-number and the current scale change nothing. */
    void setScale (double newScale, bool notifyNow);

    /** The scale at which the skin covers the share screenRatio of the display area. */
    double getScaleToFitDisplay (juce::Rectangle<int> displayArea) const;

    /** The same for the main display (1 without a display). */
    double getDisplayFitScale() const;

    /** The largest scale at which the skin fits into the area, keeping its proportions. */
    double getScaleToFit (juce::Rectangle<int> area) const;

    /** Forgets the applied editor size and fits the scale to the main display. */
    void fitScaleToDisplay();

    //==============================================================================
    juce::String getPropertiesTitle() override { return "ui"; }
    juce::Array<juce::PropertyComponent*> getPropertyComponents() override;
    void valueChanged (juce::Value& value) override;

    /** The skinned editor of this skin (requestedScale −1 keeps the skin's scale). The
        caller owns it. */
    juce::Component* createEditor (double requestedScale);

private:
    std::unique_ptr<Loader> loader;
    juce::Array<juce::MouseListener*> mouseListeners;
    juce::Value readouts { juce::var (true) };
    juce::Value screenRatio;
    BoundsDriver bounds;
    juce::Rectangle<int> appliedEditorBounds;
    juce::Value scaleValue;
    double scale = -1.0;
    juce::Image background;
    OwnedList<SkinComp> comps;
    juce::File skinFile;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Skin)
    JUCE_DECLARE_NON_COPYABLE (Skin)
};
