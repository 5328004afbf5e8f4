#include "fit/AjustaMalha.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <optional>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/core/ocl.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "fit/CelulasDobradas.h"
#include "platform/Numerics.h"

namespace qx {

namespace {

// Matching and the dense flow work on the pictures reduced to this longer side at most; the
// nodes are refined at full size.
constexpr int kLadoDeTrabalho = 800;
// Below this side a picture holds too little to match: every node stays.
constexpr int kLadoMinimo = 16;

// Feature matches: ORB features, the nearest match kept when it is clearly nearer than the
// second nearest.
constexpr int kCaracteristicas = 1000;
constexpr float kRazaoDoTeste = 0.8f;
// The global motion is taken when this many matches agree with it, and this share of them.
constexpr int kMinimoDeConcordantes = 20;
constexpr double kFracaoDeConcordantes = 0.25;
// Distance (working pixels) within which a match agrees with a motion.
constexpr double kLimiarRansac = 3.0;
// A homography replaces the similarity only when it gathers this many more agreeing matches:
// over a picture locally deformed a homography fits better but reaches worse into the areas
// without features.
constexpr double kGanhoDaHomografia = 1.5;
constexpr int kGanhoMinimoDaHomografia = 8;
// The estimate is checked on the pictures reduced to this longer side and blurred by this
// deviation (pixels there); the simpler motion is kept when it correlates within kFolga of the
// other, none when that correlates kGanho better than the estimate.
constexpr int kLadoDaConferencia = 96;
constexpr double kDesvioDaConferencia = 1.0;
constexpr double kFolgaDaConferencia = 0.01;
constexpr double kGanhoDaIdentidade = 0.15;
// Scale range (square root of the Jacobian) a believable motion keeps to.
constexpr double kEscalaMinima = 0.5, kEscalaMaxima = 2.0;

// Forward flow plus backward flow at its end: at most this far from zero for a match.
constexpr double kLimiteIdaEVolta = 1.5;
// A node takes the flow of the smallest neighbourhood holding this share of the picture's
// mean confidence.
constexpr double kFracaoDaConfianca = 0.3;
// The share of a pixel's weight given along the directions of its structure tensor (the rest
// goes to every direction alike, as much as its texture).
constexpr double kParteDaDirecao = 0.5;
// Patches compared around a node and its match (normalised cross-correlation).
constexpr int kLadoDoRetalho = 11;
constexpr double kDesvioDeTextura = 4.0;   // grey levels: below, a patch is flat
constexpr double kCorrelacaoMinima = 0.5;  // textured patches that correlate less do not match
// Refinement of each node on its own neighbourhood at full size (pyramidal Lucas-Kanade);
// its answer is kept when it stays this near the dense flow's.
constexpr int kJanelaLk = 15;
constexpr int kNiveisLk = 2;
constexpr double kDesvioMaximoLk = 2.0;
// ... and when its window matches better there than at the dense flow's place, by this factor
// where the two lie more than a pixel apart.
constexpr double kGanhoDaJanela = 0.9;
// Last, each node is matched on a small patch (the reach of one surface round it) within a
// short search round its place, to a fraction of a pixel; the match is kept when the patch is
// textured, correlates well, clearly better than at the node's place, and no other place of
// the search nearly as well.
constexpr int kRaioDoRetalhoFino = 4;
constexpr int kBuscaDoRetalhoFino = 6;
constexpr double kDesvioDoRetalhoFino = 8.0;
constexpr double kCorrelacaoDoRetalhoFino = 0.9;
constexpr double kGanhoDoRetalhoFino = 0.1;
constexpr double kUnicidadeDoRetalhoFino = 0.1;
// Where the places a node's flow suggests lie apart (its window holds more than one motion:
// surfaces at other depths), the node's own small patch chooses among them: the flow at the
// node, the window's flow at each radius, and the window's flow again with the pixels that
// move otherwise left out. Each place is searched round; the best match is kept when the patch
// is not flat, correlates well, better than at the node's place, and no place farther than a
// few pixels from it nearly as well. Distances in working pixels.
constexpr double kDesacordoDaEscolha = 1.5;
constexpr int kRaioDaEscolha = 3;
constexpr int kBuscaDaEscolha = 4;
constexpr double kDesvioDaEscolha = 0.5;
constexpr double kCorrelacaoDaEscolha = 0.75;
// Better by this much where the match lies farther than kPassoSemGanho from the node's place.
constexpr double kGanhoDaEscolha = 0.03;
constexpr double kPassoSemGanho = 2.0;
// No other peak within this much of the best farther than kDistanciaDaUnicidade from it, unless
// (for a node's first choice) the best correlates better by kEmpate at least and lies nearer
// both the flow's place, by more than kFolgaDoFluxo, and the node's place: an edge ambiguous
// along itself is read the way the flow moves.
constexpr double kUnicidadeDaEscolha = 0.02;
constexpr double kDistanciaDaUnicidade = 2.0;
constexpr double kEmpate = 0.002;
constexpr double kFolgaDoFluxo = 0.5;
// A place whose patch reaches past an edge is matched on the part inside, at least this share.
constexpr double kParteNaBorda = 0.55;
// Where the places agree, the node is still searched round when its patch is this textured
// and correlates less than this at its place; it moves where its patch correlates better by
// this much, and a wider patch (kLadoDoRetalho) at least as well as at its place.
constexpr double kDesvioDaBuscaRuim = 2.0;
constexpr double kCorrelacaoRuim = 0.9;
constexpr double kGanhoDaBuscaRuim = 0.1;
// The window's flow refitted pixel by pixel: each pixel weighted as well by how near its flow
// lies to the plane's (Gaussian of this deviation, in working pixels), for this many rounds.
constexpr double kDesvioDaSuperficie = 1.0;
constexpr int kVoltasDaSuperficie = 3;
// Unfolding: offending nodes move back towards the source node in steps of this share, then
// (only if the source mesh folds there itself) towards the regular grid.
constexpr int kPassosDeRecuo = 8;
constexpr int kConfiancas = 3;
// Relaxation sweeps per trust level that unfold cells before any node is pulled back.
constexpr int kVoltasDeAlivio = 200;
// The share of the way to the mean of its neighbours a node moves in one sweep: inner nodes
// placed by a match move in small steps, so they stop near their place once the fold is gone.
constexpr double kPassoDeAlivio = 0.5;
constexpr double kPassoDosConfiaveis = 0.1;
// Folded cells are first unfolded by pushing each wrong triangle's middle corner this many
// pixels past the line through the other two, for at most this many rounds; how far each node
// moves for it: nodes out of view most, then border nodes, unmatched nodes, matched ones.
constexpr double kMargemDoDesdobramento = 1.5;
constexpr int kVoltasDoDesdobramento = 400;
constexpr double kMobilidade[4] = {1.0, 0.5, 0.3, 0.1};
// A node fitted this near past an edge is taken as in view (and kept inside): the fit is not
// that sure of it.
constexpr double kFolgaDaBorda = 2.0;
// Node coordinates are kept within this reach before rounding.
constexpr double kAlcance = 1 << 30;

using Ponto = cv::Point2d;

bool Dentro(Ponto p, int w, int h, double folga = 0) {
  return p.x >= -folga && p.y >= -folga && p.x <= w - 1 + folga && p.y <= h - 1 + folga;
}

cv::Mat Cinza(const Bitmap& bitmap) {
  const int w = bitmap.Width(), h = bitmap.Height();
  cv::Mat cinza(h, w, CV_8UC1);
  std::vector<TColor> linha(static_cast<std::size_t>(w));
  for (int y = 0; y < h; ++y) {
    bitmap.ReadRow(y, linha.data());
    std::uint8_t* saida = cinza.ptr<std::uint8_t>(y);
    for (int x = 0; x < w; ++x) {
      const TColor c = linha[std::size_t(x)];
      saida[x] = std::uint8_t((77 * GetRValue(c) + 150 * GetGValue(c) + 29 * GetBValue(c) + 128) >> 8);
    }
  }
  return cinza;
}

Ponto Aplica(const cv::Matx33d& m, Ponto p) {
  const double x = m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2);
  const double y = m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2);
  const double z = m(2, 0) * p.x + m(2, 1) * p.y + m(2, 2);
  if (!(std::fabs(z) > 1e-12)) return p;
  return {x / z, y / z};
}

// Whether the motion keeps a believable scale over the picture: the Jacobian at the four
// corners and the middle.
bool Plausivel(const cv::Matx33d& m, int w, int h) {
  for (Ponto p : {Ponto(0, 0), Ponto(w, 0), Ponto(0, h), Ponto(w, h), Ponto(w / 2.0, h / 2.0)}) {
    const double z = m(2, 0) * p.x + m(2, 1) * p.y + m(2, 2);
    if (!(z > 1e-6)) return false;
    const Ponto a = Aplica(m, p), bx = Aplica(m, p + Ponto(1, 0)), by = Aplica(m, p + Ponto(0, 1));
    const double jac = (bx.x - a.x) * (by.y - a.y) - (bx.y - a.y) * (by.x - a.x);
    if (!(jac > 0)) return false;
    const double escala = std::sqrt(jac);
    if (escala < kEscalaMinima || escala > kEscalaMaxima) return false;
  }
  return true;
}

struct MovimentoGlobal {
  cv::Matx33d matriz = cv::Matx33d::eye();  // working pixels of the source -> of the destination
  bool achado = false;
  bool homografia = false;
  int correspondencias = 0;
  int concordantes = 0;
  bool identidade = false;  // the pictures matched better unmoved than by the estimate
  // The similarity taken before a homography replaced it.
  bool temSemelhanca = false;
  cv::Matx33d semelhanca = cv::Matx33d::eye();
  int concordantesDaSemelhanca = 0;
};

// For each binary descriptor (a row of bytes) of da, the nearest of db by Hamming distance and
// the two smallest distances, the rows of da side by side. A nearest that is not alone has its
// distance twice (as OpenCV's brute-force matcher gives them: either fails the ratio test).
struct Vizinhos {
  int indice = -1;
  int primeira = std::numeric_limits<int>::max(), segunda = std::numeric_limits<int>::max();
};

// The nearest of the b rows (palavras 64-bit words each) to the a row x.
inline __attribute__((always_inline)) Vizinhos MaisProximosEm(const std::uint64_t* x, const std::uint64_t* b,
                                                              int linhas, int palavras) {
  Vizinhos v;
  for (int j = 0; j < linhas; ++j) {
    const std::uint64_t* y = b + std::size_t(j) * std::size_t(palavras);
    int d = 0;
    for (int k = 0; k < palavras; ++k) d += std::popcount(x[k] ^ y[k]);
    if (d < v.primeira) {
      v.segunda = v.primeira;
      v.primeira = d;
      v.indice = j;
    } else if (d < v.segunda) {
      v.segunda = d;
    }
  }
  return v;
}
// The same with the processor's own bit count, where it has one.
__attribute__((target("popcnt"))) Vizinhos MaisProximosPopcnt(const std::uint64_t* x, const std::uint64_t* b,
                                                               int linhas, int palavras) {
  return MaisProximosEm(x, b, linhas, palavras);
}
Vizinhos MaisProximos(const std::uint64_t* x, const std::uint64_t* b, int linhas, int palavras) {
  return MaisProximosEm(x, b, linhas, palavras);
}

std::vector<Vizinhos> VizinhosDeHamming(const cv::Mat& da, const cv::Mat& db) {
  const int bytes = da.cols, palavras = (bytes + 7) / 8;
  auto emPalavras = [&](const cv::Mat& d) {
    std::vector<std::uint64_t> p(std::size_t(d.rows) * std::size_t(palavras), 0);
    for (int r = 0; r < d.rows; ++r)
      std::memcpy(&p[std::size_t(r) * std::size_t(palavras)], d.ptr(r), std::size_t(bytes));
    return p;
  };
  const std::vector<std::uint64_t> a = emPalavras(da), b = emPalavras(db);
  static const bool popcnt = __builtin_cpu_supports("popcnt");
  std::vector<Vizinhos> vizinhos(std::size_t(da.rows));
  cv::parallel_for_(cv::Range(0, da.rows), [&](const cv::Range& linhas) {
    for (int i = linhas.start; i < linhas.end; ++i) {
      const std::uint64_t* x = &a[std::size_t(i) * std::size_t(palavras)];
      vizinhos[std::size_t(i)] = popcnt ? MaisProximosPopcnt(x, b.data(), db.rows, palavras)
                                        : MaisProximos(x, b.data(), db.rows, palavras);
    }
  });
  return vizinhos;
}

MovimentoGlobal EstimaMovimento(const cv::Mat& a, const cv::Mat& b) {
  MovimentoGlobal movimento;
  std::vector<cv::KeyPoint> pa, pb;
  cv::Mat da, db;
  // The two pictures' features side by side (each detector its own).
  auto detecta = [](const cv::Mat& m, std::vector<cv::KeyPoint>& pontos, cv::Mat& descritores) {
    // The pictures are plain matrices: no OpenCL device is looked for (a setting of each thread).
    cv::ocl::setUseOpenCL(false);
    cv::ORB::create(kCaracteristicas)->detectAndCompute(m, cv::noArray(), pontos, descritores);
  };
  std::future<void> outra = std::async(std::launch::async, detecta, std::cref(b), std::ref(pb), std::ref(db));
  detecta(a, pa, da);
  outra.get();
  if (da.rows < 2 || db.rows < 2) return movimento;
  const std::vector<Vizinhos> vizinhos = VizinhosDeHamming(da, db);
  std::vector<cv::Point2f> xa, xb;
  for (std::size_t i = 0; i < vizinhos.size(); ++i) {
    const Vizinhos& v = vizinhos[i];
    if (v.indice < 0 || v.segunda == std::numeric_limits<int>::max() ||
        !(float(v.primeira) < kRazaoDoTeste * float(v.segunda)))
      continue;
    xa.push_back(pa[i].pt);
    xb.push_back(pb[std::size_t(v.indice)].pt);
  }
  movimento.correspondencias = int(xa.size());
  if (int(xa.size()) < kMinimoDeConcordantes) return movimento;
  auto aceito = [&](int concordantes) {
    return concordantes >= kMinimoDeConcordantes && concordantes >= kFracaoDeConcordantes * double(xa.size());
  };

  std::vector<unsigned char> dentro;
  const cv::Mat semelhanca = cv::estimateAffinePartial2D(xa, xb, dentro, cv::RANSAC, kLimiarRansac, 2000, 0.995, 10);
  int concordantes = semelhanca.empty() ? 0 : cv::countNonZero(dentro);
  if (!semelhanca.empty() && aceito(concordantes)) {
    cv::Matx33d m = cv::Matx33d::eye();
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 3; ++j) m(i, j) = semelhanca.at<double>(i, j);
    if (Plausivel(m, a.cols, a.rows)) {
      movimento.matriz = m;
      movimento.achado = true;
      movimento.concordantes = concordantes;
      movimento.temSemelhanca = true;
      movimento.semelhanca = m;
      movimento.concordantesDaSemelhanca = concordantes;
    }
  }
  std::vector<unsigned char> dentroH;
  const cv::Mat h = cv::findHomography(xa, xb, cv::RANSAC, kLimiarRansac, dentroH, 2000, 0.995);
  if (!h.empty()) {
    const int concordantesH = cv::countNonZero(dentroH);
    cv::Matx33d m;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) m(i, j) = h.at<double>(i, j);
    const bool melhor = !movimento.achado || concordantesH >= kGanhoDaHomografia * movimento.concordantes +
                                                                kGanhoMinimoDaHomografia;
    if (melhor && aceito(concordantesH) && Plausivel(m, a.cols, a.rows)) {
      movimento.matriz = m;
      movimento.achado = true;
      movimento.homografia = true;
      movimento.concordantes = concordantesH;
    }
  }
  if (!movimento.achado) movimento.concordantes = std::max(concordantes, 0);
  return movimento;
}

// How well b seen through m (working pixels of a -> of b) matches a: the normalised
// correlation of the two reduced to kLadoDaConferencia and blurred, over the part of a whose
// place m keeps inside b (-1 when that is less than half of it).
double Concordancia(const cv::Mat& a, const cv::Mat& b, const cv::Matx33d& m) {
  const double f = std::min(1.0, double(kLadoDaConferencia) / std::max(a.cols, a.rows));
  const cv::Size tamanho(std::max(1, int(std::lround(a.cols * f))), std::max(1, int(std::lround(a.rows * f))));
  cv::Mat pa, pb;
  cv::resize(a, pa, tamanho, 0, 0, cv::INTER_AREA);
  cv::resize(b, pb, tamanho, 0, 0, cv::INTER_AREA);
  pa.convertTo(pa, CV_32F);
  pb.convertTo(pb, CV_32F);
  cv::GaussianBlur(pa, pa, cv::Size(), kDesvioDaConferencia);
  cv::GaussianBlur(pb, pb, cv::Size(), kDesvioDaConferencia);
  const cv::Matx33d escala(f, 0, 0, 0, f, 0, 0, 0, 1), volta(1 / f, 0, 0, 0, 1 / f, 0, 0, 0, 1);
  const cv::Mat mr(escala * m * volta);
  cv::Mat alinhado, visto;
  cv::warpPerspective(pb, alinhado, mr, tamanho, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT);
  cv::warpPerspective(cv::Mat(pb.size(), CV_8U, cv::Scalar(255)), visto, mr, tamanho,
                      cv::INTER_NEAREST | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT);
  double n = 0, sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  for (int y = 0; y < tamanho.height; ++y) {
    const float* x = pa.ptr<float>(y);
    const float* z = alinhado.ptr<float>(y);
    const std::uint8_t* v = visto.ptr<std::uint8_t>(y);
    for (int i = 0; i < tamanho.width; ++i) {
      if (!v[i]) continue;
      n += 1;
      sa += x[i];
      sb += z[i];
      saa += double(x[i]) * x[i];
      sbb += double(z[i]) * z[i];
      sab += double(x[i]) * z[i];
    }
  }
  if (n < 0.5 * tamanho.area()) return -1;
  const double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
  if (!(va > 1e-9 && vb > 1e-9)) return -1;
  return (sab - sa * sb / n) / std::sqrt(va * vb);
}

// The estimate checked by how well the pictures then match: the simpler of a homography and
// the similarity it replaced when that matches about as well, and no motion at all (the
// pictures unmoved) when that matches better than the estimate.
void ConfereMovimento(const cv::Mat& a, const cv::Mat& b, MovimentoGlobal& movimento) {
  if (!movimento.achado) return;
  double melhor = Concordancia(a, b, movimento.matriz);
  if (movimento.homografia && movimento.temSemelhanca) {
    const double s = Concordancia(a, b, movimento.semelhanca);
    if (s >= melhor - kFolgaDaConferencia) {
      movimento.matriz = movimento.semelhanca;
      movimento.homografia = false;
      movimento.concordantes = movimento.concordantesDaSemelhanca;
      melhor = s;
    }
  }
  if (Concordancia(a, b, cv::Matx33d::eye()) > melhor + kGanhoDaIdentidade) {
    movimento.matriz = cv::Matx33d::eye();
    movimento.homografia = false;
    movimento.identidade = true;
  }
}

// Dense flow: DIS (coarse-to-fine patch search with variational refinement).
cv::Mat Fluxo(const cv::Mat& de, const cv::Mat& para) {
  cv::Mat fluxo;
  cv::DISOpticalFlow::create(cv::DISOpticalFlow::PRESET_MEDIUM)->calc(de, para, fluxo);
  return fluxo;
}

// How much each pixel's flow can be trusted where the flow and the flow back agree: as a
// whole, the texture under it (the smaller eigenvalue of the structure tensor); along each
// direction, half the structure tensor itself (an edge fixes the flow across it, not along
// it), half its smaller eigenvalue in every direction.
struct Confianca {
  cv::Mat escalar;  // CV_32F
  cv::Mat tensor;   // CV_32FC3: xx, xy, yy
};

Confianca ConfiancaDoFluxo(const cv::Mat& a, const cv::Mat& ida, const cv::Mat& volta) {
  // The structure tensor over 5 x 5 pixels, scaled as cornerMinEigenVal's.
  constexpr int bloco = 5;
  const double fator = 1.0 / (4.0 * bloco * 255.0);
  cv::Mat dx, dy;
  cv::Sobel(a, dx, CV_32F, 1, 0, 3, fator, 0, cv::BORDER_REFLECT_101);
  cv::Sobel(a, dy, CV_32F, 0, 1, 3, fator, 0, cv::BORDER_REFLECT_101);
  // Each pass row by row, the rows side by side.
  auto porLinhas = [](int linhas, const std::function<void(int)>& linha) {
    cv::parallel_for_(cv::Range(0, linhas), [&](const cv::Range& faixa) {
      for (int y = faixa.start; y < faixa.end; ++y) linha(y);
    });
  };
  cv::Mat produtos(a.size(), CV_32FC3);
  porLinhas(a.rows, [&](int y) {
    const float *gx = dx.ptr<float>(y), *gy = dy.ptr<float>(y);
    cv::Vec3f* saida = produtos.ptr<cv::Vec3f>(y);
    for (int x = 0; x < a.cols; ++x) saida[x] = cv::Vec3f(gx[x] * gx[x], gx[x] * gy[x], gy[x] * gy[x]);
  });
  // In bands of whole rows side by side, each reading the rows round it (the same sums
  // whatever the threads).
  constexpr int faixa = 32;
  cv::Mat estrutura(a.size(), CV_32FC3);
  cv::parallel_for_(cv::Range(0, (a.rows + faixa - 1) / faixa), [&](const cv::Range& faixas) {
    for (int f = faixas.start; f < faixas.end; ++f) {
      const cv::Range linhas(f * faixa, std::min(a.rows, (f + 1) * faixa));
      cv::Mat saida = estrutura.rowRange(linhas);
      cv::boxFilter(produtos.rowRange(linhas), saida, CV_32F, cv::Size(bloco, bloco), cv::Point(-1, -1), true,
                    cv::BORDER_REFLECT_101);
    }
  });
  cv::Mat mapa(ida.size(), CV_32FC2);
  porLinhas(ida.rows, [&](int y) {
    const cv::Vec2f* f = ida.ptr<cv::Vec2f>(y);
    cv::Vec2f* saida = mapa.ptr<cv::Vec2f>(y);
    for (int x = 0; x < ida.cols; ++x) saida[x] = cv::Vec2f(float(x) + f[x][0], float(y) + f[x][1]);
  });
  cv::Mat retorno;
  cv::remap(volta, retorno, mapa, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  Confianca confianca{cv::Mat(ida.size(), CV_32F), cv::Mat(ida.size(), CV_32FC3)};
  porLinhas(ida.rows, [&](int y) {
    const cv::Vec2f *f = ida.ptr<cv::Vec2f>(y), *g = retorno.ptr<cv::Vec2f>(y);
    const cv::Vec3f* tensores = estrutura.ptr<cv::Vec3f>(y);
    float* escalar = confianca.escalar.ptr<float>(y);
    cv::Vec3f* tensor = confianca.tensor.ptr<cv::Vec3f>(y);
    for (int x = 0; x < ida.cols; ++x) {
      const cv::Vec2f e = f[x] + g[x];
      const float concordancia = std::exp(-e.dot(e) / float(kLimiteIdaEVolta * kLimiteIdaEVolta));
      const cv::Vec3f t = tensores[x];
      const float meio = 0.5f * (t[0] + t[2]), raiz = std::sqrt(0.25f * (t[0] - t[2]) * (t[0] - t[2]) + t[1] * t[1]);
      const float menor = std::max(0.0f, meio - raiz);
      const float alfa = float(kParteDaDirecao);
      escalar[x] = menor * concordancia;
      tensor[x] = (alfa * t + (1 - alfa) * cv::Vec3f(menor, 0, menor)) * concordancia;
    }
  });
  return confianca;
}

// The flow round a node at growing radii, each pixel's flow constrained along the directions
// its structure tensor holds: a node on texture keeps its own neighbourhood's flow (the
// weighted mean), one on a flat area takes that of the textured surroundings and the edges
// near it, fitted as a plane (least squares over a Gaussian window) so that a flow changing
// steadily across a flat area is followed, not averaged away. The window sums are worked out
// on the pictures reduced by a factor near a third of the radius: the nodes are all that is
// read.
class FluxoSuave {
 public:
  FluxoSuave(const cv::Mat& ida, const cv::Mat& tensor, double lado) : escala_(1.0 / lado) {
    // Coordinates in sides of the picture from its middle, so that floats hold the moments.
    cx_ = (ida.cols - 1) / 2.0;
    cy_ = (ida.rows - 1) / 2.0;
    // One term at full size: a part of the tensor, or of the tensor times the flow, times a
    // moment.
    auto termoInteiro = [&](int t, cv::Mat& saida) {
      saida.create(ida.size(), CV_32F);
      const int parte = t < kLado ? t / kMomentos : t - kLado < 3 ? 3 : 4;
      const int momento = t < kLado ? t % kMomentos : (t - kLado) % 3;
      for (int r = 0; r < ida.rows; ++r) {
        const cv::Vec3f* tensores = tensor.ptr<cv::Vec3f>(r);
        const cv::Vec2f* fluxos = ida.ptr<cv::Vec2f>(r);
        float* linha = saida.ptr<float>(r);
        const float y = float((r - cy_) * escala_);
        for (int c = 0; c < ida.cols; ++c) {
          const float x = float((c - cx_) * escala_);
          const float momentos[kMomentos] = {1, x, y, x * x, x * y, y * y};
          const cv::Vec3f tt = tensores[c];
          const cv::Vec2f f = fluxos[c];
          const float valor = parte < 3   ? tt[parte]
                              : parte == 3 ? tt[0] * f[0] + tt[1] * f[1]
                                           : tt[1] * f[0] + tt[2] * f[1];
          linha[c] = valor * momentos[momento];
        }
      }
    };
    // Radii in small steps: a plane over a wider window than the node needs misses more of the
    // flow's curvature (by about half its second derivative times the radius squared).
    for (double fracao : {0.01, 0.03, 0.05, 0.07, 0.09}) {
      const double sigma = std::max(1.5, fracao * lado);
      Nivel nivel;
      nivel.fator = std::max(1, int(sigma / 3));
      // The nearest multiple of the factor before it, where that is more than one (its sums
      // then reduce that one's further).
      if (!niveis_.empty() && niveis_.back().plano && niveis_.back().fator > 1 && nivel.fator > niveis_.back().fator) {
        const int antes = niveis_.back().fator;
        nivel.fator = std::max(antes, int(std::lround(double(nivel.fator) / antes)) * antes);
      }
      nivel.sigma = sigma;
      // The smallest radius, on texture, takes the mean: its sums of weight and flow alone.
      nivel.plano = !niveis_.empty();
      nivel.somas.resize(kSomas);
      niveis_.push_back(std::move(nivel));
    }
    // Every sum of every radius on its own (the same sums whatever the threads); a radius
    // whose factor is a multiple of the one before it reduces that one's terms further.
    // Every term reduced by a whole factor in one pass (the pixels past the last whole block
    // left out): each reduced pixel the mean of its block.
    auto blocos = [&](int fator) {
      const int colunas = std::max(1, ida.cols / fator), linhas = std::max(1, ida.rows / fator);
      std::vector<cv::Mat> saida(kSomas);
      for (cv::Mat& m : saida) m.create(linhas, colunas, CV_32F);
      cv::parallel_for_(cv::Range(0, linhas), [&](const cv::Range& faixa) {
        for (int lr = faixa.start; lr < faixa.end; ++lr)
          for (int cr = 0; cr < colunas; ++cr) {
            float soma[kSomas] = {};
            for (int r = lr * fator; r < std::min(ida.rows, (lr + 1) * fator); ++r) {
              const cv::Vec3f* tensores = tensor.ptr<cv::Vec3f>(r);
              const cv::Vec2f* fluxos = ida.ptr<cv::Vec2f>(r);
              const float y = float((r - cy_) * escala_);
              for (int c = cr * fator; c < std::min(ida.cols, (cr + 1) * fator); ++c) {
                const float x = float((c - cx_) * escala_);
                const float momentos[kMomentos] = {1, x, y, x * x, x * y, y * y};
                const cv::Vec3f t = tensores[c];
                const cv::Vec2f f = fluxos[c];
                const float tf[2] = {t[0] * f[0] + t[1] * f[1], t[1] * f[0] + t[2] * f[1]};
                for (int j = 0; j < 3; ++j)
                  for (int m = 0; m < kMomentos; ++m) soma[j * kMomentos + m] += t[j] * momentos[m];
                for (int j = 0; j < 2; ++j)
                  for (int m = 0; m < 3; ++m) soma[kLado + j * 3 + m] += tf[j] * momentos[m];
              }
            }
            const float parte = 1.0f / float(fator * fator);
            for (int t = 0; t < kSomas; ++t) saida[std::size_t(t)].at<float>(lr, cr) = soma[t] * parte;
          }
      });
      return saida;
    };
    // Every sum of every radius on its own (the same sums whatever the threads); a radius
    // whose factor is a multiple of the one before it reduces that one's terms further.
    std::vector<cv::Mat> anteriores;
    int fatorAnterior = 1;
    for (Nivel& nivel : niveis_) {
      const bool deAnteriores = !anteriores.empty() && nivel.fator % fatorAnterior == 0;
      const bool porBlocos = !deAnteriores && nivel.plano && nivel.fator > 1;
      const int passo = porBlocos ? 1 : deAnteriores ? nivel.fator / fatorAnterior : nivel.fator;
      std::vector<cv::Mat> reduzidos = porBlocos ? blocos(nivel.fator) : std::vector<cv::Mat>(kSomas);
      cv::parallel_for_(cv::Range(0, kSomas), [&](const cv::Range& faixa) {
        for (int t = faixa.start; t < faixa.end; ++t) {
          if (!nivel.plano && !DaMedia(t)) continue;
          cv::Mat& reduzido = reduzidos[std::size_t(t)];
          if (!porBlocos) {
            cv::Mat inteiro;
            if (!deAnteriores) termoInteiro(t, inteiro);
            const cv::Mat& termo = deAnteriores ? anteriores[std::size_t(t)] : inteiro;
            reduzido = termo;
            if (passo > 1) {
              const int colunas = std::max(1, termo.cols / passo), linhas = std::max(1, termo.rows / passo);
              const cv::Rect todos(0, 0, std::min(termo.cols, colunas * passo), std::min(termo.rows, linhas * passo));
              cv::resize(termo(todos), reduzido, cv::Size(colunas, linhas), 0, 0, cv::INTER_AREA);
            }
          }
          // The reduction averages over fator pixels already (a box of deviation fator / sqrt(12)).
          const int fator = nivel.fator;
          const double caixa = fator > 1 ? fator / std::sqrt(12.0) : 0.0;
          const double resto = std::sqrt(std::max(0.25, nivel.sigma * nivel.sigma - caixa * caixa)) / fator;
          cv::GaussianBlur(reduzido, nivel.somas[std::size_t(t)], cv::Size(), resto, resto, cv::BORDER_REFLECT);
        }
      });
      if (nivel.plano && nivel.fator > 1) {
        anteriores = std::move(reduzidos);
        fatorAnterior = nivel.fator;
      }
    }
  }
  std::size_t Raios() const { return niveis_.size(); }
  double Sigma(std::size_t i) const { return niveis_[i].sigma; }
  // At pixel p, for radius i: the weight of its window (per pixel, in its least constrained
  // direction).
  double Peso(std::size_t i, Ponto p) const {
    const double xx = Em(i, p, 0), xy = Em(i, p, kMomentos), yy = Em(i, p, 2 * kMomentos);
    return std::max(0.0, 0.5 * (xx + yy) - std::sqrt(0.25 * (xx - yy) * (xx - yy) + xy * xy));
  }
  Ponto Fluxo(std::size_t i, Ponto p) const {
    const Ponto q((p.x - cx_) * escala_, (p.y - cy_) * escala_);  // moments about p's normalised place
    const double xx = Em(i, p, 0), yy = Em(i, p, 2 * kMomentos);
    // Along a direction no pixel constrains, the flow stays that of the global motion.
    const double fundo = kFundo * (xx + yy) + 1e-12;
    if (!niveis_[i].plano) {
      const cv::Matx22d m(xx + fundo, Em(i, p, kMomentos), Em(i, p, kMomentos), yy + fundo);
      cv::Vec2d f;
      if (!cv::solve(m, cv::Vec2d(Em(i, p, kLado), Em(i, p, kLado + 3)), f, cv::DECOMP_LU)) return {};
      return {f[0], f[1]};
    }
    // Each component's moments about p: blocks of the normal equations of the six unknowns
    // (u, du/dx, du/dy, v, dv/dx, dv/dy).
    cv::Matx33d bloco[3];
    for (int j = 0; j < 3; ++j) {
      const int b = j * kMomentos;
      const double s0 = Em(i, p, b), sx = Em(i, p, b + 1), sy = Em(i, p, b + 2);
      const double m10 = sx - q.x * s0, m01 = sy - q.y * s0;
      const double m20 = Em(i, p, b + 3) - 2 * q.x * sx + q.x * q.x * s0;
      const double m11 = Em(i, p, b + 4) - q.x * sy - q.y * sx + q.x * q.y * s0;
      const double m02 = Em(i, p, b + 5) - 2 * q.y * sy + q.y * q.y * s0;
      bloco[j] = cv::Matx33d(s0, m10, m01, m10, m20, m11, m01, m11, m02);
    }
    // A little of the window's own spread keeps the plane from tilting where the weight lies
    // along a line.
    const double raio = niveis_[i].sigma * escala_;
    const double crista = kCrista * 0.5 * (xx + yy) * raio * raio;
    cv::Matx<double, 6, 6> m;
    cv::Vec<double, 6> lado;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        m(r, c) = bloco[0](r, c);
        m(r, c + 3) = m(r + 3, c) = bloco[1](r, c);
        m(r + 3, c + 3) = bloco[2](r, c);
      }
    for (int r : {0, 3}) {
      m(r, r) += fundo;
      m(r + 1, r + 1) += crista;
      m(r + 2, r + 2) += crista;
    }
    for (int j = 0; j < 2; ++j) {
      const int b = kLado + j * 3;
      const double r0 = Em(i, p, b);
      lado[j * 3] = r0;
      lado[j * 3 + 1] = Em(i, p, b + 1) - q.x * r0;
      lado[j * 3 + 2] = Em(i, p, b + 2) - q.y * r0;
    }
    cv::Vec<double, 6> solucao;
    if (!cv::solve(m, lado, solucao, cv::DECOMP_LU)) return {};
    return {solucao[0], solucao[3]};
  }

 
  static constexpr double kCrista = 0.05;
  // Share of the window's weight that holds an unconstrained direction to the global motion.
  static constexpr double kFundo = 1e-5;

 private:
  // The tensor's three parts times the moments (1, x, y, xx, xy, yy), then the tensor times
  // the flow, its two parts times (1, x, y).
  static constexpr int kMomentos = 6, kLado = 3 * kMomentos, kSomas = kLado + 6;
  static bool DaMedia(int t) { return t == 0 || t == kMomentos || t == 2 * kMomentos || t == kLado || t == kLado + 3; }
  struct Nivel {
    int fator = 1;
    double sigma = 1;
    bool plano = true;  // fitted as a plane (else the mean)
    std::vector<cv::Mat> somas;  // by sum
  };
  double Em(std::size_t i, Ponto p, int soma) const {
    const Nivel& n = niveis_[i];
    const cv::Mat& m = n.somas[std::size_t(soma)];
    const double x = std::clamp((p.x + 0.5) / n.fator - 0.5, 0.0, m.cols - 1.0);
    const double y = std::clamp((p.y + 0.5) / n.fator - 0.5, 0.0, m.rows - 1.0);
    const int x0 = std::min(int(x), std::max(0, m.cols - 2)), y0 = std::min(int(y), std::max(0, m.rows - 2));
    const int x1 = std::min(x0 + 1, m.cols - 1), y1 = std::min(y0 + 1, m.rows - 1);
    const double fx = x - x0, fy = y - y0;
    return (m.at<float>(y0, x0) * (1 - fx) + m.at<float>(y0, x1) * fx) * (1 - fy) +
           (m.at<float>(y1, x0) * (1 - fx) + m.at<float>(y1, x1) * fx) * fy;
  }
  std::vector<Nivel> niveis_;
  double escala_, cx_ = 0, cy_ = 0;
};

// The flow of the surface a node lies on: FluxoSuave's plane over the Gaussian window of
// deviation sigma round pixel p, fitted again from the pixels themselves, each also weighted
// by how near its flow lies to the plane's, starting from the flow ref at the node. Pixels of
// other surfaces in the window fall out, so that the node follows its own. Large windows are
// read on a sparser grid.
Ponto FluxoDaSuperficie(const cv::Mat& ida, const cv::Mat& tensor, cv::Point p, double sigma, Ponto ref) {
  const int raio = int(std::ceil(2.5 * sigma)), passo = std::max(1, int(sigma / 2));
  const int x0 = std::max(0, p.x - raio), x1 = std::min(ida.cols - 1, p.x + raio);
  const int y0 = std::max(0, p.y - raio), y1 = std::min(ida.rows - 1, p.y + raio);
  std::vector<double> gauss(std::size_t(2 * raio + 1));
  for (int d = -raio; d <= raio; ++d) gauss[std::size_t(d + raio)] = std::exp(-0.5 * d * d / (sigma * sigma));
  const double desvio = 2 * kDesvioDaSuperficie * kDesvioDaSuperficie;
  // (u, du, du, v, dv, dv), the derivatives per sigma.
  cv::Vec<double, 6> plano(ref.x, 0, 0, ref.y, 0, 0);
  for (int volta = 0; volta < kVoltasDaSuperficie; ++volta) {
    cv::Matx<double, 6, 6> m = cv::Matx<double, 6, 6>::zeros();
    cv::Vec<double, 6> lado = cv::Vec<double, 6>::all(0);
    for (int y = y0; y <= y1; y += passo) {
      const cv::Vec3f* tensores = tensor.ptr<cv::Vec3f>(y);
      const cv::Vec2f* fluxos = ida.ptr<cv::Vec2f>(y);
      const double dy = (y - p.y) / sigma, gy = gauss[std::size_t(y - p.y + raio)];
      for (int x = x0; x <= x1; x += passo) {
        const double dx = (x - p.x) / sigma;
        const cv::Vec2f f = fluxos[x];
        const double eu = plano[0] + plano[1] * dx + plano[2] * dy - f[0];
        const double ev = plano[3] + plano[4] * dx + plano[5] * dy - f[1];
        const double w = gy * gauss[std::size_t(x - p.x + raio)] * std::exp(-(eu * eu + ev * ev) / desvio);
        if (!(w > 1e-6)) continue;
        const cv::Vec3f t = tensores[x];
        const double txx = w * t[0], txy = w * t[1], tyy = w * t[2];
        const double mo[3] = {1, dx, dy};
        for (int i = 0; i < 3; ++i) {
          for (int j = 0; j < 3; ++j) {
            const double mm = mo[i] * mo[j];
            m(i, j) += txx * mm;
            m(i, j + 3) += txy * mm;
            m(i + 3, j + 3) += tyy * mm;
          }
          lado[i] += (txx * f[0] + txy * f[1]) * mo[i];
          lado[i + 3] += (txy * f[0] + tyy * f[1]) * mo[i];
        }
      }
    }
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) m(j + 3, i) = m(i, j + 3);
    // As FluxoSuave: a little weight holds each direction, a little spread each slope.
    const double traco = m(0, 0) + m(3, 3);
    const double fundo = FluxoSuave::kFundo * traco + 1e-12, crista = FluxoSuave::kCrista * 0.5 * traco;
    for (int r : {0, 3}) {
      m(r, r) += fundo;
      m(r + 1, r + 1) += crista;
      m(r + 2, r + 2) += crista;
    }
    cv::Vec<double, 6> solucao;
    if (!cv::solve(m, lado, solucao, cv::DECOMP_LU)) break;
    plano = solucao;
  }
  return {plano[0], plano[3]};
}

Ponto Amostra(const cv::Mat& fluxo, Ponto p) {
  const int x = std::clamp(int(std::lround(p.x)), 0, fluxo.cols - 1);
  const int y = std::clamp(int(std::lround(p.y)), 0, fluxo.rows - 1);
  const cv::Vec2f f = fluxo.at<cv::Vec2f>(y, x);
  return {f[0], f[1]};
}

// Whether the window round p in a matches b at depois better than at antes (the mean absolute
// difference over the refinement's window): a clear gain where the place moves further than a
// pixel.
bool JanelaMelhora(const cv::Mat& a, Ponto p, const cv::Mat& b, Ponto antes, Ponto depois) {
  const cv::Size janela(kJanelaLk, kJanelaLk);
  cv::Mat ra, rb;
  cv::getRectSubPix(a, janela, cv::Point2f(float(p.x), float(p.y)), ra, CV_32F);
  cv::getRectSubPix(b, janela, cv::Point2f(float(antes.x), float(antes.y)), rb, CV_32F);
  const double deAntes = cv::norm(ra, rb, cv::NORM_L1);
  cv::getRectSubPix(b, janela, cv::Point2f(float(depois.x), float(depois.y)), rb, CV_32F);
  const double deDepois = cv::norm(ra, rb, cv::NORM_L1);
  const double ganho = std::hypot(depois.x - antes.x, depois.y - antes.y) > 1 ? kGanhoDaJanela : 1.0;
  return deDepois < ganho * deAntes;
}

// Whether the patches round p in a and q in b could show the same content: both textured and
// correlated, or both flat where planosBastam (flat patches show nothing of a match by
// themselves).
bool RetalhosConcordam(const cv::Mat& a, Ponto p, const cv::Mat& b, Ponto q, bool planosBastam) {
  cv::Mat ra, rb;
  cv::getRectSubPix(a, cv::Size(kLadoDoRetalho, kLadoDoRetalho), cv::Point2f(float(p.x), float(p.y)), ra, CV_32F);
  cv::getRectSubPix(b, cv::Size(kLadoDoRetalho, kLadoDoRetalho), cv::Point2f(float(q.x), float(q.y)), rb, CV_32F);
  cv::Scalar ma, sa, mb, sb;
  cv::meanStdDev(ra, ma, sa);
  cv::meanStdDev(rb, mb, sb);
  const bool planoA = sa[0] < kDesvioDeTextura, planoB = sb[0] < kDesvioDeTextura;
  if (planoA || planoB) return planosBastam && planoA && planoB;
  cv::Mat da = ra - ma[0], db = rb - mb[0];
  const double correlacao = da.dot(db) / (double(ra.total()) * sa[0] * sb[0]);
  return correlacao >= kCorrelacaoMinima;
}

// The place near q in b where the small patch round p in a matches best (normalised
// cross-correlation, the peak's parabola to a fraction of a pixel), when it matches clearly
// better than at q and nowhere else nearly as well.
bool RefinaPorRetalho(const cv::Mat& a, Ponto p, const cv::Mat& b, Ponto& q) {
  constexpr int lado = 2 * kRaioDoRetalhoFino + 1, busca = kBuscaDoRetalhoFino;
  cv::Mat modelo, regiao, atual;
  cv::getRectSubPix(a, cv::Size(lado, lado), cv::Point2f(float(p.x), float(p.y)), modelo, CV_32F);
  cv::Scalar mm, sm;
  cv::meanStdDev(modelo, mm, sm);
  if (sm[0] < kDesvioDoRetalhoFino) return false;
  const Ponto centro(std::round(q.x), std::round(q.y));
  cv::getRectSubPix(b, cv::Size(lado + 2 * busca, lado + 2 * busca), cv::Point2f(float(centro.x), float(centro.y)),
                    regiao, CV_32F);
  cv::Mat notas;
  cv::matchTemplate(regiao, modelo, notas, cv::TM_CCOEFF_NORMED);
  auto nota = [&](int x, int y) { return double(notas.at<float>(y, x)); };
  double melhor = -2;
  cv::Point onde(-1, -1);
  for (int y = 0; y < notas.rows; ++y)
    for (int x = 0; x < notas.cols; ++x)
      if (nota(x, y) > melhor) {
        melhor = nota(x, y);
        onde = {x, y};
      }
  // A peak on the search's edge may lie beyond it.
  if (onde.x <= 0 || onde.y <= 0 || onde.x >= notas.cols - 1 || onde.y >= notas.rows - 1) return false;
  double outra = -2;
  for (int y = 0; y < notas.rows; ++y)
    for (int x = 0; x < notas.cols; ++x)
      if (std::max(std::abs(x - onde.x), std::abs(y - onde.y)) > 2) outra = std::max(outra, nota(x, y));
  cv::getRectSubPix(b, cv::Size(lado, lado), cv::Point2f(float(q.x), float(q.y)), atual, CV_32F);
  cv::Scalar ma, sa;
  cv::meanStdDev(atual, ma, sa);
  const double agora =
      sa[0] > 0 ? cv::Mat(modelo - mm[0]).dot(cv::Mat(atual - ma[0])) / (double(modelo.total()) * sm[0] * sa[0]) : -1;
  if (melhor < kCorrelacaoDoRetalhoFino || melhor < agora + kGanhoDoRetalhoFino ||
      outra > melhor - kUnicidadeDoRetalhoFino)
    return false;
  auto vertice = [](double antes, double pico, double depois) {
    const double curva = antes - 2 * pico + depois;
    return curva < 0 ? std::clamp(0.5 * (antes - depois) / curva, -0.5, 0.5) : 0.0;
  };
  const double fx = vertice(nota(onde.x - 1, onde.y), melhor, nota(onde.x + 1, onde.y));
  const double fy = vertice(nota(onde.x, onde.y - 1), melhor, nota(onde.x, onde.y + 1));
  q = Ponto(centro.x + onde.x - busca + fx, centro.y + onde.y - busca + fy);
  return true;
}

// A grey picture at (x, y), bilinear, its edge pixels repeated beyond it.
double Bilinear(const cv::Mat& m, double x, double y) {
  x = std::clamp(x, 0.0, m.cols - 1.0);
  y = std::clamp(y, 0.0, m.rows - 1.0);
  const int x0 = std::min(int(x), m.cols - 1), y0 = std::min(int(y), m.rows - 1);
  const int x1 = std::min(x0 + 1, m.cols - 1), y1 = std::min(y0 + 1, m.rows - 1);
  const double fx = x - x0, fy = y - y0;
  const std::uint8_t *l0 = m.ptr<std::uint8_t>(y0), *l1 = m.ptr<std::uint8_t>(y1);
  return (l0[x0] * (1 - fx) + l0[x1] * fx) * (1 - fy) + (l1[x0] * (1 - fx) + l1[x1] * fx) * fy;
}

// The normalised cross-correlation of the patch of side kLadoDoRetalho round p in a with the
// destination b round the place of c in the aligned destination (sampled through the global
// motion's linear part there); -1 where either is flat.
double CorrelacaoLarga(const cv::Mat& a, Ponto p, const cv::Mat& b, const cv::Matx33d& global, Ponto c) {
  constexpr int raio = kLadoDoRetalho / 2, lado = 2 * raio + 1;
  const Ponto e = Aplica(global, c);
  const Ponto jx = Aplica(global, c + Ponto(1, 0)) - e, jy = Aplica(global, c + Ponto(0, 1)) - e;
  double sa = 0, saa = 0, sb = 0, sbb = 0, sab = 0;
  for (int v = -raio; v <= raio; ++v)
    for (int u = -raio; u <= raio; ++u) {
      const double ga = Bilinear(a, p.x + u, p.y + v);
      const Ponto x = e + u * jx + v * jy;
      const double gb = Bilinear(b, x.x, x.y);
      sa += ga;
      saa += ga * ga;
      sb += gb;
      sbb += gb * gb;
      sab += ga * gb;
    }
  const double n = lado * lado, va = saa - sa * sa / n, vb = sbb - sb * sb / n;
  return va > 1e-9 && vb > 1e-9 ? (sab - sa * sb / n) / std::sqrt(va * vb) : -1.0;
}

// The best match of the small patch round p in a near each candidate place (in the aligned
// destination), kept as q when it correlates well (normalised cross-correlation), better than
// at q (clearly, for a longer move), and no other peak farther than a few pixels from it
// nearly as well (the flow's place fluxo, where given, settling some of these); where soSeRuim, only for a textured patch that does not match well at q
// (kCorrelacaoRuim, kGanhoDaBuscaRuim). The search runs in the destination b itself, each
// patch sampled through the global motion's linear part: for a motion near a shift, on whole
// pixels (a faint patch of one surface loses its detail when resampled twice). Near an edge a
// patch cut by it is matched on its part inside. Tiny pictures all: worked out here, pixel by
// pixel.
bool EscolhePorRetalho(const cv::Mat& a, Ponto p, const cv::Mat& b, const cv::Matx33d& global, Ponto& q,
                       const std::vector<Ponto>& candidatos, std::optional<Ponto> fluxo, bool soSeRuim = false) {
  constexpr int raio = kRaioDaEscolha, lado = 2 * raio + 1, area = lado * lado;
  if (!(p.x >= raio && p.y >= raio && p.x <= a.cols - 1 - raio && p.y <= a.rows - 1 - raio)) return false;
  double modelo[area];
  double soma = 0, quadrados = 0;
  for (int v = 0; v < lado; ++v)
    for (int u = 0; u < lado; ++u) {
      const double g = Bilinear(a, p.x + u - raio, p.y + v - raio);
      modelo[v * lado + u] = g;
      soma += g;
      quadrados += g * g;
    }
  const double variancia = std::max(0.0, quadrados / area - (soma / area) * (soma / area));
  if (std::sqrt(variancia) < (soSeRuim ? kDesvioDaBuscaRuim : kDesvioDaEscolha)) return false;
  for (double& g : modelo) g -= soma / area;
  // The correlation of the model with lado x lado values of regiao (a row of largura) from (x, y).
  auto correlacao = [&](const std::vector<double>& regiao, int largura, int x, int y) {
    double s = 0, ss = 0, cruzado = 0;
    for (int v = 0; v < lado; ++v)
      for (int u = 0; u < lado; ++u) {
        const double g = regiao[std::size_t((y + v) * largura + x + u)];
        s += g;
        ss += g * g;
        cruzado += g * modelo[v * lado + u];
      }
    const double var = ss - s * s / area;
    return var > 1e-9 ? cruzado / std::sqrt(var * variancia * area) : -1.0;
  };
  // The same over the values of regiao inside the picture alone (dentro), for a place whose
  // patch reaches past an edge: when enough of it lies inside and that part is not flat.
  auto correlacaoParcial = [&](const std::vector<double>& regiao, const std::vector<char>& dentro, int largura, int x,
                               int y) {
    double s = 0, ss = 0, m = 0, mm = 0, cruzado = 0;
    int k = 0;
    for (int v = 0; v < lado; ++v)
      for (int u = 0; u < lado; ++u) {
        const std::size_t i = std::size_t((y + v) * largura + x + u);
        if (!dentro[i]) continue;
        const double g = regiao[i], f = modelo[v * lado + u];
        s += g;
        ss += g * g;
        m += f;
        mm += f * f;
        cruzado += g * f;
        ++k;
      }
    if (k < kParteNaBorda * area) return -1.0;
    const double var = ss - s * s / k, varModelo = mm - m * m / k;
    if (!(varModelo > k * kDesvioDaEscolha * kDesvioDaEscolha) || !(var > 1e-9)) return -1.0;
    return (cruzado - s * m / k) / std::sqrt(var * varModelo);
  };
  const cv::Matx33d inversa = global.inv();
  // The destination round the place of c: regiao(u, v) = b(d + J (u - meio, v - meio)) with d
  // the place (its nearest whole pixel where inteiro), J the motion's linear part there.
  auto amostra = [&](Ponto c, int meio, bool inteiro, Ponto& d, Ponto& jx, Ponto& jy) {
    const Ponto e = Aplica(global, c);
    jx = Aplica(global, c + Ponto(1, 0)) - e;
    jy = Aplica(global, c + Ponto(0, 1)) - e;
    d = inteiro ? Ponto(std::round(e.x), std::round(e.y)) : e;
    const int largura = 2 * meio + 1;
    std::vector<double> regiao(std::size_t(largura * largura));
    for (int v = 0; v < largura; ++v)
      for (int u = 0; u < largura; ++u) {
        const Ponto x = d + (u - meio) * jx + (v - meio) * jy;
        regiao[std::size_t(v * largura + u)] = Bilinear(b, x.x, x.y);
      }
    return regiao;
  };
  // Which values of amostra's region lie inside the picture.
  auto dentroDaFigura = [&](int meio, Ponto d, Ponto jx, Ponto jy) {
    const int largura = 2 * meio + 1;
    std::vector<char> dentro(std::size_t(largura * largura));
    for (int v = 0; v < largura; ++v)
      for (int u = 0; u < largura; ++u)
        dentro[std::size_t(v * largura + u)] = Dentro(d + (u - meio) * jx + (v - meio) * jy, b.cols, b.rows, 1e-6);
    return dentro;
  };
  auto vertice = [](double antes, double pico, double depois) {
    const double curva = antes - 2 * pico + depois;
    return curva < 0 ? std::clamp(0.5 * (antes - depois) / curva, -0.5, 0.5) : 0.0;
  };
  Ponto d0, dx0, dy0;
  const double agora = correlacao(amostra(q, raio, false, d0, dx0, dy0), lado, 0, 0);
  if (soSeRuim && !(agora < kCorrelacaoRuim)) return false;
  // A patch cut by an edge is matched across that edge from q's place alone: along it, its
  // part inside could slide onto other content.
  const Ponto destinoDeQ = Aplica(global, q);
  auto atravesDaBorda = [&](Ponto l) {
    const bool vertical = l.x < raio || l.x > b.cols - 1 - raio, horizontal = l.y < raio || l.y > b.rows - 1 - raio;
    return (!vertical || std::fabs(l.y - destinoDeQ.y) <= kDistanciaDaUnicidade) &&
           (!horizontal || std::fabs(l.x - destinoDeQ.x) <= kDistanciaDaUnicidade);
  };
  std::vector<std::pair<Ponto, double>> picos;  // every place searched, in the aligned destination
  double melhor = -2;
  Ponto onde = q;
  std::vector<Ponto> buscados;  // a place within half a pixel of one searched adds nothing
  for (const Ponto c : candidatos) {
    bool visto = false;
    for (const Ponto v : buscados) visto = visto || std::hypot(v.x - c.x, v.y - c.y) < 0.5;
    if (visto) continue;
    buscados.push_back(c);
    // Near an edge the search shrinks to what the picture holds.
    const Ponto e = Aplica(global, c);
    const Ponto jx = Aplica(global, c + Ponto(1, 0)) - e, jy = Aplica(global, c + Ponto(0, 1)) - e;
    const double passo = std::max({1.0, std::hypot(jx.x, jx.y), std::hypot(jy.x, jy.y)});
    const double livre = std::min({std::round(e.x), std::round(e.y), b.cols - 1 - std::round(e.x),
                                   b.rows - 1 - std::round(e.y)}) / passo - raio - 1;
    if (!std::isfinite(livre)) continue;
    // A place whose patch would reach past an edge is searched on the part inside.
    const bool naBorda = livre < kBuscaDaEscolha;
    const int buscaInteira = std::min(kBuscaDaEscolha, int(std::floor(livre)));
    const int busca = naBorda ? kBuscaDaEscolha : buscaInteira;
    if (naBorda && !Dentro(e, b.cols, b.rows)) continue;
    Ponto d, dx, dy;
    const int largura = lado + 2 * busca, lados = 2 * busca + 1;
    const std::vector<double> regiao = amostra(c, raio + busca, true, d, dx, dy);
    const std::vector<char> dentro = naBorda ? dentroDaFigura(raio + busca, d, dx, dy) : std::vector<char>();
    std::vector<double> notas(std::size_t(lados * lados));
    for (int y = 0; y < lados; ++y)
      for (int x = 0; x < lados; ++x) {
        double& v = notas[std::size_t(y * lados + x)];
        if (!naBorda) {
          v = correlacao(regiao, largura, x, y);
          continue;
        }
        // Within the search the whole patch allows, or its patch reaching past the edge with
        // its middle inside.
        bool cruza = false;
        for (int j = 0; j < lado && !cruza; ++j)
          for (int i = 0; i < lado && !cruza; ++i) cruza = !dentro[std::size_t((y + j) * largura + x + i)];
        if (!cruza)
          v = std::max(std::abs(x - busca), std::abs(y - busca)) <= buscaInteira ? correlacao(regiao, largura, x, y) : -1.0;
        else
          v = dentro[std::size_t((y + raio) * largura + x + raio)] && atravesDaBorda(d + (x - busca) * dx + (y - busca) * dy)
                  ? correlacaoParcial(regiao, dentro, largura, x, y)
                  : -1.0;
      }
    auto nota = [&](int x, int y) { return notas[std::size_t(y * lados + x)]; };
    for (int y = 1; y + 1 < lados; ++y)
      for (int x = 1; x + 1 < lados; ++x) {
        const double v = nota(x, y);
        const double u = x - busca + vertice(nota(x - 1, y), v, nota(x + 1, y));
        const double w = y - busca + vertice(nota(x, y - 1), v, nota(x, y + 1));
        const Ponto lugar = Aplica(inversa, d + u * dx + w * dy);
        if (!std::isfinite(lugar.x) || !std::isfinite(lugar.y)) continue;
        bool pico = true;  // a peak of its own
        for (int j = -1; j <= 1; ++j)
          for (int i = -1; i <= 1; ++i)
            if ((i || j) && nota(x + i, y + j) > v) pico = false;
        if (pico) picos.emplace_back(lugar, v);
        if (v > melhor) {
          melhor = v;
          onde = lugar;
        }
      }
  }
  if (melhor < kCorrelacaoDaEscolha) return false;
  const double ganho = soSeRuim                                                         ? kGanhoDaBuscaRuim
                       : std::hypot(onde.x - q.x, onde.y - q.y) <= kPassoSemGanho ? 0.0
                                                                                  : kGanhoDaEscolha;
  if (melhor < agora + ganho) return false;
  // Whether the flow's place settles a rival peak at lugar correlating v.
  auto fluxoDecide = [&](Ponto lugar, double v) {
    if (!fluxo || melhor - v < kEmpate) return false;
    const Ponto f = *fluxo;
    return std::hypot(lugar.x - f.x, lugar.y - f.y) > std::hypot(onde.x - f.x, onde.y - f.y) + kFolgaDoFluxo &&
           std::hypot(lugar.x - q.x, lugar.y - q.y) > std::hypot(onde.x - q.x, onde.y - q.y);
  };
  for (const auto& [lugar, v] : picos)
    if (v > melhor - kUnicidadeDaEscolha && std::hypot(lugar.x - onde.x, lugar.y - onde.y) > kDistanciaDaUnicidade &&
        !fluxoDecide(lugar, v))
      return false;
  // A node whose places agreed moves only where a wider patch agrees as well.
  if (soSeRuim && !(CorrelacaoLarga(a, p, b, global, onde) >= CorrelacaoLarga(a, p, b, global, q))) return false;
  q = onde;
  return true;
}

// A node whose window holds more than one motion placed by its own patch (EscolhePorRetalho),
// pw its place in the working source, qw its fitted place in the aligned working destination;
// duvida, whether its places disagreed.
bool EscolhePelaSuperficie(const cv::Mat& aw, Ponto pw, const cv::Mat& bw, const cv::Matx33d& global,
                           const cv::Mat& ida, const cv::Mat& tensor, const FluxoSuave& suave, Ponto& qw,
                           bool& duvida) {
  const cv::Point pixel(int(std::round(pw.x)), int(std::round(pw.y)));
  const Ponto aqui = Amostra(ida, pw);
  std::vector<Ponto> candidatos{pw + aqui};
  for (std::size_t i = 0; i < suave.Raios(); ++i) candidatos.push_back(pw + suave.Fluxo(i, Ponto(pixel.x, pixel.y)));
  double desacordo = 0;
  for (const Ponto c : candidatos) desacordo = std::max(desacordo, std::hypot(c.x - qw.x, c.y - qw.y));
  duvida = desacordo >= kDesacordoDaEscolha;
  if (!duvida) {
    // They agree: searched round only where the node's patch is textured but hardly matches
    // there.
    candidatos.push_back(qw);
    return EscolhePorRetalho(aw, pw, bw, global, qw, candidatos, pw + aqui, true);
  }
  for (std::size_t i : {std::size_t(1), suave.Raios() - 1})
    if (i < suave.Raios()) candidatos.push_back(pw + FluxoDaSuperficie(ida, tensor, pixel, suave.Sigma(i), aqui));
  candidatos.push_back(qw);
  return EscolhePorRetalho(aw, pw, bw, global, qw, candidatos, pw + aqui);
}

// The nearest whole number, halves to even (as RoundEven, which a double needs no extended
// precision for: the current rounding mode is to nearest, ties to even).
int Inteiro(double v) { return int(std::nearbyint(std::clamp(v, -kAlcance, kAlcance))); }

// Cells folded in whole pixels unfolded by moving their corners as little as they can: each
// triangle of a folded cell whose middle corner lies less than kMargemDoDesdobramento pixels
// on the right side of the line through the other two is pushed there, to first order, each
// corner by its mobility (border nodes only along their edge, corners not at all; inner nodes
// kept a pixel from the edges). Whatever stays folded after kVoltasDoDesdobramento rounds is
// left to the relaxation that follows. Returns the nodes it moved.
std::vector<bool> Desdobra(std::vector<Ponto>& pontos, const std::vector<double>& mobilidade, int n, int W, int H,
                           const TMalha& regular, TMalha& saida,
                           const std::function<void(const std::vector<Ponto>&)>& arredonda) {
  std::vector<bool> movido(pontos.size(), false);
  static constexpr int kDr[4] = {0, 0, 1, 1};
  static constexpr int kDc[4] = {0, 1, 1, 0};
  for (int volta = 0; volta < kVoltasDoDesdobramento; ++volta) {
    const std::vector<CelulaDobrada> dobradas = CelulasDobradas(saida, regular);
    if (dobradas.empty()) break;
    for (const CelulaDobrada& d : dobradas)
      for (int k = 0; k < 4; ++k) {
        int r[3], c[3];
        std::size_t i[3];
        for (int j = 0; j < 3; ++j) {
          r[j] = d.linha + kDr[(k + j) & 3];
          c[j] = d.coluna + kDc[(k + j) & 3];
          i[j] = std::size_t(r[j] * n + c[j]);
        }
        const Ponto a = pontos[i[0]], b = pontos[i[1]], e = pontos[i[2]];
        const double area = (b.x - a.x) * (e.y - a.y) - (b.y - a.y) * (e.x - a.x);
        const double alvo = kMargemDoDesdobramento * std::hypot(e.x - a.x, e.y - a.y);
        if (area >= alvo) continue;
        // The area's gradient at each corner, restricted to where the corner may go.
        Ponto g[3] = {Ponto(b.y - e.y, e.x - b.x), Ponto(e.y - a.y, a.x - e.x), Ponto(a.y - b.y, b.x - a.x)};
        double soma = 0;
        for (int j = 0; j < 3; ++j) {
          if (r[j] == 0 || r[j] == n - 1) g[j].y = 0;
          if (c[j] == 0 || c[j] == n - 1) g[j].x = 0;
          soma += mobilidade[i[j]] * g[j].dot(g[j]);
        }
        if (!(soma > 1e-12)) continue;
        const double lambda = (alvo - area) / soma;
        for (int j = 0; j < 3; ++j) {
          if (!(mobilidade[i[j]] > 0) || g[j] == Ponto()) continue;
          Ponto& p = pontos[i[j]];
          p += lambda * mobilidade[i[j]] * g[j];
          const bool borda = r[j] == 0 || c[j] == 0 || r[j] == n - 1 || c[j] == n - 1;
          const double folga = borda || W < 3 || H < 3 ? 0.0 : 1.0;
          p.x = std::clamp(p.x, folga, std::max(folga, W - 1 - folga));
          p.y = std::clamp(p.y, folga, std::max(folga, H - 1 - folga));
          movido[i[j]] = true;
        }
      }
    arredonda(pontos);
  }
  return movido;
}

}  // namespace

void DefineThreadsDoAjuste(int threads) { cv::setNumThreads(std::max(1, threads)); }

TMalha AjustaMalha(const Bitmap& fonte, const TMalha& malhaFonte, const Bitmap& destino, const TMalha& registro,
                   RelatorioDoAjuste* relatorio) {
  if (!ContagensValidas(malhaFonte)) throw EMalhaInvalida(kMalhaInvalida);
  if (fonte.Width() != destino.Width() || fonte.Height() != destino.Height())
    throw Exception(kAjusteTamanhosDiferentes);
  RelatorioDoAjuste rel;
  const int W = fonte.Width(), H = fonte.Height(), n = malhaFonte.Colunas;

  // Where each node goes: fitted positions (destination pixels), whether a match placed it.
  std::vector<Ponto> ajustado(std::size_t(n * n)), origem(std::size_t(n * n));
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) origem[std::size_t(r * n + c)] = Ponto(malhaFonte.Pontos[r][c].X, malhaFonte.Pontos[r][c].Y);
  ajustado = origem;
  std::vector<bool> casado(std::size_t(n * n), false);

  if (std::min(W, H) >= kLadoMinimo) {
    const cv::Mat a = Cinza(fonte), b = Cinza(destino);
    const double escala = std::min(1.0, double(kLadoDeTrabalho) / std::max(W, H));
    cv::Mat aw = a, bw = b;
    if (escala < 1.0) {
      const cv::Size tamanho(std::max(1, int(std::lround(W * escala))), std::max(1, int(std::lround(H * escala))));
      cv::resize(a, aw, tamanho, 0, 0, cv::INTER_AREA);
      cv::resize(b, bw, tamanho, 0, 0, cv::INTER_AREA);
    }
    const double sx = double(aw.cols) / W, sy = double(aw.rows) / H;
    const cv::Matx33d reduz(sx, 0, 0, 0, sy, 0, 0, 0, 1), amplia(1 / sx, 0, 0, 0, 1 / sy, 0, 0, 0, 1);

    MovimentoGlobal movimento = EstimaMovimento(aw, bw);
    ConfereMovimento(aw, bw, movimento);
    rel.correspondencias = movimento.correspondencias;
    rel.concordantes = movimento.concordantes;
    rel.movimentoGlobal = movimento.achado;
    rel.homografia = movimento.homografia;
    rel.semMovimento = movimento.identidade;
    const cv::Matx33d global = amplia * movimento.matriz * reduz;  // full-size pixels

    // The destination seen through the global motion: alinhado(x) = destino(global(x)).
    cv::Mat bwAlinhado, bAlinhado;
    cv::warpPerspective(bw, bwAlinhado, cv::Mat(movimento.matriz), bw.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                        cv::BORDER_REPLICATE);
    if (escala < 1.0)
      cv::warpPerspective(b, bAlinhado, cv::Mat(global), b.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                          cv::BORDER_REPLICATE);
    else
      bAlinhado = bwAlinhado;

    // The flow and the flow back, side by side.
    std::future<cv::Mat> deVolta = std::async(std::launch::async, Fluxo, std::cref(bwAlinhado), std::cref(aw));
    const cv::Mat ida = Fluxo(aw, bwAlinhado), volta = deVolta.get();
    const Confianca confianca = ConfiancaDoFluxo(aw, ida, volta);
    const FluxoSuave suave(ida, confianca.tensor, std::max(aw.cols, aw.rows));
    const double bastante = kFracaoDaConfianca * cv::mean(confianca.escalar)[0];
    auto fluxoNo = [&](Ponto p) {
      for (std::size_t i = 0; i < suave.Raios(); ++i)
        if (i + 1 == suave.Raios() || suave.Peso(i, p) >= bastante) return suave.Fluxo(i, p);
      return Ponto();
    };

    // Each node's flow and whether it matches, the nodes side by side; then, in order, those
    // the flow places. Without a global motion only a local match moves a node; with one, the
    // flow places every node whose content it follows.
    std::vector<Ponto> chegada(std::size_t(n * n));
    std::vector<signed char> estadoDoNo(std::size_t(n * n), -1);  // -1 out of view, else whether it matches
    cv::parallel_for_(cv::Range(0, n * n), [&](const cv::Range& nos) {
      for (int i = nos.start; i < nos.end; ++i) {
        const std::size_t k = std::size_t(i);
        const Ponto pw(origem[k].x * sx, origem[k].y * sy);
        if (!Dentro(pw, aw.cols, aw.rows)) continue;
        const Ponto f = fluxoNo(Ponto(std::round(pw.x), std::round(pw.y)));
        const Ponto qw = pw + f;
        const bool casa = Dentro(qw, aw.cols, aw.rows) &&
                          std::hypot(f.x + Amostra(volta, qw).x, f.y + Amostra(volta, qw).y) <= kLimiteIdaEVolta &&
                          RetalhosConcordam(aw, pw, bwAlinhado, qw, movimento.achado);
        chegada[k] = qw;
        estadoDoNo[k] = casa;
      }
    });
    std::vector<int> casados;
    std::vector<cv::Point2f> antes, depois;
    for (std::size_t k = 0; k < origem.size(); ++k) {
      const Ponto p = origem[k];
      ajustado[k] = movimento.achado ? Aplica(global, p) : p;
      if (estadoDoNo[k] < 0 || (!estadoDoNo[k] && !movimento.achado)) continue;
      casado[k] = estadoDoNo[k] > 0;
      casados.push_back(int(k));
      antes.emplace_back(float(p.x), float(p.y));
      depois.emplace_back(float(chegada[k].x / sx), float(chegada[k].y / sy));
    }
    if (!casados.empty()) {
      std::vector<cv::Point2f> refinados = depois;
      std::vector<unsigned char> estado;
      std::vector<float> erro;
      cv::calcOpticalFlowPyrLK(a, bAlinhado, antes, refinados, estado, erro, cv::Size(kJanelaLk, kJanelaLk), kNiveisLk,
                               cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01),
                               cv::OPTFLOW_USE_INITIAL_FLOW);
      // Each node on its own, side by side (the same places whatever the threads).
      std::vector<Ponto> lugares(casados.size());
      std::vector<char> duvidas(casados.size(), 0);
      cv::parallel_for_(cv::Range(0, int(casados.size())), [&](const cv::Range& faixa) {
        for (int i = faixa.start; i < faixa.end; ++i) {
          const std::size_t j = std::size_t(i);
          Ponto q(depois[j].x, depois[j].y);
          const Ponto lk(refinados[j].x, refinados[j].y);
          if (estado[j] && std::hypot(lk.x - q.x, lk.y - q.y) <= kDesvioMaximoLk * std::max(1 / sx, 1 / sy) &&
              JanelaMelhora(a, Ponto(antes[j].x, antes[j].y), bAlinhado, q, lk))
            q = lk;
          RefinaPorRetalho(a, Ponto(antes[j].x, antes[j].y), bAlinhado, q);
          // A node between surfaces.
          Ponto qw(q.x * sx, q.y * sy);
          bool duvida = false;
          if (EscolhePelaSuperficie(aw, Ponto(antes[j].x * sx, antes[j].y * sy), bw, movimento.matriz, ida,
                                    confianca.tensor, suave, qw, duvida))
            q = Ponto(qw.x / sx, qw.y / sy);
          lugares[j] = q;
          duvidas[j] = duvida;
        }
      });
      // Then each node whose places disagreed chooses again among its neighbours' moves (a
      // surface's motion carried over from the nodes that found it), the same way.
      std::vector<int> indice(std::size_t(n * n), -1);
      for (std::size_t j = 0; j < casados.size(); ++j) indice[std::size_t(casados[j])] = int(j);
      const std::vector<Ponto> escolhidos = lugares;
      cv::parallel_for_(cv::Range(0, int(casados.size())), [&](const cv::Range& faixa) {
        for (int i = faixa.start; i < faixa.end; ++i) {
          const std::size_t j = std::size_t(i);
          if (!duvidas[j]) continue;
          const Ponto pw(antes[j].x * sx, antes[j].y * sy);
          std::vector<Ponto> candidatos;
          const int r = casados[j] / n, c = casados[j] % n;
          for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc) {
              const int rr = r + dr, cc = c + dc;
              if ((!dr && !dc) || rr < 0 || cc < 0 || rr >= n || cc >= n) continue;
              const int k = indice[std::size_t(rr * n + cc)];
              if (k < 0) continue;
              const Ponto move = escolhidos[std::size_t(k)] - Ponto(antes[std::size_t(k)].x, antes[std::size_t(k)].y);
              candidatos.push_back(pw + Ponto(move.x * sx, move.y * sy));
            }
          Ponto qw(escolhidos[j].x * sx, escolhidos[j].y * sy);
          candidatos.push_back(qw);
          if (EscolhePorRetalho(aw, pw, bw, movimento.matriz, qw, candidatos, std::nullopt))
            lugares[j] = Ponto(qw.x / sx, qw.y / sy);
        }
      });
      for (std::size_t j = 0; j < casados.size(); ++j) ajustado[std::size_t(casados[j])] = Aplica(global, lugares[j]);
    }
    rel.nosCasados = int(std::count(casado.begin(), casado.end(), true));
  }

  // Trust in a node's fitted place: none for a node no match placed or placed outside the
  // picture, some for a border node (its place is the fit's, slid along the edge), most for an
  // inner node placed inside.
  auto canto = [n](int r, int c) { return (r == 0 || r == n - 1) && (c == 0 || c == n - 1); };
  auto borda = [n](int r, int c) { return r == 0 || c == 0 || r == n - 1 || c == n - 1; };
  std::vector<int> classe(std::size_t(n * n), 0);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      const std::size_t k = std::size_t(r * n + c);
      classe[k] = !casado[k] || !Dentro(ajustado[k], W, H, kFolgaDaBorda) ? 0 : borda(r, c) ? 1 : 2;
    }

  // Border nodes keep to their edges (sliding along them), corners stay.
  auto naBorda = [&](int r, int c, Ponto p) {
    if (r == 0) p.y = 0;
    if (r == n - 1) p.y = H - 1;
    if (c == 0) p.x = 0;
    if (c == n - 1) p.x = W - 1;
    if (r == 0 || r == n - 1) p.x = std::clamp(p.x, 0.0, std::max(0.0, W - 1.0));
    if (c == 0 || c == n - 1) p.y = std::clamp(p.y, 0.0, std::max(0.0, H - 1.0));
    return p;
  };
  std::vector<bool> fora(std::size_t(n * n), false);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      const std::size_t k = std::size_t(r * n + c);
      fora[k] = !Dentro(ajustado[k], W, H, kFolgaDaBorda);
      ajustado[k] = naBorda(r, c, ajustado[k]);
    }

  // The mean of a node's four neighbours (kept to its edge).
  auto media = [&](int r, int c) {
    Ponto soma(0, 0);
    int vizinhos = 0;
    for (auto [dr, dc] : {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}}) {
      const int rr = r + dr, cc = c + dc;
      if (rr < 0 || cc < 0 || rr >= n || cc >= n) continue;
      soma += ajustado[std::size_t(rr * n + cc)];
      ++vizinhos;
    }
    return naBorda(r, c, soma * (1.0 / vizinhos));
  };

  // A fitted inner node keeps a pixel from the edges: on an edge, its cells beside the border
  // nodes would have no area. A node whose content is out of view is so brought just inside
  // the edge it passed, next to the nodes in view there (rather than spread between them and the
  // edge, over content in view); the cells it folds with them are pushed open by it first.
  if (W >= 3 && H >= 3)
    for (int r = 1; r + 1 < n; ++r)
      for (int c = 1; c + 1 < n; ++c) {
        Ponto& p = ajustado[std::size_t(r * n + c)];
        if (p == origem[std::size_t(r * n + c)]) continue;
        p.x = std::clamp(p.x, 1.0, W - 2.0);
        p.y = std::clamp(p.y, 1.0, H - 2.0);
      }

  TMalha saida = registro;
  saida.Colunas = saida.Linhas = n;
  TMalha regular{};
  IniciaMalha(regular, n, W, H);
  auto inteiros = [&](const std::vector<Ponto>& pontos) {
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c) {
        const Ponto p = naBorda(r, c, pontos[std::size_t(r * n + c)]);
        saida.Pontos[r][c] = TPoint{Inteiro(p.x), Inteiro(p.y)};
      }
  };

  // Folds are first pushed open, each node of a folded cell moving as its trust allows (Desdobra).
  // What stays folded is relaxed away: the nodes of folded cells move towards the mean of their
  // neighbours, time and again, the least trusted first (nodes out of view or
  // unmatched, then border nodes, then the rest); only the nodes of cells still folded move, so
  // each stops as soon as its cells unfold.
  std::vector<bool> aliviado(std::size_t(n * n), false);
  inteiros(ajustado);
  {
    std::vector<double> mobilidade(std::size_t(n * n));
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c) {
        const std::size_t k = std::size_t(r * n + c);
        const int nivel = fora[k] ? 0 : borda(r, c) ? 1 : casado[k] ? 3 : 2;
        mobilidade[k] = canto(r, c) ? 0.0 : kMobilidade[nivel];
      }
    const std::vector<bool> movido = Desdobra(ajustado, mobilidade, n, W, H, regular, saida, inteiros);
    for (std::size_t k = 0; k < movido.size(); ++k) aliviado[k] = aliviado[k] || movido[k];
  }
  for (int confianca = 0; confianca < kConfiancas; ++confianca) {
    for (int volta = 0; volta < kVoltasDeAlivio; ++volta) {
      const std::vector<CelulaDobrada> dobradas = CelulasDobradas(saida, regular);
      if (dobradas.empty()) break;
      std::vector<bool> solto(std::size_t(n * n), false);
      for (const CelulaDobrada& d : dobradas)
        for (int r = d.linha; r <= d.linha + 1; ++r)
          for (int c = d.coluna; c <= d.coluna + 1; ++c)
            if (!canto(r, c) && classe[std::size_t(r * n + c)] <= confianca) solto[std::size_t(r * n + c)] = true;
      for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
          const std::size_t k = std::size_t(r * n + c);
          if (!solto[k]) continue;
          const double passo = classe[k] == kConfiancas - 1 ? kPassoDosConfiaveis : kPassoDeAlivio;
          ajustado[k] = ajustado[k] + passo * (media(r, c) - ajustado[k]);
          aliviado[k] = true;
        }
      inteiros(ajustado);
    }
  }

  // Unfolding: each node of a folded cell steps back towards its source node, then towards
  // the regular grid (a mesh with every node there has no fold); in each folded cell the
  // least trusted of its nodes that can still move.
  std::vector<int> recuo(std::size_t(n * n), 0);
  auto monta = [&] {
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c) {
        const std::size_t k = std::size_t(r * n + c);
        const int passo = recuo[k];
        Ponto p;
        if (passo <= kPassosDeRecuo) {
          const double t = double(passo) / kPassosDeRecuo;
          p = ajustado[k] + t * (origem[k] - ajustado[k]);
        } else {
          const double t = double(passo - kPassosDeRecuo) / kPassosDeRecuo;
          const Ponto g(regular.Pontos[r][c].X, regular.Pontos[r][c].Y);
          p = origem[k] + t * (g - origem[k]);
        }
        p = naBorda(r, c, p);
        saida.Pontos[r][c] = TPoint{Inteiro(p.x), Inteiro(p.y)};
      }
  };
  if (!CelulasDobradas(saida, regular).empty()) monta();
  std::vector<bool> recuado(std::size_t(n * n), false);
  for (;;) {
    const std::vector<CelulaDobrada> dobradas = CelulasDobradas(saida, regular);
    if (dobradas.empty()) break;
    std::vector<bool> passo(std::size_t(n * n), false);
    for (const CelulaDobrada& d : dobradas) {
      auto movel = [&](int r, int c) { return recuo[std::size_t(r * n + c)] < 2 * kPassosDeRecuo && !canto(r, c); };
      int menor = kConfiancas;
      for (int r = d.linha; r <= d.linha + 1; ++r)
        for (int c = d.coluna; c <= d.coluna + 1; ++c)
          if (movel(r, c)) menor = std::min(menor, classe[std::size_t(r * n + c)]);
      for (int r = d.linha; r <= d.linha + 1; ++r)
        for (int c = d.coluna; c <= d.coluna + 1; ++c)
          if (movel(r, c) && classe[std::size_t(r * n + c)] == menor) passo[std::size_t(r * n + c)] = true;
    }
    bool mudou = false;
    for (std::size_t k = 0; k < passo.size(); ++k)
      if (passo[k]) {
        ++recuo[k];
        recuado[k] = true;
        mudou = true;
      }
    if (!mudou) break;  // a picture too small for its grid: nothing left to move
    monta();
  }
  rel.nosRecuados = int(std::count(recuado.begin(), recuado.end(), true));
  rel.nosAliviados = int(std::count(aliviado.begin(), aliviado.end(), true));
  if (relatorio) *relatorio = rel;
  return saida;
}

}  // namespace qx
