#pragma once

#include "finishing/SpaceRequest.h"

// What a freshly loaded plug-in asks for in a space: its controls at their defaults, two sources.
inline vmr::SpaceRequest defaultRequest (int scene, double sampleRate = 48000.0)
{
    vmr::SpaceRequest request;
    request.scene = scene;
    request.distance = 0.34375f;
    request.twoSources = true;
    request.stageWidth = 60.0f;
    request.controls.sourceDirectivity = -0.06;
    request.sampleRate = sampleRate;
    return request;
}
