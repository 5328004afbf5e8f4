/*
 * Gives the program a mesh fitter that works through a function looked up in a shared library at
 * run time. The fitter turns its bitmaps and mesh into plain bytes, calls the function and reads
 * the fitted mesh back; an answer other than 0 becomes an Exception.
 */
#include "cli/FitModuleLoader.h"

#include <dlfcn.h>

#include <future>
#include <vector>

#include "cli/BesideProgram.h"
#include "cli/FitModule.h"
#include "cli/Rows24.h"
#include "platform/Exceptions.h"
#include "platform/Processors.h"
#include "platform/Stream.h"

namespace qx::cli {

namespace {

constexpr const char* kModuleName = "libquimerix-cli-fit.so";
constexpr int kErrorSize = 512;

// Loaded once, kept until the program ends.
QxCliFit LoadModule() {
  static QxCliFit fit = nullptr;
  if (fit) return fit;
  void* handle = OpenBesideProgram<Exception>(kModuleName, "fitting a mesh needs");
  fit = reinterpret_cast<QxCliFit>(::dlsym(handle, "qx_cli_fit"));
  if (!fit) throw Exception(BesideProgram(kModuleName) + " is not quimerix-cli's fit module");
  return fit;
}

}  // namespace

MeshFitter FitModuleFitter(bool loadNow) {
  std::shared_future<QxCliFit> loading;
  // A shared future can be copied with the lambda and asked again at each fit. It keeps an error
  // of loading, which get raises at the fit rather than here.
  if (loadNow) loading = std::async(std::launch::async, LoadModule).share();
  return [loading](const Bitmap& source, const TMalha& sourceMesh, const Bitmap& destination) {
    const QxCliFit fit = loading.valid() ? loading.get() : LoadModule();
    MemoryStream mesh;
    SalvaMalha(sourceMesh, mesh);
    // Both are passed with the width and height of source, so destination must have the same size.
    const std::vector<unsigned char> a = Rows24(source), b = Rows24(destination);
    std::vector<unsigned char> fitted(kMalhaBytes);
    char error[kErrorSize] = {};
    const int threads = Processors();
    if (fit(a.data(), b.data(), source.Width() * 3, source.Width(), source.Height(), mesh.Data().data(),
            fitted.data(), threads, error, kErrorSize) != 0)
      throw Exception(error);
    TMalha result;
    MemoryStream in(std::move(fitted));
    CarregaMalha(result, in);
    return result;
  };
}

}  // namespace qx::cli
