/*
 * Catches the worker's error inside its own thread and joins before leaving, because an escaping
 * exception or a still joinable std::thread would terminate the program.
 */
#include "cli/Concurrency.h"

#include <exception>
#include <thread>

namespace qx::cli {

void RunConcurrently(const std::function<void()>& first, const std::function<void()>& second) {
  std::exception_ptr secondError;
  std::thread worker([&] {
    try {
      second();
    } catch (...) {
      secondError = std::current_exception();
    }
  });
  try {
    first();
  } catch (...) {
    worker.join();
    throw;
  }
  worker.join();
  if (secondError) std::rethrow_exception(secondError);
}

}  // namespace qx::cli
