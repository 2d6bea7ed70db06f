#pragma once

#include "HostedVst3.h"
#include "StandardErrorCapture.h"
#include "support/ToleratedAssertion.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>

#ifndef ORBALINDE_VST3_BUNDLE
 #error "ORBALINDE_VST3_BUNDLE (the path of the built VST3 bundle) is set by CMakeLists.txt"
#endif

namespace hostedvst3
{

/** A test that hosts the built VST3 bundle through JUCE's own VST3 hosting: it describes
    the bundle (skipped when it has not been built), makes prepared instances, and fails
    when the plug-in reports a fault on standard error (an assertion, or a race or memory
    fault a sanitizer found), though the host carries on. A derived SetUp calls this one
    first and returns when it skipped or failed. */
class BundleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        capture = std::make_unique<StandardErrorCapture>();

        if (! bundle.exists())
            GTEST_SKIP() << "the VST3 bundle " << bundle.getFullPathName()
                         << " has not been built (build the Orbalinde_VST3 target)";

        formats.addFormat (new juce::VST3PluginFormat());
        juce::OwnedArray<juce::PluginDescription> found;
        formats.getFormat (0)->findAllTypesForFile (found, bundle.getFullPathName());
        ASSERT_EQ (found.size(), 1) << "plug-ins found in " << bundle.getFullPathName();
        description = *found.getFirst();
    }

    void TearDown() override
    {
        const auto faults = StandardErrorCapture::faultReports (capture->release());
        EXPECT_TRUE (faults.isEmpty()) << faults.size() << " fault reports on standard error, the first: "
                                       << faults[0];
    }

    /** An instance of the bundle, prepared at the rate and block size; null (and the
        test failed) when the host could not make one. */
    std::unique_ptr<juce::AudioPluginInstance> createPrepared (double rate, int block)
    {
        juce::String error;
        auto made = formats.createPluginInstance (description, rate, block, error);
        EXPECT_NE (made, nullptr) << error;

        if (made != nullptr)
            made->prepareToPlay (rate, block);

        return made;
    }

    std::unique_ptr<StandardErrorCapture> capture;

    // Until an editor window gives it the host's run loop, JUCE's VST3 wrapper on Linux
    // runs a message thread of its own, and tells its host from there that parameter
    // info or values changed (a slot bound or freed, a preset loaded). JUCE's host
    // asserts on that thread in Debug builds and does the work on its own message thread.
    const ToleratedAssertion restartFromThePluginsThread { "juce_VST3PluginFormat.cpp:3635" };

    const juce::File bundle { ORBALINDE_VST3_BUNDLE };
    ScopedHome home;
    juce::AudioPluginFormatManager formats;
    juce::PluginDescription description;
};

} // namespace hostedvst3
