#include "cli/CliRunner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "cli/AnimationOutput.h"
#include "cli/AtomicFile.h"
#include "cli/FrameFiles.h"
#include "cli/FilesApart.h"
#include "cli/FrameOutput.h"
#include "cli/VideoOutput.h"
#include "cli/ProgressBar.h"
#include "gif/GIFImage.h"
#include "gif/GIFMessages.h"
#include "gif/GIFReader.h"
#include "platform/CommandMessages.h"
#include "platform/ConcurrentSteps.h"
#include "platform/DrawnOnWhite.h"
#include "platform/Exceptions.h"
#include "platform/Icon.h"
#include "platform/Interaction.h"
#include "platform/PlatformMessages.h"
#include "platform/Processors.h"
#include "platform/Stream.h"
#include "project/Project.h"
#include "project/ProjectFile.h"
#include "sequences/MorphUnit.h"
#include "sequences/SequenceHost.h"
#include "sequences/SequenceTexts.h"
#include "warptool/WarpPixels.h"

namespace qx::cli {

namespace fs = std::filesystem;

namespace {

std::string Size(int w, int h) { return std::to_string(w) + " x " + std::to_string(h); }

// Warnings of the engine (a spline request out of range, ...) go to standard error; the two
// warps of a frame may report at once. Run shows each once (CommandMessages), then its count.
class CliInteraction : public StreamInteraction {
 public:
  explicit CliInteraction(std::FILE* err) : err_(err), previous_(&Ui()) { SetUi(this); }
  ~CliInteraction() override { SetUi(previous_); }
  CliInteraction(const CliInteraction&) = delete;
  CliInteraction& operator=(const CliInteraction&) = delete;

  void ShowError(const std::string& text) override { Warn(text); }
  void ShowMessage(const std::string& text) override { Warn(text); }
  void ReportError(const std::string& text) override { Warn(text); }

 private:
  void Warn(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::fprintf(err_, "\nquimerix-cli: warning: %s\n", text.c_str());
  }
  std::FILE* err_;
  Interaction* previous_;
  std::mutex mutex_;
};

// An output's failure while it prepared a frame (ResultMade), carried through the frame's step
// untouched: the output's file, not the frame, is named on it.
class OutputFailure : public Exception {
 public:
  explicit OutputFailure(std::exception_ptr error) : Exception(MessageOf(error)), error_(std::move(error)) {}
  [[noreturn]] void Rethrow() const { std::rethrow_exception(error_); }

 private:
  static std::string MessageOf(const std::exception_ptr& error) {
    try {
      std::rethrow_exception(error);
    } catch (const Exception& e) {
      return e.Message();
    } catch (const std::exception& e) {
      return e.what();
    } catch (...) {
      return "unknown error";
    }
  }
  std::exception_ptr error_;
};

// Result windows pass, in order, to the frame outputs (the numbered frame files among
// them); no animation is kept.
class FileHost : public SequenceHost {
 public:
  FileHost(ProgressBar& bar, std::vector<FrameOutput*> outputs, int workers)
      : bar_(bar), workers_(workers), outputs_(std::move(outputs)) {}

  void OpenResult(const Picture& picture, const std::string&, WindowPlace) override {
    ++opened_;
    if (outputs_.empty()) return;
    // A frame every output prepared may have been let go (ResultMade).
    static const Bitmap kNone;
    const Bitmap& frame = Released(opened_ - 1) ? kNone : Pixels(picture);
    for (FrameOutput* output : outputs_) output->Add(frame, opened_ - 1);
  }
  // The outputs' work on a frame runs on the thread that made it, beside the other frames.
  bool ResultMade(const Picture& picture, int number) override {
    // A picture without pixels is left to OpenResult, which refuses it.
    const Bitmap* frame = picture.AsBitmap();
    if (outputs_.empty() || !frame) return true;
    bool needed = false;
    for (FrameOutput* output : outputs_) {
      bool prepared = false;
      try {
        prepared = output->Prepare(*frame, number);
      } catch (...) {
        throw OutputFailure(std::current_exception());
      }
      needed = !prepared || needed;
    }
    if (!needed) {
      std::lock_guard<std::mutex> lock(releasedMutex_);
      released_.insert(number);
    }
    return needed;
  }
  bool WantsAnimation() const override { return false; }
  void OpenAnimation(std::unique_ptr<TGIFImage>, int, int, const std::string&, WindowPlace) override {}
  void SetGauge(int percent) override { bar_.Update(percent); }
  void Repaint() override {}
  // Frames are made on every processor, one a processor and one more ahead of their
  // writing, so that no processor waits for it; the outputs' work on each frame runs beside
  // (ResultMade), so few frames wait and each thread keeps reusing the same buffers.
  // Step k makes frame k + 1 (of a warp, both its pictures): its error names the frame.
  void RunSteps(int count, const std::function<void(int)>& make,
                const std::function<void(int)>& use) override {
    const int workers = workers_;
    auto made = [&](int step) {
      try {
        make(step);
      } catch (const OutputFailure&) {
        throw;
      } catch (const Exception& e) {
        throw LocatedError("frame " + std::to_string(step + 1) + ": " + e.Message());
      }
    };
    try {
      RunStepsConcurrently(count, workers, workers + 1, made, use);
    } catch (const OutputFailure& failure) {
      failure.Rethrow();
    }
  }

 private:
  ProgressBar& bar_;
  const int workers_;
  int opened_ = 0;
  std::vector<FrameOutput*> outputs_;
  std::mutex releasedMutex_;
  std::set<int> released_;  // numbers of the windows whose pictures ResultMade let go

  bool Released(int number) {
    std::lock_guard<std::mutex> lock(releasedMutex_);
    return released_.erase(number) > 0;
  }

  static const Bitmap& Pixels(const Picture& picture) {
    const Bitmap* frame = picture.AsBitmap();
    if (!frame) throw GIFException(gifmsg::UnsupportedClass);
    return *frame;
  }
};

// The two pictures of a run, as LoadPicture(first) then LoadPicture(second) load them (the
// first one's error wins). Two BMP files are read side by side; anything else, which may
// start the Qt module, one after the other. `meanwhile` runs on the calling thread once the
// first picture is read, while the second may still be.
void LoadBoth(const std::string& first, const std::string& second, const ExtraReader& readOther, Picture& a,
              Picture& b, const std::function<void()>& meanwhile = {}) {
  if (!SameText(ExtensionOf(first), "bmp") || !SameText(ExtensionOf(second), "bmp")) {
    a = LoadPicture(first, readOther);
    if (meanwhile) meanwhile();
    b = LoadPicture(second, readOther);
    return;
  }
  std::exception_ptr secondError;
  std::thread other([&] {
    try {
      b = LoadPicture(second, readOther);
    } catch (...) {
      secondError = std::current_exception();
    }
  });
  try {
    a = LoadPicture(first, readOther);
    if (meanwhile) meanwhile();
  } catch (...) {
    other.join();
    throw;
  }
  other.join();
  if (secondError) std::rethrow_exception(secondError);
}

// An output file must be creatable: its folder exists and it is not a folder itself.
void CheckOutputFile(const std::string& path) {
  fs::path p(path);
  fs::path dir = p.parent_path().empty() ? fs::path(".") : p.parent_path();
  std::error_code ec;
  if (!fs::is_directory(dir, ec) || fs::is_directory(p, ec) || ::access(dir.c_str(), W_OK) != 0) {
    throw EFCreateError(Format(msg::FCreateError, path));
  }
}

// Calls write with the temporary names of the two files (an empty path: none, and an empty
// name), each renamed to its path once write has returned.
void WriteBothAtomically(const std::string& first, const std::string& second,
                         const std::function<void(const std::string&, const std::string&)>& write) {
  auto inner = [&](const std::string& firstTmp) {
    if (second.empty()) return write(firstTmp, "");
    WriteAtomically(second, [&](const std::string& secondTmp) { write(firstTmp, secondTmp); });
  };
  if (first.empty()) return inner("");
  WriteAtomically(first, inner);
}

// The files that stand at some paths before they are replaced, held open until the end, so
// that replacing one drops only its name: freeing a file's blocks (and waiting for its pages
// still being written) happens when the last holder lets go, here for all files at once.
class HeldFiles {
 public:
  explicit HeldFiles(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
      if (path.empty()) continue;
      // Regular files only: a link is replaced as a link, and a pipe must not be opened for
      // good.
      const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) continue;
      struct stat st {};
      if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        fds_.push_back(fd);
      } else {
        ::close(fd);
      }
    }
  }
  ~HeldFiles() {
    std::vector<std::thread> closers;
    for (std::size_t k = 1; k < fds_.size(); ++k) {
      try {
        closers.emplace_back([fd = fds_[k]] { ::close(fd); });
      } catch (...) {
        ::close(fds_[k]);
      }
    }
    if (!fds_.empty()) ::close(fds_[0]);
    for (std::thread& t : closers) t.join();
  }
  HeldFiles(const HeldFiles&) = delete;
  HeldFiles& operator=(const HeldFiles&) = delete;

 private:
  std::vector<int> fds_;
};

void PrepareFrameFolder(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir) || ::access(dir.c_str(), W_OK) != 0) {
    throw EFCreateError("Cannot create folder " + dir + (ec ? " (" + ec.message() + ")" : ""));
  }
}

// The mesh of one picture: its file, or the regular grid of n.
TMalha MeshFor(const std::string& file, int n, int width, int height) {
  if (!file.empty()) return LoadMesh(file, width, height);
  if (width < n || height < n) {
    throw Exception("the pictures (" + Size(width, height) + ") are too small for a " +
                    Size(n, n) + " mesh");
  }
  TMalha m;
  IniciaMalha(m, n, width, height);
  return m;
}

// A project's chain: its pictures (all of one size), their meshes (each fitting its
// picture, consecutive ones of one size), its segments and the hold of each of its frames.
// Answers the project.
Project LoadChain(const std::string& path, const ExtraReader& readOther, std::vector<Picture>& pictures,
                  std::vector<TMalha>& meshes, std::vector<MorphSegment>& segments, std::vector<int>& holds) {
  Project project = ReadProject(path);
  pictures.clear();
  meshes.clear();
  for (const ProjectKey& key : project.keys) pictures.push_back(LoadPicture(key.picture, readOther));
  const int W = pictures[0].Width(), H = pictures[0].Height();
  for (std::size_t k = 0; k < pictures.size(); ++k) {
    if (pictures[k].Width() != W || pictures[k].Height() != H) {
      throw Exception(std::string(msg::DifferentPictureSizes) + " (" + project.keys[k].picture + " is " +
                      Size(pictures[k].Width(), pictures[k].Height()) + ", " + project.keys[0].picture + " " +
                      Size(W, H) + ")");
    }
    TMalha m = KeyMesh(project, k, W, H, [&](const std::string& file) { return LoadMesh(file, W, H); });
    if (project.keys[k].mesh.nodes) CheckMeshFits(m, W, H, path + ": key " + std::to_string(k + 1));
    meshes.push_back(m);
  }
  CheckKeyMeshSizes(meshes);
  segments = ChainSegments(project);
  holds = project.ChainHolds();
  return project;
}

void RunGrid(const CliOptions& o) {
  TMalha m;
  IniciaMalha(m, o.meshSize, o.gridWidth, o.gridHeight);
  CheckOutputFile(o.gridOut);
  WriteAtomically(o.gridOut, [&](const std::string& tmp) { SalvaMalha(m, tmp); });
}

// The mesh of DST fitted to the content under SRC's mesh.
TMalha Fitted(const RunEnvironment& env, const Picture& source, const TMalha& sourceMesh, const Picture& destination) {
  if (!env.fit) throw Exception("fitting a mesh is not available in this program");
  return env.fit(*source.AsBitmap(), sourceMesh, *destination.AsBitmap());
}

void RunFit(const CliOptions& o, const RunEnvironment& env) {
  Picture source, destination;
  LoadBoth(o.source, o.destination, env.readOther, source, destination);
  if (source.Width() != destination.Width() || source.Height() != destination.Height()) {
    throw Exception(msg::DifferentPictureSizes);
  }
  const TMalha sourceMesh = MeshFor(o.sourceMesh, o.meshSize, source.Width(), source.Height());
  CheckOutputFile(o.fitOut);
  const TMalha fitted = Fitted(env, source, sourceMesh, destination);
  WriteAtomically(o.fitOut, [&](const std::string& tmp) { SalvaMalha(fitted, tmp); });
}

// The warping tool's drags, one after the other on the same picture, as in its window.
void RunDrag(const CliOptions& o, const RunEnvironment& env) {
  Picture image = LoadPicture(o.source, env.readOther);
  CheckOutputFile(o.dragOut);
  Picture previous;  // the snapshot each drag reads from
  for (const DragStroke& d : o.drags) WarpPixels(image, previous, d.from, d.to);
  WriteAtomically(o.dragOut, [&](const std::string& tmp) { image.SaveToFile(tmp, "bmp"); });
}

}  // namespace

int FrameFileCount(const CliOptions& o) {
  if (!o.writeFrames) return 0;
  switch (o.command) {
    case Command::Morph: case Command::Cross: return o.frames;
    case Command::Warp: return 2 * o.frames;
    case Command::Project: return o.chainFrames;
    default: return 0;
  }
}

std::string FramePath(const CliOptions& o, int number) {
  const char* prefix = o.command == Command::Morph     ? kMorphFramePrefix
                       : o.command == Command::Warp    ? kWarpFramePrefix
                       : o.command == Command::Project ? kProjectFramePrefix
                                                       : kCrossFramePrefix;
  const int total = o.command == Command::Warp ? 2 * o.frames : o.command == Command::Project ? o.chainFrames : o.frames;
  return (fs::path(o.outDir) / FrameFileName(prefix, number, total, o.png ? ".png" : ".bmp")).string();
}

Picture LoadPicture(const std::string& path, const ExtraReader& readOther) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) throw EFOpenError(Format(msg::FOpenError, path));
  const std::string ext = ExtensionOf(path);
  Picture picture;
  if (SameText(ext, "gif")) {
    // The engine's own reader, as the program opens a GIF: the picture it shows first.
    picture.SetGraphic(std::make_unique<Bitmap>(ReadGIFPictureFile(path)));
  } else if (Picture::IsRegistered(ext)) {
    picture.LoadFromFile(path);
    // Icons and metafiles have no pixels of their own.
    if (!picture.AsBitmap()) picture.SetGraphic(DrawnOnWhite(*picture.Graphic()));
  } else {
    std::unique_ptr<Bitmap> bitmap = readOther ? readOther(path) : nullptr;
    if (!bitmap) throw EInvalidGraphic(Format(msg::UnknownExtension, ext));
    picture.SetGraphic(std::move(bitmap));
  }
  if (picture.Empty()) throw EInvalidGraphic(path + ": the picture is empty");
  return picture;
}

void CheckMeshFits(const TMalha& m, int width, int height, const std::string& name) {
  const int cols = m.Colunas, rows = m.Linhas;
  auto fail = [&](int r, int c, const char* edge) {
    const TPoint& p = m.Pontos[r][c];
    throw Exception(name + ": the mesh does not fit the " + Size(width, height) +
                    " picture (node " + std::to_string(r) + "," + std::to_string(c) + " at " +
                    std::to_string(p.X) + "," + std::to_string(p.Y) + " is off the " + edge +
                    " edge; was it made for another picture?)");
  };
  for (int c = 0; c < cols; ++c) {
    if (m.Pontos[0][c].Y != 0) fail(0, c, "top");
    if (m.Pontos[rows - 1][c].Y != height - 1) fail(rows - 1, c, "bottom");
  }
  for (int r = 0; r < rows; ++r) {
    if (m.Pontos[r][0].X != 0) fail(r, 0, "left");
    if (m.Pontos[r][cols - 1].X != width - 1) fail(r, cols - 1, "right");
  }
}

TMalha LoadMesh(const std::string& path, int width, int height) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) throw EFOpenError(Format(msg::FOpenError, path));
  const auto size = fs::file_size(path, ec);
  if (ec || size != kMalhaBytes) {
    throw Exception(path + ": not a mesh file (a mesh file holds exactly " +
                    std::to_string(kMalhaBytes) + " bytes, this one " + std::to_string(size) + ")");
  }
  TMalha m;
  try {
    CarregaMalha(m, path);
  } catch (const EMalhaInvalida&) {
    throw Exception(path + ": not a mesh file (its node counts are not two equal numbers from 2 to 16)");
  }
  CheckMeshFits(m, width, height, path);
  return m;
}

void Run(const CliOptions& options, const RunEnvironment& env) {
  CliOptions o = options;  // a project's chain gives the count of its frames
  if (o.command == Command::Grid) {
    RunGrid(o);
    return;
  }
  if (o.command == Command::Drag) {
    RunDrag(o, env);
    return;
  }
  if (o.command == Command::Fit) {
    RunFit(o, env);
    return;
  }
  CliInteraction interaction(env.err);
  CommandMessages command;

  // The pictures and their meshes: two for morph, warp and cross, a chain's for project,
  // whose segments, frames and holds come with them.
  std::vector<Picture> pictures(2);
  std::vector<TMalha> meshes(2);
  std::vector<MorphKey> keys;
  std::vector<MorphSegment> segments;
  std::vector<int> holds;
  int workers = 0;  // read while the second picture is, or before the frames
  if (o.command == Command::Project) {
    const Project project = LoadChain(o.project, env.readOther, pictures, meshes, segments, holds);
    // The chain as the program morphs it; the holds also reach the files through the outputs,
    // the frames' delays being theirs.
    std::vector<Picture*> keyPictures;
    for (Picture& picture : pictures) keyPictures.push_back(&picture);
    keys = ChainKeys(project, keyPictures, meshes);
    // A held frame's delay is the frame delay and its hold, within the 16 bits a GIF frame has.
    for (std::size_t k = 0; k < project.keys.size() && (!o.gif.empty() || !o.avi.empty()); ++k) {
      if (o.choices.delay + project.keys[k].hold > kMaxDelay) {
        throw Exception(o.project + ": key " + std::to_string(k + 1) + "'s hold of " +
                        std::to_string(project.keys[k].hold) + " and the frame delay of " + std::to_string(o.choices.delay) +
                        " pass the " + std::to_string(kMaxDelay) + " hundredths a frame of the animation shows");
      }
    }
    // Now that the chain is known, its frames and the files it reads are kept apart too.
    o.chainFrames = ChainFrames(segments);
    for (const ProjectKey& key : project.keys) {
      o.chainFiles.push_back(key.picture);
      if (!key.mesh.file.empty()) o.chainFiles.push_back(key.mesh.file);
    }
    try {
      CheckFilesApart(o);
    } catch (const UsageError& e) {
      throw Exception(e.what());
    }
  } else {
    LoadBoth(o.source, o.destination, env.readOther, pictures[0], pictures[1], [&] { workers = Processors(); });
  }
  if (workers == 0) workers = Processors();
  Picture& source = pictures[0];
  Picture& destination = pictures[1];
  if (source.Width() != destination.Width() || source.Height() != destination.Height()) {
    throw Exception(msg::DifferentPictureSizes);
  }
  const int W = source.Width(), H = source.Height();

  TMalha& MS = meshes[0];
  TMalha& MD = meshes[1];
  if (o.command == Command::Morph || o.command == Command::Warp) {
    int n = o.meshSize;
    if (!o.meshSizeGiven) {
      // Without --mesh-size a lone mesh file sets the size of the other, regular mesh.
      if (!o.sourceMesh.empty()) n = LoadMesh(o.sourceMesh, W, H).Colunas;
      else if (!o.destinationMesh.empty()) n = LoadMesh(o.destinationMesh, W, H).Colunas;
    }
    MS = MeshFor(o.sourceMesh, n, W, H);
    MD = o.fit ? Fitted(env, source, MS, destination) : MeshFor(o.destinationMesh, n, W, H);
    try {
      CheckMeshSizes(MS, MD);
    } catch (const Exception& e) {
      auto name = [](const std::string& f) { return f.empty() ? std::string("the regular grid") : f; };
      throw Exception(e.Message() + " (" + name(o.sourceMesh) + " is " + Size(MS.Colunas, MS.Linhas) +
                      ", " + name(o.destinationMesh) + " is " + Size(MD.Colunas, MD.Linhas) + ")");
    }
  }

  if (o.writeFrames) PrepareFrameFolder(o.outDir);
  if (!o.gif.empty()) CheckOutputFile(o.gif);
  if (!o.avi.empty()) CheckOutputFile(o.avi);
  if (!o.mp4.empty()) CheckOutputFile(o.mp4);
  if (!o.webm.empty()) CheckOutputFile(o.webm);
  std::vector<FrameOutput*> outputs;
  std::unique_ptr<FrameFilesOutput> frameFiles;
  if (o.writeFrames) {
    frameFiles = std::make_unique<FrameFilesOutput>(o.png ? "png" : "bmp",
                                                    [&o](int number) { return FramePath(o, number); });
    outputs.push_back(frameFiles.get());
  }
  const bool animated = o.command == Command::Morph || o.command == Command::Project;
  // The videos start beside their names before the first frame is made.
  std::unique_ptr<VideoOutput> videos;
  if (animated && (!o.mp4.empty() || !o.webm.empty())) {
    // Without --fps the videos show a frame every delay: 100 / delay frames a second.
    videos = std::make_unique<VideoOutput>(env.fullColour, o.mp4, o.webm, W, H, o.fps, o.choices.delay, o.cyclic, holds);
    outputs.push_back(videos.get());
  }

  const char* label = o.command == Command::Morph     ? "morph"
                      : o.command == Command::Warp    ? "warp"
                      : o.command == Command::Project ? "project"
                                                      : "cross";
  ProgressBar bar(env.err, env.progress, label);
  auto build = [&](FileHost& host) {
    switch (o.command) {
      case Command::Morph: morphSequence(host, source, destination, MS, MD, o.frames); break;
      case Command::Warp: warpSequence(host, source, destination, MS, MD, o.frames); break;
      case Command::Project: morphChain(host, keys, segments); break;
      default: crossSequence(host, source, destination, o.frames); break;
    }
    bar.Finish();
  };
  if (!animated || (o.gif.empty() && o.avi.empty())) {
    FileHost host(bar, outputs, workers);
    build(host);
    if (videos) videos->Finish();
    return;
  }
  // The animation's files are written as its frames come, in frame order.
  const HeldFiles replaced({o.gif, o.avi});
  WriteBothAtomically(o.gif, o.avi, [&](const std::string& gifTmp, const std::string& aviTmp) {
    AnimationFilesOutput files(gifTmp, aviTmp, o.cyclic, o.choices, holds);
    std::vector<FrameOutput*> all = outputs;
    all.push_back(&files);
    FileHost host(bar, all, workers);
    build(host);
    files.Finish();
    if (videos) videos->Finish();
  });
}

}  // namespace qx::cli
