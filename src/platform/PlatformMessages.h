/*
 * Holds the fixed wording that code passes to exceptions when it raises them. Texts without a
 * placeholder can be used as they are; one with %s or %d is a template whose single value must be
 * filled in first, as Picture does with qx::Format.
 */
#pragma once
// The platform's own error texts, spelled as the program shows them.

namespace qx::msg {

inline constexpr const char* ApplicationTitle = "Quimerix 2.5";

inline constexpr const char* InvalidBitmap = "Bitmap image is not valid";
inline constexpr const char* NoBitmapCanvas = "Can only modify an image if it contains a bitmap";
// The dot is part of the text, so the argument is the extension without it: "xyz" gives "(.xyz)".
inline constexpr const char* UnknownExtension = "Unknown picture file extension (.%s)";
inline constexpr const char* NoPictureWriter = "No writer for picture files .%s";
inline constexpr const char* ScanLineRange = "Scan line index out of range";
inline constexpr const char* ZeroDivide = "Floating point division by zero";
inline constexpr const char* InvalidOp = "Invalid floating point operation";
inline constexpr const char* Overflow = "Floating point overflow";
inline constexpr const char* FCreateError = "Cannot create file %s";
inline constexpr const char* FOpenError = "Cannot open file %s";
inline constexpr const char* ReadError = "Stream read error";
inline constexpr const char* WriteError = "Stream write error";
inline constexpr const char* OutOfMemory = "Out of memory";
inline constexpr const char* ListIndexError = "List index out of bounds (%d)";
inline constexpr const char* SyncEnded = "Thread synchronization ended";
// Takes %s, so the pixel count has to be supplied as text, not as a number.
inline constexpr const char* PictureTooLarge =
    "The picture is too large: %s pixels (at most 100 million pixels)";

}  // namespace qx::msg
