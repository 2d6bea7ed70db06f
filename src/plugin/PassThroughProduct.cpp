/*
 * Hands itself to the frame as its audio client, then loads the default state.
 */
#include "plugin/PassThroughProduct.h"

PassThroughProduct::PassThroughProduct (MultiFxFrame& owner, const juce::String& name)
    : Product (&owner, name)
{
    owner.setProduct (static_cast<MultiFxFrame::AudioClient*> (this));
    loadDefault();
}

PassThroughProduct::~PassThroughProduct() = default;
