#pragma once

#include "core/AnyThreadBroadcaster.h"
#include "params/Parameter.h"

/** An object that offers parameters by index to generic views. */
class ParameterSource : public virtual AnyThreadBroadcaster
{
public:
    ~ParameterSource() override = default;
    virtual int getNumParameters() = 0;
    virtual Parameter* getParameter (int index) = 0;
};

/** The ordered, keyed parameters of an object with settings. It owns them unless the
    owner forgets them with resetCount first (lists referring to parameters owned
    elsewhere, such as the host list). */
class ParameterList : public juce::ChangeListener,
                      public ParameterSource,
                      public SimpleNamableObject
{
public:
    ParameterList();
    ~ParameterList() override;

    /** Nothing: value changes do not concern the list. (The list does not register
        with its parameters, so it never depends on which of them outlives the other.) */
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}
    virtual int size() { return parameters.size(); }
    Parameter* getParameter (int index) override { return parameters[index]; }
    int getNumParameters() override { return size(); }

    /** Appends the parameter under the key (its host name when the key is empty). */
    void addParameter (Parameter* parameter, const juce::String& key = {});

    /** Inserts at index (below 0 or past the end appends). */
    void insertParameter (int index, Parameter* parameter, const juce::String& key = {});

    /** Called after every insertion, on the inserting thread (the host list keeps the
        host's parameter objects in step with its entries). */
    void setInsertionCallback (std::function<void()> callback) { insertionCallback = std::move (callback); }

    /** Puts another parameter in the place at index, filed under its host name. */
    void replaceParameter (int index, Parameter* parameter, bool deleteOld);

    Parameter* getParameterAt (int index) { return parameters.getUnchecked (index); }
    juce::String getParameterName (int index) { return getParameterAt (index)->getHostName(); }
    Parameter* findParameter (const juce::String& key) const { return map[key]; }
    int indexOf (Parameter* parameter) const { return parameters.indexOf (parameter); }
    juce::Array<Parameter*> getParameters() const;
    const juce::StringArray& getKeys() const { return keys; }

    /** Forgets every parameter without deleting it (before destruction only). */
    void resetCount();

    /** Appends a "parameters" element named after the list, parameters last to first. */
    void createXml (juce::XmlElement& parent, int flags);

    /** Reads the "parameters" child named like the list (or unnamed), else the given
        element itself; every parameter reads its own entry, last to first. */
    void restoreFromXml (const juce::XmlElement& element, int flags, VexoHistory* history);

private:
    juce::HashMap<juce::String, Parameter*> map { 101 };
    juce::StringArray keys;
    juce::OwnedArray<Parameter> parameters;
    std::function<void()> insertionCallback;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ParameterList)
};
