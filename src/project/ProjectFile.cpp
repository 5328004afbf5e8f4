/*
 * Reads project files into Project records and writes them back as JSON. ReadProject loads the
 * bytes and passes them through ParseProject to Reader, which checks the format and version before
 * the other fields and stops at the first fault with an EProjectError naming the file and, for a
 * field, its place. File names are joined to the project's folder on reading and made relative to
 * it on writing, so a folder moved together with its pictures still opens. WriteProject builds the
 * whole text with ProjectText before it starts to write.
 */
#include "project/ProjectFile.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "platform/AtomicFile.h"
#include "platform/PlatformMessages.h"

namespace qx {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Larger files are refused before they are read: a project names its pictures, it does not
// hold them.
constexpr std::uintmax_t kMaxProjectBytes = 64u << 20;

// A value as a message shows it: a number or a text as written (a long text cut short), a
// list or an object by its kind, however deep it goes.
std::string Describe(const json& v) {
  if (v.is_array()) return "a list";
  if (v.is_object()) return "an object";
  std::string text = v.dump(-1, ' ', false, json::error_handler_t::replace);
  constexpr std::size_t kLongest = 60;
  if (text.size() > kLongest) {
    // When byte 60 is the second byte of a two-byte letter, the cut steps back to 59 and the
    // letter is left out whole.
    std::size_t cut = kLongest;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole characters
    text = text.substr(0, cut) + "...";
  }
  return text;
}

// Reads one document, every error naming the file and the place in it.
class Reader {
 public:
  // The name appears only in messages; the folder is what relative file names are joined to.
  Reader(const std::string& name, const std::string& folder) : name_(name), folder_(folder) {}

  Project Read(std::string_view text) {
    json doc;
    try {
      doc = json::parse(text.begin(), text.end());
    } catch (const json::parse_error& e) {
      Fail("damaged or cut short: not a JSON document (at byte " + std::to_string(e.byte) + ")");
    } catch (const json::exception&) {
      // A number past what a JSON number holds (1e999).
      Fail("damaged: not a JSON document (a number out of range)");
    }
    if (!doc.is_object()) Fail("not a project: the document is not a JSON object");
    const json* format = Find(doc, "format");
    // The type is tested before get, which would raise the JSON library's own error, without the
    // file's name, for a number or a list.
    if (!format || !format->is_string() || format->get<std::string>() != kProjectFormat)
      Fail(std::string("not a project: \"format\" is not \"") + kProjectFormat + "\"");
    const json* version = Find(doc, "version");
    if (!version || !version->is_number_integer()) Fail("\"version\" must be a whole number");
    // The parser keeps numbers without a minus sign as unsigned. A huge one read as int64 could
    // turn negative and pass for an old version, so it is compared unsigned.
    if (version->is_number_unsigned() ? version->get<std::uint64_t>() > std::uint64_t(kProjectVersion)
                                      : version->get<std::int64_t>() > kProjectVersion) {
      Fail("a project of version " + Describe(*version) + ", newer than this program reads (version " +
           std::to_string(kProjectVersion) + ")");
    }
    // The upper bound has been checked by now, so this conversion cannot wrap.
    if (version->get<std::int64_t>() < 1) Fail("\"version\" must be 1 or more, not " + Describe(*version));

    Project p;
    if (const json* v = Find(doc, "frames")) p.frames = Number(*v, "frames", kProjectMinFrames, kProjectMaxFrames);
    if (const json* v = Find(doc, "mesh_size"))
      p.meshSize = Number(*v, "mesh_size", kProjectMinMeshSize, kProjectMaxMeshSize);

    const json* keys = Find(doc, "keys");
    if (!keys || !keys->is_array()) Fail("\"keys\" must be a list of the chain's pictures");
    if (keys->size() < 2) Fail("a chain needs at least 2 keys, not " + std::to_string(keys->size()));
    for (std::size_t k = 0; k < keys->size(); ++k) p.keys.push_back(Key((*keys)[k], "keys[" + std::to_string(k) + "]"));

    const std::size_t count = p.keys.size() - 1;
    if (const json* segments = Find(doc, "segments")) {
      if (!segments->is_array()) Fail("\"segments\" must be a list");
      // Fewer segments than gaps between keys are accepted, more are not: an extra one would have
      // no key to lead to.
      if (segments->size() > count) {
        Fail(std::to_string(segments->size()) + " segments for " + std::to_string(p.keys.size()) +
             " keys (at most " + std::to_string(count) + ")");
      }
      for (std::size_t k = 0; k < segments->size(); ++k)
        p.segments.push_back(Segment((*segments)[k], "segments[" + std::to_string(k) + "]"));
    }
    // Fills the segments not listed with defaults: three keys and one listed segment give a second
    // one with linear curves and the project's own frame count.
    p.segments.resize(count);
    // Summed in 64 bits, because a long list of keys could overflow the int that ChainFrames uses;
    // past this check that sum fits. With 10000 frames each, 100 segments make 999901 frames and
    // pass, while 101 make 1009900 and are refused.
    std::int64_t chain = 1;
    for (std::size_t k = 0; k < count; ++k) chain += p.SegmentFrames(k) - 1;
    if (chain > kProjectMaxChainFrames) {
      Fail("a chain of " + std::to_string(chain) + " frames, more than a project makes (at most " +
           std::to_string(kProjectMaxChainFrames) + ")");
    }
    return p;
  }

 private:
  // It must not return: callers go on to use the pointer or value they have just tested, with no
  // else branch.
  [[noreturn]] void Fail(const std::string& what) const { throw EProjectError(name_ + ": " + what); }

  // A field set to null counts as absent, so "frames": null takes the default. The pointer leads
  // into the parsed document and is good only as long as that is.
  static const json* Find(const json& object, const char* field) {
    auto it = object.find(field);
    return it == object.end() || it->is_null() ? nullptr : &*it;
  }

  // Only JSON integers pass, so 5.0 is refused although it is whole. The upper bound is tested
  // first, in the number's own signedness: 18446744073709551615 would otherwise read as -1. The
  // bounds must lie within int, as the result is narrowed to it, and hi must not be negative, as
  // it is cast to unsigned.
  int Number(const json& v, const std::string& field, std::int64_t lo, std::int64_t hi) const {
    const bool whole = v.is_number_integer();
    const bool inside = whole && (v.is_number_unsigned() ? v.get<std::uint64_t>() <= std::uint64_t(hi)
                                                         : v.get<std::int64_t>() <= hi) &&
                        v.get<std::int64_t>() >= lo;
    if (!inside) {
      Fail("\"" + field + "\" must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
           ", not " + Describe(v));
    }
    return int(v.get<std::int64_t>());
  }

  // A name of a file: relative ones are counted from the project's folder.
  std::string Path(const json& v, const std::string& field) const {
    if (!v.is_string() || v.get<std::string>().empty()) Fail("\"" + field + "\" must name a file");
    const fs::path path = fs::path(v.get<std::string>());
    // Works on the text of the path alone, so a missing picture goes unnoticed here. From
    // /home/p/proj, "../pics/a.bmp" becomes /home/p/pics/a.bmp.
    return (path.is_absolute() ? path : fs::path(folder_) / path).lexically_normal().string();
  }

  ProjectKey Key(const json& v, const std::string& at) const {
    if (!v.is_object()) Fail(at + " must be an object with a \"picture\"");
    ProjectKey key;
    const json* picture = Find(v, "picture");
    if (!picture) Fail(at + " has no \"picture\"");
    key.picture = Path(*picture, at + ".picture");
    if (const json* mesh = Find(v, "mesh")) {
      // A text is a mesh file and anything else must be inline nodes. With neither, both members
      // stay empty and KeyMesh makes the regular grid.
      if (mesh->is_string()) key.mesh.file = Path(*mesh, at + ".mesh");
      else key.mesh.nodes = Nodes(*mesh, at + ".mesh");
    }
    if (const json* hold = Find(v, "hold")) key.hold = Number(*hold, at + ".hold", 0, kMaxHold);
    return key;
  }

  // {"size": n, "nodes": [[x, y], ...]}: n x n nodes, row by row.
  TMalha Nodes(const json& v, const std::string& at) const {
    if (!v.is_object()) Fail(at + " must name a mesh file or hold {\"size\": n, \"nodes\": [[x, y], ...]}");
    const json* size = Find(v, "size");
    if (!size) Fail(at + " has no \"size\"");
    // Bounded before it is used: n * n stays small and the indexes below stay within the slots of
    // Pontos.
    const int n = Number(*size, at + ".size", kProjectMinMeshSize, kProjectMaxMeshSize);
    const json* nodes = Find(v, "nodes");
    // The count must match exactly, as the loop below reads n * n entries without testing the
    // list's end.
    if (!nodes || !nodes->is_array() || nodes->size() != std::size_t(n * n))
      Fail(at + ".nodes must be a list of " + std::to_string(n * n) + " nodes [x, y] (" + std::to_string(n) +
           " x " + std::to_string(n) + ", row by row)");
    // Zeroed first, so the slots outside the n x n corner are equal in two meshes with the same
    // nodes and do not upset a comparison of projects.
    TMalha m{};
    m.Colunas = m.Linhas = n;
    for (int i = 0; i < n * n; ++i) {
      const json& node = (*nodes)[std::size_t(i)];
      const std::string here = at + ".nodes[" + std::to_string(i) + "]";
      if (!node.is_array() || node.size() != 2) Fail(here + " must be a node [x, y]");
      // Row first, then column: with n = 4, node 6 goes to row 1, column 2.
      TPoint& p = m.Pontos[i / n][i % n];
      // Coordinates are held only to the range of int; they may be negative or lie beyond the
      // picture, whose size is not known here.
      p.X = Number(node[0], here + "[0]", INT32_MIN, INT32_MAX);
      p.Y = Number(node[1], here + "[1]", INT32_MIN, INT32_MAX);
    }
    return m;
  }

  ProjectSegment Segment(const json& v, const std::string& at) const {
    if (!v.is_object()) Fail(at + " must be an object");
    ProjectSegment s;
    // Left empty when not given, so the segment keeps following the project's count if that
    // changes later.
    if (const json* frames = Find(v, "frames")) s.frames = Number(*frames, at + ".frames", kProjectMinFrames, kProjectMaxFrames);
    s.warp = Curve(v, "warp", at);
    s.dissolve = Curve(v, "dissolve", at);
    return s;
  }

  // An absent curve is linear, but a value that is not a known name is an error rather than a
  // silent linear.
  TimingCurve Curve(const json& segment, const char* field, const std::string& at) const {
    const json* v = Find(segment, field);
    if (!v) return TimingCurve::Linear;
    std::optional<TimingCurve> curve;
    if (v->is_string()) curve = CurveNamed(v->get<std::string>());
    if (!curve) {
      Fail(at + "." + field + " must be \"linear\", \"ease\", \"ease-in\" or \"ease-out\", not " + Describe(*v));
    }
    return *curve;
  }

  std::string name_, folder_;
};

// A relative path is counted from the process's current directory here, not from the project's
// folder.
std::string Absolute(const std::string& path) { return fs::absolute(fs::path(path)).lexically_normal().string(); }

// A file's name as the project writes it: relative to the project's folder.
std::string Relative(const std::string& path, const std::string& folder) {
  // Both sides are made absolute because a relative path cannot be expressed from an absolute one.
  // The result is empty when no relative form exists, as between two Windows drives, and the
  // absolute path is written then. Forward slashes keep the relative names readable on every
  // platform.
  const fs::path relative = fs::path(Absolute(path)).lexically_relative(fs::path(Absolute(folder)));
  return relative.empty() ? Absolute(path) : relative.generic_string();
}

}  // namespace

Project ParseProject(std::string_view text, const std::string& name, const std::string& folder) {
  return Reader(name, folder).Read(text);
}

Project ReadProject(const std::string& path) {
  std::error_code ec;
  // The error code form does not throw, so a missing file, a folder or a path that cannot be
  // examined ends in the same open error.
  if (!fs::is_regular_file(path, ec)) throw EFOpenError(Format(msg::FOpenError, path));
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) throw EFOpenError(Format(msg::FOpenError, path));
  if (size > kMaxProjectBytes) {
    throw EProjectError(path + ": not a project: " + std::to_string(size) + " bytes, more than a project holds");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EFOpenError(Format(msg::FOpenError, path));
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw EFOpenError(Format(msg::FOpenError, path));
  // Made absolute before the parent is taken: for a bare "a.qxp" the parent would be empty. The
  // names in the record then no longer depend on the current directory.
  const fs::path folder = fs::absolute(fs::path(path)).parent_path();
  return ParseProject(text, path, folder.string());
}

// Lays the text out by hand, one key or segment to a line, while names go through the JSON library
// for quotes and escapes. It expects inline meshes to be square and within the slots, which
// WriteProject checks beforehand.
std::string ProjectText(const Project& p, const std::string& folder) {
  auto text = [](const std::string& s) {
    try {
      // dump raises type_error on bytes that are not UTF-8; the message dumps the name again with
      // those bytes replaced, so that it can itself be shown.
      return json(s).dump();
    } catch (const json::type_error&) {
      throw EProjectError("the name " + json(s).dump(-1, ' ', false, json::error_handler_t::replace) +
                          " is not UTF-8: a project file names its files in UTF-8");
    }
  };
  std::string out = "{\n";
  out += "  \"format\": " + text(kProjectFormat) + ",\n";
  out += "  \"version\": " + std::to_string(kProjectVersion) + ",\n";
  out += "  \"frames\": " + std::to_string(p.frames) + ",\n";
  out += "  \"mesh_size\": " + std::to_string(p.meshSize) + ",\n";
  out += "  \"keys\": [";
  for (std::size_t k = 0; k < p.keys.size(); ++k) {
    const ProjectKey& key = p.keys[k];
    out += k ? ",\n    " : "\n    ";
    out += "{\"picture\": " + text(Relative(key.picture, folder));
    if (key.mesh.nodes) {
      const TMalha& m = *key.mesh.nodes;
      const int n = m.Colunas;
      out += ", \"mesh\": {\"size\": " + std::to_string(n) + ", \"nodes\": [";
      for (int i = 0; i < n * n; ++i) {
        // The same row and column rule as in Reader::Nodes, so nodes come back to the slots they
        // were written from.
        const TPoint& node = m.Pontos[i / n][i % n];
        out += (i ? ", [" : "[") + std::to_string(node.X) + ", " + std::to_string(node.Y) + "]";
      }
      out += "]}";
    } else if (!key.mesh.file.empty()) {
      out += ", \"mesh\": " + text(Relative(key.mesh.file, folder));
    }
    // A hold of 0 is left out, as that is what the reader gives a key without one.
    if (key.hold) out += ", \"hold\": " + std::to_string(key.hold);
    out += "}";
  }
  out += "\n  ],\n  \"segments\": [";
  for (std::size_t k = 0; k < p.segments.size(); ++k) {
    const ProjectSegment& s = p.segments[k];
    out += k ? ",\n    {" : "\n    {";
    // Only a segment's own count is written; writing the inherited one would tie the segment to it
    // on the next read.
    if (s.frames) out += "\"frames\": " + std::to_string(*s.frames) + ", ";
    out += "\"warp\": " + text(CurveName(s.warp)) + ", \"dissolve\": " + text(CurveName(s.dissolve)) + "}";
  }
  // An empty list closes on the same line, as "segments": [].
  out += p.segments.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return out;
}

void WriteProject(const Project& project, const std::string& path) {
  // Inline meshes are square within the record, as the reader takes them.
  for (const ProjectKey& key : project.keys) {
    if (key.mesh.nodes && (key.mesh.nodes->Colunas != key.mesh.nodes->Linhas ||
                           key.mesh.nodes->Colunas < kProjectMinMeshSize ||
                           key.mesh.nodes->Colunas > kProjectMaxMeshSize)) {
      throw EProjectError(path + ": a key's mesh is not n x n nodes with n from 2 to 16");
    }
  }
  std::string text;
  try {
    text = ProjectText(project, fs::absolute(fs::path(path)).parent_path().string());
  } catch (const EProjectError& e) {
    // ProjectText does not know the path, so its errors gain it here.
    throw EProjectError(path + ": " + e.Message());
  }
  // The text is complete by now, so a name that cannot be written raises before any file is
  // touched.
  WriteAtomically(path, [&](const std::string& tmp) {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw EFCreateError(Format(msg::FCreateError, tmp));
    out.write(text.data(), std::streamsize(text.size()));
    // Closed before the test because buffered bytes may reach the disk only now. A failed write
    // leaves the stream in error too, so the one test covers both.
    out.close();
    if (!out) throw EFCreateError(Format(msg::FCreateError, tmp));
  });
}

}  // namespace qx
