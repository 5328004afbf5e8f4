#pragma once
// An interrupted run (SIGINT, SIGTERM, SIGHUP) leaves none of its temporary files behind.
#include <string>

namespace qx::cli {

// Blocks the three signals in the calling thread, and so in every thread it starts later,
// and waits for them on a thread of its own. When one comes, that thread removes every
// temporary file still listed and ends the process by the signal as its default action does,
// so the exit status tells which. main calls it before any other thread starts; without it
// the signals keep their default action.
void RemoveTemporariesOnSignals();

// Lists the temporary file path for the time of the object: an interruption removes it.
class ListedTemporary {
 public:
  explicit ListedTemporary(std::string path);
  ~ListedTemporary();
  ListedTemporary(const ListedTemporary&) = delete;
  ListedTemporary& operator=(const ListedTemporary&) = delete;

 private:
  unsigned long id_;
};

}  // namespace qx::cli
