/*
 * Runs the platform's atomic write with its temporary name listed beforehand, and puts the
 * output's path on errors that lack it.
 */
#include "cli/AtomicFile.h"

#include "cli/Interruption.h"
#include "platform/AtomicFile.h"
#include "platform/Exceptions.h"

namespace qx::cli {

void NamingFile(const std::string& path, const std::function<void()>& work) {
  try {
    work();
  } catch (const LocatedError&) {
    // LocatedError derives from Exception, so the handler below would prefix it if it came first.
    throw;
  } catch (const Exception& e) {
    if (e.Message().find(path) != std::string::npos) throw;
    throw Exception(path + ": " + e.Message());
  }
}

void WriteAtomically(const std::string& path, const std::function<void(const std::string&)>& write) {
  const ListedTemporary listed(TemporaryName(path));
  NamingFile(path, [&] { qx::WriteAtomically(path, write); });
}

}  // namespace qx::cli
