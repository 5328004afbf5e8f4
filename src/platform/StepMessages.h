#pragma once
// Steps made ahead on worker threads (RunStepsConcurrently) whose making may speak to the
// person at the screen through Ui(), as the engine does with its warnings. A worker cannot
// show a message box, so what a step says is held and said on the calling thread just before
// that step is used: messages, windows and errors come in the order of the plain run.
#include <functional>

namespace qx {

// RunStepsConcurrently(count, workers, lookahead, make, use), with Ui() answering worker
// threads for the duration: ShowError, ShowMessage and ReportError of make(k) are held and
// passed to the Ui() of the call, in the order said, before use(k), or before make(k)'s error
// is raised; dialogs asked for by a worker answer "cancel" and cursor changes are dropped.
// The calling thread's own calls go straight through. Ui() is restored on return.
void RunStepsShowingInOrder(int count, int workers, int lookahead,
                            const std::function<void(int)>& make,
                            const std::function<void(int)>& use);

}  // namespace qx
