// Speed of the live preview at 340 x 340 with 15 x 15 meshes: preview updates per second
// while the slider moves (each position asked for through the worker and waited for, the
// pictures shared between requests as the main window shares its copies), the hand
// outrunning the worker (positions asked for faster than frames are made: frames shown per
// second), and one frame of each kind made directly.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "BenchScene.h"
#include "mesh/Malha.h"
#include "platform/Bitmap.h"
#include "platform/Picture.h"
#include "preview/PreviewFrame.h"
#include "preview/PreviewWorker.h"

namespace qx {
namespace {


std::shared_ptr<Picture> Drawing(int seed) {
  auto p = std::make_shared<Picture>();
  p->SetGraphic(bench::Drawing(seed));
  return p;
}

TMalha Mesh(int seed) { return bench::ShakenMesh(seed); }

PreviewInputs Inputs() {
  PreviewInputs in;
  in.source = Drawing(0);
  in.destination = Drawing(25);
  in.MS = Mesh(1);
  in.MD = Mesh(4);
  return in;
}

// The slider's positions as a hand sweeps it, ends excluded (they are the pictures).
int SliderAt(std::int64_t step) { return 1 + int(step % 99); }

struct Inbox {
  std::mutex mutex;
  std::condition_variable arrived;
  std::uint64_t last = 0;
  std::int64_t count = 0;
  PreviewWorker::Deliver Deliver() {
    return [this](PreviewResult r) {
      std::lock_guard lock(mutex);
      last = r.serial;
      ++count;
      arrived.notify_all();
    };
  }
  void WaitFor(std::uint64_t serial) {
    std::unique_lock lock(mutex);
    arrived.wait(lock, [&] { return last >= serial; });
  }
};

// One slider position after another, each frame delivered before the next is asked for.
void BM_PreviewSliderUpdates(benchmark::State& state) {
  const PreviewInputs in = Inputs();
  Inbox inbox;
  PreviewWorker worker(inbox.Deliver());
  std::int64_t step = 0;
  for (auto _ : state) {
    PreviewRequest r;
    r.kind = PreviewKind(state.range(0));
    r.weights = PreviewWeight(SliderAt(step++));
    r.inputs = in;
    inbox.WaitFor(worker.Request(std::move(r)));
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("items/s = preview updates per second");
}
BENCHMARK(BM_PreviewSliderUpdates)
    ->ArgName("kind")
    ->Arg(int(PreviewKind::Morph))
    ->Arg(int(PreviewKind::WarpSource))
    ->Arg(int(PreviewKind::Cross))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The hand faster than the frames: a new position every 2 ms for as long as the batch runs;
// items are the frames delivered (older requests waiting are dropped).
void BM_PreviewFastHand(benchmark::State& state) {
  const PreviewInputs in = Inputs();
  Inbox inbox;
  PreviewWorker worker(inbox.Deliver());
  std::int64_t step = 0;
  std::int64_t delivered = 0;
  for (auto _ : state) {
    std::uint64_t serial = 0;
    const std::int64_t before = inbox.count;
    for (int k = 0; k < 50; ++k) {
      PreviewRequest r;
      r.weights = PreviewWeight(SliderAt(step++));
      r.inputs = in;
      serial = worker.Request(std::move(r));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    inbox.WaitFor(serial);
    std::lock_guard lock(inbox.mutex);
    delivered += inbox.count - before;
  }
  state.SetItemsProcessed(delivered);
  state.SetLabel("items/s = frames shown per second");
}
BENCHMARK(BM_PreviewFastHand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// One frame made on the calling thread, without the worker.
void BM_PreviewFrame(benchmark::State& state) {
  const PreviewInputs in = Inputs();
  std::int64_t step = 0;
  for (auto _ : state) {
    Picture out;
    PreviewFrame(PreviewKind(state.range(0)), in, PreviewWeight(SliderAt(step++)), out);
    benchmark::DoNotOptimize(out.Graphic());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PreviewFrame)
    ->ArgName("kind")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
