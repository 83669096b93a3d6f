/*
 * Host-visible parameter IDs, each an inline constexpr string, so every translation unit shares
 * one definition. Code compares these strings with getParameterID, so the text itself is the
 * parameter's identity as the host sees it.
 */
#pragma once

// The host-visible parameter identifiers, written once so that a misspelt name cannot
// silently read a missing parameter.
namespace veltmoor::ids
{
// Navigation treats the scene as the source of truth; category and categoryposition are rewritten
// to follow it.
inline constexpr const char* scene = "scene";
inline constexpr const char* distance = "distance";
inline constexpr const char* size = "size";
inline constexpr const char* decay = "decay";
inline constexpr const char* facing = "facing";
inline constexpr const char* mode = "mode";
inline constexpr const char* mix = "mix";
inline constexpr const char* predelay = "predelay";
inline constexpr const char* width = "width";
inline constexpr const char* lowcut = "lowcut";
inline constexpr const char* highcut = "highcut";
inline constexpr const char* output = "output";
inline constexpr const char* modelversion = "modelversion";
// Changing the category moves the scene to that category's first space.
inline constexpr const char* category = "category";
// An index within the scene's category list; a value past the end selects the last space.
inline constexpr const char* categoryposition = "categoryposition";
inline constexpr const char* roominfo = "roominfo";
inline constexpr const char* character = "character";
inline constexpr const char* predelaysync = "predelaysync";
inline constexpr const char* tailmod = "tailmod";
// PreDelay::milliseconds reads this together with predelay and the tempo.
inline constexpr const char* tailmodrate = "tailmodrate";
inline constexpr const char* crossfeed = "crossfeed";
inline constexpr const char* duck = "duck";
inline constexpr const char* duckthreshold = "duckthreshold";
inline constexpr const char* duckrelease = "duckrelease";
inline constexpr const char* diffusion = "diffusion";
inline constexpr const char* taildamping = "taildamping";
inline constexpr const char* earlylate = "earlylate";
inline constexpr const char* listenerheight = "listenerheight";
inline constexpr const char* sourceelevation = "sourceelevation";
inline constexpr const char* sourcedirectivity = "sourcedirectivity";
inline constexpr const char* headsize = "headsize";
inline constexpr const char* freeze = "freeze";
// A momentary switch: an off-to-on change draws a different scene, and the switch is then written
// back to 0.
inline constexpr const char* randomspace = "randomspace";
inline constexpr const char* stereoinput = "stereoinput";
inline constexpr const char* stagewidth = "stagewidth";
} // namespace veltmoor::ids
