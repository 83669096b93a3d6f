#include "ParameterListEditor.h"

#include "ParameterIds.h"
#include "PluginProcessor.h"
#include "PreDelay.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace veltmoor
{
namespace
{
    constexpr float kTextHeight = 15.0f;
    constexpr int kRowHeight = 26;
    constexpr int kControlInset = 2; // above and below a control inside its row
    constexpr int kControlHeight = kRowHeight - 2 * kControlInset;
    constexpr int kMargin = 8;
    constexpr int kGap = 8;
    constexpr int kPreferredSliderWidth = 200;
    constexpr int kMinimumControlWidth = 120;
    constexpr int kMinimumTextWidth = 120;
    constexpr int kMinimumRowsShown = 6;
    constexpr int kWindowFrame = 100;      // title bar and menus a host or the desktop puts around the window
    constexpr int kRefreshIntervalMs = 50; // at most 20 repaints a second, and only on change
    constexpr int kViewsWidth = 560;       // the room and the response, left of the list
    constexpr int kMinimumHeight = 560;    // room for the views to stay readable
    // Values at which a long parameter is read to find its widest text. The wording changes at the
    // ends of the ranges and the digits grow toward them, so an even spread finds the widest.
    constexpr int kProbeCount = 33;
    const juce::BorderSize<int> kTextBorder { 1, 5, 1, 5 };

    // The width a label needs to show a text whole: the glyphs, its border, and the pixel that
    // fitted text asks for beyond its glyphs.
    int labelWidthFor (float textWidth)
    {
        return static_cast<int> (std::ceil (textWidth)) + kTextBorder.getLeftAndRight() + 1;
    }

    float widestText (const juce::RangedAudioParameter& parameter)
    {
        const auto count = std::clamp (parameter.getNumSteps(), 2, kProbeCount);
        const auto font = ParameterListEditor::textFont();
        auto widest = font.getStringWidthFloat (parameter.getText (parameter.getDefaultValue(), 1024));
        for (int i = 0; i < count; ++i)
        {
            const auto value = static_cast<float> (i) / static_cast<float> (count - 1);
            widest = std::max (widest, font.getStringWidthFloat (parameter.getText (value, 1024)));
        }
        return widest;
    }

    // A choice whose texts are its items shows its value in its own control, across the text column.
    bool controlShowsText (const juce::RangedAudioParameter& parameter)
    {
        const auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter);
        if (choice == nullptr)
            return false;
        for (int i = 0; i < choice->choices.size(); ++i)
            if (parameter.getText (parameter.convertTo0to1 (static_cast<float> (i)), 1024) != choice->choices[i])
                return false;
        return true;
    }

    // The label a drop-down list shows its chosen item in, placed by the look and feel.
    const juce::Label* textOf (const juce::ComboBox& box)
    {
        for (auto* child : box.getChildren())
            if (auto* label = dynamic_cast<const juce::Label*> (child))
                return label;
        return nullptr;
    }

    bool showsWhole (const juce::ComboBox& box, const juce::String& text)
    {
        const auto* label = textOf (box);
        return label == nullptr
               || labelWidthFor (label->getFont().getStringWidthFloat (text)) - kTextBorder.getLeftAndRight()
                      <= label->getBorderSize().subtractedFrom (label->getLocalBounds()).getWidth();
    }

    // A framework control that answers a right-click with the host's menu for its parameter instead
    // of acting on it.
    template <typename Control>
    class WithHostMenu : public Control
    {
    public:
        using Control::Control;
        std::function<void()> onHostMenu;

        void mouseDown (const juce::MouseEvent& e) override
        {
            if (! e.mods.isPopupMenu())
                Control::mouseDown (e);
            else if (onHostMenu)
                onHostMenu();
        }
        void mouseDrag (const juce::MouseEvent& e) override
        {
            if (! e.mods.isPopupMenu())
                Control::mouseDrag (e);
        }
        void mouseUp (const juce::MouseEvent& e) override
        {
            if (! e.mods.isPopupMenu())
                Control::mouseUp (e);
        }
        void mouseDoubleClick (const juce::MouseEvent& e) override
        {
            if (! e.mods.isPopupMenu())
                Control::mouseDoubleClick (e);
        }
    };

    // A two-way choice as the framework shows it: two radio buttons joined edge to edge.
    class ButtonPair : public juce::Component
    {
    public:
        std::array<WithHostMenu<juce::TextButton>, 2> buttons;

        ButtonPair()
        {
            for (auto& button : buttons)
            {
                button.setRadioGroupId (1);
                button.setClickingTogglesState (true);
                addAndMakeVisible (button);
            }
            buttons[0].setConnectedEdges (juce::Button::ConnectedOnRight);
            buttons[1].setConnectedEdges (juce::Button::ConnectedOnLeft);
        }

        void resized() override
        {
            auto area = getLocalBounds();
            buttons[0].setBounds (area.removeFromLeft (area.getWidth() / 2));
            buttons[1].setBounds (area);
        }
    };
} // namespace

// One parameter: its name, the framework's control for its kind, and its value text.
class ParameterListEditor::Row : public juce::Component, public juce::SettableTooltipClient
{
public:
    Row (juce::AudioProcessorEditor& owner, juce::RangedAudioParameter& p)
        : editor (owner),
          parameter (p),
          textInControl (controlShowsText (p))
    {
        setComponentID (parameter.getParameterID());
        name.setText (parameter.getName (128), juce::dontSendNotification);
        for (auto* label : { &name, &text })
        {
            label->setFont (textFont());
            label->setBorderSize (kTextBorder);
            label->setMinimumHorizontalScale (1.0f); // cut with an ellipsis, never squeezed
            label->setInterceptsMouseClicks (false, false);
            addAndMakeVisible (*label);
        }
        name.setComponentID ("name");
        text.setComponentID ("text");
        text.setVisible (! textInControl);

        makeControl();
        control->setComponentID ("control");
        addAndMakeVisible (*control);
        measure();
        refresh();
    }

    // Shows the parameter's value and text as they are now.
    void refresh()
    {
        show (parameter.getValue());
        const auto current = parameter.getCurrentValueAsText();
        if (current == shownText)
            return;
        shownText = current;
        text.setText (current, juce::dontSendNotification);
        shownTextWidth = textFont().getStringWidthFloat (current);
        updateTooltips();
    }

    // Finds the widest text the parameter can show with the live values as they are now.
    void measure() { widestTextNow = textInControl ? 0.0f : widestText (parameter); }

    // Width the text column needs for this row; 0 when the control shows the text.
    int textWidthNeeded() const { return textInControl ? 0 : labelWidthFor (std::max (widestTextNow, shownTextWidth)); }
    // Width the control needs to show its items whole; 0 for sliders and toggles.
    int itemsWidth() const { return itemsWidthNeeded; }
    bool showsTextInControl() const { return textInControl; }
    bool isBeingDragged() const { return dragging; }
    int parameterIndex() const { return parameter.getParameterIndex(); }
    int nameWidth() const { return labelWidthFor (textFont().getStringWidthFloat (name.getText())); }

    void layOut (juce::Rectangle<int> bounds, int nameColumnWidth, int controlColumnWidth, int textColumnWidth)
    {
        setBounds (bounds);
        auto area = getLocalBounds().reduced (kMargin, 0);
        name.setBounds (area.removeFromLeft (nameColumnWidth));
        area.removeFromLeft (kGap);
        const auto controlArea = textInControl ? area : area.removeFromLeft (controlColumnWidth);
        control->setBounds (controlArea.reduced (0, kControlInset));
        area.removeFromLeft (kGap);
        text.setBounds (area.withWidth (textColumnWidth));
        updateTooltips();
    }

    void mouseDown (const juce::MouseEvent& e) override
    {
        if (e.mods.isPopupMenu())
            showHostMenu();
    }

    // A double-click on the name or the text returns any kind of parameter to its default.
    void mouseDoubleClick (const juce::MouseEvent& e) override
    {
        if (! e.mods.isPopupMenu())
            setAsGesture (parameter.getDefaultValue());
    }

private:
    void makeControl()
    {
        if (parameter.isBoolean())
            makeToggle();
        else if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
            choice->choices.size() == 2 ? makeButtons (choice->choices) : makeList (choice->choices);
        else
            makeSlider();
    }

    void makeSlider()
    {
        auto slider =
            std::make_unique<WithHostMenu<juce::Slider>> (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        auto& s = *slider;
        // In the parameter's normalised range, so the slider moves as the host's automation does.
        const auto steps = parameter.getNumSteps();
        const auto stepped = steps > 1 && steps < juce::AudioProcessor::getDefaultNumParameterSteps();
        s.setRange (0.0, 1.0, stepped ? 1.0 / (steps - 1) : 0.0);
        s.setDoubleClickReturnValue (true, parameter.getDefaultValue());
        s.setScrollWheelEnabled (false);
        s.onDragStart = [this]
        {
            dragging = true;
            parameter.beginChangeGesture();
        };
        s.onValueChange = [this, &s]
        {
            const auto value = static_cast<float> (s.getValue());
            if (! dragging)
                setAsGesture (value);
            else if (parameter.getValue() != value)
                parameter.setValueNotifyingHost (value);
        };
        s.onDragEnd = [this]
        {
            dragging = false;
            parameter.endChangeGesture();
        };
        show = [this, &s] (float value)
        {
            if (! dragging)
                s.setValue (value, juce::dontSendNotification);
        };
        s.onHostMenu = [this] { showHostMenu(); };
        control = std::move (slider);
    }

    void makeToggle()
    {
        auto toggle = std::make_unique<WithHostMenu<juce::ToggleButton>>();
        auto& t = *toggle;
        t.onClick = [this, &t] { setAsGesture (t.getToggleState() ? 1.0f : 0.0f); };
        show = [&t] (float value) { t.setToggleState (value >= 0.5f, juce::dontSendNotification); };
        t.onHostMenu = [this] { showHostMenu(); };
        control = std::move (toggle);
    }

    void makeButtons (const juce::StringArray& items)
    {
        auto pair = std::make_unique<ButtonPair>();
        for (int i = 0; i < 2; ++i)
        {
            auto& button = pair->buttons[static_cast<std::size_t> (i)];
            button.setButtonText (items[i]);
            button.onClick = [this, &button, i]
            {
                if (button.getToggleState())
                    setAsGesture (parameter.convertTo0to1 (static_cast<float> (i)));
            };
            button.onHostMenu = [this] { showHostMenu(); };
            itemsWidthNeeded = std::max (itemsWidthNeeded, 2 * button.getBestWidthForHeight (kControlHeight));
        }
        show = [this, p = pair.get()] (float value)
        {
            const auto index = juce::roundToInt (parameter.convertFrom0to1 (value));
            p->buttons[index > 0 ? 1 : 0].setToggleState (true, juce::dontSendNotification);
        };
        control = std::move (pair);
    }

    void makeList (const juce::StringArray& items)
    {
        auto dropDown = std::make_unique<WithHostMenu<juce::ComboBox>>();
        auto& box = *dropDown;
        box.addItemList (items, 1);
        box.setScrollWheelEnabled (false);
        box.onChange = [this, &box]
        { setAsGesture (parameter.convertTo0to1 (static_cast<float> (box.getSelectedItemIndex()))); };
        show = [this, &box] (float value) {
            box.setSelectedItemIndex (juce::roundToInt (parameter.convertFrom0to1 (value)), juce::dontSendNotification);
        };
        box.onHostMenu = [this] { showHostMenu(); };

        // What the look and feel puts around the item's text: the arrow and the label's border.
        box.setSize (1000, kControlHeight);
        const auto* label = textOf (box);
        const auto around =
            label != nullptr ? box.getWidth() - label->getWidth() + label->getBorderSize().getLeftAndRight() : 0;
        const auto font = label != nullptr ? label->getFont() : textFont();
        float widest = 0.0f;
        for (const auto& item : items)
            widest = std::max (widest, font.getStringWidthFloat (item));
        itemsWidthNeeded = labelWidthFor (widest) - kTextBorder.getLeftAndRight() + around;
        control = std::move (dropDown);
    }

    // One change from a click or a pick, framed as a gesture so that the host records it as one.
    void setAsGesture (float value)
    {
        if (parameter.getValue() == value)
            return;
        parameter.beginChangeGesture();
        parameter.setValueNotifyingHost (value);
        parameter.endChangeGesture();
    }

    void showHostMenu()
    {
        if (auto* context = editor.getHostContext())
            if (auto menu = context->getContextMenuForParameter (&parameter))
                menu->getEquivalentPopupMenu().showMenuAsync (
                    juce::PopupMenu::Options().withTargetComponent (this).withMousePosition());
    }

    // A text cut short is the tooltip of its row, and an item cut short that of its list or button.
    void updateTooltips()
    {
        if (! textInControl)
            setTooltip (labelWidthFor (shownTextWidth) <= text.getWidth() ? juce::String() : shownText);
        if (auto* box = dynamic_cast<juce::ComboBox*> (control.get()))
        {
            const auto item = box->getText();
            box->setTooltip (showsWhole (*box, item) ? juce::String() : item);
            if (textInControl)
                setTooltip (box->getTooltip());
        }
        else if (auto* pair = dynamic_cast<ButtonPair*> (control.get()))
        {
            for (auto& button : pair->buttons)
                button.setTooltip (button.getBestWidthForHeight (button.getHeight()) <= button.getWidth()
                                       ? juce::String()
                                       : button.getButtonText());
        }
    }

    juce::AudioProcessorEditor& editor;
    juce::RangedAudioParameter& parameter;
    const bool textInControl;
    juce::Label name, text;
    std::unique_ptr<juce::Component> control;
    std::function<void (float)> show;
    bool dragging = false;
    juce::String shownText;
    float shownTextWidth = 0.0f;
    float widestTextNow = 0.0f;
    int itemsWidthNeeded = 0;
};

namespace
{
    std::array<float, 4> valuesOf (const LiveValues& live)
    {
        return { static_cast<float> (live.scene->load()), live.size->load(), live.decay->load(), live.tempo->load() };
    }

    // The width the texts that describe a space need at the default settings, in every space at
    // the smallest, the default and the largest room size. Measured once per process, on
    // parameters of its own whose texts read values of their own, so the processor is left alone.
    int spaceTextWidth()
    {
        static const int width = []
        {
            const LiveValues scratch { std::make_shared<std::atomic<int>>(), std::make_shared<std::atomic<float>>(),
                                       std::make_shared<std::atomic<float>>(), std::make_shared<std::atomic<float>>() };
            const auto parameters = createParameters (scratch);
            const auto find = [&parameters] (const char* id) -> const juce::RangedAudioParameter&
            {
                return **std::find_if (parameters.begin(), parameters.end(),
                                       [id] (const auto& p) { return p->getParameterID() == id; });
            };
            const auto plainDefault = [] (const juce::RangedAudioParameter& p)
            { return p.convertFrom0to1 (p.getDefaultValue()); };
            const auto& size = find (ids::size);
            const auto range = size.getNormalisableRange();
            const float sizes[] { range.start, plainDefault (size), range.end };
            scratch.decay->store (plainDefault (find (ids::decay)));
            scratch.tempo->store (0.0f); // read by no text of a space

            int widest = 0;
            for (int s = 0; s < find (ids::scene).getNumSteps(); ++s)
                for (auto z : sizes)
                {
                    scratch.scene->store (s);
                    scratch.size->store (z);
                    for (const auto& p : parameters)
                        if (describesSpace (p->getParameterID()))
                            widest = std::max (widest, labelWidthFor (widestText (*p)));
                }
            return widest;
        }();
        return width;
    }
} // namespace

ParameterListEditor::ParameterListEditor (VeltmoorProcessor& owner)
    : AudioProcessorEditor (owner),
      shell (owner),
      live (owner.liveValues()),
      measuredFor (valuesOf (live)),
      preferredControlWidth (kPreferredSliderWidth)
{
    for (auto* p : owner.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            list.addAndMakeVisible (*rows.emplace_back (std::make_unique<Row> (*this, *ranged)));

    for (const auto& row : rows)
    {
        nameColumn = std::max (nameColumn, row->nameWidth());
        if (row->showsTextInControl())
            spanWidth = std::max (spanWidth, row->itemsWidth());
        else
            preferredControlWidth = std::max (preferredControlWidth, row->itemsWidth());
    }
    viewport.setViewedComponent (&list, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (roomView);
    addAndMakeVisible (responseViews);
    addAndMakeVisible (viewport);
    // Keyboard focus: the room, the response, then the controls from the top of the list.
    roomView.setExplicitFocusOrder (1);
    responseViews.setExplicitFocusOrder (2);
    viewport.setExplicitFocusOrder (3);
    owner.heardResponse.watch (true);
    watching = true;

    // Wide enough for the texts of every space at the default settings and for every other text
    // as it reads now; as tall as the list where the screen allows.
    const auto textColumn = std::max (spaceTextWidth(), textWidthNeeded());
    const auto listWidth =
        2 * kMargin + nameColumn + kGap + std::max (preferredControlWidth + kGap + textColumn, spanWidth);
    auto height = contentHeight();
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        height = std::min (height, display->userArea.getHeight() - kWindowFrame);
    const auto scrollBar = height < contentHeight() ? viewport.getScrollBarThickness() : 0;
    const auto minimumWidth =
        kViewsWidth + 2 * kMargin + nameColumn + kGap + kMinimumControlWidth + kGap + kMinimumTextWidth + scrollBar;

    setResizable (true, false);
    setResizeLimits (minimumWidth,
                     std::max (kMinimumHeight, std::min (contentHeight(), kMinimumRowsShown * kRowHeight)),
                     kViewsWidth + 4 * listWidth, 2 * contentHeight());
    setSize (kViewsWidth + listWidth + scrollBar, std::max (height, kMinimumHeight));
    refreshViews();
    startTimer (kRefreshIntervalMs);
}

ParameterListEditor::~ParameterListEditor()
{
    stopTimer();
    stopWatching();
    // The processor looks for its window when it is destroyed; hosts tell it first, but a window
    // never leaves it pointing here.
    if (! processorGone)
        processor.editorBeingDeleted (this);
}

void ParameterListEditor::processorIsGoing()
{
    stopTimer();
    stopWatching();
    rows.clear();
    responseViews.show (nullptr, 0.0);
    processorGone = true;
}

void ParameterListEditor::stopWatching()
{
    if (watching)
        shell.heardResponse.watch (false);
    watching = false;
}

juce::Font ParameterListEditor::textFont() { return juce::Font (kTextHeight); }

void ParameterListEditor::timerCallback() { refresh(); }

// The room follows the controls; the response changes when another one is heard, and until its
// measurement arrives the one before stays on show.
void ParameterListEditor::refreshViews()
{
    if (processorGone)
        return;
    const auto raw = [this] (const char* id) { return shell.parameters.getRawParameterValue (id)->load(); };
    auto* distance = shell.parameters.getParameter (ids::distance);
    roomView.show (shell.currentRequest(), distance->getCurrentValueAsText());
    const auto preDelayMs =
        PreDelay::milliseconds (static_cast<int> (raw (ids::predelaysync)), raw (ids::predelay), live.tempo->load());
    responseViews.setWaitingText (shell.heardResponse.heardGeneration() == 0
                                      ? "Nothing is playing yet: the response is measured once audio runs."
                                      : "Measuring the response heard now...");
    auto heard = shell.heardResponse.heard();
    responseViews.show (heard != nullptr ? std::move (heard) : responseViews.shownMeasurement(), preDelayMs);
}

void ParameterListEditor::refresh()
{
    refreshViews();
    const auto now = valuesOf (live);
    const auto remeasure = now != measuredFor;
    measuredFor = now;
    for (auto& row : rows)
    {
        if (remeasure)
            row->measure();
        row->refresh();
    }
    // A slider keeps its width while it is dragged, so the value under the mouse does not jump.
    const auto dragged = std::any_of (rows.begin(), rows.end(), [] (const auto& row) { return row->isBeingDragged(); });
    if (! dragged && textWidthNeeded() != laidOutTextWidth)
        layOutRows();
}

int ParameterListEditor::textWidthNeeded() const
{
    int widest = 0;
    for (const auto& row : rows)
        widest = std::max (widest, row->textWidthNeeded());
    return widest;
}

int ParameterListEditor::contentHeight() const
{
    return static_cast<int> (rows.size()) * kRowHeight + 2 * kControlInset;
}

void ParameterListEditor::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void ParameterListEditor::resized()
{
    auto area = getLocalBounds();
    auto views = area.removeFromLeft (kViewsWidth);
    roomView.setBounds (views.removeFromTop (views.getHeight() * 2 / 5));
    responseViews.setBounds (views);
    viewport.setBounds (area);
    const auto scrollBar = contentHeight() > getHeight() ? viewport.getScrollBarThickness() : 0;
    list.setSize (area.getWidth() - scrollBar, contentHeight());
    layOutRows();
}

// The text column takes what the controls leave: controls keep their preferred width while the
// texts fit, then give way down to a usable minimum before a text is cut.
void ParameterListEditor::layOutRows()
{
    laidOutTextWidth = textWidthNeeded();
    const auto width = list.getWidth();
    const auto available = width - 2 * kMargin - nameColumn - kGap;
    const auto controlWidth =
        std::clamp (available - kGap - laidOutTextWidth, kMinimumControlWidth, preferredControlWidth);
    const auto textWidth = std::max (0, available - kGap - controlWidth);
    auto y = kControlInset;
    for (auto& row : rows)
    {
        row->layOut ({ 0, y, width, kRowHeight }, nameColumn, controlWidth, textWidth);
        y += kRowHeight;
    }
}

int ParameterListEditor::getControlParameterIndex (juce::Component& component)
{
    for (auto* c = &component; c != nullptr && c != this; c = c->getParentComponent())
        if (auto* row = dynamic_cast<Row*> (c))
            return row->parameterIndex();
    return -1;
}
} // namespace veltmoor
