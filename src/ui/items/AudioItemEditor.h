#pragma once

#include "core/List.h"
#include "ui/items/AudioItemComp.h"

class AudioItem;

/** A panel that shows the editor component of the item a list's selection points at,
    in place of the previous one; with nothing to show it hides the editor. Its size
    can follow the editor's width or height; otherwise the editor fills it. */
class AudioItemEditor : public juce::Viewport,
                        public juce::ChangeListener,
                        public ListReaderHost
{
public:
    AudioItemEditor (ListReadInterface* reader, bool followContentWidth, bool followContentHeight);
    ~AudioItemEditor() override;

    /** Follows the selection of another reader (null: none). */
    void setReader (ListReadInterface* newReader);
    ListReadInterface* getReader() const { return reader.get(); }

    /** The editor is the list view of the row it shows: the row follows its reader's
        selection. */
    ListReadInterface* getReader() override { return reader.get(); }
    int getListOrientation() const override { return 0; }

    /** The item whose editor should be shown, or null. */
    virtual AudioItem* getCurrentItem() = 0;

    /** Shows the editor of the current item, or hides the present one. */
    void update();

    juce::Component* getContent() const { return content.get(); }
    AudioItem* getShownItem() const;

    void resized() override;
    void childBoundsChanged (juce::Component* child) override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { update(); }

private:
    const bool followContentWidth, followContentHeight;
    juce::WeakReference<AudioItem> item;
    std::unique_ptr<juce::Component> content;
    juce::WeakReference<ListReadInterface> reader;
};

/** The item editor of a list: the newest selected item's editor, "nothing selected"
    otherwise. */
class AudioItemListEditorComp : public AudioItemEditor
{
public:
    AudioItemListEditorComp (ListReadInterface* reader, bool followContentWidth, bool followContentHeight);

    static AudioItemListEditorComp* create (ListReadInterface* reader, bool followContentWidth, bool followContentHeight)
    {
        return new AudioItemListEditorComp (reader, followContentWidth, followContentHeight);
    }

    AudioItem* getCurrentItem() override;
    void paintOverChildren (juce::Graphics&) override;
};
