/*
 * Runs drags of program objects and files between a container and the targets registered with it.
 * The container announces the start and end of each drag to its targets, which decide their
 * interest and paint drop zones in between. What is being dragged travels in one shared state
 * object, not in the drag description, which only names the kind of drag. Drops from inside the
 * program and files from outside both end in itemsDropped with that state.
 */
#include "ui/dnd/AudioDragAndDropContainer.h"
#include "core/ComponentServices.h"
#include "core/TaggedItem.h"
#include "params/BigShotTreeItemDragAndDropComponent.h"
#include "ui/look/SVGIcon.h"
#include "ui/look/ShottyLook.h"

AudioDragAndDropContainer::~AudioDragAndDropContainer()
{
    // Cleared first, so that targets holding a weak reference see null while the rest of the
    // container is being destroyed.
    masterReference.clear();
}

void AudioDragAndDropContainer::startAudioDrag (const juce::String& description, juce::Component* sourceComponent,
                                                const juce::Image& image, const juce::Point<int>* offset)
{
    // Stored before the launch, because JUCE calls dragOperationStarted from within startDragging
    // and that method builds its details from these two members.
    dragSource = sourceComponent;
    currentDescription = description;
    launchDrag (juce::var (description), sourceComponent, image, offset);
}

void AudioDragAndDropContainer::launchDrag (const juce::var& description, juce::Component* sourceComponent,
                                            const juce::Image& image, const juce::Point<int>* offset)
{
    startDragging (description, sourceComponent, juce::ScaledImage (image), false, offset);
}

AudioDragAndDropContainer* AudioDragAndDropContainer::findOutermostContainer (juce::Component* component)
{
    AudioDragAndDropContainer* found = nullptr;

    // The walk does not stop at the first match, so the last one found, nearest the top, wins.
    // Components at different depths thus share one container and hear of the same drags.
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
        if (auto* container = dynamic_cast<AudioDragAndDropContainer*> (c))
            found = container;

    return found;
}

bool AudioDragAndDropContainer::isItemDrag (const juce::var& description)
{
    return description.isString() && description.toString().equalsIgnoreCase (itemDescription);
}

void AudioDragAndDropContainer::setCursor (const juce::MouseCursor& cursor)
{
    // The container is a mix-in and no component by itself, so the cast finds the component side
    // of the object when there is one.
    if (auto* editor = dynamic_cast<juce::Component*> (this))
        editor->setMouseCursor (cursor);
}

bool AudioDragAndDropContainer::shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails& details,
                                                                      juce::StringArray& files, bool& canMoveFiles)
{
    if (isItemDrag (details.description))
    {
        auto* state = BigShotTreeItemDragAndDropComponent::getInstance();
        // The files are copied out before the shared state is cleared. For other kinds of drag the
        // list is left as it was passed in.
        files.addArray (state->getFiles());
        state->clear();
        canMoveFiles = state->getDragModifiers().isRightButtonDown();
    }

    return true;
}

void AudioDragAndDropContainer::dragOperationStarted (const juce::DragAndDropTarget::SourceDetails&)
{
    setCursor (juce::MouseCursor::DraggingHandCursor);
    const juce::DragAndDropTarget::SourceDetails details (juce::var (currentDescription), dragSource.get(), {});

    // Going backwards keeps the index valid if a target unregisters itself during the call.
    for (int i = targets.size(); --i >= 0;)
        if (auto* target = targets[i])
            target->dragStarted (details);
}

void AudioDragAndDropContainer::dragOperationEnded (const juce::DragAndDropTarget::SourceDetails&)
{
    setCursor (juce::MouseCursor::NormalCursor);

    for (int i = targets.size(); --i >= 0;)
        if (auto* target = targets[i])
            target->dragEnded();

    // Nothing of a finished drag is kept: an object deleted afterwards is never
    // reached through the state.
    BigShotTreeItemDragAndDropComponent::getClearedInstance();
}

//==============================================================================
AudioDragAndDropTarget::AudioDragAndDropTarget (juce::Component& ownerComponent) : owner (&ownerComponent) {}

AudioDragAndDropTarget::~AudioDragAndDropTarget()
{
    // Unregisters from the container, which would otherwise go on addressing a deleted target.
    setContainer (nullptr);
}

void AudioDragAndDropTarget::setContainer (AudioDragAndDropContainer* newContainer)
{
    if (container.get() == newContainer)
        return;

    // The old container may be gone already; the weak reference then yields null and there is
    // nothing to leave.
    if (auto* old = container.get())
        old->unregisterTarget (this);

    container = newContainer;

    if (newContainer != nullptr)
        newContainer->registerTarget (this);
}

void AudioDragAndDropTarget::repaintOwner()
{
    if (auto* c = owner.get())
        c->repaint();
}

void AudioDragAndDropTarget::dragStarted (const juce::DragAndDropTarget::SourceDetails& details)
{
    dragActive = true;
    // The answer is kept for the whole drag, and paintDropZones reads it rather than asking again.
    interested = isInterestedInDragSource (details);
    // This also repaints the owner, which is what makes the zones appear at the start of a drag.
    clearHoveredZone();
}

void AudioDragAndDropTarget::clearHoveredZone()
{
    hoveredZone = nullptr;
    repaintOwner();
}

void AudioDragAndDropTarget::dragEnded()
{
    interested = false;
    dragActive = false;
    repaintOwner();
}

void AudioDragAndDropTarget::filesDropped (const juce::StringArray& files, int x, int y)
{
    // Starting from a cleared state keeps objects of an earlier drag out of this drop. The files
    // are then added from last to first.
    auto* state = BigShotTreeItemDragAndDropComponent::getClearedInstance();

    for (int i = files.size(); --i >= 0;)
        state->addFile (juce::File (files[i]).getFullPathName());

    itemsDropped (x, y, state);
}

//==============================================================================
BigShotDragAndDropTarget::BigShotDragAndDropTarget (juce::Component& ownerComponent)
    : AudioDragAndDropTarget (ownerComponent)
{
    // The owner usually has no parent yet at this point, so the container is looked up when its
    // place in the hierarchy changes.
    ownerComponent.addComponentListener (this);
}

BigShotDragAndDropTarget::~BigShotDragAndDropTarget()
{
    if (auto* c = getOwner())
        c->removeComponentListener (this);
}

void BigShotDragAndDropTarget::componentParentHierarchyChanged (juce::Component&)
{
    // Once found, a container is kept for as long as it lives, even if the owner moves. If none is
    // found, the next hierarchy change tries again.
    if (container.get() == nullptr)
        setContainer (AudioDragAndDropContainer::findOutermostContainer (getOwner()));
}

bool BigShotDragAndDropTarget::isInterestedInDragSource (const SourceDetails& details)
{
    const auto description = details.description.toString();

    // For an item drag the description says nothing about the content, so the dragged objects
    // themselves decide.
    if (description.equalsIgnoreCase (AudioDragAndDropContainer::itemDescription))
        return isInterestedInDraggedObjects (BigShotTreeItemDragAndDropComponent::getInstance());

    cachedAnswer = acceptsTreeItems() && description.equalsIgnoreCase (AudioDragAndDropContainer::treeItemDescription);

    if (description.equalsIgnoreCase (AudioDragAndDropContainer::chainElementDescription))
        cachedAnswer = cachedAnswer || acceptsChainElements();

    return cachedAnswer;
}

bool BigShotDragAndDropTarget::isInterestedInDraggedObjects (BigShotTreeItemDragAndDropComponent* state)
{
    // Only a target that is also a TaggedItemHandler can accept dragged objects; the others refuse
    // them.
    if (auto* handler = dynamic_cast<TaggedItemHandler*> (this))
        return state->anyDragged (*handler);

    return false;
}

juce::Array<DropZone*> BigShotDragAndDropTarget::currentZones()
{
    if (! dropZones.isEmpty())
        return dropZones;

    // Without zones of its own, a target acts as one zone covering the whole owner. The area is
    // set on each call because the owner may have been resized.
    if (auto* c = getOwner())
        defaultZone.area = c->getLocalBounds();

    return { &defaultZone };
}

void BigShotDragAndDropTarget::itemDragEnter (const SourceDetails&)
{
    repaintOwner();
}

void BigShotDragAndDropTarget::itemDragMove (const SourceDetails& details)
{
    const auto zones = currentZones();

    for (int i = zones.size(); --i >= 0;)
    {
        auto* zone = zones.getUnchecked (i);

        // Moving within the hovered zone causes no repaint. Between zones the last one stays
        // hovered until the drag leaves the owner.
        if (zone->area.contains (details.localPosition) && zone != hoveredZone.get())
        {
            hoveredZone = zone;
            repaintOwner();
            return;
        }
    }
}

void BigShotDragAndDropTarget::itemDragExit (const SourceDetails&)
{
    clearHoveredZone();
}

void BigShotDragAndDropTarget::itemDropped (const SourceDetails& details)
{
    auto* state = BigShotTreeItemDragAndDropComponent::getInstance();
    // Set before the drop is handled, so that itemsDropped can find the history of the component
    // dropped on.
    state->setHistory (HistorySource::findHistory (getOwner()));

    const auto description = details.description.toString();

    // A chain element drag can be accepted as interesting, but its drop is not passed to
    // itemsDropped here.
    if (description.equalsIgnoreCase (AudioDragAndDropContainer::itemDescription)
        || description.equalsIgnoreCase (AudioDragAndDropContainer::treeItemDescription))
        itemsDropped (details.localPosition.x, details.localPosition.y, state);

    // The zones vanish at once, and the container's own announcement of the end merely repeats
    // this.
    dragEnded();
}

void BigShotDragAndDropTarget::paintDropZones (juce::Graphics& g)
{
    if (! dragActive || ! interested)
        return;

    const auto highlight = ShottyLook::getInstance()->highlightColour;
    const auto zones = currentZones();

    for (int i = zones.size(); --i >= 0;)
    {
        auto* zone = zones.getUnchecked (i);
        const auto colour = highlight.withAlpha (zone == hoveredZone.get() ? 0.666f : 0.333f);
        g.setColour (colour);
        g.fillRect (zone->area);
        g.drawRect (zone->area.toFloat(), 1.0f);
        g.drawFittedText (zone->name, zone->area, juce::Justification::centred, 2, 0.0f);
    }
}

//==============================================================================
bool AudioDragAndDropContainer::beginItemDrag (BigShotTreeItemDragAndDropComponent& state, juce::Component* sourceComponent)
{
    auto* container = findOutermostContainer (sourceComponent);

    // Only one drag can run in a container at a time. On false the state has not been touched.
    if (container == nullptr || container->isDragAndDropActive())
        return false;

    const auto image = createItemDragImage (state);
    state.setSource (sourceComponent);
    // The state object itself is passed as the drag's source component; the component the drag
    // came from is kept inside it by setSource.
    container->startAudioDrag (itemDescription, &state, image);
    return true;
}

juce::Image AudioDragAndDropContainer::createItemDragImage (const BigShotTreeItemDragAndDropComponent& state)
{
    const int h = ShottyLook::getInstance()->rowHeight;
    const auto objects = state.getDraggedObjects();
    // Each object and file gets a square cell. With a row height of 20, two objects and one file
    // make an image of 60 by 20, and the file's cell stays empty. An empty state still gives a
    // width of 1.
    const int width = (objects.size() + state.getFiles().size()) * h;

    juce::Image image (juce::Image::ARGB, juce::jmax (1, width), h, true);
    juce::Graphics g (image);
    g.setColour (ShottyLook::getInstance()->textColour);

    for (int i = 0; i < objects.size(); ++i)
    {
        auto icon = SVGIcon::getInstance()->getPath (objects.getUnchecked (i)->getIconName());

        // An object without an icon leaves its cell blank, and the icons after it keep their
        // places.
        if (! icon.isEmpty())
            g.fillPath (icon, icon.getTransformToScaleToFit ((float) (i * h), 0.0f, (float) h, (float) h, true));
    }

    return image;
}
