#pragma once
// Two jobs at once (the GIF and the AVI of a morph), both always run to their end.
#include <functional>

namespace qx::cli {

// Runs second on a worker thread while first runs on the calling one, and returns when both
// are done. An error of first is raised in preference to one of second (the order a plain
// first-then-second run would give); the other one's is dropped.
void RunConcurrently(const std::function<void()>& first, const std::function<void()>& second);

}  // namespace qx::cli
