#include "ParameterListEditor.h"
#include "ProcessorFixture.h"

#include "catalogue/Scenes.h"

#include <string>
#include <vector>

namespace
{
using veltmoor::ParameterListEditor;
using veltmoor::test::parameter;

juce::Component* find (juce::Component& root, const juce::String& id)
{
    for (auto* child : root.getChildren())
    {
        if (child->getComponentID() == id)
            return child;
        if (auto* found = find (*child, id))
            return found;
    }
    return nullptr;
}

template <typename Part>
Part& part (juce::Component& root, const juce::String& rowId, const juce::String& partId)
{
    auto* row = find (root, rowId);
    auto* found = row != nullptr ? dynamic_cast<Part*> (find (*row, partId)) : nullptr;
    if (found == nullptr)
        throw std::runtime_error ((rowId + " has no such " + partId).toStdString());
    return *found;
}

int roomForText (const juce::Label& label)
{
    return label.getBorderSize().subtractedFrom (label.getLocalBounds()).getWidth();
}

// The label a drop-down list shows its chosen item in.
const juce::Label& textOf (const juce::ComboBox& box)
{
    for (auto* child : box.getChildren())
        if (auto* label = dynamic_cast<const juce::Label*> (child))
            return *label;
    throw std::runtime_error ("a list without its label");
}

juce::MouseEvent mouseOn (juce::Component& c, juce::ModifierKeys mods)
{
    const auto centre = c.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             centre,
             mods,
             juce::MouseInputSource::defaultPressure,
             0.0f,
             0.0f,
             0.0f,
             0.0f,
             &c,
             &c,
             now,
             centre,
             now,
             1,
             false };
}

// Records the gestures the host would see.
struct GestureLog : juce::AudioProcessorListener
{
    std::vector<std::string> events;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* p, int index) override
    {
        events.push_back ("begin " + name (p, index));
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor* p, int index) override
    {
        events.push_back ("end " + name (p, index));
    }

    static std::string name (juce::AudioProcessor* p, int index)
    {
        return dynamic_cast<juce::RangedAudioParameter*> (p->getParameters()[index])->getParameterID().toStdString();
    }
};

// A host that offers a menu for a parameter, remembering which one it was asked for.
struct MenuHost : juce::AudioProcessorEditorHostContext
{
    mutable const juce::AudioProcessorParameter* askedFor = nullptr;

    std::unique_ptr<juce::HostProvidedContextMenu>
    getContextMenuForParameter (const juce::AudioProcessorParameter* p) const override
    {
        askedFor = p;
        return nullptr;
    }
};

struct OpenEditor : ::testing::Test
{
    VeltmoorProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> window { processor.createEditorIfNeeded() };
    ParameterListEditor& editor = dynamic_cast<ParameterListEditor&> (*window);

    // Selects a space and room size, lets a block carry them to the texts as playback does, and
    // lets the window catch up.
    void showSpace (int scene, float size)
    {
        veltmoor::test::set (processor, "scene", static_cast<float> (scene));
        veltmoor::test::set (processor, "size", size);
        veltmoor::test::processBlock (processor);
        editor.refresh();
    }

    // Every text a parameter shows on a grid over its range, and its current one, against the room
    // its row gives it; each failure named.
    void expectEveryTextWhole (const std::string& where, std::vector<std::string>& failures)
    {
        const auto font = ParameterListEditor::textFont();
        for (auto* p : processor.getParameters())
        {
            auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*p);
            const auto id = ranged.getParameterID();
            auto& text = part<juce::Label> (editor, id, "text");
            if (text.isVisible())
            {
                EXPECT_EQ (text.getText(), ranged.getCurrentValueAsText()) << id << where;
                for (int i = 0; i <= 41; ++i)
                {
                    const auto value = i <= 40 ? static_cast<float> (i) / 40.0f : ranged.getValue();
                    const auto shown = ranged.getText (value, 1024);
                    if (font.getStringWidthFloat (shown) >= static_cast<float> (roomForText (text)))
                        failures.push_back ((id + " \"" + shown + "\"").toStdString() + where);
                }
            }
        }
    }

    // The items of every list and button.
    void expectEveryItemWhole (std::vector<std::string>& failures)
    {
        for (auto* p : processor.getParameters())
        {
            const auto id = dynamic_cast<juce::RangedAudioParameter&> (*p).getParameterID();
            auto& control = part<juce::Component> (editor, id, "control");
            if (auto* box = dynamic_cast<juce::ComboBox*> (&control))
            {
                const auto& label = textOf (*box);
                for (int i = 0; i < box->getNumItems(); ++i)
                    if (label.getFont().getStringWidthFloat (box->getItemText (i))
                        >= static_cast<float> (roomForText (label)))
                        failures.push_back ((id + " item \"" + box->getItemText (i) + "\"").toStdString());
            }
            for (auto* child : control.getChildren())
                if (auto* button = dynamic_cast<juce::TextButton*> (child))
                    if (button->getBestWidthForHeight (button->getHeight()) > button->getWidth())
                        failures.push_back ((id + " button \"" + button->getButtonText() + "\"").toStdString());
        }
    }

    void TearDown() override
    {
        processor.editorBeingDeleted (window.get());
        window.reset();
    }
};

TEST_F (OpenEditor, ListsEveryParameterInHostOrderWithTheFrameworksControlForItsKind)
{
    const auto& parameters = processor.getParameters();
    ASSERT_EQ (parameters.size(), 35);
    int previousY = -1;
    for (auto* p : parameters)
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter&> (*p).getParameterID();
        auto* row = find (editor, id);
        ASSERT_NE (row, nullptr) << id;
        EXPECT_GT (row->getY(), previousY) << id;
        previousY = row->getY();
        EXPECT_EQ (part<juce::Label> (editor, id, "name").getText(), p->getName (128));
    }

    struct Kind
    {
        const char* id;
        bool slider, list, buttons, toggle, textBeside;
    };
    constexpr Kind kinds[] {
        { "scene", false, true, false, false, false },
        { "distance", true, false, false, false, true },
        { "mode", false, false, true, false, false },
        { "category", false, true, false, false, false },
        { "categoryposition", true, false, false, false, true },
        { "predelaysync", false, true, false, false, true },
        { "freeze", false, false, false, true, true },
        { "stereoinput", false, true, false, false, false },
    };
    for (const auto& kind : kinds)
    {
        auto* control = find (*find (editor, kind.id), "control");
        EXPECT_EQ (dynamic_cast<juce::Slider*> (control) != nullptr, kind.slider) << kind.id;
        EXPECT_EQ (dynamic_cast<juce::ComboBox*> (control) != nullptr, kind.list) << kind.id;
        EXPECT_EQ (control->getNumChildComponents() == 2
                       && dynamic_cast<juce::TextButton*> (control->getChildComponent (0)) != nullptr,
                   kind.buttons)
            << kind.id;
        EXPECT_EQ (dynamic_cast<juce::ToggleButton*> (control) != nullptr, kind.toggle) << kind.id;
        EXPECT_EQ (part<juce::Label> (editor, kind.id, "text").isVisible(), kind.textBeside) << kind.id;
    }
}

// Opened at its default size, the window has room for every text of every space: nothing is cut
// and nothing moves as the space changes.
TEST_F (OpenEditor, ShowsEveryTextWholeAtItsDefaultSizeInEverySpaceAndAtTheRoomSizeExtremes)
{
    const auto defaultBounds = editor.getBounds();
    const auto& slider = *find (*find (editor, "distance"), "control");
    const auto sliderBounds = slider.getBounds();
    const auto range = parameter (processor, "size").getNormalisableRange();
    std::vector<std::string> failures;
    expectEveryItemWhole (failures);
    for (const auto roomSize : { 1.0f, range.start, range.end })
        for (int scene = 0; scene < vmr::kSceneCount; ++scene)
        {
            showSpace (scene, roomSize);
            ASSERT_EQ (editor.getBounds(), defaultBounds);
            ASSERT_EQ (slider.getBounds(), sliderBounds) << "space " << scene << " at size " << roomSize;
            expectEveryTextWhole (" in space " + std::to_string (scene) + " at size " + std::to_string (roomSize),
                                  failures);
        }
    EXPECT_TRUE (failures.empty()) << failures.size() << " texts cut, the first: " << failures.front();
}

// Narrowed by all the width the controls can give up, the window still shows every text whole:
// the controls give way before a text is cut. The largest rooms have the widest texts.
TEST_F (OpenEditor, NarrowedTheControlsGiveWayBeforeAnyText)
{
    const auto largest = parameter (processor, "size").getNormalisableRange().end;
    const auto sliderAtDefault = find (*find (editor, "distance"), "control")->getWidth();
    const auto defaultWidth = editor.getWidth();
    editor.setSize (editor.getConstrainer()->getMinimumWidth(), editor.getHeight());
    const auto sliderAtMinimum = find (*find (editor, "distance"), "control")->getWidth();
    ASSERT_LT (sliderAtMinimum, sliderAtDefault);
    editor.setSize (defaultWidth - (sliderAtDefault - sliderAtMinimum), editor.getHeight());

    std::vector<std::string> failures;
    for (int scene = 0; scene < vmr::kSceneCount; ++scene)
    {
        showSpace (scene, largest);
        expectEveryTextWhole (" in space " + std::to_string (scene), failures);
    }
    EXPECT_TRUE (failures.empty()) << failures.size() << " texts cut, the first: " << failures.front();
}

TEST_F (OpenEditor, FollowsTheSpaceTheAudioPathTakesUp)
{
    showSpace (0, 1.0f);
    const auto bedroom = part<juce::Label> (editor, "roominfo", "text").getText();

    veltmoor::test::set (processor, "scene", 42.0f);
    editor.refresh();
    EXPECT_EQ (part<juce::Label> (editor, "roominfo", "text").getText(), bedroom)
        << "the texts describe the space the audio path has taken up";

    veltmoor::test::processBlock (processor);
    editor.refresh();
    for (const auto* id : { "roominfo", "distance", "size", "decay", "categoryposition" })
        EXPECT_EQ (part<juce::Label> (editor, id, "text").getText(), parameter (processor, id).getCurrentValueAsText())
            << id;
    EXPECT_NE (part<juce::Label> (editor, "roominfo", "text").getText(), bedroom);
    EXPECT_EQ (part<juce::ComboBox> (editor, "scene", "control").getSelectedItemIndex(), 42);
    EXPECT_EQ (part<juce::ComboBox> (editor, "category", "control").getSelectedItemIndex(), vmr::kScenes[42].category);
}

TEST_F (OpenEditor, ShowsACutTextWholeInItsTooltip)
{
    editor.setSize (editor.getConstrainer()->getMinimumWidth(), editor.getHeight());
    veltmoor::test::set (processor, "predelaysync", 5.0f); // "Dotted thirty-second note"
    showSpace (102, 4.0f);
    int cut = 0;
    for (auto* p : processor.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter&> (*p).getParameterID();
        auto& row = dynamic_cast<juce::SettableTooltipClient&> (*find (editor, id));
        const auto& text = part<juce::Label> (editor, id, "text");
        if (! text.isVisible())
            continue;
        const auto whole = ParameterListEditor::textFont().getStringWidthFloat (text.getText())
                           < static_cast<float> (roomForText (text));
        EXPECT_EQ (row.getTooltip(), whole ? juce::String() : text.getText()) << id;
        cut += whole ? 0 : 1;
    }
    EXPECT_GT (cut, 0) << "the minimum width cuts some texts";

    // Items cut short in lists and on buttons.
    auto& spaces = part<juce::ComboBox> (editor, "scene", "control");
    auto& sync = part<juce::ComboBox> (editor, "predelaysync", "control");
    auto& legacy = dynamic_cast<juce::Button&> (
        *find (editor, "modelversion")->findChildWithID ("control")->getChildComponent (1));
    EXPECT_EQ (spaces.getTooltip(), "Through a speaker: Telephone earpiece");
    EXPECT_EQ (dynamic_cast<juce::SettableTooltipClient&> (*find (editor, "scene")).getTooltip(), spaces.getTooltip());
    EXPECT_EQ (sync.getTooltip(), "Dotted thirty-second note");
    EXPECT_EQ (legacy.getTooltip(), "Legacy zero point nine");

    editor.setSize (4000, editor.getHeight());
    for (auto* whole : std::initializer_list<juce::SettableTooltipClient*> {
             &spaces, &sync, &legacy, dynamic_cast<juce::SettableTooltipClient*> (find (editor, "distance")) })
        EXPECT_EQ (whole->getTooltip(), juce::String());
}

TEST_F (OpenEditor, BehavesAsAHostExpects)
{
    GestureLog gestures;
    static_cast<juce::AudioProcessor&> (processor).addListener (&gestures);
    MenuHost host;
    editor.setHostContext (&host);
    auto& distance = parameter (processor, "distance");
    auto& slider = part<juce::Slider> (editor, "distance", "control");
    const auto none = juce::ModifierKeys();

    // A click on the track jumps there, inside one gesture.
    slider.mouseDown (mouseOn (slider, juce::ModifierKeys::leftButtonModifier));
    slider.mouseUp (mouseOn (slider, juce::ModifierKeys::leftButtonModifier));
    EXPECT_NEAR (distance.getValue(), 0.5f, 0.01f);
    EXPECT_EQ (gestures.events, (std::vector<std::string> { "begin distance", "end distance" }));

    // A double-click returns to the default, again as one gesture.
    slider.mouseDoubleClick (mouseOn (slider, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (distance.getValue(), distance.getDefaultValue());
    EXPECT_EQ (gestures.events.size(), 4u);

    // The wheel scrolls the list, never the value.
    const juce::MouseWheelDetails wheel { 0.0f, 0.5f, false, false, false };
    slider.mouseWheelMove (mouseOn (slider, none), wheel);
    EXPECT_EQ (distance.getValue(), distance.getDefaultValue());
    auto& sync = part<juce::ComboBox> (editor, "predelaysync", "control");
    sync.mouseWheelMove (mouseOn (sync, none), wheel);
    EXPECT_EQ (parameter (processor, "predelaysync").getValue(), 0.0f);

    // A right-click asks the host for its menu and moves nothing.
    slider.mouseDown (mouseOn (slider, juce::ModifierKeys::rightButtonModifier));
    slider.mouseUp (mouseOn (slider, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (host.askedFor, &distance);
    EXPECT_EQ (distance.getValue(), distance.getDefaultValue());
    auto& freezeRow = *find (editor, "freeze");
    freezeRow.mouseDown (mouseOn (freezeRow, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (host.askedFor, &parameter (processor, "freeze"));

    // A pick from a list is one gesture, and a double-click on a row's text returns any kind of
    // parameter to its default.
    gestures.events.clear();
    sync.setSelectedItemIndex (6, juce::sendNotificationSync);
    EXPECT_EQ (static_cast<int> (veltmoor::test::get (processor, "predelaysync")), 6);
    freezeRow.mouseDoubleClick (mouseOn (freezeRow, juce::ModifierKeys::leftButtonModifier));
    veltmoor::test::set (processor, "freeze", 1.0f);
    freezeRow.mouseDoubleClick (mouseOn (freezeRow, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (veltmoor::test::get (processor, "freeze"), 0.0f);
    EXPECT_EQ (gestures.events,
               (std::vector<std::string> { "begin predelaysync", "end predelaysync", "begin freeze", "end freeze" }));

    // Values set elsewhere reach the controls on the next refresh.
    veltmoor::test::set (processor, "mode", 1.0f);
    editor.refresh();
    auto& binaural =
        dynamic_cast<juce::Button&> (*find (editor, "mode")->findChildWithID ("control")->getChildComponent (1));
    EXPECT_TRUE (binaural.getToggleState());

    static_cast<juce::AudioProcessor&> (processor).removeListener (&gestures);
    editor.setHostContext (nullptr);
}

TEST (ParameterListEditor, OutlivesItsProcessor)
{
#if JUCE_DEBUG
    GTEST_SKIP() << "the framework's editor base reads its processor in a debug assertion when destroyed";
#endif
    auto processor = std::make_unique<VeltmoorProcessor>();
    std::unique_ptr<juce::AudioProcessorEditor> window (processor->createEditorIfNeeded());
    auto& editor = dynamic_cast<ParameterListEditor&> (*window);
    processor.reset();

    // The window lets go of the parameters; it keeps working, empty, until the host closes it.
    EXPECT_EQ (find (editor, "distance"), nullptr);
    editor.refresh();
    editor.setSize (editor.getWidth() + 10, editor.getHeight());
    window.reset();
}
} // namespace
