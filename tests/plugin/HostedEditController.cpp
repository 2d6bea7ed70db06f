/*
 * Loads the bundle's binary a second time by path, asks its factory for the edit controller class
 * that the hosted component names, and joins the two through their connection points. Connection
 * holds the library and the interface pointers, and its destructor undoes the set-up in reverse.
 * The other methods first test whether a controller is there and answer with a null, empty, false
 * or negative value otherwise, so a failed construction shows only through them. State travels
 * between component and controller in memory streams.
 */
#include "HostedEditController.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wnon-virtual-dtor", "-Wunused-parameter", "-Woverloaded-virtual")
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <public.sdk/source/common/memorystream.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

using namespace Steinberg;

namespace
{
// A successful queryInterface adds a reference, which the caller has to release; for the
// connection points ~Connection does so. Null covers both a null object and an interface it lacks.
template <typename Interface>
Interface* queryFrom (FUnknown* object)
{
    Interface* result = nullptr;

    if (object == nullptr || object->queryInterface (Interface::iid, (void**) &result) != kResultOk)
        return nullptr;

    return result;
}

// The text has to end in a zero unit, since no length is passed along. The cast only renames the
// 16-bit unit type to the one JUCE reads.
juce::String fromString128 (const Vst::String128 text)
{
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)));
}

/** A stream of the SDK's over a copy of a block, read from its start. */
IPtr<MemoryStream> streamOf (const juce::MemoryBlock& block)
{
    // owned() adopts the reference the new stream starts with, so the returned pointer is its only
    // holder and frees it.
    auto stream = owned (new MemoryStream());
    int32 written = 0;
    stream->write (const_cast<void*> (block.getData()), (int32) block.getSize(), &written);
    // Writing leaves the position at the end, where a reader would find no bytes.
    stream->seek (0, IBStream::kIBSeekSet, nullptr);
    return stream;
}
} // namespace

struct HostedEditController::Connection
{
    // Closed after the destructor's body has run, because members are destroyed last; the releases
    // there still call code inside this library.
    juce::DynamicLibrary module;
    IPluginFactory* factory = nullptr;
    // Borrowed from the instance and therefore absent from the release list below. The instance
    // has to outlive this object.
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;

    ~Connection()
    {
        if (controllerPoint != nullptr && componentPoint != nullptr)
            controllerPoint->disconnect (componentPoint);

        if (controller != nullptr)
        {
            // Drops the handler before terminate, so the controller keeps no pointer to a test's
            // handler that may be gone.
            controller->setComponentHandler (nullptr);
            controller->terminate();
        }

        for (FUnknown* object : std::initializer_list<FUnknown*> { componentPoint, controllerPoint, controller, factory })
            if (object != nullptr)
                object->release();
    }
};

Vst::IComponent* HostedEditController::componentOf (juce::AudioPluginInstance& instance)
{
    // The instance calls the visit method matching its format, so component stays null unless it
    // is a VST3 client.
    struct Visitor : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Vst::IComponent* component = nullptr;
    };

    Visitor visitor;
    instance.getExtensions (visitor);
    return visitor.component;
}

HostedEditController::HostedEditController (juce::AudioPluginInstance& instance, const juce::File& bundle)
    : connection (std::make_unique<Connection>())
{
    auto* component = componentOf (instance);
    connection->component = component;
    // For example, Foo.vst3 leads to Foo.vst3/Contents/x86_64-linux/Foo.so.
    const auto binary = bundle.getChildFile ("Contents").getChildFile ("x86_64-linux").getChildFile (bundle.getFileNameWithoutExtension() + ".so");

    if (component == nullptr || ! connection->module.open (binary.getFullPathName()))
        return;

    using GetFactory = IPluginFactory* (PLUGIN_API*)();
    auto getFactory = reinterpret_cast<GetFactory> (connection->module.getFunction ("GetPluginFactory"));
    connection->factory = getFactory != nullptr ? getFactory() : nullptr;

    TUID controllerClass {};

    // The order matters: the component supplies the class id, the factory makes that class, and
    // only a created controller can be initialised. The first failure ends the chain.
    if (connection->factory == nullptr || component->getControllerClassId (controllerClass) != kResultOk
        || connection->factory->createInstance (controllerClass, Vst::IEditController::iid, (void**) &connection->controller) != kResultOk
        || connection->controller == nullptr || connection->controller->initialize (nullptr) != kResultOk)
        return;

    connection->controllerPoint = queryFrom<Vst::IConnectionPoint> (connection->controller);
    connection->componentPoint = queryFrom<Vst::IConnectionPoint> (component);

    // Dropping the whole connection makes get() return null too, so a controller without its
    // component is never handed out.
    if (connection->controllerPoint == nullptr || connection->componentPoint == nullptr
        || connection->controllerPoint->connect (connection->componentPoint) != kResultOk)
        connection.reset();
}

HostedEditController::~HostedEditController() = default;

bool HostedEditController::isConnected() const
{
    return connection != nullptr && connection->controller != nullptr && connection->controller->getParameterCount() > 0;
}

Vst::IEditController* HostedEditController::get() const
{
    return connection != nullptr ? connection->controller : nullptr;
}

HostedEditController::Entry HostedEditController::at (int index) const
{
    Entry entry;
    Vst::ParameterInfo info {};

    // On failure the entry keeps its defaults; a stepCount of -1 differs from the 0 of a
    // continuous parameter.
    if (isConnected() && connection->controller->getParameterInfo (index, info) == kResultOk)
    {
        entry.title = fromString128 (info.title);
        entry.stepCount = (int) info.stepCount;
        entry.defaultValue = info.defaultNormalizedValue;
        entry.id = info.id;
    }

    return entry;
}

bool HostedEditController::setComponentHandler (Vst::IComponentHandler* handler)
{
    return isConnected() && connection->controller->setComponentHandler (handler) == kResultOk;
}

juce::MemoryBlock HostedEditController::componentState() const
{
    if (! isConnected())
        return {};

    auto stream = owned (new MemoryStream());

    if (connection->component->getState (stream) != kResultOk)
        return {};

    // The block copies the bytes before the stream is released on return.
    return { stream->getData(), (size_t) stream->getSize() };
}

bool HostedEditController::loadPreset (const juce::MemoryBlock& state)
{
    if (! isConnected())
        return false;

    auto stream = streamOf (state);

    if (connection->component->setState (stream) != kResultOk)
        return false;

    // The SDK's base controller answers that it does not read the stream itself.
    stream->seek (0, IBStream::kIBSeekSet, nullptr);
    // The component has moved the position by reading, hence the rewind before the controller gets
    // the same stream.
    const auto taken = connection->controller->setComponentState (stream);
    return taken == kResultOk || taken == kNotImplemented;
}

double HostedEditController::valueOf (juce::uint32 id) const
{
    // Normalised values lie in 0 to 1, so -1 can only mean that there is no connected controller.
    return isConnected() ? connection->controller->getParamNormalized (id) : -1.0;
}
