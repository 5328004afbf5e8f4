#pragma once
// The Qt event loop drains the program's synchroniser: a call a worker hands to the
// user-interface thread (an animation's drawing step, say) runs from the event loop.

namespace qx {

// Call once on the user-interface thread, after the application object exists and before
// any worker starts.
void DrainSynchronizerInEventLoop();

}  // namespace qx
