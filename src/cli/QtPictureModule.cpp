#include "cli/QtPictureModule.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "cli/QtImageReader.h"
#include "platform/Bitmap.h"
#include "platform/DrawnOnWhite.h"
#include "platform/Exceptions.h"
#include "platform/Picture.h"
#include "platform/PlatformMessages.h"
#include "qt/PictureFormats.h"

namespace {

// Made once and never destroyed: tearing Qt down while the process ends, after the
// libraries' own clean-up has begun, is not safe.
QCoreApplication* application = nullptr;

// Qt's own diagnostics (missing runtime folders, font notes) are not for the user of a
// batch tool; only its fatal errors pass.
void QuietQt(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtFatalMsg) std::fprintf(stderr, "quimerix-cli: %s\n", message.toLocal8Bit().constData());
}

// The picture as a 24-bit bitmap, or nullptr when no reader knows it. GIF pictures are not
// read here: the tool reads them with the animation engine's reader.
std::unique_ptr<qx::Bitmap> Read(const std::string& path) {
  const std::string ext = qx::ExtensionOf(path);
  if (qx::SameText(ext, "gif")) return nullptr;
  if (!qx::Picture::IsRegistered(ext)) return qx::cli::ReadWithQt(path);
  qx::Picture picture;
  picture.LoadFromFile(path);
  const qx::Bitmap* b = picture.AsBitmap();
  // Icons and metafiles are drawings.
  if (!b) return qx::DrawnOnWhite(*picture.Graphic());
  auto bitmap = std::make_unique<qx::Bitmap>(b->Width(), b->Height(), qx::PixelFormat::pf24bit);
  std::vector<qx::TColor> row(std::size_t(std::max(b->Width(), 0)));
  for (int y = 0; y < b->Height(); ++y) {
    b->ReadRow(y, row.data());
    bitmap->WriteRow(y, row.data());
  }
  return bitmap;
}

void Copy(const std::string& text, char* error, int errorSize) {
  if (errorSize <= 0) return;
  std::size_t n = std::min<std::size_t>(text.size(), std::size_t(errorSize - 1));
  std::memcpy(error, text.data(), n);
  error[n] = '\0';
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void qx_cli_qt_start(int gui) {
  if (application) return;
  qInstallMessageHandler(QuietQt);
  static int argc = 1;
  static char name[] = "quimerix-cli";
  static char* argv[] = {name, nullptr};
  if (gui) {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    application = new QGuiApplication(argc, argv);
  } else {
    application = new QCoreApplication(argc, argv);
  }
  qx::RegisterPictureFormats();
}

extern "C" __attribute__((visibility("default"))) int qx_cli_qt_read(
    const char* path, const QxCliQtDestination* destination, char* error, int errorSize) {
  try {
    std::unique_ptr<qx::Bitmap> b = Read(path);
    if (!b) return QX_QT_READ_UNKNOWN;
    const int w = b->Width(), h = b->Height();
    if (!destination->allocate(destination->context, w, h)) throw qx::EOutOfMemory(qx::msg::OutOfMemory);
    const std::size_t line = std::size_t(w) * 3;
    for (int y = 0; y < h; ++y) std::memcpy(destination->row(destination->context, y), b->ScanLine(y), line);
    return QX_QT_READ_OK;
  } catch (const qx::Exception& e) {
    Copy(e.Message(), error, errorSize);
  } catch (const std::bad_alloc&) {
    Copy(qx::msg::OutOfMemory, error, errorSize);
  } catch (const std::exception& e) {
    Copy(e.what(), error, errorSize);
  }
  return QX_QT_READ_FAILED;
}
