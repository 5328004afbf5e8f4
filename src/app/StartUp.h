#pragma once

namespace qx {

// What the program does once before its first window: registers every picture format the
// open commands accept. Safe to call more than once.
void PrepareProgram();

}  // namespace qx
