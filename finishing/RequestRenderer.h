#pragma once

#include "Finishing.h"
#include "SpaceRequest.h"

namespace vmr
{
// Renders every channel a request asks for: two for one source; for a two-source stage six,
// the centre pair then the left and right sources' pairs, all of one length. The response
// cache and the command-line tool both render through here. The legacy engine (model
// version 1) yields no channels until it is part of the engine.
RenderedIr renderRequest (const SpaceRequest& request);

// The raw current-engine synthesis of the request's single (or centre) source, before the
// response is cut and normalised.
IrResult synthesiseRequest (const SpaceRequest& request);

namespace detail
{
    // The centre's channels followed by the stage's, each zero-padded or cut to the longer
    // of the two first channels.
    RenderedIr joinCentreAndStage (RenderedIr centre, RenderedIr stage);
} // namespace detail

} // namespace vmr
