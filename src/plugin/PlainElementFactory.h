#pragma once

#include "core/NamedObject.h"
#include "plugin/MultiFXChainElement.h"

/** Makes plain effect elements (dry/wet, oversampling, no effect of their own) under a
    given name: the program's main element until the equaliser element takes its place. */
class PlainElementFactory : public MultiFXChainElementFactory,
                            public SimpleNamableObject
{
public:
    explicit PlainElementFactory (const juce::String& name) { SimpleNamableObject::setName (name); }

    XmlAbleFactoryProduct* createInstance (const juce::XmlElement*) override { return new MultiFXChainElement(); }
};
