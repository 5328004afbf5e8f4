/*
 * Encodes bitmaps one by one into a compressed video through FFmpeg and gives the result its final
 * name only when it is finished. The constructor sets up muxer, encoder, reusable frame and colour
 * converter, then writes the header to a temporary file. AddFrame pads and converts a picture,
 * sends it to the encoder and lets Drain move finished packets to the muxer. Close flushes the
 * encoder, writes the trailer, closes the file and renames it, so it must follow the last
 * AddFrame. The FFmpeg objects live in State as raw pointers that Release frees on both success
 * and failure.
 */
#include "video/VideoWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/Exceptions.h"
#include "platform/PlatformMessages.h"
#include "platform/Processors.h"

namespace qx {

namespace fs = std::filesystem;

namespace {

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// The encoder and muxer strings are the names FFmpeg looks them up by; the label appears only in
// error messages.
struct CodecChoice {
  const char* encoder;
  const char* muxer;
  const char* label;
};

CodecChoice ChoiceFor(VideoCodec codec) {
  return codec == VideoCodec::H264 ? CodecChoice{"libx264", "mp4", "H.264"} : CodecChoice{"libvpx-vp9", "webm", "VP9"};
}

}  // namespace

// Only the last extension counts, lowered first, so "Clip.MP4" gives H264. The lambda takes
// unsigned char because std::tolower is undefined for negative values.
std::optional<VideoCodec> VideoCodecFor(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (ext == ".mp4") return VideoCodec::H264;
  if (ext == ".webm") return VideoCodec::VP9;
  return std::nullopt;
}

VideoRate RateFromFps(double fps) {
  // Written as !(fps > 0) so that NaN is refused too.
  if (!(fps > 0) || fps > 1000) throw Exception("A video's frame rate must be above 0 and at most 1000");
  int bestNum = 1, bestDen = 1;
  double bestError = -1;
  // Tries every denominator with its nearest numerator, at least 1 so that a tiny rate never
  // becomes zero. For 2.5, den 1 gives 3/1 (error 0.5) and den 2 gives 5/2 (error 0).
  for (int den = 1; den <= 1001; ++den) {
    const int num = std::max(1, int(fps * den + 0.5));
    const double error = std::abs(double(num) / den - fps);
    // The 1e-12 margin keeps the smallest denominator among equal fractions: 10/4 does not replace
    // 5/2, even with rounding noise.
    if (bestError < 0 || error < bestError - 1e-12) {
      bestError = error;
      bestNum = num;
      bestDen = den;
    }
  }
  return {bestNum, bestDen};
}

struct VideoWriter::State {
  std::string path, temporary;
  VideoCodec codec = VideoCodec::H264;
  int width = 0, height = 0;          // of the frames
  int codedWidth = 0, codedHeight = 0;
  int frames = 0;
  AVFormatContext* format = nullptr;
  AVCodecContext* encoder = nullptr;
  AVStream* stream = nullptr;
  AVFrame* picture = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scaler = nullptr;
  std::vector<std::uint32_t> rgb;  // one coded frame as R, G, B, 0 bytes
  bool headerWritten = false;
  bool closed = false;

  // A negative code adds FFmpeg's own text in brackets; callers pass 0 when there is no FFmpeg
  // error to report.
  [[noreturn]] void Fail(const std::string& what, int code) const {
    throw Exception("Cannot write video " + path + ": " + what + (code < 0 ? " (" + AvError(code) + ")" : ""));
  }

  // Hands the encoder's waiting packets to the file.
  void Drain() {
    for (;;) {
      int rc = avcodec_receive_packet(encoder, packet);
      // EAGAIN means the encoder wants more frames before it yields another packet; EOF comes once
      // it has been flushed. Both end the loop normally.
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
      if (rc < 0) Fail("the encoder failed", rc);
      // The encoder counts time in frames, but the muxer may have chosen another stream time base
      // while writing the header, so timestamps are converted here.
      av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      // The muxer takes over the packet's data and leaves the packet blank, which lets the next
      // turn reuse it.
      rc = av_interleaved_write_frame(format, packet);
      if (rc < 0) Fail("the file could not be written", rc);
    }
  }

  // Frees the stream along with the format context that owns it. The freed pointers become null,
  // so a second call, such as the destructor's after Close, does nothing.
  void Release() {
    sws_freeContext(scaler);
    scaler = nullptr;
    av_packet_free(&packet);
    av_frame_free(&picture);
    avcodec_free_context(&encoder);
    if (format) {
      if (format->pb) avio_closep(&format->pb);
      avformat_free_context(format);
      format = nullptr;
    }
  }
};

VideoWriter::VideoWriter(const std::string& path, int width, int height, VideoRate rate)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.path = path;
  const std::optional<VideoCodec> codec = VideoCodecFor(path);
  if (!codec) throw Exception("Cannot write video " + path + ": the name must end in .mp4 (H.264) or .webm (VP9)");
  if (width <= 0 || height <= 0) s.Fail("the frames have no pixels", 0);
  if (rate.num <= 0 || rate.den <= 0) s.Fail("the frame rate must be above 0", 0);
  s.codec = *codec;
  s.width = width;
  s.height = height;
  // 4:2:0 chroma in H.264 needs even sizes; VP9 takes odd ones as they are.
  s.codedWidth = s.codec == VideoCodec::H264 ? (width + 1) & ~1 : width;
  // Rounds up to even: 5 becomes 6, and 6 stays 6 because 7 & ~1 is 6.
  s.codedHeight = s.codec == VideoCodec::H264 ? (height + 1) & ~1 : height;
  s.temporary = TemporaryName(path);
  const CodecChoice choice = ChoiceFor(s.codec);
  av_log_set_level(AV_LOG_ERROR);

  try {
    const AVCodec* found = avcodec_find_encoder_by_name(choice.encoder);
    if (!found) s.Fail(std::string("the ") + choice.label + " encoder (" + choice.encoder + ") is not in this FFmpeg", 0);
    // The muxer is named explicitly, so the container does not depend on the temporary file's
    // extension.
    int rc = avformat_alloc_output_context2(&s.format, nullptr, choice.muxer, s.temporary.c_str());
    if (rc < 0 || !s.format) s.Fail(std::string("no ") + choice.muxer + " muxer", rc);
    s.stream = avformat_new_stream(s.format, nullptr);
    s.encoder = avcodec_alloc_context3(found);
    s.picture = av_frame_alloc();
    s.packet = av_packet_alloc();
    if (!s.stream || !s.encoder || !s.picture || !s.packet) throw EOutOfMemory("Out of memory");

    AVCodecContext& e = *s.encoder;
    e.width = s.codedWidth;
    e.height = s.codedHeight;
    e.pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick lasts one frame, which lets AddFrame use the plain frame number as its timestamp.
    e.time_base = AVRational{rate.den, rate.num};
    e.framerate = AVRational{rate.num, rate.den};
    // A key frame at least about every two seconds: 10/3 frames per second gives 20 / 3 = 6
    // frames, and 1000/1 is held to 250.
    e.gop_size = std::clamp(2 * rate.num / rate.den, 1, 250);
    // These tags match the limited-range BT.601 conversion that swscale does by default; changing
    // one without the other would shift the colours in players.
    e.color_range = AVCOL_RANGE_MPEG;
    e.colorspace = AVCOL_SPC_SMPTE170M;
    e.color_primaries = AVCOL_PRI_SMPTE170M;
    e.color_trc = AVCOL_TRC_SMPTE170M;
    if (s.codec == VideoCodec::H264) {
      av_opt_set(e.priv_data, "preset", "medium", 0);
      av_opt_set(e.priv_data, "crf", "18", 0);
      e.profile = FF_PROFILE_H264_HIGH;
    } else {
      // With a bit rate of zero, crf alone sets the quality; a nonzero rate would act as a cap on
      // it.
      e.bit_rate = 0;
      av_opt_set(e.priv_data, "crf", "24", 0);
      av_opt_set(e.priv_data, "deadline", "good", 0);
      av_opt_set(e.priv_data, "cpu-used", "4", 0);
      // Rows of each tile encoded side by side, on every processor (FFmpeg's wrapper takes
      // at most 16 threads).
      av_opt_set_int(e.priv_data, "row-mt", 1, 0);
      e.thread_count = std::min(Processors(), 16);
    }
    // MP4 keeps the codec headers in the container instead of the stream. The flag must be set
    // before the encoder opens, since opening it produces those headers.
    if (s.format->oformat->flags & AVFMT_GLOBALHEADER) e.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    rc = avcodec_open2(s.encoder, found, nullptr);
    if (rc < 0) s.Fail(std::string("the ") + choice.label + " encoder did not start", rc);
    rc = avcodec_parameters_from_context(s.stream->codecpar, s.encoder);
    if (rc < 0) s.Fail("the stream could not be set up", rc);
    s.stream->time_base = e.time_base;
    s.stream->avg_frame_rate = e.framerate;
    s.stream->r_frame_rate = e.framerate;

    s.picture->format = e.pix_fmt;
    s.picture->width = e.width;
    s.picture->height = e.height;
    rc = av_frame_get_buffer(s.picture, 0);
    if (rc < 0) throw EOutOfMemory("Out of memory");
    s.scaler = sws_getContext(s.codedWidth, s.codedHeight, AV_PIX_FMT_RGB0, s.codedWidth, s.codedHeight,
                              AV_PIX_FMT_YUV420P, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr,
                              nullptr, nullptr);
    if (!s.scaler) s.Fail("no colour conversion to yuv420p", 0);
    s.rgb.assign(std::size_t(s.codedWidth) * std::size_t(s.codedHeight), 0);

    rc = avio_open(&s.format->pb, s.temporary.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) throw EFCreateError(Format(msg::FCreateError, path) + " (" + AvError(rc) + ")");
    AVDictionary* options = nullptr;
    // MP4: the index goes first, so that a browser plays while it loads.
    if (s.codec == VideoCodec::H264) av_dict_set(&options, "movflags", "+faststart", 0);
    rc = avformat_write_header(s.format, &options);
    av_dict_free(&options);
    if (rc < 0) s.Fail("the file header could not be written", rc);
    s.headerWritten = true;
  } catch (...) {
    // The destructor does not run when a constructor throws, so the FFmpeg objects and the
    // temporary file are cleared here.
    s.Release();
    std::error_code ignored;
    fs::remove(s.temporary, ignored);
    throw;
  }
}

VideoWriter::~VideoWriter() {
  if (!state_) return;
  // Read before releasing; an unclosed video loses its temporary file, while after Close nothing
  // is left to remove.
  const bool closed = state_->closed;
  state_->Release();
  if (!closed) {
    std::error_code ignored;
    fs::remove(state_->temporary, ignored);
  }
}

void VideoWriter::AddFrame(const Bitmap& frame) {
  State& s = *state_;
  if (s.closed) s.Fail("the video is already closed", 0);
  if (frame.Width() != s.width || frame.Height() != s.height) {
    s.Fail("frame " + std::to_string(s.frames + 1) + " is " + std::to_string(frame.Width()) + " x " +
               std::to_string(frame.Height()) + ", the video " + std::to_string(s.width) + " x " +
               std::to_string(s.height),
           0);
  }
  // Rows as 0x00BBGGRR values are R, G, B, 0 bytes; the padding repeats the last column
  // and row.
  const std::size_t cw = std::size_t(s.codedWidth);
  for (int y = 0; y < s.height; ++y) {
    std::uint32_t* row = s.rgb.data() + std::size_t(y) * cw;
    frame.ReadRow(y, reinterpret_cast<TColor*>(row));
    // A 5-pixel row coded as 6 gets a copy of pixel 4 at index 5. Padding rows are copied
    // afterwards, so they include the padded column.
    for (int x = s.width; x < s.codedWidth; ++x) row[x] = row[s.width - 1];
  }
  for (int y = s.height; y < s.codedHeight; ++y)
    std::copy_n(s.rgb.data() + std::size_t(s.height - 1) * cw, cw, s.rgb.data() + std::size_t(y) * cw);

  // The encoder may still hold a reference to the previous frame's buffer; this gives the picture
  // a fresh one instead of overwriting pixels in use.
  int rc = av_frame_make_writable(s.picture);
  if (rc < 0) s.Fail("no frame buffer", rc);
  const std::uint8_t* planes[1] = {reinterpret_cast<const std::uint8_t*>(s.rgb.data())};
  const int strides[1] = {int(cw * 4)};
  sws_scale(s.scaler, planes, strides, 0, s.codedHeight, s.picture->data, s.picture->linesize);
  // Counted in time base ticks: at 10/3 frames per second, frame 3 is shown at 0.9 seconds.
  s.picture->pts = s.frames;
  rc = avcodec_send_frame(s.encoder, s.picture);
  if (rc < 0) s.Fail("the encoder refused frame " + std::to_string(s.frames + 1), rc);
  ++s.frames;
  s.Drain();
}

void VideoWriter::Close() {
  State& s = *state_;
  if (s.closed) return;
  std::error_code ignored;
  try {
    if (s.frames == 0) s.Fail("a video needs at least one frame", 0);
    // A null frame tells the encoder that no more input comes, so the following Drain collects the
    // frames it has held back until EOF.
    int rc = avcodec_send_frame(s.encoder, nullptr);
    if (rc < 0) s.Fail("the encoder could not finish", rc);
    s.Drain();
    rc = av_write_trailer(s.format);
    if (rc < 0) s.Fail("the file could not be finished", rc);
    // Closing writes out buffered bytes and can still fail, so it is checked before the rename. It
    // also nulls pb, which keeps Release from closing it again.
    rc = avio_closep(&s.format->pb);
    if (rc < 0) s.Fail("the file could not be finished", rc);
    std::error_code ec;
    fs::rename(s.temporary, s.path, ec);
    if (ec) throw EFCreateError(Format(msg::FCreateError, s.path) + " (" + ec.message() + ")");
  } catch (...) {
    s.Release();
    fs::remove(s.temporary, ignored);
    s.closed = true;  // nothing more to remove
    throw;
  }
  // From here the destructor leaves the temporary name alone, a further Close returns at once and
  // AddFrame raises an error.
  s.closed = true;
  s.Release();
}

int VideoWriter::FrameCount() const { return state_->frames; }
int VideoWriter::CodedWidth() const { return state_->codedWidth; }
int VideoWriter::CodedHeight() const { return state_->codedHeight; }

}  // namespace qx
