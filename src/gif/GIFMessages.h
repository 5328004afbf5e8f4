#pragma once
// Every text of the animation engine, spelled as the program shows it. "Loading..." to
// "Optimizing..." are progress stage names; "GIF Image" is the format description; the
// others are exception and warning texts. No path of the program shows AlreadyAssociated,
// BadImageColors, BadScreenColors, ClipboardFailed, InsertFailed, InvalidIndex, NoDIB or
// Optimizing (their operations are not built, or their checks cannot fail here): they stay
// with the engine's other texts for the operations the coming exports may add.

namespace qx::gifmsg {

inline constexpr const char* ColorNotInTable = "Color not in color table";
inline constexpr const char* ColorTableEmpty = "Color table is empty";
inline constexpr const char* ImageEmpty = "Image is empty";
inline constexpr const char* InvalidReduction = "Invalid reduction method";
inline constexpr const char* GIFImage = "GIF Image";
inline constexpr const char* Loading = "Loading...";
inline constexpr const char* Saving = "Saving...";
inline constexpr const char* Converting = "Converting...";
inline constexpr const char* Rendering = "Rendering...";
inline constexpr const char* Copying = "Copying...";
inline constexpr const char* Optimizing = "Optimizing...";
inline constexpr const char* InvalidTrailer = "Invalid Image trailer";
inline constexpr const char* ExtensionLabelMismatch =
    "Internal error: Extension Instance does not match Extension Label";
inline constexpr const char* UnsupportedAppExtSize = "Unsupported Application Extension block size";
inline constexpr const char* UnknownBlockType = "Unknown GIF block type";
// TGIFImageList::Append raises this for a null frame, before it looks at the frame's image.
inline constexpr const char* UnsupportedClass = "Object type not supported for operation";
inline constexpr const char* InvalidData = "Invalid GIF data";
inline constexpr const char* ImageHeightTooSmall = "Image height too small for contained frames";
inline constexpr const char* ImageWidthTooSmall = "Image width too small for contained frames";
inline constexpr const char* ClipboardFailed = "Failed to store GIF on clipboard";
inline constexpr const char* ScreenBadSize = "Image exceeds Logical Screen size";
inline constexpr const char* NoColorTable = "No global or local color table defined";
inline constexpr const char* BadPixelCoordinates = "Invalid pixel coordinates";
inline constexpr const char* UnsupportedPixelFormat = "Unsupported PixelFormat";
inline constexpr const char* BadDimension = "Invalid image dimensions";
inline constexpr const char* NoDIB = "Image has no DIB";
// Raised by the default LoadFromStream of both TGIFItem and TGIFList, so a derived type that does
// not override the method fails with this text as soon as it is asked to read.
inline constexpr const char* InvalidStream = "Invalid stream operation";
inline constexpr const char* InvalidIndex = "Invalid index";
inline constexpr const char* InsertFailed = "Unable to insert an item";
// TGIFImageList::Append raises this when the frame was created for a different image than the
// list, which keeps a frame from being held by one image while reporting to another.
inline constexpr const char* InvalidOwner = "Invalid owner";
// The only text here with placeholders: it takes two strings, in this order, and any change of
// wording must keep both %s.
inline constexpr const char* AlreadyAssociated = "%s is already associated with %s";
inline constexpr const char* PrematureEnd = "Premature end of data";
inline constexpr const char* ColorTableOverflow = "Color table overflow";
inline constexpr const char* InvalidColorIndex = "Invalid color index";
inline constexpr const char* UnsupportedVersion = "Unsupported GIF version";
inline constexpr const char* InvalidSignature = "Invalid GIF signature";
inline constexpr const char* BadScreenColors = "Invalid number of colors specified in Screen Descriptor";
inline constexpr const char* BadImageColors = "Invalid number of colors specified in Image Descriptor";
inline constexpr const char* UnknownExtension = "Unknown extension type";
inline constexpr const char* BadExtensionIntroducer = "Invalid extension introducer";
inline constexpr const char* OutOfMemoryDIB = "Failed to allocate memory for GIF DIB";
inline constexpr const char* DecoderUnderrun = "Decoder bit buffer under-run";
inline constexpr const char* CircularTable = "Circular decoder table entry";

}  // namespace qx::gifmsg
