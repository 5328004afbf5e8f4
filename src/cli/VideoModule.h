#pragma once
// The C interface of quimerix-cli's full-colour module (libquimerix-cli-video.so): MP4 and
// WebM videos and PNG frames. FFmpeg's libraries take tens of milliseconds to load, so the
// program loads the module only when one of these outputs is asked for.
// Frames cross as 24-bit rows, top row first, each `stride` bytes holding 3 x width bytes in
// the order blue, green, red. Functions answering int give 0 on success, otherwise 1 with a
// message in error.

extern "C" {

// A video at path (its codec by extension) of width x height at fps frames per second
// (0: a frame every `delay` hundredths of a second, 100 / delay exactly), written beside path
// until closed; null on failure.
void* qx_cli_video_open(const char* path, int width, int height, double fps, int delay, char* error, int errorSize);
int qx_cli_video_add(void* video, const unsigned char* rows, int stride, char* error, int errorSize);
// Finishes the file under its name.
int qx_cli_video_close(void* video, char* error, int errorSize);
// Releases the video; one never closed leaves nothing under its name.
void qx_cli_video_free(void* video);

// Receives the next bytes of a file; answers 0 when they are written, anything else to stop.
using QxCliWrite = int (*)(void* context, const unsigned char* bytes, unsigned long size);

// Encodes a PNG file of width x height, its bytes passed to write in order.
int qx_cli_png_write(const unsigned char* rows, int stride, int width, int height, QxCliWrite write, void* context,
                     char* error, int errorSize);

using QxCliVideoOpen = void* (*)(const char*, int, int, double, int, char*, int);
using QxCliVideoAdd = int (*)(void*, const unsigned char*, int, char*, int);
using QxCliVideoClose = int (*)(void*, char*, int);
using QxCliVideoFree = void (*)(void*);
using QxCliPngWrite = int (*)(const unsigned char*, int, int, int, QxCliWrite, void*, char*, int);
}
