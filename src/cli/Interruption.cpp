#include "cli/Interruption.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <mutex>
#include <thread>

namespace qx::cli {

namespace {

// The temporary files being written. Never destroyed: the signal thread may use it while
// the process exits.
struct Listed {
  std::mutex mutex;
  std::map<unsigned long, std::string> paths;
  unsigned long next = 0;
};

Listed& Temporaries() {
  static Listed* listed = new Listed;
  return *listed;
}

sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

[[noreturn]] void RemoveAndEnd(int signal) {
  Listed& listed = Temporaries();
  // Held to the end: no file is listed, or taken off the list by its rename, meanwhile.
  listed.mutex.lock();
  for (const auto& [id, path] : listed.paths) ::unlink(path.c_str());
  std::signal(signal, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  ::raise(signal);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);  // delivers it: the process ends
  ::_exit(128 + signal);
}

}  // namespace

void RemoveTemporariesOnSignals() {
  const sigset_t set = EndingSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set] {
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {
    }
    RemoveAndEnd(signal);
  }).detach();
}

ListedTemporary::ListedTemporary(std::string path) {
  Listed& listed = Temporaries();
  std::lock_guard<std::mutex> lock(listed.mutex);
  id_ = listed.next++;
  listed.paths.emplace(id_, std::move(path));
}

ListedTemporary::~ListedTemporary() {
  Listed& listed = Temporaries();
  std::lock_guard<std::mutex> lock(listed.mutex);
  listed.paths.erase(id_);
}

}  // namespace qx::cli
