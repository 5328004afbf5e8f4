// The project file: round trips, the shape it must read, and the files it refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "mesh/Malha.h"
#include "platform/Exceptions.h"
#include "project/ProjectFile.h"

namespace qx {
namespace {

namespace fs = std::filesystem;

// A fresh folder for one test's files.
class ProjectFolder : public ::testing::Test {
 protected:
  // The folder's name joins the process id and the test's name, so tests run side by side in
  // separate processes do not share files. Anything left under the same name is removed first, so
  // a file from an earlier run cannot make a test pass.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("qx_project_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "pictures");
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string At(const std::string& name) const { return (dir_ / name).string(); }
  // Binary mode keeps the bytes as given, among them the lone 0xFF of a refused file. The stream
  // is a temporary, closed at the end of the statement, so the file is complete before the next
  // line reads it.
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(At(name), std::ios::binary) << text;
  }
  std::string Text(const std::string& name) const {
    std::ifstream in(At(name), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  fs::path dir_;
};

// Builds an n x n mesh whose nodes all differ, so that a swap of rows and columns or of X and Y
// shows. With n = 5 and seed = 3 the first node is (-4, -3) and the last (36, 33), which covers
// negative coordinates too. Starting from m{} gives the nodes outside n x n a definite value.
TMalha Inline(int n, int seed) {
  TMalha m{};
  m.Colunas = m.Linhas = n;
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) m.Pontos[r][c] = {c * 10 + seed - 7, r * 9 - seed};
  return m;
}

// The three keys take the three forms a mesh can have: a file, nodes held in the project, and
// none. The holds are 0, an ordinary 90 and 65505, the greatest the reader takes. The first
// segment has its own frame count, and the second leaves it to the project's 6.
Project Sample(const fs::path& dir) {
  Project p;
  p.frames = 6;
  p.meshSize = 5;
  p.keys.push_back({(dir / "pictures/a.bmp").string(), {(dir / "a.msh").string(), {}}, 0});
  p.keys.push_back({(dir / "pictures/b ção.png").string(), {"", Inline(5, 3)}, 90});
  // lexically_normal folds the ".." by text alone, so the folder elsewhere need not exist. The key
  // then lies outside the project's folder, and its written name has to climb out of it again.
  p.keys.push_back({(dir / "../elsewhere/c.bmp").lexically_normal().string(), {}, 65505});
  p.segments.push_back({12, TimingCurve::Ease, TimingCurve::Linear});
  p.segments.push_back({{}, TimingCurve::EaseIn, TimingCurve::EaseOut});
  return p;
}

// Comparing the projects shows that nothing is lost in reading. Comparing the two texts shows that
// writing the same project twice gives the same bytes.
TEST_F(ProjectFolder, WrittenThenReadGivesTheSameProjectAndTheSameText) {
  const Project p = Sample(dir_);
  WriteProject(p, At("chain.qxp"));
  const Project back = ReadProject(At("chain.qxp"));
  EXPECT_EQ(back, p);
  WriteProject(back, At("again.qxp"));
  EXPECT_EQ(Text("again.qxp"), Text("chain.qxp"));
  // Files are named from the project's folder.
  const std::string text = Text("chain.qxp");
  EXPECT_NE(text.find("\"picture\": \"pictures/a.bmp\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"mesh\": \"a.msh\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"picture\": \"../elsewhere/c.bmp\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"picture\": \"pictures/b ção.png\""), std::string::npos) << text;
}

// Only the project file is moved here, and no picture or mesh is ever created. So names are
// resolved against the folder the project is read from, and reading does not need the named files
// to exist.
TEST_F(ProjectFolder, AProjectMovedWithItsPicturesStillFindsThem) {
  WriteProject(Sample(dir_), At("chain.qxp"));
  fs::create_directories(dir_ / "moved");
  fs::rename(At("chain.qxp"), At("moved/chain.qxp"));
  const Project p = ReadProject(At("moved/chain.qxp"));
  EXPECT_EQ(p.keys[0].picture, (dir_ / "moved/pictures/a.bmp").string());
  EXPECT_EQ(p.keys[0].mesh.file, (dir_ / "moved/a.msh").string());
}

TEST_F(ProjectFolder, ReadsTheDocumentedShape) {
  // This text is written by hand and not by WriteProject, so a change made alike to the reader and
  // the writer still fails here.
  Write("shape.qxp", R"({"format": "quimerix-project", "version": 1, "frames": 6, "mesh_size": 4,
 "keys": [{"picture": "a.bmp", "mesh": "a.msh"}, {"picture": "b.bmp", "mesh": "b.msh", "hold": 90},
          {"picture": "c.bmp", "mesh": "c.msh"}],
 "segments": [{"frames": 12, "warp": "ease", "dissolve": "linear"}, {}]})");
  const Project p = ReadProject(At("shape.qxp"));
  ASSERT_EQ(p.keys.size(), 3u);
  EXPECT_EQ(p.keys[1].picture, At("b.bmp"));
  EXPECT_EQ(p.keys[2].mesh.file, At("c.msh"));
  EXPECT_EQ(p.keys[1].hold, 90);
  EXPECT_EQ(p.SegmentFrames(0), 12);
  EXPECT_EQ(p.SegmentFrames(1), 6);
  EXPECT_EQ(p.segments[0].warp, TimingCurve::Ease);
  EXPECT_EQ(p.segments[1].dissolve, TimingCurve::Linear);
  EXPECT_EQ(p.meshSize, 4);
  // 1 + (12 - 1) + (6 - 1) frames, the middle key's frame once.
  EXPECT_EQ(p.ChainFrames(), 17);
  // The middle key's frame is the last of the first segment, at index 0 + (12 - 1) = 11, and its
  // hold must be found there.
  EXPECT_EQ(p.ChainHolds()[11], 90);
}

// Unknown fields are passed over both at the top and within a key, a null mesh counts as none, and
// an absolute picture name is kept as it is. With no "segments" the project still gets one default
// segment for each pair of neighbouring keys, here one for two keys.
TEST_F(ProjectFolder, DefaultsAndFieldsItDoesNotKnow) {
  Write("small.qxp", R"({"format": "quimerix-project", "version": 1, "author": {"name": "x"},
 "keys": [{"picture": "/abs/a.bmp", "colour": "red"}, {"picture": "b.bmp", "mesh": null}]})");
  const Project p = ReadProject(At("small.qxp"));
  EXPECT_EQ(p.frames, kProjectDefaultFrames);
  EXPECT_EQ(p.meshSize, kProjectDefaultMeshSize);
  EXPECT_EQ(p.keys[0].picture, "/abs/a.bmp");
  EXPECT_EQ(p.keys[1].mesh, ProjectMesh{});
  ASSERT_EQ(p.segments.size(), 1u);
  EXPECT_EQ(p.segments[0], ProjectSegment{});
}

TEST_F(ProjectFolder, InlineMeshesAreReadRowByRow) {
  Write("m.qxp", R"({"format": "quimerix-project", "version": 1,
 "keys": [{"picture": "a.bmp", "mesh": {"size": 2, "nodes": [[0, 0], [9, 0], [0, 7], [9, -7]]}}, {"picture": "b.bmp"}]})");
  // The mesh is copied out because the project it comes from is a temporary, gone at the end of
  // this statement.
  const TMalha m = *ReadProject(At("m.qxp")).keys[0].mesh.nodes;
  EXPECT_EQ(m.Colunas, 2);
  EXPECT_EQ(m.Linhas, 2);
  // Pontos is indexed by row and then column, so node i of the list lands at [i / 2][i % 2] for
  // size 2. Node 1 is [0][1] and node 2 is [1][0].
  EXPECT_EQ(m.Pontos[0][1], (TPoint{9, 0}));
  EXPECT_EQ(m.Pontos[1][0], (TPoint{0, 7}));
  EXPECT_EQ(m.Pontos[1][1], (TPoint{9, -7}));
  // A node beyond the mesh's size reads as zero.
  EXPECT_EQ(m.Pontos[0][2], (TPoint{0, 0}));
}

// Each file refused, with what its message says after the file's name.
TEST_F(ProjectFolder, RefusedFilesNameTheFileAndSayWhy) {
  // The opening brace is left unclosed: each case adds its own fields and the closing brace.
  const std::string head = R"({"format": "quimerix-project", "version": 1, )";
  const std::string two = R"("keys": [{"picture": "a.bmp"}, {"picture": "b.bmp"}])";
  // Some texts aim at narrowing: version 18446744073709551615 is the greatest unsigned 64-bit
  // number and must count as newer, and the node coordinate 4294967296 is 2^32, which would turn
  // into 0 if cut to 32 bits.
  struct Case {
    const char* what;
    std::string text;
    const char* says;
  } cases[] = {
      {"empty", "", "damaged or cut short"},
      {"not JSON", "GIF89a", "damaged or cut short"},
      {"a list", "[1, 2]", "not a JSON object"},
      {"other format", R"({"format": "other", "version": 1})", "\"format\" is not \"quimerix-project\""},
      {"no format", R"({"version": 1})", "\"format\""},
      {"newer", R"({"format": "quimerix-project", "version": 2, )" + two + "}", "version 2, newer than this program reads"},
      {"much newer", R"({"format": "quimerix-project", "version": 18446744073709551615})", "newer than"},
      {"version text", R"({"format": "quimerix-project", "version": "1"})", "\"version\" must be a whole number"},
      {"version 0", R"({"format": "quimerix-project", "version": 0})", "\"version\" must be 1 or more"},
      {"one key", head + R"("keys": [{"picture": "a.bmp"}]})", "at least 2 keys"},
      {"no keys", head + "\"frames\": 5}", "\"keys\""},
      {"key without picture", head + R"("keys": [{"mesh": "a.msh"}, {"picture": "b.bmp"}]})", "keys[0] has no \"picture\""},
      {"frames 1", head + "\"frames\": 1, " + two + "}", "\"frames\" must be a whole number from 2 to 10000, not 1"},
      {"frames 10001", head + "\"frames\": 10001, " + two + "}", "from 2 to 10000, not 10001"},
      {"frames 5.5", head + "\"frames\": 5.5, " + two + "}", "not 5.5"},
      {"mesh size 17", head + "\"mesh_size\": 17, " + two + "}", "\"mesh_size\" must be a whole number from 2 to 16"},
      {"hold -1", head + R"("keys": [{"picture": "a.bmp", "hold": -1}, {"picture": "b.bmp"}]})", "keys[0].hold"},
      {"hold too long", head + R"("keys": [{"picture": "a.bmp", "hold": 65506}, {"picture": "b.bmp"}]})", "from 0 to 65505"},
      {"curve", head + two + R"(, "segments": [{"warp": "bounce"}]})", "segments[0].warp must be \"linear\", \"ease\", \"ease-in\" or \"ease-out\", not \"bounce\""},
      {"segments", head + two + R"(, "segments": [{}, {}]})", "2 segments for 2 keys"},
      {"segment frames", head + two + R"(, "segments": [{"frames": 0}]})", "segments[0].frames"},
      {"nodes", head + R"("keys": [{"picture": "a.bmp", "mesh": {"size": 2, "nodes": [[0, 0]]}}, {"picture": "b.bmp"}]})", "keys[0].mesh.nodes must be a list of 4 nodes"},
      {"node", head + R"("keys": [{"picture": "a.bmp", "mesh": {"size": 2, "nodes": [[0, 0], [1], [0, 1], [1, 1]]}}, {"picture": "b.bmp"}]})", "keys[0].mesh.nodes[1] must be a node"},
      {"node far", head + R"("keys": [{"picture": "a.bmp", "mesh": {"size": 2, "nodes": [[0, 0], [4294967296, 0], [0, 1], [1, 1]]}}, {"picture": "b.bmp"}]})", "keys[0].mesh.nodes[1][0]"},
      {"not UTF-8", head + "\"keys\": [{\"picture\": \"a\xff.bmp\"}, {\"picture\": \"b.bmp\"}]}", "damaged or cut short"},
      {"a number past JSON's", head + "\"frames\": 1e999}", "damaged: not a JSON document (a number out of range)"},
      {"a deep list", head + "\"frames\": " + std::string(100000, '[') + std::string(100000, ']') + "}",
       "\"frames\" must be a whole number from 2 to 10000, not a list"},
      {"a chain too long", head + R"("frames": 10000, "keys": [)" + [] {
         std::string keys;
         // 102 keys make 101 segments of 10000 frames, so the chain has 1 + 101 * 9999 = 1009900
         // frames. One key fewer would give 999901, within the limit.
         for (int k = 0; k < 102; ++k) keys += std::string(k ? ", " : "") + R"({"picture": "a.bmp"})";
         return keys;
       }() + "]}",
       "a chain of 1009900 frames, more than a project makes (at most 1000000)"},
      {"a long text", head + "\"frames\": \"" + std::string(100, 'x') + "\"}", "not \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write("bad.qxp", c.text);
    try {
      // An exception of another type is not caught below and fails the test, so each refusal has
      // to be an EProjectError.
      ReadProject(At("bad.qxp"));
      ADD_FAILURE() << "read";
    } catch (const EProjectError& e) {
      // rfind with position 0 finds the text only at the very start, so the message must begin
      // with the file's path.
      EXPECT_EQ(e.Message().rfind(At("bad.qxp") + ": ", 0), 0u) << e.Message();
      EXPECT_NE(e.Message().find(c.says), std::string::npos) << e.Message();
    }
  }
}

// Cuts are tried every 7 bytes, starting with the empty file. The loop tests n + 2 < size()
// because size() is unsigned, and size() - 2 would wrap round for a very short text.
TEST_F(ProjectFolder, AFileCutAnywhereIsRefused) {
  WriteProject(Sample(dir_), At("whole.qxp"));
  const std::string whole = Text("whole.qxp");
  // Every cut short of the closing brace (the last line's end is only white space).
  for (std::size_t n = 0; n + 2 < whole.size(); n += 7) {
    Write("cut.qxp", whole.substr(0, n));
    EXPECT_THROW(ReadProject(At("cut.qxp")), EProjectError) << n;
  }
}

TEST_F(ProjectFolder, MissingFileAndFailedWrite) {
  EXPECT_THROW(ReadProject(At("none.qxp")), EFOpenError);
  // A write that cannot be made leaves what was there.
  Write("kept.qxp", "old");
  EXPECT_THROW(WriteProject(Sample(dir_), At("no/such/folder/p.qxp")), Exception);
  // A name that is not UTF-8 cannot be written into the file.
  Project p = Sample(dir_);
  // The byte 0xFF occurs nowhere in valid UTF-8. The write must fail without harming the file
  // already there, which is why its old text is read back afterwards.
  p.keys[0].picture = At("a\xff.bmp");
  EXPECT_THROW(WriteProject(p, At("kept.qxp")), EProjectError);
  EXPECT_EQ(Text("kept.qxp"), "old");
}

}  // namespace
}  // namespace qx
