#pragma once
// The wrapper every command handler runs in: a raised error goes to the application's
// default error report and the program carries on. Within one command a message already
// shown is held back and counted, the count shown when the command ends.
#include <exception>
#include <new>
#include <utility>

#include "platform/CommandMessages.h"
#include "platform/Interaction.h"
#include "platform/PlatformMessages.h"

namespace qx {

template <class F>
void Guarded(F&& handler) noexcept {
  CommandMessages command;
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
