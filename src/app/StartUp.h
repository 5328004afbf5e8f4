#pragma once

namespace qx {

// What the program does once before its first window: registers every picture format the
// open commands accept, starts the GIF engine and lets the event loop run the calls that
// animation painters hand to the user-interface thread. Safe to call more than once.
void PrepareProgram();

}  // namespace qx
