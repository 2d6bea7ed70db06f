#pragma once

#include <memory>

#include "core/AnyThreadBroadcaster.h"
#include "params/ModulationTarget.h"

#include <functional>

class Parameter;
class VexoHistory;

/** An object with an enabled flag that announces its changes. */
class EnableAbleObject : public virtual AnyThreadBroadcaster
{
public:
    ~EnableAbleObject() override = default;

    bool isEnabled() const { return enabled; }

    /** Stores the flag; a change message only when it changes. */
    void setEnabled (bool shouldBeEnabled);

private:
    bool enabled = true;

    JUCE_DECLARE_WEAK_REFERENCEABLE (EnableAbleObject)
};

/** A named choice of a parameter. */
class ParameterOption : public SimpleNamableObject
{
public:
    ParameterOption (const juce::String& name, double value);
    ParameterOption (const juce::String& name, const juce::String& iconName, double value);

    const juce::String& getIconName() const { return iconName; }
    double getValue() const { return value; }

private:
    juce::String iconName;
    double value;
};

/** Told after every value change of the parameters it listens to, first added first. */
class ParameterListener
{
public:
    virtual ~ParameterListener() = default;
    virtual void parameterChanged (Parameter* parameter, VexoHistory* history) = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (ParameterListener)
};

/** Recomputes derived values right after a change, before anyone else hears of it. */
class ParamaterRecalculator
{
public:
    virtual ~ParamaterRecalculator() = default;
    virtual void recalculate (Parameter* parameter) = 0;

    /** A host write stored the parameter's value for the signal path (see
        Parameter::storeForSignal): any thread, the audio thread included, so no lock,
        no allocation, no wait. */
    virtual void valueStoredForSignal (Parameter*) noexcept {}

    /** A host-automation slot was bound to the parameter or freed (under the host
        connections' lock: what follows must take no other lock, and may post). */
    virtual void hostConnectionsChanged (Parameter*) {}

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (ParamaterRecalculator)
};

/** Told by the parameter controls when the mouse goes down and up on them. */
class ParameterInteractionListener
{
public:
    virtual ~ParameterInteractionListener() = default;
    virtual void parameterMouseDown (Parameter*, const juce::MouseEvent&) {}
    virtual void parameterMouseUp (Parameter*, const juce::MouseEvent&) {}
    virtual void parameterInteractionHook1() {}
    virtual void parameterInteractionHook2() {}
};

/** Turns a value of a parameter, and its name, into text. */
class ParameterTextConverter
{
public:
    virtual ~ParameterTextConverter() = default;

    /** The text of value (in the parameter's own range), whatever the parameter holds. */
    virtual juce::String valueToText (Parameter* parameter, double value) = 0;
    virtual juce::String nameToText (Parameter* parameter) = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (ParameterTextConverter)
};

/** Turns text into a value for a parameter. */
class ParameterTextReader
{
public:
    virtual ~ParameterTextReader() = default;
    virtual double textToValue (Parameter* parameter, const juce::String& text) = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (ParameterTextReader)
};

/** The one value type: a double with a float copy for the signal path, a 0 .. 1 range
    here (SimpleParameter brings its own), options, listeners, undo, text and XML.
    Value and copy are atomics any thread reads without a lock. Writes serialise on the
    write lock, held while setValue tells recalculator, host connections and listeners;
    an owner guarding its model with a lock hands it in (setWriteLock) so every write
    keeps the system's lock order. */
class Parameter : public EnableAbleObject,
                  public ModulationTarget,
                  public virtual XmlAble,
                  public ParameterTextConverter,
                  public virtual IconSource,
                  public virtual UISource,
                  public ParameterListener
{
public:
    VEXO_XMLABLE (Parameter)

    /** The value a parameter holds before it is first set. */
    static constexpr double unsetValue = 345236256.12325346;

    explicit Parameter (const juce::String& name);
    ~Parameter() override;

    //==============================================================================
    /** Builds a control's context menu: the options as items 1..n, a header naming
        the parameter when the control shows several, then the modulation section. */
    virtual void buildPopupMenu (juce::PopupMenu& menu, int numParametersOnControl, int modulationMenuIndex);

    /** Hook to adjust the slider that shows the parameter. */
    virtual void setUpSlider (juce::Slider&) {}
    virtual void parameterHook1() {}

    /** The value as text: an option's name, else the converter's text. */
    virtual juce::String getText();

    /** The text of any value in the parameter's range, as getText would give it were
        the parameter at that value. */
    juce::String textForValue (double v);

    /** The value a text stands for: an option's name, else the text reader's reading,
        clamped to the range and snapped to the options as a write would be. A text
        that names no value gives the current value. */
    double valueForText (const juce::String& text);

    /** The value a write of the normalised position would store (clamped, snapped). */
    double valueAtPosition (double position);

    /** The list form: appends a "parameter" element named name + suffix. */
    virtual void addToParametersXml (juce::XmlElement& parent, int flags, const juce::String& suffix);

    /** Reads the value from a list-form element (see findParametersXml). */
    virtual void loadFromParametersXml (const juce::XmlElement& element, int flags, VexoHistory* history,
                                        const juce::String& suffix);

    /** A new list-form element "parameter" with "name" and "value"; the caller owns it. */
    virtual juce::XmlElement* createParameterXml (const juce::String& suffix, int flags);

    /** Moves the value by delta x factor of the range from the gesture's start. */
    virtual void setFromDrag (const juce::MouseEvent& event, double delta, double factor);
    virtual void parameterHook2() {}

    void fromXml (const juce::XmlElement& element, int flags, VexoHistory* history) override;
    void toXml (juce::XmlElement& element, int flags) override;

    /** The parameter's control; made by the GUI toolkit (see setControlFactory). */
    juce::Component* createComponent() override;

    juce::String valueToText (Parameter* p, double value) override;
    juce::String nameToText (Parameter* p) override;

    virtual double getMinimum() { return 0.0; }
    virtual double getMaximum() { return 1.0; }
    virtual double getDefault() { return 0.0; }

    /** Stores what the signal path reads; the kinds derive more from the value. */
    virtual void setValueInternal (double v);

    juce::String getIconName() override;

    /** Appends an option; the parameter owns it. */
    virtual void addOption (ParameterOption* option);

    /** Renames the parameter; the name is also its XML tag prefix. */
    void setName (const juce::String& newName, bool force) override;
    using SimpleNamableObject::setName;

    virtual ParameterTextReader* getTextReader() { return textReader.get(); }
    virtual void setTextReader (ParameterTextReader* reader) { textReader = reader; }
    virtual double getGestureStartPosition() { return gestureStartPosition; }
    virtual int getOptionNumber() { return optionNumber; }
    virtual void setOptionNumber (int n) { optionNumber = n; }
    virtual ParamaterRecalculator* getRecalculator() { return recalculator.get(); }
    virtual void setHelpText (const juce::String& text) { helpText = text; }
    virtual const juce::String& getHelpText() { return helpText; }

    /** Stores the host name and sends a change message. */
    virtual void setHostName (const juce::String& name);

    /** The help database's title for the display name, else the host name, else the
        name: the name the host sees and the key lists file the parameter under. */
    virtual juce::String getHostName();

    /** The host name as it was set, without the fallbacks of getHostName (empty when
        none was set). */
    const juce::String& getSetHostName() const { return hostName; }

    virtual bool hasOptionMenu() { return optionMenuEnabled && hasOptions(); }
    virtual void setOptionMenuEnabled (bool shouldBeEnabled) { optionMenuEnabled = shouldBeEnabled; }
    virtual double getRange() { return getMaximum() - getMinimum(); }
    virtual bool parameterQuery() { return false; }

    /** The normalised increment of one drag pixel or one wheel step. */
    virtual double getStepSize (const juce::ModifierKeys& keys, bool wheel) = 0;

    /** Following: a parameter added as listener of another takes its value. */
    void parameterChanged (Parameter* followed, VexoHistory* history) override;

    //==============================================================================
    /** The one way to change the value. A history marks a user edit: it is recorded
        as one undo step, in a transaction named change "<actionName>" when a name
        is given. */
    void setValue (VexoHistory* history, const juce::String& actionName, bool notifyObservers, double v);

    /** A host write as the signal path takes it, any thread, wait-free: stores the value
        (clamped, snapped) for the next block; listeners, undo and views hear of it in
        completeStoredWrite. Answers whether the value changed. */
    bool storeForSignal (double v) noexcept;

    /** The steps of setValue after the store for the value stored now (recalculation,
        host connections, change message, listeners), even though no value changes:
        the message thread's part of a write that storeForSignal began. */
    void completeStoredWrite();

    /** Whether a host write may reach the signal path before the model's write (see
        storeForSignal). A parameter whose change needs work the audio thread must not
        do (engines, allocations) says no; its host writes wait for the full write. */
    bool takesSignalWrites() const noexcept { return signalWrites; }
    void setTakesSignalWrites (bool shouldTake) noexcept { signalWrites = shouldTake; }

    /** Counts each value storeForSignal stores into counter (after the value, with
        release order), so that its owner can tell whether a host write came since it
        last looked; null counts nowhere. Set before the parameter takes host writes. */
    void countSignalStoresIn (std::atomic<juce::uint32>* counter) noexcept { signalStores = counter; }

    double getValue() const { return value.load (std::memory_order_acquire); }
    bool isOn() const { return getValue() > 0.0; }

    double getNormalisedValue();
    void setNormalisedValue (VexoHistory* history, bool notifyObservers, double position);
    double getNormalisedDefault();

    /** Starts a user gesture at the current position. */
    void beginChange();

    /** Ends a user gesture: records one undo step when the position moved. */
    void recordChange (VexoHistory* history, const juce::String& actionName);

    void addListener (ParameterListener* listener);
    void removeListener (ParameterListener* listener);
    void addInteractionListener (ParameterInteractionListener* listener) { interactionListeners.addIfNotAlreadyThere (listener); }
    int getNumInteractionListeners() const { return interactionListeners.size(); }
    ParameterInteractionListener* getInteractionListener (int i) const { return interactionListeners[i]; }

    void setRecalculator (ParamaterRecalculator* r) { recalculator = r; }

    void hostConnectionsChanged() override
    {
        if (auto* r = recalculator.get())
            r->hostConnectionsChanged (this);
    }
    void setTextConverter (ParameterTextConverter* converter);
    ParameterTextConverter* getTextConverter() { return textConverter.get(); }

    /** The named choices, in order. */
    using OptionList = juce::OwnedArray<ParameterOption>;

    int getNumOptions() const { return getOptions().size(); }
    const OptionList& getOptions() const;

    /** Takes choices that every parameter of a kind shares (made once and never changed
        afterwards), so that a parameter made many times over makes none of its own. An
        addOption afterwards gives the parameter a copy of its own first. */
    void shareOptions (std::shared_ptr<const OptionList> shared);

    /** A list of choices to share: name, icon and value of each, in order. */
    struct OptionSpec
    {
        const char* name;
        const char* icon;
        double value;
    };
    static std::shared_ptr<const OptionList> makeSharedOptions (std::initializer_list<OptionSpec> specs);

    /** The first option whose value equals the value, or null. */
    ParameterOption* getSelectedOption();

    /** Adds one item per option (ids firstId + 1 ...); answers the next free id. */
    int addOptionsToMenu (juce::PopupMenu& menu, int firstId);

    /** Applies a menu result from addOptionsToMenu as one user edit. */
    void selectOption (int result, int firstId, VexoHistory* history);

    /** Shows a menu of the options alone and applies the choice (selectOption with the
        first id 0) when the user makes one. */
    void showOptionsMenu (VexoHistory* history);

    /** The parameter whose value is in force in this one's place while this one is
        disabled (a setting greyed out because it follows another's): its controls show
        that one's value then, so that they read what runs. Null shows this one's. */
    void setShownWhileDisabled (Parameter* inForce) { shownWhileDisabled = inForce; }

    /** What a control of this parameter shows: this one, or while it is disabled the
        one in force in its place. */
    Parameter& getShownParameter();

    void setLabel (const juce::String& text) { label = text; }

    /** The label, or the name with its first character in upper case. */
    juce::String getLabel();

    void setIconName (const juce::String& name);
    void setReferenceValue (double v);
    double getReferenceValue() const { return referenceValue; }
    bool isBipolar() const { return bipolar; }
    void setRecordUndo (bool shouldRecord) { recordUndo = shouldRecord; }
    bool isHiddenFromHost() const { return false; }
    bool isLocked() const { return locked; }
    void setClampingEnabled (bool shouldClamp) { clamping = shouldClamp; }

    /** The lock that serialises writers (see the class comment). */
    void setWriteLock (juce::CriticalSection* lock) { writeLock = lock != nullptr ? lock : &ownWriteLock; }
    juce::CriticalSection& getWriteLock() { return *writeLock; }

    /** A value as the options allow it: rounded half to even while every option is a
        whole number, else the nearest option's value (the lower one on a tie). */
    double snapToOption (double v) const;

    /** Rounds to the nearest integer, halves to even, as a 32-bit integer. */
    static int roundHalfToEven (double v);

    /** Where controls and help titles come from: the GUI toolkit and the help
        database register themselves here when they start. */
    static void setControlFactory (std::function<juce::Component* (Parameter&)> factory);

    /** A settings-panel row editing this parameter, made by the factory that the GUI
        toolkit registers; null without one. The caller owns it. */
    juce::PropertyComponent* createPropertyComponent();
    static void setPropertyComponentFactory (std::function<juce::PropertyComponent* (Parameter&)> factory);
    static void setHelpTitleLookup (std::function<juce::String (const juce::String&)> lookup);

protected:
    void storeValue (double v) { value.store (v, std::memory_order_release); }

    /** The value after the load rules: non-finite or absent keeps the current value,
        anything else is clamped to the range. */
    double sanitiseLoadedValue (double loaded);

    /** setValue's steps; with evenIfUnchanged they run for a value equal to the stored one. */
    void writeValue (VexoHistory* history, const juce::String& actionName, bool notifyObservers, double v, bool evenIfUnchanged);

    /** Finds the list-form element of this parameter (see loadFromParametersXml). */
    const juce::XmlElement* findParametersXml (const juce::XmlElement& element, const juce::String& fullName);

    juce::String iconName;
    bool clamping = true;

private:
    juce::WeakReference<ParamaterRecalculator> recalculator;
    juce::WeakReference<ParameterTextConverter> textConverter;
    juce::WeakReference<ParameterTextReader> textReader;
    juce::WeakReference<Parameter> shownWhileDisabled;
    bool hasOptions() const noexcept { return options != nullptr && ! options->isEmpty(); }

    std::shared_ptr<OptionList> options; // null while there are none
    bool optionsShared = false;          // options is a kind's list: never changed here
    juce::Array<ParameterInteractionListener*> interactionListeners;
    juce::Array<ParameterListener*> listeners;
    bool optionMenuEnabled = true;
    bool locked = false;
    bool signalWrites = true;
    std::atomic<juce::uint32>* signalStores = nullptr;
    juce::String label;
    bool recordUndo = true;
    std::atomic<double> value { unsetValue };
    juce::String helpText;
    juce::String hostName;
    double referenceValue = 0.0;
    double gestureStartPosition = std::numeric_limits<double>::quiet_NaN();
    int optionNumber = 0;
    juce::CriticalSection ownWriteLock;
    juce::CriticalSection* writeLock = &ownWriteLock;

    friend class SimpleParameter;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Parameter)
};
