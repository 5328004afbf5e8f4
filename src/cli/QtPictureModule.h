#pragma once
// The C interface of quimerix-cli's Qt module (libquimerix-cli-qt.so), which reads every
// picture that is not a BMP file: PNG, JPEG, icons and metafiles through the desktop
// program's own readers, anything else QtGui reads (GIF, ...) through QImageReader. The
// program loads the module only when such a picture is given, so that a run on BMP files
// does not pay for starting Qt.

extern "C" {

// Answers of qx_cli_qt_read.
enum { QX_QT_READ_OK = 0, QX_QT_READ_UNKNOWN = 1, QX_QT_READ_FAILED = 2 };

// Starts Qt once; gui = 1 when a picture may need fonts (metafiles), which brings up the
// GUI application on the offscreen platform. No display is needed either way.
void qx_cli_qt_start(int gui);

// Where qx_cli_qt_read puts the picture: the caller's own 24-bit rows, so that a large
// picture is not copied again on its way out of the module.
struct QxCliQtDestination {
  void* context;
  // Makes room for width x height pixels; 0 when they cannot be held.
  int (*allocate)(void* context, int width, int height);
  // Row y (top row first) of what allocate made: 3 x width bytes, blue, green, red.
  unsigned char* (*row)(void* context, int y);
};

// Reads the picture at path into destination. QX_QT_READ_UNKNOWN when no reader knows the
// format; QX_QT_READ_FAILED with a message in error otherwise.
int qx_cli_qt_read(const char* path, const QxCliQtDestination* destination, char* error, int errorSize);

using QxCliQtStart = void (*)(int);
using QxCliQtRead = int (*)(const char*, const QxCliQtDestination*, char*, int);
}
