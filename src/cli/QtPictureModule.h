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

// Reads the picture at path as 24-bit rows, top row first, each 3 x width bytes in the
// order blue, green, red (allocated with malloc; the caller frees). QX_QT_READ_UNKNOWN when
// no reader knows the format; QX_QT_READ_FAILED with a message in error otherwise.
int qx_cli_qt_read(const char* path, int* width, int* height, unsigned char** rows,
                   char* error, int errorSize);

using QxCliQtStart = void (*)(int);
using QxCliQtRead = int (*)(const char*, int*, int*, unsigned char**, char*, int);
}
