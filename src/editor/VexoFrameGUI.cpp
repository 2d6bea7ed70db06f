#include "editor/VexoFrameGUI.h"
#include "core/RepaintBeforeWork.h"
#include "core/StatusNotice.h"

#include "core/UserMessage.h"
#include "editor/DocTool.h"
#include "editor/MiniHistoryGUI.h"
#include "editor/MultiFXEditor.h"
#include "plugin/TerminationSignal.h"
#include "plugin/ModulatableMultiFxProduct.h"
#include "ui/look/LookCachedImage.h"
#include "ui/look/ShottyLook.h"
#include "ui/params/ParameterPopup.h"

#include <utility>

namespace
{
// What "new" resets is what a preset holds (it recalls the default state as one); the
// settings of the instance and of the window that no preset carries stay.
constexpr const char* newStateQuestion =
    "start again from the default state? the bands, the modulation, the mix, the snapshots and what new bands start "
    "with are reset. these stay as they are: the oversampling, the analyser, the references and the reference group, "
    "the skin, the scale of graph handles, the grid contrast, the band pop-ups, the Q-wheel, choosing the filter type "
    "on create and how a band is listened to. undo brings the current settings back.";

VexoFrameGUI::SaveChooser& saveChooser()
{
    static VexoFrameGUI::SaveChooser chooser;
    return chooser;
}

std::function<void()>& quitHandler()
{
    static std::function<void()> handler;
    return handler;
}

int rowHeight()
{
    return ShottyLook::getInstance()->rowHeight;
}

FrameToolbar* makeToolbar (Product& product)
{
    if (auto* made = product.createToolbar())
    {
        if (auto* bar = dynamic_cast<FrameToolbar*> (made))
            return bar;

        delete made;
    }

    if (auto* multi = dynamic_cast<MultiFxProduct*> (&product))
        return new MultiFxToolbar (multi);

    return new FrameToolbar (product.getFrame());
}

juce::Component* makeContent (Product& product)
{
    if (auto* made = product.createContentComponent())
        return made;

    // An element without an editor of its own gets the frame around a grid of its
    // parameters.
    if (auto* multi = dynamic_cast<MultiFxProduct*> (&product))
    {
        if (auto* element = multi->getMainElement())
            return new MultiFXEditorII (element, nullptr);
    }

    return new ParameterSourceGUI (&product);
}
} // namespace

//==============================================================================
VexoFrameGUI::VexoFrameGUI (VexoFrame* f)
    : juce::AudioProcessorEditor (*f),
      LayoutSlotProvider (f != nullptr ? &LayoutStore::forFrame (*f) : nullptr, this),
      frame (f)
{
    setComponentID ("UI");
    commandIds.addArray ({ 3, 5, 6, 8, 7, 9, 10, 12, 13, 15 });
    juce::LookAndFeel::setDefaultLookAndFeel (ShottyLook::getInstance());

    f->addChangeListener (this);
    addAndMakeVisible (resizer);
    setOpaque (true);
    auto* buffer = new LookCachedImage (*this);
    // Switched off, the editor draws its veil over every child (paintOverChildren).
    buffer->setOverlaid ([this] { return isSwitchedOff(); });
    setCachedComponentImage (buffer); // owned by the component

    if (auto* product = f->getProduct())
    {
        statusBar.reset (product->createStatusBar());

        if (statusBar == nullptr)
            statusBar = StatusBar::create();

        addAndMakeVisible (*statusBar);

        if (auto* notice = product->getStatusNotice())
            notice->addChangeListener (this);
    }

    f->getPowerParameter().addChangeListener (this);

    if (auto* product = f->getProduct())
        uiStateRead = product->getUIStateGeneration();

    changeListenerCallback (nullptr);
    setWantsKeyboardFocus (true);
    addMouseListener (this, true);

    // The keys reach the commands through this editor and through the window it sits
    // in (see parentHierarchyChanged): a key handled by the editor's mappings is used
    // up there, so each key still triggers its command once. Commands are registered
    // by the first editor of a frame; their texts change with the history later.
    for (auto id : commandIds)
    {
        if (f->getCommandForID (id) == nullptr)
        {
            juce::ApplicationCommandInfo info (id);
            getCommandInfo (id, info);
            f->registerCommand (info);
        }
    }

    f->setFirstCommandTarget (this);
    addKeyListener (f->getKeyMappings());

    if (auto* product = f->getProduct(); product != nullptr && product->getOpenGLParameter().isOn())
        openGLContext.attachTo (*this);

    if (statusBar != nullptr)
        statusBar->setComponentID ("InlineHelpBar");

    RepaintBeforeWork::addBusyListener (this);
}

VexoFrameGUI::~VexoFrameGUI()
{
    RepaintBeforeWork::removeBusyListener (this);
    openGLContext.detach();

    if (auto* f = frame.get())
    {
        f->getPowerParameter().removeChangeListener (this);
        f->removeChangeListener (this);

        if (auto* notice = f->getProduct() != nullptr ? f->getProduct()->getStatusNotice() : nullptr)
            notice->removeChangeListener (this);
        removeKeyListener (f->getKeyMappings());

        if (auto* window = hostWindow.getComponent())
            window->removeKeyListener (f->getKeyMappings());

        if (f->getFirstCommandTarget (0) == this)
            f->setFirstCommandTarget (nullptr);
    }

    if (statusBar != nullptr)
        statusBar->deleteAllChildren();

    helpTarget = nullptr;
    helpCallout.reset();
    helpText.reset();
    sourceEditor.reset();
    content.reset();
    toolbar.reset();
    statusBar.reset();
}

void VexoFrameGUI::installAsFrameEditor()
{
    ParameterSlider::registerAsParameterControl();

    ParameterAnalyzer::setHelpLookup ([] (const juce::String& key) { return DocTool::getInstance()->getTitle (key); },
                                      [] (const juce::String& key) { return DocTool::getInstance()->getText (key); });

    VexoFrame::setEditorFactory ([] (VexoFrame& f) -> juce::AudioProcessorEditor* { return new VexoFrameGUI (&f); });
}

void VexoFrameGUI::setSaveChooser (SaveChooser chooser)
{
    saveChooser() = std::move (chooser);
}

VexoFrameGUI::SaveChooser VexoFrameGUI::programSaveChooser (bool nativeDialog)
{
    return [nativeDialog] (std::function<void (const juce::File&)> onChosen)
    {
        // Files are what it chooses: without saying so the chooser would list none, and
        // a file to overwrite could not be picked. It lives until the user has answered.
        auto chooser = std::make_shared<juce::FileChooser> ("save", juce::File(), "*.xml", nativeDialog, false);
        chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting,
                              [chooser, onChosen] (const juce::FileChooser& fc) { onChosen (fc.getResult()); });
    };
}

void VexoFrameGUI::setQuitHandler (std::function<void()> handler)
{
    quitHandler() = std::move (handler);
}

//==============================================================================
int VexoFrameGUI::statusHeight (int contentWidth)
{
    const int f = contentWidth > 0 ? 600 / contentWidth : 0;
    return (int) juce::jmax ((float) (rowHeight() * f), (float) rowHeight() * 1.2f);
}

int VexoFrameGUI::currentStatusHeight() const
{
    return statusHeight (content != nullptr ? content->getWidth() : getWidth());
}

void VexoFrameGUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* f = frame.get();
    auto* product = f != nullptr ? f->getProduct() : nullptr;

    // A note from the model (a gesture that could not do all it asked) replaces the help
    // line until the next hover.
    if (auto* notice = product != nullptr ? product->getStatusNotice() : nullptr; notice != nullptr && source == notice)
    {
        showHelpLine (notice->getText());
        return;
    }

    resizer.setVisible (true);

    if (toolbar == nullptr && product != nullptr)
    {
        toolbar.reset (makeToolbar (*product));
        addAndMakeVisible (*toolbar);
    }

    // Another skin, or none, chosen while the editor is open: the content is made again.
    if (content != nullptr && product != nullptr && product->getEditorContentVersion() != contentVersion)
    {
        // The standard editor's size is kept for its return: a skin has a size of its own.
        if (! contentIsSkin)
            standardEditorSize = { getWidth(), getHeight() };

        removeChildComponent (content.get());
        content.reset();
        rebuiltContent = true;
    }

    if (content == nullptr && product != nullptr)
    {
        contentVersion = product->getEditorContentVersion();
        content.reset (makeContent (*product));
        contentIsSkin = product->hasSkinFile();

        if (product->hasSkinFile())
        {
            const auto b = product->getSkinBounds();
            const int t = toolbar != nullptr ? toolbar->getPreferredHeight (b.getWidth()) : 0;
            const int s = statusHeight (content->getWidth());
            f->setEditorSize (b.getWidth(), s + t + b.getHeight());
        }

        contentSizedItself = content->getWidth() >= 1 && content->getHeight() > 0;
        registerSlotComponent (content.get(), "product");
        addAndMakeVisible (*content);

        // The active modulation source's editor and the connections being edited.
        if (auto* modulatable = dynamic_cast<ModulatableMultiFxProduct*> (product); modulatable != nullptr && modulatable->getModulation() != nullptr)
        {
            sourceEditor = std::make_unique<ContextEditorDisplay> (getContextEditorManager(),
                                                                   modulatable->getModulation()->getModulationInfo().getModulationList());
            sourceEditor->setComponentID ("sourceEditor");
            sourceEditor->onPreferredHeightChanged = [this] { makeRoomForSourceEditor(); };
            registerSlotComponent (sourceEditor.get(), "source editor");
            addAndMakeVisible (*sourceEditor);
        }

        resizer.toFront (false);

        if (rebuiltContent)
        {
            // The window takes the new content's size: the skin's, or at least the
            // standard editor's minimum.
            rebuiltContent = false;
            updateSizeLimits();

            if (product->hasSkinFile())
                setSize (f->getEditorWidth(), f->getEditorHeight());
            else
            {
                const auto size = standardEditorSize.isOrigin() ? juce::Point<int> (getWidth(), getHeight()) : standardEditorSize;
                setSize (juce::jmax (size.x, constrainer.getMinimumWidth()), juce::jmax (size.y, constrainer.getMinimumHeight()));
            }
        }
    }

    if (product != nullptr && product->getUIStateGeneration() != uiStateRead)
        showRestoredLayout (*f, *product);

    if (getParentComponent() != nullptr)
        resized();
    else if (content != nullptr && contentSizedItself && ! laidOut)
        childBoundsChanged (content.get()); // a content with a size of its own sets the window's
    else if (f != nullptr && ! f->isFullScreen())
    {
        // The limits apply once a first layout has set them.
        const int minW = laidOut ? constrainer.getMinimumWidth() : 0;
        const int minH = laidOut ? constrainer.getMinimumHeight() : 0;
        setSize (juce::jmax (f->getEditorWidth(), minW), juce::jmax (f->getEditorHeight(), minH));
    }

    repaint();
    restoreSlots();
    resized();
}

void VexoFrameGUI::parentHierarchyChanged()
{
    // The window takes the keys while nothing inside it has the focus (right after it
    // opens, for example); the stand-alone wrapper puts the editor into a content
    // component of its window, so the window is looked for among all the parents.
    if (hostWindow != nullptr)
        return;

    hostWindow = findParentComponentOfClass<juce::DocumentWindow>();

    if (auto* f = frame.get(); f != nullptr && hostWindow != nullptr)
        hostWindow->addKeyListener (f->getKeyMappings());
}

//==============================================================================
void VexoFrameGUI::paint (juce::Graphics& g)
{
    g.fillAll (ShottyLook::getInstance()->backgroundColour);
}

namespace
{
std::function<void()>& firstPaintListener()
{
    static std::function<void()> listener;
    return listener;
}
} // namespace

void VexoFrameGUI::setFirstPaintListener (std::function<void()> listener)
{
    firstPaintListener() = std::move (listener);
}

bool VexoFrameGUI::isSwitchedOff() const
{
    auto* f = frame.get();
    return f != nullptr && f->getPowerParameter().getValue() == 0.0;
}

void VexoFrameGUI::paintOverChildren (juce::Graphics& g)
{
    // The children are painted by now: the window shows the editor whole.
    if (auto told = std::exchange (firstPaintListener(), nullptr))
        told();

    if (isSwitchedOff())
        g.fillAll (ShottyLook::getInstance()->disabledColour);
}

//==============================================================================
juce::XmlElement* VexoFrameGUI::getUIStateXml()
{
    // A state restored since the window last read one is shown before anything is
    // written into it (see showRestoredLayout).
    auto* product = getProduct();
    return product != nullptr && product->getUIStateGeneration() == uiStateRead ? &product->getUIState() : nullptr;
}

Product* VexoFrameGUI::getProduct()
{
    auto* f = frame.get();
    return f != nullptr ? f->getProduct() : nullptr;
}

VexoHistory* VexoFrameGUI::getHistory()
{
    auto* f = frame.get();
    return f != nullptr ? f->getHistory() : nullptr;
}

juce::CriticalSection& VexoFrameGUI::getLock()
{
    auto* f = frame.get();
    return f != nullptr ? f->getProcessLock() : LockSource::getFallbackLock();
}

ContextEditorManager* VexoFrameGUI::getContextEditorManager()
{
    auto* f = frame.get();
    return f != nullptr ? &FrameContextEditors::forFrame (*f) : nullptr;
}

int VexoFrameGUI::getHelpDelay()
{
    auto* product = getProduct();
    return product != nullptr ? (int) (product->getHelpDelayParameter().getValue() * 1000.0) : 500;
}

//==============================================================================
void VexoFrameGUI::getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info)
{
    if (id == undoCommand || id == redoCommand)
    {
        auto* h = getHistory();
        const bool undo = id == undoCommand;
        const auto text = MiniHistoryGUI::describeStep (undo, h);
        info.setInfo (text, text, "edit", 0);
        info.addDefaultKeypress (undo ? 'z' : 'y', juce::ModifierKeys::ctrlModifier);
        info.setActive (h != nullptr && (undo ? h->canUndo() : h->canRedo()));
        return;
    }

    if (commandIds.contains (id))
        getStandardCommandInfo (id, info);
    else
        VexoCommandTarget::getCommandInfo (id, info);
}

juce::ApplicationCommandTarget* VexoFrameGUI::findTargetOffering (juce::CommandID id)
{
    const auto offers = [id] (juce::Component& c) -> juce::ApplicationCommandTarget*
    {
        auto* target = dynamic_cast<juce::ApplicationCommandTarget*> (&c);
        juce::Array<juce::CommandID> ids;

        if (target != nullptr)
            target->getAllCommands (ids);

        return ids.contains (id) ? target : nullptr;
    };

    // Up from the focused component...
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent(); focused != nullptr && isParentOf (focused))
        for (auto* c = focused; c != nullptr && c != this; c = c->getParentComponent())
            if (auto* target = offers (*c))
                return target;

    // ... else the first part of the content that offers it.
    std::function<juce::ApplicationCommandTarget* (juce::Component&)> search = [&] (juce::Component& c) -> juce::ApplicationCommandTarget*
    {
        if (auto* target = offers (c))
            return target;

        for (auto* child : c.getChildren())
            if (auto* target = search (*child))
                return target;

        return nullptr;
    };

    return content != nullptr ? search (*content) : nullptr;
}

bool VexoFrameGUI::exportState (const juce::File& file)
{
    auto* product = getProduct();
    auto* list = product != nullptr ? product->getStatePresets() : nullptr;

    if (list == nullptr)
    {
        UserMessage::warn ("save", "This editor has no state to save.");
        return false;
    }

    // Saved as the window's preset bar saves: a preset of the product's state, which
    // every way the program opens a state file reads back, and which the bar then names
    // and marks. The list reports a failed write.
    return list->save (file) != nullptr;
}

bool VexoFrameGUI::perform (const InvocationInfo& info)
{
    auto* f = frame.get();

    switch (info.commandID)
    {
        case saveCommand:
        {
            juce::Component::SafePointer<VexoFrameGUI> self (this);
            auto onChosen = RepaintBeforeWork::choice<juce::File> (this, [self] (const juce::File& file)
            {
                if (self != nullptr && file != juce::File())
                    self->exportState (file);
            });

            if (saveChooser())
                saveChooser() (onChosen);
            else
                programSaveChooser() (onChosen);

            return true;
        }

        case newCommand:
        {
            // "new" starts over from the state a new instance gets, as one step the
            // user can undo.
            juce::WeakReference<VexoFrame> weakFrame (f);
            EditorDialogs::ask ("new", newStateQuestion, [weakFrame] (bool ok)
            {
                auto* fr = weakFrame.get();
                auto* product = fr != nullptr ? fr->getProduct() : nullptr;

                if (! ok || product == nullptr)
                    return;

                auto* history = fr->getHistory();

                if (history != nullptr)
                    history->beginNewTransaction ("new");

                product->resetToDefaultState (history);
            });
            return true;
        }

        case removeCommand:
            // The selected items of the part of the window the focus is in, else of the
            // content: a part that removes items offers the command.
            if (auto* target = findTargetOffering (removeCommand))
                return target->perform (info);

            return true;

        case undoCommand:
        case redoCommand:
            if (auto* h = getHistory())
                MiniHistoryGUI::step (*this, *h, info.commandID == undoCommand);

            return true;

        case quitCommand:
            // Only the stand-alone program quits; a plug-in's window belongs to its host.
            // It quits as its window's close button does, which saves the state, so
            // there is nothing to ask.
            if (quitHandler())
                quitHandler()();
            else if (juce::JUCEApplicationBase::isStandaloneApp())
                TerminationSignal::requestQuit();

            return true;

        case toggleFullscreenCommand:
            if (f != nullptr)
            {
                f->setFullScreen (! f->isFullScreen());
                f->sendChangeMessage();
            }

            return true;

        case saveAsCommand:
        case openCommand:
        case preferencesCommand:
            return true;

        default:
            return performOnNextTarget (info);
    }
}

//==============================================================================
void VexoFrameGUI::mouseMove (const juce::MouseEvent& e)
{
    auto* c = e.eventComponent;
    auto* f = frame.get();

    if (c == nullptr || f == nullptr)
        return;

    // Controls have call-outs: tooltip clients, and components with a help entry of
    // their own (the EQ toolbar's row toggles, whose inner button takes no mouse).
    const auto mods = e.mods;
    const bool control = dynamic_cast<juce::TooltipClient*> (c) != nullptr
                         || DocTool::getInstance()->getEntry (c->getComponentID()).isObject();
    const bool wanted = control && ((mods.isCtrlDown() && mods.isAltDown()) || f->getShowHelpParameter().getValue() != 0.0);

    if (! wanted)
    {
        if (! mods.isAltDown())
        {
            helpCallout.reset();
            helpText.reset();
            helpTarget = nullptr;
        }

        return;
    }

    auto* documented = DocTool::getInstance()->findDocumentedComponent (c, false);

    if (documented == nullptr || documented == helpTarget.get())
        return;

    helpTarget = documented;
    auto text = DocTool::getInstance()->getHelpRichText (documented);
    text.setJustification (juce::Justification::centred);

    const int w = getWidth();
    const int width = (int) juce::jmin ((float) juce::jmax (w / 3, 300), (float) w * 0.8f);

    helpCallout.reset();
    helpText = std::make_unique<RichTextComp> (text, width);

    const auto area = documented->getScreenBounds().translated (-getScreenX(), -getScreenY());
    helpCallout = std::make_unique<juce::CallOutBox> (*helpText, area, this);
    helpCallout->setWantsKeyboardFocus (false);
    helpCallout->setMouseClickGrabsKeyboardFocus (false);
    helpCallout->setVisible (true);
}

void VexoFrameGUI::mouseEnter (const juce::MouseEvent& e)
{
    auto* h = e.eventComponent;

    if (h == nullptr || h == this || statusBar == nullptr || statusBar->isParentOf (h) || h == statusBar.get())
        return;

    // A help source shows its own help (a parameter's row); one that took this very
    // hover (the grid's info bar over the graph, under the add-band areas) keeps it.
    if (dynamic_cast<HelpCompSource*> (h) != nullptr || isSourcePending())
        return;

    setHoveredComponent (h);
}

void VexoFrameGUI::showHelpLine (const juce::String& text)
{
    if (statusBar == nullptr)
        return;

    // The whole line: in two (or three) lines where one does not hold it.
    const auto font = ShottyLook::getInstance()->getFontForHeight (0.0f, (float) rowHeight());
    auto line = std::make_unique<StatusBar::HelpLine> (text, font, juce::Rectangle<int> (statusBar->getWidth(), currentStatusHeight()));

    if (line->getText().isEmpty())
        return;

    lineShownFor = nullptr;
    statusBar->deleteAllChildren();
    statusBar->addAndMakeVisible (line.release());
}

void VexoFrameGUI::busyChanged (bool busy)
{
    if (statusBar == nullptr)
        return;

    if (busy)
    {
        const auto before = lineShownFor;
        showHelpLine ("Working... (the window answers again when this is done)");
        shownBeforeBusy = before;
        return;
    }

    if (! shownBeforeBusy.has_value())
        return;

    const auto before = *shownBeforeBusy;
    shownBeforeBusy.reset();
    statusBar->deleteAllChildren();

    if (auto* c = before.getComponent())
        showHelpForComponent (c);
}

void VexoFrameGUI::showHelpForComponent (juce::Component* h)
{
    if (h == nullptr)
        return;

    // The busy line stays until the work is done (the hover help's delay can run out in
    // the paint the work waits for); the control pointed at is explained then.
    if (shownBeforeBusy.has_value())
    {
        shownBeforeBusy = juce::Component::SafePointer<juce::Component> (h);
        return;
    }

    // A tooltip is the component's own short and current text (the undo button's names
    // the change it would undo); without one the bar shows the help entry's first line.
    juce::String text;

    if (auto* client = dynamic_cast<juce::TooltipClient*> (h))
        text = client->getTooltip();

    // Else the help of the nearest documented component: a control without an entry of
    // its own is explained by the part of the window it belongs to.
    if (text.isEmpty())
        text = DocTool::getInstance()->getTextForComponent (DocTool::getInstance()->findDocumentedComponent (h, false));

    // Nothing to say clears the bar: it never keeps the previous control's text.
    if (text.isEmpty() && statusBar != nullptr)
        statusBar->deleteAllChildren();

    showHelpLine (text);
    lineShownFor = h;
}

void VexoFrameGUI::helpTextChanged (juce::Component* h)
{
    // A read-out (a band handle's) follows its values while it is the line shown.
    if (h != nullptr && h == lineShownFor.getComponent())
        showHelpForComponent (h);
}

void VexoFrameGUI::showHelpFor (HelpCompSource* source)
{
    if (source == nullptr || statusBar == nullptr || shownBeforeBusy.has_value())
        return;

    statusBar->deleteAllChildren();
    lineShownFor = nullptr;

    if (auto* comp = source->createHelpComponent())
    {
        comp->setBounds (0, 0, statusBar->getWidth(), currentStatusHeight());
        statusBar->addAndMakeVisible (comp);
    }
}

void VexoFrameGUI::handleDoubleClick()
{
    if (statusBar == nullptr)
        return;

    if (auto* row = dynamic_cast<ParameterAnalyzer*> (statusBar->getChildComponent (0)))
        if (auto* slider = row->getSlider())
            slider->showEditor();
}
