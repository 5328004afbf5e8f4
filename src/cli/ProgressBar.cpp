/*
 * Draws a text bar that a carriage return lets the next one overwrite. shown_ holds the last
 * percentage drawn, with -1 for no open line, which lets the destructor call Finish again without
 * a second newline.
 */
#include "cli/ProgressBar.h"

#include <algorithm>

namespace qx::cli {

namespace {
constexpr int kBarWidth = 30;
}

ProgressBar::ProgressBar(std::FILE* out, bool enabled, std::string label)
    : out_(out), enabled_(enabled), label_(std::move(label)) {}

std::string ProgressBar::Line(const std::string& label, int percent) {
  percent = std::clamp(percent, 0, 100);
  // Rounds down: 50 gives 15 marks and 99 gives 29, so only 100 fills the bar.
  const int filled = percent * kBarWidth / 100;
  std::string bar(filled, '#');
  bar.append(kBarWidth - filled, '-');
  char pct[8];
  std::snprintf(pct, sizeof pct, "%3d%%", percent);
  return label + " [" + bar + "] " + pct;
}

void ProgressBar::Update(int percent) {
  if (!enabled_) return;
  percent = std::clamp(percent, 0, 100);
  if (percent == shown_) return;
  shown_ = percent;
  std::fprintf(out_, "\r%s", Line(label_, percent).c_str());
  std::fflush(out_);
}

void ProgressBar::Finish() {
  if (enabled_ && shown_ >= 0) {
    std::fputc('\n', out_);
    std::fflush(out_);
  }
  shown_ = -1;
}

}  // namespace qx::cli
