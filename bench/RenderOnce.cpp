// Renders one response (default: Cathedral, binaural, 48 kHz) and prints its size, so that
// peak memory and profiles of a single call can be taken from outside.
#include "synthesis/Synthesis.h"

#include <cstdio>
#include <cstdlib>

int main (int argc, char** argv)
{
    const auto index = argc > 1 ? std::atoi (argv[1]) : 42;
    const auto kind = static_cast<vmr::ReceiverKind> (argc > 2 ? std::atoi (argv[2]) : 2);
    if (index < 0 || index >= vmr::kSceneCount)
        return 1;
    const auto& scene = vmr::kScenes[static_cast<std::size_t> (index)];
    const auto room = vmr::roomForScene (scene, 1.0);
    const auto placement = vmr::placeInRoom (scene, 0.34375, 1.0);
    const auto ir = vmr::generateIr (room, placement.source.data(), placement.listener.data(), kind, 0.0, 48000.0,
                                     scene.sourceAim, scene.defaultDirectivity, 0.0, vmr::kDefaultSeed, 1.0,
                                     scene.secondDecayLevel, scene.secondDecayRatio, {});
    std::printf ("%s: %zu channels of %zu samples, direct sound at %.6f s\n", scene.name, ir.channels.size(),
                 ir.channels.empty() ? 0u : ir.channels[0].size(), ir.directDelay);
    return 0;
}
