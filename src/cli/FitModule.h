#pragma once
// The C interface of quimerix-cli's fit module (libquimerix-cli-fit.so): the automatic mesh
// fit, whose OpenCV libraries a run loads only when it fits a mesh. Pictures cross as 24-bit
// rows (Rows24.h), meshes as the 2056 bytes of their file. Answers 0 on success, otherwise 1
// with a message in error.

extern "C" {

// fitted receives the mesh of destination matching sourceMesh on source (slots outside its
// corner zero); both pictures are width x height, each row stride bytes. threads: OpenCV's.
int qx_cli_fit(const unsigned char* source, const unsigned char* destination, int stride, int width, int height,
               const unsigned char* sourceMesh, unsigned char* fitted, int threads, char* error, int errorSize);

using QxCliFit = int (*)(const unsigned char*, const unsigned char*, int, int, int, const unsigned char*,
                         unsigned char*, int, char*, int);
}
