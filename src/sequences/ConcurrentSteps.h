#pragma once
// A way of running the steps of a sequence (SequenceHost::RunSteps) on worker threads: the
// steps are made ahead of their use, several at once, and used in order on the calling
// thread, with the outcome of the plain order.
#include <functional>

namespace qx {

// Makes the steps 0..count-1 on `workers` threads (at least one), at most `lookahead` steps
// ahead of the one being used; uses every step on the calling thread in order as soon as it
// is made. The first error in step order ends the
// run: of make(k) after use of the steps before k, of use(k) at once; steps begun meanwhile
// are finished and their results and errors dropped.
void RunStepsConcurrently(int count, int workers, int lookahead,
                          const std::function<void(int)>& make,
                          const std::function<void(int)>& use);

}  // namespace qx
