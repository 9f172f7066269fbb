// Which objects the opaque pass of either renderer draws at a frame of the timeline.
#pragma once

namespace vandrix {

// Whether object index (0-based) is drawn in the opaque pass at frame number frame.
bool objectVisibleAtFrame(int index, double frame);

}  // namespace vandrix
