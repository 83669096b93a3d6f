#include "PluginProcessor.h"

#include "ParameterIds.h"
#include "catalogue/Scenes.h"

#include <algorithm>

// The scene is the one source of truth: category and position follow it, and moving either of
// them is turned into a new scene. Parameter writes here run on the audio thread.

namespace
{
int categoryOf (int scene) { return vmr::kScenes[static_cast<std::size_t> (scene)].category; }

// Position of a scene in its category's list, 0 when it is not there.
int positionInCategory (int scene, int category)
{
    const auto& list = vmr::scenesInCategory (category);
    const auto found = std::find (list.begin(), list.end(), scene);
    return found == list.end() ? 0 : static_cast<int> (found - list.begin());
}
} // namespace

void VeltmoorProcessor::syncNavigationTo (int sceneIndex)
{
    navScene = sceneIndex;
    navCategory = categoryOf (sceneIndex);
    navPosition = positionInCategory (sceneIndex, navCategory);
}

void VeltmoorProcessor::followNavigation()
{
    namespace id = veltmoor::ids;
    if (navigationRestart.exchange (false))
        navScene = -1;
    const auto clampedScene = [this]
    { return std::clamp (static_cast<int> (parameterValue (id::scene)), 0, vmr::kSceneCount - 1); };

    // Random space is a momentary button: it jumps once per off-to-on change and resets itself.
    const auto randomOn = parameterValue (id::randomspace) > 0.5f;
    if (randomOn && ! randomSpaceWasOn)
    {
        const auto current = clampedScene();
        auto drawn = current;
        while (drawn == current)
            drawn = random.nextInt (vmr::kSceneCount);
        writeBack (id::scene, static_cast<float> (drawn));
        writeBack (id::randomspace, 0.0f);
    }
    randomSpaceWasOn = randomOn;

    const auto scene = clampedScene();
    const auto category = static_cast<int> (parameterValue (id::category));
    const auto position = static_cast<int> (parameterValue (id::categoryposition));

    // First block after construction or preparation: the scene decides, whatever the others hold.
    if (navScene < 0)
    {
        syncNavigationTo (scene);
        writeBack (id::category, static_cast<float> (navCategory));
        writeBack (id::categoryposition, static_cast<float> (navPosition));
        return;
    }

    const auto moveTo = [this] (int target)
    {
        writeBack (id::scene, static_cast<float> (target));
        syncNavigationTo (target);
    };

    if (scene != navScene)
    {
        syncNavigationTo (scene);
    }
    else if (category != navCategory)
    {
        // A new category starts at its first space.
        const auto& list = vmr::scenesInCategory (category);
        if (list.empty() || list.front() == scene)
            syncNavigationTo (scene);
        else
            moveTo (list.front());
    }
    else if (position != navPosition)
    {
        // A position past the end selects the last space and is written back below.
        const auto& list = vmr::scenesInCategory (categoryOf (scene));
        const auto wanted =
            list.empty()
                ? scene
                : list[static_cast<std::size_t> (std::clamp (position, 0, static_cast<int> (list.size()) - 1))];
        if (wanted == scene)
            syncNavigationTo (scene);
        else
            moveTo (wanted);
    }
    else
    {
        return;
    }

    if (navCategory != category)
        writeBack (id::category, static_cast<float> (navCategory));
    if (navPosition != position)
        writeBack (id::categoryposition, static_cast<float> (navPosition));
}
