// Atomic writes: the old file survives a failed write, no temporary is left, errors name the
// file that was asked for and otherwise keep the writer's own message and kind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "platform/AtomicFile.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

namespace qx {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty directory of its own. The process id in the name keeps test processes
// running at the same time apart, and SetUp first removes whatever an earlier run with the same id
// left behind. Names lists everything in the directory, so a temporary that was not removed shows
// up as an extra entry.
class AtomicFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qx-atomic-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  static void Write(const std::string& path, const std::string& bytes) {
    // The stream is a temporary object that closes at the end of the statement, so the bytes are
    // in the file before the caller goes on.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Read(const std::string& path) {
    // A file that cannot be opened reads as an empty string, which differs from the contents the
    // tests expect.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    // Directory iteration has no defined order; sorting makes the list comparable with a fixed
    // one.
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path dir_;
};

TEST_F(AtomicFile, TheTemporaryNameLiesBesideTheFileWithItsExtension) {
  const std::string tmp = TemporaryName("/some/folder/frame.bmp");
  EXPECT_EQ(fs::path(tmp).parent_path(), fs::path("/some/folder"));
  EXPECT_EQ(fs::path(tmp).extension(), ".bmp");
  // Only the start of the name is checked, which leaves the part between ".part" and the extension
  // open.
  EXPECT_EQ(fs::path(tmp).filename().string().rfind(".frame.part", 0), 0u) << tmp;
}

TEST_F(AtomicFile, AFileWithTheLongestNameIsWritten) {
  // 251 + 4 gives 255 characters, the usual limit for one name. A temporary built as "." + stem +
  // ".part" + extension would need at least 261, so the stem has to be shortened for this write to
  // work.
  const std::string name = std::string(251, 'n') + ".gif";
  const std::string path = Path(name);
  EXPECT_LE(fs::path(TemporaryName(path)).filename().string().size(), 255u);
  WriteAtomically(path, [](const std::string& tmp) { Write(tmp, "new"); });
  EXPECT_EQ(Read(path), "new");
  EXPECT_EQ(Names(), std::vector<std::string>{name});
}

TEST_F(AtomicFile, ACompleteWriteReplacesTheFileAndAFailedOneLeavesIt) {
  const std::string path = Path("anim.gif");
  Write(path, "old");
  // The cases share one file and run in order. The completing writer must stay last, because the
  // cases before it expect to find "old" still in place.
  const struct {
    const char* name;
    std::function<void(const std::string&)> write;
    std::string message;  // empty: the write succeeds
  } cases[] = {
      {"writer raises its own error",
       [](const std::string& tmp) {
         Write(tmp, "half");
         throw EWriteError("Stream write error");
       },
       "Stream write error"},
      {"writer raises without naming a file",
       [](const std::string& tmp) {
         Write(tmp, "half");
         throw Exception("Failed to add frame to AVI");
       },
       "Failed to add frame to AVI"},
      {"writer writes nothing (the rename fails)", [](const std::string&) {},
       "Cannot create file " + path + " (No such file or directory)"},
      {"writer completes", [](const std::string& tmp) { Write(tmp, "new"); }, ""},
  };
  for (const auto& c : cases) {
    // Stays empty when nothing is thrown, which is what the succeeding case expects.
    std::string message;
    try {
      WriteAtomically(path, c.write);
    } catch (const Exception& e) {
      message = e.Message();
    }
    EXPECT_EQ(message, c.message) << c.name;
    EXPECT_EQ(Read(path), c.message.empty() ? "new" : "old") << c.name;
    // Two of the failing writers leave a half-written temporary behind, so this also proves that
    // it was removed.
    EXPECT_EQ(Names(), std::vector<std::string>{"anim.gif"}) << c.name;
  }
}

TEST_F(AtomicFile, ErrorsNameTheFileAskedForAndKeepTheirKindOtherwise) {
  const std::string path = Path("missing-folder/out.bmp");
  try {
    // The stream is opened on the temporary's path, yet the message expected below ends in the
    // path given to WriteAtomically.
    WriteAtomically(path, [](const std::string& tmp) { FileStream f(tmp, FileStream::Mode::Create); });
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Cannot create file " + path);
  }
  EXPECT_THROW(WriteAtomically(Path("a.bmp"), [](const std::string&) { throw EWriteError("Stream write error"); }),
               EWriteError);
  EXPECT_THROW(WriteAtomically(Path("a.bmp"), [](const std::string&) { throw std::runtime_error("other"); }),
               std::runtime_error);
  // Neither the missing folder nor a.bmp may have come into being through the failed writes.
  EXPECT_TRUE(Names().empty());
}

}  // namespace
}  // namespace qx
