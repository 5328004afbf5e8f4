#pragma once
// The wrapper every command handler runs in: a raised error goes to the application's
// default error report and the program carries on.
#include <exception>
#include <new>
#include <utility>

#include "platform/Interaction.h"
#include "platform/PlatformMessages.h"

namespace qx {

template <class F>
void Guarded(F&& handler) noexcept {
  try {
    std::forward<F>(handler)();
  } catch (const std::bad_alloc&) {
    Ui().ReportError(ErrorReportText(msg::OutOfMemory));
  } catch (const std::exception& e) {
    Ui().ReportException(e);
  } catch (...) {
    Ui().ReportError(ErrorReportText("Unknown error"));
  }
}

}  // namespace qx
