/*
 * Checks a mesh record of 16 x 16 points and two counts: how it is laid out as bytes, how a
 * regular grid is put into it and how it goes to and from a file. IniciaMalha fills only the
 * corner the new size needs, and saving writes the entire record, so slots left from a larger mesh
 * survive a save and load. Loading lays the file's bytes over the current record, judges the
 * resulting counts and changes the record only if they pass. Most tests start from Numbered, whose
 * slots all differ, and compare complete records, so a stray write anywhere is noticed.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "mesh/Malha.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

namespace qx {
namespace {

namespace fs = std::filesystem;

// The record as SalvaMalha writes it, taken from memory. Tests use it as the expected file content
// and cut or lengthen it to make unusual files.
std::vector<std::uint8_t> Bytes(const TMalha& m) {
  MemoryStream s;
  SalvaMalha(m, s);
  return s.Data();
}

TMalha Numbered() {
  TMalha m;
  // Slot (3, 5) holds 305 and -306. No two slots are alike, and the negative Y also exercises the
  // sign bytes.
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) m.Pontos[r][c] = TPoint{r * 100 + c, -(r * 100 + c) - 1};
  m.Colunas = 7;
  m.Linhas = 7;
  return m;
}

// Puts the value together from single bytes, so the check doesn't depend on the byte order of the
// machine. The shifts are done unsigned because a high byte of 0x80 or more would not fit a signed
// int.
std::int32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::int32_t(std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 |
                      std::uint32_t(b[at + 2]) << 16 | std::uint32_t(b[at + 3]) << 24);
}

class MalhaFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run side by side out of each other's
    // directories.
    dir_ = fs::temp_directory_path() / ("qx_mesh_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // The empty second iterator marks the end of the stream. A file that can't be opened gives an
    // empty vector.
    return {std::istreambuf_iterator<char>(f), {}};
  }
  fs::path dir_;
};

TEST(Malha, FileImageIsTheRecordLittleEndian) {
  TMalha m = Numbered();
  m.Colunas = 0x01020304;  // any counts are written as they stand
  m.Linhas = -2;
  const auto b = Bytes(m);
  // 256 points of 8 bytes make 2048; Colunas follows at 2048 and Linhas at 2052. A row takes 16 *
  // 8 = 128 bytes, so slot (r, c) starts at r * 128 + c * 8.
  ASSERT_EQ(b.size(), 2056u);
  for (int r = 0; r < 16; ++r) {
    for (int c = 0; c < 16; ++c) {
      EXPECT_EQ(Le32(b, std::size_t(r * 128 + c * 8)), r * 100 + c);
      EXPECT_EQ(Le32(b, std::size_t(r * 128 + c * 8 + 4)), -(r * 100 + c) - 1);
    }
  }
  EXPECT_EQ(b[2048], 0x04);
  EXPECT_EQ(b[2051], 0x01);
  EXPECT_EQ(Le32(b, 2052), -2);
}

TEST(Malha, NewRecordIsAllZero) {
  const auto b = Bytes(TMalha{});
  EXPECT_EQ(std::count(b.begin(), b.end(), 0), 2056);
}

// Node c lies at c * (width - 1) / (n - 1). With width 11 and 5 nodes the step is 2.5, which gives
// 0, 2.5, 5, 7.5, 10. Plain rounding up of halves would turn 2.5 into 3. An empty ys means the
// rows aren't checked for that case.
TEST(IniciaMalha, RegularGridRoundsHalvesToEven) {
  struct Case {
    int width, height, n;
    std::vector<int> xs, ys;
  };
  const Case cases[] = {
      {11, 11, 5, {0, 2, 5, 8, 10}, {0, 2, 5, 8, 10}},  // 2.5 -> 2, 7.5 -> 8
      {101, 2, 4, {0, 33, 67, 100}, {0, 0, 1, 1}},      // 1/3 -> 0, 2/3 -> 1
      {7, 1, 4, {0, 2, 4, 6}, {0, 0, 0, 0}},            // height 1: every row at Y = 0
      {340, 340, 15, {0, 24, 48, 73, 97, 121, 145, 170, 194, 218, 242, 266, 291, 315, 339}, {}},
      {5, 5, 16, {0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4}, {}},
      {2, 3, 2, {0, 1}, {0, 2}},
  };
  for (const Case& k : cases) {
    TMalha m;
    IniciaMalha(m, k.n, k.width, k.height);
    EXPECT_EQ(m.Colunas, k.n);
    EXPECT_EQ(m.Linhas, k.n);
    for (int r = 0; r < k.n; ++r) {
      for (int c = 0; c < k.n; ++c) {
        EXPECT_EQ(m.Pontos[r][c].X, k.xs[std::size_t(c)]) << k.width << " n=" << k.n;
        if (!k.ys.empty()) {
          EXPECT_EQ(m.Pontos[r][c].Y, k.ys[std::size_t(r)]) << k.height;
        }
      }
    }
    // Border nodes lie on the picture's edges.
    EXPECT_EQ(m.Pontos[k.n - 1][k.n - 1], (TPoint{k.width - 1, k.height - 1}));
  }
}

TEST(IniciaMalha, LeavesSlotsOutsideTheNewCorner) {
  TMalha m = Numbered();
  IniciaMalha(m, 10, 200, 100);
  // Keeps the state after the 10 x 10 grid. The 4 x 4 grid may then change only its own 16 slots,
  // leaving parts of the larger grid and, beyond it, the numbered values.
  const TMalha ten = m;
  IniciaMalha(m, 4, 200, 100);
  for (int r = 0; r < 16; ++r) {
    for (int c = 0; c < 16; ++c) {
      if (r < 4 && c < 4) continue;
      EXPECT_EQ(m.Pontos[r][c], ten.Pontos[r][c]) << r << "," << c;
    }
  }
  EXPECT_EQ(m.Pontos[3][3], (TPoint{199, 99}));
}

TEST(IniciaMalha, SizeOutsideTheRecordIsRefused) {
  // With 1 node there is no interval to divide the width by, and 17 goes past the 16 slots of a
  // row. The refusal must come before any slot or count is touched.
  for (int n : {-1, 0, 1, 17}) {
    TMalha m = Numbered();
    EXPECT_THROW(IniciaMalha(m, n, 100, 100), EListError) << n;
    EXPECT_EQ(m, Numbered());
  }
}

TEST_F(MalhaFile, SaveAndLoadGiveBackTheSameBytesWithLeftoverSlots) {
  TMalha m = Numbered();
  IniciaMalha(m, 10, 300, 200);
  IniciaMalha(m, 4, 300, 200);
  const std::string path = Path("mesh.msh");
  SalvaMalha(m, path);
  EXPECT_EQ(ReadFile(path), Bytes(m));
  TMalha loaded;
  // Gives the target different points and counts first, so equality afterwards proves that the
  // file replaced them all.
  IniciaMalha(loaded, 15, 20, 20);
  CarregaMalha(loaded, path);
  EXPECT_EQ(loaded, m);
  EXPECT_EQ(loaded.Pontos[9][9], (TPoint{299, 199}));  // row and column 9 of the 10 x 10 mesh
}

TEST_F(MalhaFile, ShortFileReplacesOnlyItsLeadingBytes) {
  TMalha source = Numbered();
  for (int c = 0; c < 16; ++c) source.Pontos[0][c] = TPoint{1000 + c, 2000 + c};
  auto bytes = Bytes(source);
  // 100 bytes hold 12 complete points (96 bytes) and the X of point 12. Its Y and everything after
  // it, the counts included, must stay.
  bytes.resize(100);
  WriteFile(Path("short.msh"), bytes);

  TMalha m = Numbered();
  const TMalha before = m;
  CarregaMalha(m, Path("short.msh"));
  for (int c = 0; c < 12; ++c) EXPECT_EQ(m.Pontos[0][c], (TPoint{1000 + c, 2000 + c}));
  EXPECT_EQ(m.Pontos[0][12].X, 1012);
  EXPECT_EQ(m.Pontos[0][12].Y, before.Pontos[0][12].Y);
  TMalha rest = m;
  // Puts the 13 touched points back. If the records are then equal, nothing else was changed.
  for (int c = 0; c < 13; ++c) rest.Pontos[0][c] = before.Pontos[0][c];
  EXPECT_EQ(rest, before);
}

TEST_F(MalhaFile, BytesPastTheRecordAreIgnored) {
  TMalha source = Numbered();
  auto bytes = Bytes(source);
  // The record ends after 2056 bytes; the filler behind it must not reach the points or cause an
  // error.
  bytes.resize(3000, 0xAB);
  WriteFile(Path("long.msh"), bytes);
  TMalha m;
  CarregaMalha(m, Path("long.msh"));
  EXPECT_EQ(m, source);
}

TEST_F(MalhaFile, CountsNoUserCanWorkWithAreRejected) {
  struct Case {
    int colunas, linhas;
    bool accepted;
  };
  const Case cases[] = {{2, 2, true},   {16, 16, true},  {4, 4, true},    {1, 1, false},
                        {17, 17, false}, {0, 0, false},  {-3, -3, false}, {4, 5, false},
                        {16, 2, false},  {1 << 30, 1 << 30, false}};
  // A mesh is accepted when both counts are equal and between 2 and 16. Saving doesn't check this,
  // which is how the files with bad counts are made. The pair of 1 << 30 makes sure that large
  // counts are refused as well.
  for (const Case& k : cases) {
    TMalha file = Numbered();
    file.Colunas = k.colunas;
    file.Linhas = k.linhas;
    SalvaMalha(file, Path("c.msh"));
    TMalha m;
    IniciaMalha(m, 5, 50, 50);
    const TMalha before = m;
    if (k.accepted) {
      CarregaMalha(m, Path("c.msh"));
      EXPECT_EQ(m, file);
    } else {
      try {
        CarregaMalha(m, Path("c.msh"));
        ADD_FAILURE() << k.colunas << "x" << k.linhas << " accepted";
      } catch (const EMalhaInvalida& e) {
        EXPECT_EQ(e.Message(), "Arquivo de malha inválido.");
      }
      // The counts are judged before the record is replaced, so a refused file leaves the 5 x 5
      // grid untouched.
      EXPECT_EQ(m, before);
    }
  }
}

TEST_F(MalhaFile, ShortFileIsJudgedOnTheCountsItResultsIn) {
  auto bytes = Bytes(Numbered());
  bytes.resize(2050);  // Colunas partly replaced: the low half of the record's 6 with 7's
  WriteFile(Path("s.msh"), bytes);
  TMalha m;
  IniciaMalha(m, 6, 50, 50);
  // Colunas becomes 7 (its low two bytes from the file, the rest zero in both), Linhas stays 6.
  EXPECT_THROW(CarregaMalha(m, Path("s.msh")), EMalhaInvalida);
  EXPECT_EQ(m.Colunas, 6);

  // 20 bytes hold two points and the X of a third, but no counts, so whether the load succeeds
  // depends on the counts already in the record.
  bytes.resize(20);
  WriteFile(Path("tiny.msh"), bytes);
  TMalha fresh;  // counts 0: a short file cannot make them usable
  EXPECT_THROW(CarregaMalha(fresh, Path("tiny.msh")), EMalhaInvalida);
  EXPECT_EQ(fresh, TMalha{});
  IniciaMalha(m, 7, 50, 50);
  CarregaMalha(m, Path("tiny.msh"));  // counts kept from the record: accepted
  EXPECT_EQ(m.Pontos[0][1], (TPoint{1, -2}));
  EXPECT_EQ(m.Pontos[0][2], (TPoint{2, 0}));   // X from the file, Y the grid's
  EXPECT_EQ(m.Pontos[0][3], (TPoint{24, 0}));  // the grid's node (24.5 to even)
}

TEST_F(MalhaFile, FileErrorsNameThePath) {
  TMalha m = Numbered();
  const std::string missingDir = Path("no/such/dir/m.msh");
  try {
    SalvaMalha(m, missingDir);
    ADD_FAILURE();
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file " + missingDir);
  }
  // The second path is an existing directory, which has to be refused like a missing file and not
  // read as an empty mesh.
  for (const std::string& path : {Path("absent.msh"), dir_.string()}) {
    try {
      CarregaMalha(m, path);
      ADD_FAILURE() << path;
    } catch (const EFOpenError& e) {
      EXPECT_EQ(e.Message(), "Cannot open file " + path);
    }
  }
  EXPECT_EQ(m, Numbered());
}

// Writes to /dev/full fail with "no space left". With buffered output that can surface as late as
// the flush, so a save that checks only its write calls could report success.
TEST(MalhaFullDisk, SavingOntoAFullDeviceIsReported) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  try {
    SalvaMalha(TMalha{}, "/dev/full");
    ADD_FAILURE() << "a lost mesh was reported as saved";
  } catch (const EWriteError& e) {
    EXPECT_EQ(e.Message(), "Stream write error");
  }
}

}  // namespace
}  // namespace qx
