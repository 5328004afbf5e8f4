// Speed of the desktop program's Morph button (offscreen): N = 30 frames of 340 x 340 pictures
// with 15 x 15 meshes, from the click to the last window shown and painted, the frames made
// ahead on every processor while the windows open in order. Also the memory held after
// twenty such morphs whose windows are closed again.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QToolButton>
#include <cstdio>
#include <ctime>
#include <string>

#include "BenchScene.h"
#include "app/Application.h"
#include "app/PrincipalUnit.h"
#include "app/StartUp.h"
#include "mesh/window/ImagemComMalhaUnit.h"
#include "platform/Bitmap.h"
#include "platform/Interaction.h"
#include "qt/UpDown.h"

namespace qx {
namespace {

using bench::kMeshSize;
using bench::Shake;
constexpr int kFrames = 30;

void WriteDrawing(const std::string& path, int seed) { bench::Drawing(seed)->SaveToFile(path); }

void Settle() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

// The main window as a user leaves it before pressing Morph: both pictures open, meshes of
// 15 x 15 with their nodes moved, N = 30.
class Desk {
 public:
  Desk() {
    principal_.resize(1280, 1024);
    principal_.show();
    Settle();
    const std::string fonte = dir_.filePath("fonte.bmp").toStdString();
    const std::string destino = dir_.filePath("destino.bmp").toStdString();
    WriteDrawing(fonte, 0);
    WriteDrawing(destino, 30);
    ui_.openAnswers = {fonte, destino};
    principal_.LerImagemFonte1->trigger();
    principal_.LerImagemDestino1->trigger();
    principal_.UpDown1->SetPosition(kMeshSize);
    principal_.UpDown1MouseUp();
    Shake(principal_.ImagemFonte()->Malha, 0);
    Shake(principal_.ImagemDestino()->Malha, 4);
    principal_.UpDown2->SetPosition(kFrames);
    Settle();
  }
  void Morph() {
    principal_.SpeedButton2->click();
    QCoreApplication::processEvents();  // what is still to be painted
  }
  void CloseResults() {
    principal_.TodosMenosimagensfontes1->trigger();
    Settle();
  }
  bool Failed() const { return !ui_.reports.empty() || !ui_.errors.empty(); }

 private:
  ScriptedInteraction ui_;
  QTemporaryDir dir_;
  TPrincipal principal_;
};

long ResidentKilobytes() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * 4;
}

double CpuMilliseconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Besides the time: the processor time of the user-interface thread and of the whole
// process per morph, which show what the time would be on a machine not shared with others.
void BM_MorphButtonToLastWindow(benchmark::State& state) {
  Desk desk;
  double uiCpu = 0, processCpu = 0;
  for (auto _ : state) {
    const double ui0 = CpuMilliseconds(CLOCK_THREAD_CPUTIME_ID);
    const double all0 = CpuMilliseconds(CLOCK_PROCESS_CPUTIME_ID);
    desk.Morph();
    uiCpu += CpuMilliseconds(CLOCK_THREAD_CPUTIME_ID) - ui0;
    processCpu += CpuMilliseconds(CLOCK_PROCESS_CPUTIME_ID) - all0;
    state.PauseTiming();
    desk.CloseResults();
    state.ResumeTiming();
  }
  state.counters["ui_cpu_ms"] = benchmark::Counter(uiCpu, benchmark::Counter::kAvgIterations);
  state.counters["process_cpu_ms"] = benchmark::Counter(processCpu, benchmark::Counter::kAvgIterations);
  if (desk.Failed()) state.SkipWithError("the morph reported an error");
}
BENCHMARK(BM_MorphButtonToLastWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemoryAfterTwentyMorphsClosed(benchmark::State& state) {
  Desk desk;
  desk.Morph();  // the first use settles caches and pools
  desk.CloseResults();
  const long before = ResidentKilobytes();
  for (auto _ : state) {
    for (int i = 0; i < 20; ++i) {
      desk.Morph();
      desk.CloseResults();
    }
  }
  state.counters["rss_before_kB"] = double(before);
  state.counters["rss_after_kB"] = double(ResidentKilobytes());
  state.counters["rss_growth_pct"] = 100.0 * double(ResidentKilobytes() - before) / double(before);
}
BENCHMARK(BM_MemoryAfterTwentyMorphsClosed)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace qx

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qx::QxApplication app(argc, argv);
  qx::PrepareProgram();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
