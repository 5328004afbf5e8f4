/*
 * Builds picture pairs whose true point-to-point map is computed rather than measured, then scores
 * a fitted mesh against that map. A deformed pair warps one picture by a formula, while the stereo
 * pairs render two views from the same list of layers. Either way the result carries two
 * functions, truth and scored, which keep their own copies of the parameters or share the layers,
 * so they work after the builder has returned. Scoring asks scored first and takes truth only for
 * the nodes that pass. Random draws come from a generator seeded at the start of each builder, so
 * adding or moving a draw changes everything drawn after it.
 */
#include "FitPairs.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <opencv2/imgproc.hpp>

#include "platform/BmpCodec.h"
#include "platform/Stream.h"

namespace qx::fittest {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Blurred noise at a few scales, in three channels, as floats 0..255.
cv::Mat Noise(int width, int height, cv::RNG& rng) {
  cv::Mat sum(height, width, CV_32FC3, cv::Scalar::all(0));
  for (double sigma : {1.2, 3.0, 8.0, 20.0}) {
    cv::Mat n(height, width, CV_32FC3);
    rng.fill(n, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(1));
    cv::GaussianBlur(n, n, cv::Size(), sigma);
    cv::Scalar mean, dev;
    // reshape(1) lays the three channels out as one, so dev[0] is the deviation over all of them
    // and not just over the first.
    cv::meanStdDev(n.reshape(1), mean, dev);
    // A wide blur flattens noise far more than a narrow one. Dividing by the deviation gives the
    // four scales equal weight, and the floor of 1e-9 avoids a division by zero on a flat layer.
    sum += n * (1.0 / std::max(dev[0], 1e-9));
  }
  cv::Mat out;
  // Four independent layers of deviation 1 add up to a deviation near 2, so the factor 22 gives
  // about 44 round the middle grey 128. Values past 0 or 255 stay in the floats until To8 clips
  // them.
  sum.convertTo(out, CV_32FC3, 22.0, 128.0);
  return out;
}

cv::Vec3f Bilinear(const cv::Mat& m, double x, double y) {
  // Points outside take the nearest edge value. Clamping to 0 first also makes the int() below
  // round down, as it would round a negative value up.
  x = std::clamp(x, 0.0, m.cols - 1.0);
  y = std::clamp(y, 0.0, m.rows - 1.0);
  // Stopping one short of the last index keeps x0 + 1 inside: with 10 columns, x = 9 gives x0 = 8
  // and fx = 1, which is wholly the last column. The matrix needs at least two rows and two
  // columns.
  const int x0 = std::min(int(x), m.cols - 2), y0 = std::min(int(y), m.rows - 2);
  const float fx = float(x - x0), fy = float(y - y0);
  const cv::Vec3f a = m.at<cv::Vec3f>(y0, x0), b = m.at<cv::Vec3f>(y0, x0 + 1);
  const cv::Vec3f c = m.at<cv::Vec3f>(y0 + 1, x0), d = m.at<cv::Vec3f>(y0 + 1, x0 + 1);
  return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy;
}

cv::Mat To8(const cv::Mat& f) {
  cv::Mat out;
  // convertTo rounds and saturates, so a float of 270 becomes 255 and does not wrap.
  f.convertTo(out, CV_8UC3);
  return out;
}

}  // namespace

cv::Mat TexturedPicture(int width, int height, unsigned seed) {
  cv::RNG rng(seed);
  cv::Mat picture = Noise(width, height, rng);
  // Shapes with edges, as objects in a photo.
  const int shapes = 6 + int(rng.uniform(0, 5));
  for (int i = 0; i < shapes; ++i) {
    const cv::Point centre(rng.uniform(0, width), rng.uniform(0, height));
    // The added 2 and 3 keep the range from being empty for tiny pictures. At width 200 the radius
    // runs from 12 to 35, since the upper bound is excluded.
    const int radius = rng.uniform(width / 20 + 2, width / 6 + 3);
    const cv::Scalar colour(rng.uniform(0, 255), rng.uniform(0, 255), rng.uniform(0, 255));
    if (i % 2)
      cv::circle(picture, centre, radius, colour, cv::FILLED, cv::LINE_AA);
    else
      cv::rectangle(picture, centre - cv::Point(radius, radius / 2), centre + cv::Point(radius, radius / 2), colour,
                    cv::FILLED, cv::LINE_AA);
  }
  cv::GaussianBlur(picture, picture, cv::Size(), 0.7);
  return To8(picture);
}

cv::Mat SamplePicture(const std::string& name) {
  FileStream file(std::string(QX_SOURCE_DIR) + "/samples/" + name, FileStream::Mode::Read);
  return ToMat(ReadBmp(file));
}

Bitmap ToBitmap(const cv::Mat& bgr) {
  Bitmap b(bgr.cols, bgr.rows, PixelFormat::pf24bit);
  // Copied row by row because the rows of either side may be padded. The matrix must be 8-bit with
  // three channels, as three bytes a pixel are taken as they are.
  for (int y = 0; y < bgr.rows; ++y) std::memcpy(b.ScanLine(y), bgr.ptr(y), std::size_t(bgr.cols) * 3);
  return b;
}

cv::Mat ToMat(const Bitmap& bitmap) {
  cv::Mat m(bitmap.Height(), bitmap.Width(), CV_8UC3);
  std::vector<TColor> row(std::size_t(bitmap.Width()));
  // Goes through ReadRow's colour values instead of raw bytes, so nothing here depends on the
  // bitmap's pixel format. The channels are stored blue first, as ToBitmap expects them.
  for (int y = 0; y < bitmap.Height(); ++y) {
    bitmap.ReadRow(y, row.data());
    for (int x = 0; x < bitmap.Width(); ++x)
      m.at<cv::Vec3b>(y, x) = cv::Vec3b(std::uint8_t(GetBValue(row[std::size_t(x)])), std::uint8_t(GetGValue(row[std::size_t(x)])),
                               std::uint8_t(GetRValue(row[std::size_t(x)])));
  }
  return m;
}

Pair DeformedPair(const std::string& name, const cv::Mat& picture, const Motion& m) {
  const int w = picture.cols, h = picture.rows;
  const double side = std::max(w, h);
  cv::RNG rng(m.seed);
  // Two waves per coordinate, wavelengths near the picture's size.
  struct Wave {
    double kx, ky, phase, amplitude;
  };
  // waves[0] moves x and waves[1] moves y, and both depend on the full position.
  std::vector<Wave> waves[2];
  for (auto& axis : waves)
    for (int i = 0; i < 2; ++i) {
      const double angle = rng.uniform(0.0, 2 * kPi), length = side * rng.uniform(0.6, 1.2);
      // The shares 0.7 and 0.3 add up to 1, so neither coordinate moves by more than the
      // amplitude: for 10 pixels, 7 + 3 at the very most.
      axis.push_back({2 * kPi * std::cos(angle) / length, 2 * kPi * std::sin(angle) / length, rng.uniform(0.0, 2 * kPi),
                      m.amplitude * (i == 0 ? 0.7 : 0.3)});
    }
  auto local = [waves](cv::Point2d p) {
    cv::Point2d d(0, 0);
    for (const Wave& v : waves[0]) d.x += v.amplitude * std::sin(v.kx * p.x + v.ky * p.y + v.phase);
    for (const Wave& v : waves[1]) d.y += v.amplitude * std::sin(v.kx * p.x + v.ky * p.y + v.phase);
    return d;
  };
  // The zoom is folded into both factors, so cs * cs + sn * sn is the zoom squared.
  const double a = m.degrees * kPi / 180, cs = std::cos(a) * m.zoom, sn = std::sin(a) * m.zoom;
  const cv::Point2d mid((w - 1) / 2.0, (h - 1) / 2.0), shift(m.dx, m.dy);
  // truth(p) = similarity(p + local(p)).
  auto similarity = [=](cv::Point2d p) {
    const cv::Point2d q = p - mid;
    return mid + shift + cv::Point2d(cs * q.x - sn * q.y, sn * q.x + cs * q.y);
  };
  auto inverseSimilarity = [=](cv::Point2d y) {
    const cv::Point2d q = y - mid - shift;
    // Turning back by the transposed matrix leaves the zoom in twice, and dividing by its square
    // leaves the inverse. With zoom 2 and no turn, an offset of 10 gives 2 * 10 / 4 = 5. A zoom of
    // 0 has no inverse.
    const double d = cs * cs + sn * sn;
    return mid + cv::Point2d((cs * q.x + sn * q.y) / d, (-sn * q.x + cs * q.y) / d);
  };
  auto truth = [similarity, local](cv::Point2d p) { return similarity(p + local(p)); };
  // destination(y) = source(x) where truth(x) = y: x + local(x) = inverseSimilarity(y).
  cv::Mat mapX(h, w, CV_32F), mapY(h, w, CV_32F);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const cv::Point2d u = inverseSimilarity(cv::Point2d(x, y));
      cv::Point2d s = u;
      // Solves s + local(s) = u by repeated substitution, which closes in only while local changes
      // by clearly less than a pixel per pixel. With amplitude 10 and a longer side of 400, the
      // steepest change is about 2 * pi * 10 / 240 = 0.26 per coordinate, and twelve rounds leave
      // far less than a pixel.
      for (int i = 0; i < 12; ++i) s = u - local(s);
      mapX.at<float>(y, x) = float(s.x);
      mapY.at<float>(y, x) = float(s.y);
    }
  cv::Mat deformed;
  // remap asks where each destination pixel comes from, hence the inverse maps. Content from
  // beyond the picture is filled in by reflection.
  cv::remap(picture, deformed, mapX, mapY, cv::INTER_CUBIC, cv::BORDER_REFLECT101);
  Pair pair;
  pair.name = name;
  pair.source = ToBitmap(picture);
  pair.destination = ToBitmap(deformed);
  pair.truth = truth;
  pair.scored = [truth, w, h](cv::Point2d p) {
    const cv::Point2d q = truth(p);
    return q.x >= 0 && q.y >= 0 && q.x <= w - 1 && q.y <= h - 1;
  };
  return pair;
}

namespace {

// A layer of a constructed stereo scene: its texture in left-view coordinates shifted by the
// margin, its shape in left-view coordinates, its parallax base + slope * x (left x).
struct Layer {
  cv::Mat texture;
  // Takes left-view coordinates even when the right view is being rendered, so callers convert x
  // first.
  std::function<bool(double, double)> in;
  // The slope must stay below 1, or a right-view x would no longer lead back to a single left x.
  double base, slope;
};

// The two views of layers nearest first (the last covers everything).
Pair LayeredStereo(const std::string& name, int width, int height, int margin,
                   std::shared_ptr<std::vector<Layer>> layers) {
  // The layer a view shows at (x, y), and the left-view x of its content; the right view sees
  // a point of left x at x - parallax(x).
  auto visible = [layers](double x, double y, bool right, double& leftX) {
    for (std::size_t k = 0; k < layers->size(); ++k) {
      const Layer& l = (*layers)[k];
      // Inverts x = left - base - slope * left. With base 5 and slope 0.2, right x 35 gives 40 /
      // 0.8 = 50, whose parallax 15 leads back to 35.
      leftX = right ? (x + l.base) / (1 - l.slope) : x;
      if (l.in(leftX, y)) return int(k);
    }
    return int(layers->size()) - 1;
  };
  auto parallax = [layers](int k, double leftX) { return (*layers)[std::size_t(k)].base + (*layers)[std::size_t(k)].slope * leftX; };
  auto render = [&](bool right) {
    cv::Mat view(height, width, CV_32FC3);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        double leftX = 0;
        const int k = visible(x, y, right, leftX);
        view.at<cv::Vec3f>(y, x) = Bilinear((*layers)[std::size_t(k)].texture, leftX + margin, y);
      }
    return To8(view);
  };
  Pair pair;
  pair.name = name;
  pair.source = ToBitmap(render(false));
  pair.destination = ToBitmap(render(true));
  pair.truth = [visible, parallax](cv::Point2d p) {
    double leftX = 0;
    const int k = visible(p.x, p.y, false, leftX);
    return cv::Point2d(p.x - parallax(k, p.x), p.y);
  };
  pair.scored = [visible, parallax, width](cv::Point2d p) {
    double leftX = 0;
    const int k = visible(p.x, p.y, false, leftX);
    const double d = parallax(k, p.x), x = p.x - d;
    if (x < 0 || x > width - 1) return false;
    double back = 0;
    // Looks back from the right view: if a nearer layer covers the spot there, another index comes
    // out and the node is dropped.
    if (visible(x, p.y, true, back) != k) return false;  // hidden in the right view
    // One surface round the node: the parallax varies by less than 2 pixels within 3.
    for (int dy = -3; dy <= 3; ++dy)
      for (int dx = -3; dx <= 3; ++dx) {
        if (dx * dx + dy * dy > 9) continue;
        const int j = visible(p.x + dx, p.y + dy, false, leftX);
        if (std::fabs(parallax(j, p.x + dx) - d) >= 2) return false;
      }
    return true;
  };
  return pair;
}

}  // namespace

Pair StereoPair(int width, int height, double maxParallax, unsigned seed) {
  cv::RNG rng(seed);
  // A right-view pixel can show content up to maxParallax beyond the left view's edge, so the
  // textures are wider by that much and a few pixels more.
  const int margin = int(std::ceil(maxParallax)) + 4;
  auto layers = std::make_shared<std::vector<Layer>>();
  const double W = width, H = height;
  // Nearest first: a disc, a rectangle, then the slanted background.
  layers->push_back({Noise(width + 2 * margin, height, rng),
                     [=](double x, double y) {
                       return std::hypot(x - 0.33 * W, y - 0.45 * H) <= 0.17 * W;
                     },
                     maxParallax, 0.0});
  layers->push_back({Noise(width + 2 * margin, height, rng),
                     [=](double x, double y) { return x >= 0.56 * W && x <= 0.84 * W && y >= 0.18 * H && y <= 0.72 * H; },
                     0.6 * maxParallax, 0.0});
  // The background's parallax grows from 0.12 to 0.32 of the maximum across the width, so it stays
  // behind the rectangle at 0.6 and the disc at 1.
  layers->push_back({Noise(width + 2 * margin, height, rng), [](double, double) { return true; }, 0.12 * maxParallax,
                     0.2 * maxParallax / W});
  return LayeredStereo("stereo", width, height, margin, layers);
}

Pair PostsStereoPair(int width, int height, double maxParallax, unsigned seed) {
  cv::RNG rng(seed);
  const int margin = int(std::ceil(maxParallax)) + 4;
  auto layers = std::make_shared<std::vector<Layer>>();
  // Posts a twenty-fifth of the width wide, about a fourth apart, strongly textured.
  auto posts = std::make_shared<std::vector<double>>();
  // Starting below 0.12 of the width and stepping 0.2 to 0.3 of it gives three to five posts.
  for (double x = width * rng.uniform(0.03, 0.12); x < width; x += width * rng.uniform(0.2, 0.3)) posts->push_back(x);
  const double half = width / 50.0;
  layers->push_back({Noise(width + 2 * margin, height, rng),
                     [posts, half](double x, double) {
                       for (double c : *posts)
                         if (std::fabs(x - c) <= half) return true;
                       return false;
                     },
                     maxParallax, 0.0});
  // The background: noise at a tenth of the contrast, slanted.
  cv::Mat faint = Noise(width + 2 * margin, height, rng);
  // Adding 0.9 * 128 keeps the mean in place: 12.8 + 115.2 = 128.
  faint.convertTo(faint, -1, 0.1, 0.9 * 128);
  layers->push_back({faint, [](double, double) { return true; }, 0.35 * maxParallax, 0.15 * maxParallax / width});
  return LayeredStereo("posts", width, height, margin, layers);
}

TMalha Grid(int n, int width, int height) {
  TMalha m{};
  IniciaMalha(m, n, width, height);
  return m;
}

void ForEachScoredNode(const Pair& pair, const TMalha& source, const TMalha& fitted,
                       const std::function<void(int r, int c, double error)>& each) {
  const int n = source.Colunas;
  // Border nodes are left out: for n = 4 only rows and columns 1 and 2 are visited, and for n
  // below 3 none. The column count serves for the rows too, so the mesh must be square.
  for (int r = 1; r + 1 < n; ++r)
    for (int c = 1; c + 1 < n; ++c) {
      const cv::Point2d p(source.Pontos[r][c].X, source.Pontos[r][c].Y);
      if (!pair.scored(p)) continue;
      const cv::Point2d t = pair.truth(p);
      // Fitted nodes sit on whole pixels while the truth does not, so even the best node can be
      // off by about 0.7.
      each(r, c, std::hypot(fitted.Pontos[r][c].X - t.x, fitted.Pontos[r][c].Y - t.y));
    }
}

Errors Score(const Pair& pair, const TMalha& source, const TMalha& fitted) {
  std::vector<double> errors;
  ForEachScoredNode(pair, source, fitted, [&](int, int, double error) { errors.push_back(error); });
  Errors e;
  e.nodes = int(errors.size());
  // With no scored node the errors stay 0, so a caller must look at nodes before reading them as a
  // perfect fit.
  if (errors.empty()) return e;
  std::sort(errors.begin(), errors.end());
  const std::size_t m = errors.size();
  e.median = m % 2 ? errors[m / 2] : (errors[m / 2 - 1] + errors[m / 2]) / 2;
  // Nearest rank, without interpolation: 30 errors give ceil(28.5) = 29, index 28, and a single
  // error gives index 0.
  e.p95 = errors[std::size_t(std::ceil(0.95 * double(m))) - 1];
  return e;
}

}  // namespace qx::fittest
