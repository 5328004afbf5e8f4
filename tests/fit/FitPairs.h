#pragma once
// Picture pairs whose true correspondence is known, for the fit's quality tests and its
// benchmark: a picture against a copy deformed by a known smooth map (optionally turned,
// zoomed and shifted first), and a constructed stereo pair of textured surfaces at different
// depths. Node errors are scored as the fit is judged: the distance from the whole-pixel node
// of the fitted mesh to the true point, over inner nodes only.
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "mesh/Malha.h"
#include "platform/Bitmap.h"

namespace qx::fittest {

// A pair: the fit maps source content to destination content; truth(p) is where the content
// at source pixel p went, and scored(p) whether node p counts (its content stays in view and,
// for the stereo pair, lies on one surface seen in both views).
struct Pair {
  std::string name;
  Bitmap source, destination;
  std::function<cv::Point2d(cv::Point2d)> truth;
  std::function<bool(cv::Point2d)> scored;
};

// A 24-bit colour picture with detail at many scales (blurred noise of a fixed seed, shapes),
// size x size; seed picks another picture.
cv::Mat TexturedPicture(int width, int height, unsigned seed);
// The sample picture samples/<name> (a BMP), as a colour matrix.
cv::Mat SamplePicture(const std::string& name);

Bitmap ToBitmap(const cv::Mat& bgr);
cv::Mat ToMat(const Bitmap& bitmap);

// The deformation of a "hand-held" pair: turned by degrees about the middle, zoomed, shifted
// by (dx, dy) pixels, then a smooth local change of the given amplitude (pixels).
struct Motion {
  double degrees = 0, zoom = 1, dx = 0, dy = 0, amplitude = 0;
  unsigned seed = 1;
};
Pair DeformedPair(const std::string& name, const cv::Mat& picture, const Motion& motion);

// Left and right views of a scene of textured surfaces: a slanted background and nearer
// shapes, with parallax up to maxParallax pixels.
Pair StereoPair(int width, int height, double maxParallax, unsigned seed);
// A faintly textured slanted background (a floor, a wall) seen between strongly textured
// posts nearer by: the windows round the background's nodes hold the posts' motion.
Pair PostsStereoPair(int width, int height, double maxParallax, unsigned seed);

// The regular n x n grid of a width x height picture.
TMalha Grid(int n, int width, int height);

// Calls each(r, c, error) for the inner nodes (r, c) of source (the n x n mesh the fit started
// from) that the pair scores, with the distance of fitted's node (r, c) from the true place.
void ForEachScoredNode(const Pair& pair, const TMalha& source, const TMalha& fitted,
                       const std::function<void(int r, int c, double error)>& each);

struct Errors {
  double median = 0, p95 = 0;
  int nodes = 0;
};
// The errors of fitted (an n x n mesh on the destination) against the truth at the inner
// nodes of source (the n x n mesh the fit started from) that the pair scores.
Errors Score(const Pair& pair, const TMalha& source, const TMalha& fitted);

}  // namespace qx::fittest
