#pragma once
// The progress bar of quimerix-cli: one line on standard error, redrawn in place.
#include <cstdio>
#include <string>

namespace qx::cli {

class ProgressBar {
 public:
  // Draws nothing unless enabled (the CLI enables it when standard error is a terminal).
  ProgressBar(std::FILE* out, bool enabled, std::string label);
  ~ProgressBar() { Finish(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // Shows percent (clamped to 0..100); redraws only when the value changes.
  void Update(int percent);
  // Ends the line, if one was drawn.
  void Finish();

  // The line for percent, without the leading carriage return.
  static std::string Line(const std::string& label, int percent);

 private:
  std::FILE* out_;
  bool enabled_;
  std::string label_;
  int shown_ = -1;
};

}  // namespace qx::cli
