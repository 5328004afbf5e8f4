#pragma once
// Steps made ahead of their use on worker threads, several at once, and used in order on
// the calling thread, with the outcome of the plain order (make(0), use(0), make(1), ...):
// the frames of a sequence, the frames of a GIF file.
#include <functional>

namespace qx {

// Makes the steps 0..count-1 on `workers` threads (at least one), at most `lookahead` steps
// ahead of the one being used; uses every step on the calling thread in order as soon as it
// is made. The first error in step order ends the run: of make(k) after use of the steps
// before k, of use(k) at once; steps begun meanwhile are finished and their results and
// errors dropped.
void RunStepsConcurrently(int count, int workers, int lookahead,
                          const std::function<void(int)>& make,
                          const std::function<void(int)>& use);

// Inside make(k) of RunStepsConcurrently: for the run's last steps, as many as its workers,
// how many workers run out of steps while this one is made (workers - (count - k) + 1, at
// most workers - 1: the last steps of a sequence are often its cheapest), which the step may
// put to work on parts of its own; 0 for the steps before and anywhere else.
int SpareWorkers();

}  // namespace qx
