// quimerix-cli: batch morph, warp and cross sequences, mesh grids and animation exports.
#include <unistd.h>

#include <cctype>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <exception>
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/CliRunner.h"
#include "cli/QtImageReader.h"
#include "gif/GIFImage.h"
#include "platform/Exceptions.h"
#ifdef QX_HAVE_PICTURE_FORMATS
#include "app/PictureFormats.h"
#endif

namespace {

constexpr int kExitError = 1;
constexpr int kExitUsage = 2;

bool IsMetafile(const std::string& path) {
  auto dot = path.find_last_of('.');
  if (dot == std::string::npos) return false;
  std::string ext = path.substr(dot + 1);
  for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext == "wmf" || ext == "emf";
}

// Qt's own diagnostics (missing runtime folders, font notes) are not for the user of a
// batch tool; only its fatal errors pass.
void QuietQt(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtFatalMsg) std::fprintf(stderr, "quimerix-cli: %s\n", message.toLocal8Bit().constData());
}

int Fail(const std::string& message, int code) {
  std::fprintf(stderr, "quimerix-cli: %s\n", message.c_str());
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qx::cli;
  std::vector<std::string> args(argv + 1, argv + argc);
  CliOptions options;
  try {
    options = ParseCommandLine(args);
  } catch (const UsageError& e) {
    return Fail(std::string(e.what()) + " (see quimerix-cli --help)", kExitUsage);
  }
  if (options.command == Command::Help) {
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }

  // Qt's image plug-ins (JPEG, ...) are found through the application object. Metafiles
  // may hold text, whose fonts need the GUI application: on the offscreen platform, so
  // that no display is needed either way.
  qInstallMessageHandler(QuietQt);
  int qtArgc = 1;
  char name[] = "quimerix-cli";
  char* qtArgv[] = {name, nullptr};
  std::unique_ptr<QCoreApplication> app;
  if (IsMetafile(options.source) || IsMetafile(options.destination)) {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    app = std::make_unique<QGuiApplication>(qtArgc, qtArgv);
  } else {
    app = std::make_unique<QCoreApplication>(qtArgc, qtArgv);
  }
  qx::InitGIFEngine();
#ifdef QX_HAVE_PICTURE_FORMATS
  qx::RegisterPictureFormats();
#endif

  RunEnvironment env;
  env.readOther = ReadWithQt;
  env.err = stderr;
  env.progress = ::isatty(STDERR_FILENO) != 0;
  try {
    Run(options, env);
  } catch (const qx::Exception& e) {
    return Fail(e.Message(), kExitError);
  } catch (const std::bad_alloc&) {
    return Fail("out of memory", kExitError);
  } catch (const std::exception& e) {
    return Fail(e.what(), kExitError);
  }
  return 0;
}
