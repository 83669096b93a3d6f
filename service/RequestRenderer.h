#pragma once

#include "finishing/Finishing.h"
#include "finishing/SpaceRequest.h"

namespace vmr
{
// Renders every channel a request asks for: two for one source; for a two-source stage six,
// the centre pair then the left and right sources' pairs, all of one length. The response
// cache and the command-line tool both render through here. Model version 1 renders the centre
// with the earlier engine. Called off, it returns no channels, the sooner the better.
RenderedIr renderRequest (const SpaceRequest& request, const Cancellation& cancellation = kNeverCancelled);

// The raw synthesis of the request's single (or centre) source by its engine, before the
// response is cut and normalised.
IrResult synthesiseRequest (const SpaceRequest& request);

namespace detail
{
    // The centre's channels followed by the stage's, each zero-padded or cut to the longer
    // of the two first channels.
    RenderedIr joinCentreAndStage (RenderedIr centre, RenderedIr stage);
} // namespace detail

} // namespace vmr
