#include "importer/PanoResampler.h"

#include "importer/ResampleFilter.h"
#include "importer/ResampleKernels.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cmath>
#include <exception>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <mutex>
#include <numbers>
#include <optional>
#include <thread>
#include <vector>

namespace importer {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kRad = kPi / 180;

double Length(double a, double b) {
  return std::sqrt(a * a + b * b);
}

const TTapTable& TapTable() {
  static const TTapTable table;
  return table;
}

// A source row as a filter tap reaches it: past a polar edge the row on the far side, half a turn round.
struct TRowRef {
  const std::uint8_t* Pixels = nullptr;
  bool HalfTurn = false;
  std::int32_t Index = 0;
};

// Where a panorama pixel lies in the camera image (column and row, pixel centres at whole numbers) and how
// many camera pixels its footprint spans along the camera's columns and rows; uncovered when the camera
// image does not show its direction.
struct TSpot {
  double U = 0;
  double V = 0;
  double ScaleX = 1;
  double ScaleY = 1;
  bool Covered = false;
};

// A pixel of a panorama row and its spot.
struct TNode {
  std::int32_t X = 0;
  TSpot Spot;
};

// Pixels or columns filtered in one batch at most.
constexpr std::int32_t kBatch = 64;

// What one worker computes its rows in.
struct TScratch {
  std::vector<float> Floats;
  std::vector<std::int16_t> Line;
  std::vector<const std::uint8_t*> Rows;
  std::vector<TNode> Nodes;
  // Where the windows of a batch of pixels start, and their weights.
  std::vector<std::int32_t> Firsts = std::vector<std::int32_t>(kBatch);
  std::vector<const std::int16_t*> Weights = std::vector<const std::int16_t*>(kBatch);
  // Per row of a chunk filtered together: its nodes and its lines.
  std::vector<std::vector<TNode>> ChunkNodes;
  // Left uninitialised: only the lines of the halvings a row needs are ever touched.
  std::vector<std::unique_ptr<std::int16_t[]>> ChunkLines;
};

// What the two paths share: the camera image, its scale and the panorama's angles of each column and row.
class TResampler {
public:
  explicit TResampler(const TResampleJob& job)
      : job_(job),
        src_(job.Source),
        topIsPole_(job.Coverage.Top >= 90),
        bottomIsPole_(job.Coverage.Bottom <= -90),
        columnsPerRadian_(src_.Width / (2 * kPi)),
        rowsPerRadian_(src_.Height / ((job.Coverage.Top - job.Coverage.Bottom) * kRad)),
        half_(src_.Width / 2) {
    azimuth_.resize(PanoWidth);
    for (std::int32_t x = 0; x < PanoWidth; ++x) azimuth_[x] = static_cast<double>(PixelXToAzimuth(x));
  }
  virtual ~TResampler() = default;

  // Panorama rows [top, top + count) as blue, green, red into band, the lowest row first, as in the file;
  // stops between rows once stop is set.
  virtual void Rows(std::int32_t top, std::int32_t count, std::uint8_t* band, TScratch& scratch,
                    const std::atomic<bool>& stop) const = 0;
  // Scratch space for Row, one per thread.
  virtual TScratch NewScratch() const = 0;
  // Camera rows [0, n) that panorama rows 0 to y read, at most.
  std::int32_t RowsNeeded(std::int32_t y) const { return rowsNeeded_[y]; }
  // Readies what Row needs of camera rows [0, rows), once they are decoded. Safe to call from any thread.
  virtual void Prepare(std::int32_t /*rows*/) {}

protected:
  TRowRef RowAt(std::int32_t j) const {
    bool halfTurn = false;
    if (j < 0) {
      if (topIsPole_) {
        j = -1 - j;
        halfTurn = true;
      } else {
        j = 0;
      }
    }
    if (j >= src_.Height) {
      if (bottomIsPole_) {
        j = 2 * src_.Height - 1 - j;
        halfTurn = !halfTurn;
      } else {
        j = src_.Height - 1;
      }
    }
    j = std::clamp(j, 0, src_.Height - 1);
    return {src_.Bits + j * src_.BytesPerLine, halfTurn, j};
  }

  // Column position (in source pixels, pixel centres at whole numbers) of a camera azimuth in radians.
  double ColumnOf(double azimuthRadians) const { return (azimuthRadians + kPi) * columnsPerRadian_ - 0.5; }
  // Row position of a camera elevation in radians.
  double RowOf(double elevationRadians) const {
    return (job_.Coverage.Top * kRad - elevationRadians) * rowsPerRadian_ - 0.5;
  }
  bool Covers(double elevationDegrees) const {
    return elevationDegrees <= job_.Coverage.Top && elevationDegrees >= job_.Coverage.Bottom;
  }

  const TResampleJob& job_;
  const TSourcePixels src_;
  const bool topIsPole_;
  const bool bottomIsPole_;
  const double columnsPerRadian_;
  const double rowsPerRadian_;
  const std::int32_t half_;
  std::vector<double> azimuth_;
  // Per panorama row, what RowsNeeded tells; filled by the derived class.
  std::vector<std::int32_t> rowsNeeded_ = std::vector<std::int32_t>(PanoHeight, 0);

  // Makes rowsNeeded_ grow with the row, as the rows are taken from the top down.
  void KeepRowsNeededRising() {
    for (std::int32_t y = 1; y < PanoHeight; ++y) rowsNeeded_[y] = std::max(rowsNeeded_[y], rowsNeeded_[y - 1]);
  }
};

// A rotation about the zenith alone: every panorama column reads the same camera columns in every row, and
// every row the same camera rows, so the filter runs down the columns into one line and then along it.
class TSeparableResampler final : public TResampler {
public:
  explicit TSeparableResampler(const TResampleJob& job) : TResampler(job) {
    const TRotation& m = job.PanoToCamera;
    const double turn = std::atan2(m.M[3], m.M[0]);
    const double perPixel = static_cast<double>(DegreesPerPixel) * kRad;
    const double scaleX = std::max(1.0, perPixel * columnsPerRadian_);
    const double scaleY = std::max(1.0, perPixel * rowsPerRadian_);
    stride_ = 2 * kLobes * static_cast<std::int32_t>(std::ceil(std::max(scaleX, scaleY))) + 2;
    pad_ = stride_ + 1;

    std::vector<float> weights(stride_);
    // Every column the same number of taps, an even one, those beyond the window's reach weighing nothing:
    // so the columns can be filtered side by side.
    const auto half = static_cast<std::int32_t>(std::ceil(kLobes * scaleX));
    columnCount_ = 2 * half;
    std::vector<float> aligned(columnCount_);
    columnFirst_.resize(PanoWidth);
    columnWeights_.resize(PanoWidth);
    // Read eight at a time: room behind the last.
    columnFixed_.resize(static_cast<std::size_t>(PanoWidth) * columnCount_ + 8);
    for (std::int32_t x = 0; x < PanoWidth; ++x) {
      double azimuth = std::remainder(azimuth_[x] * kRad + turn, 2 * kPi);
      if (azimuth >= kPi) azimuth -= 2 * kPi;
      const double position = ColumnOf(azimuth);
      const TTaps taps = MakeTaps(position, scaleX, weights.data());
      const auto first = static_cast<std::int32_t>(std::floor(position)) - half + 1;
      std::fill(aligned.begin(), aligned.end(), 0.0f);
      for (std::int32_t k = 0; k < taps.Count; ++k) {
        // A tap outside these lies a whole reach away or more, where the window is zero.
        const std::int32_t at = taps.First + k - first;
        if (at >= 0 && at < columnCount_) aligned[at] = weights[k];
      }
      columnFirst_[x] = first;
      columnWeights_[x] = &columnFixed_[static_cast<std::size_t>(x) * columnCount_];
      ToFixedWeights(aligned.data(), columnCount_, &columnFixed_[static_cast<std::size_t>(x) * columnCount_]);
    }
    rowTaps_.resize(PanoHeight);
    rowFixed_.resize(static_cast<std::size_t>(PanoHeight) * stride_);
    for (std::int32_t y = 0; y < PanoHeight; ++y) {
      const auto elevation = static_cast<double>(PixelYToElevation(y));
      if (!Covers(elevation)) continue;
      rowTaps_[y] = MakeTaps(RowOf(elevation * kRad), scaleY, weights.data());
      ToFixedWeights(weights.data(), rowTaps_[y].Count, &rowFixed_[static_cast<std::size_t>(y) * stride_]);
      for (std::int32_t k = 0; k < rowTaps_[y].Count; ++k)
        rowsNeeded_[y] = std::max(rowsNeeded_[y], RowAt(rowTaps_[y].First + k).Index + 1);
    }
    KeepRowsNeededRising();
  }

  TScratch NewScratch() const override {
    TScratch scratch;
    scratch.Line.resize(4 * static_cast<std::size_t>(src_.Width + 2 * pad_));
    scratch.Rows.resize(2 * static_cast<std::size_t>(stride_));
    return scratch;
  }

  void Rows(std::int32_t top, std::int32_t count, std::uint8_t* band, TScratch& scratch,
            const std::atomic<bool>& stop) const override {
    for (std::int32_t k = 0; k < count && !stop; ++k) Row(top + count - 1 - k, band + k * kPanoRowBytes, scratch);
  }

private:
  // Panorama row y as blue, green, red into out.
  void Row(std::int32_t y, std::uint8_t* out, TScratch& scratch) const {
    const TTaps rows = rowTaps_[y];
    if (rows.Count == 0) {
      std::fill(out, out + kPanoRowBytes, std::uint8_t{0});
      return;
    }
    const std::int32_t width = src_.Width;
    std::int16_t* middle = scratch.Line.data() + 4 * pad_;
    // A row past a pole is read half a turn round, from its column half_ on: where that row's far side
    // begins, the line is filtered in a second part.
    const std::int32_t split = width - half_;
    const std::uint8_t** leading = scratch.Rows.data();
    const std::uint8_t** trailing = leading + rows.Count;
    for (std::int32_t k = 0; k < rows.Count; ++k) {
      const TRowRef row = RowAt(rows.First + k);
      leading[k] = row.HalfTurn ? row.Pixels + 4 * half_ : row.Pixels;
      trailing[k] = row.HalfTurn ? row.Pixels : row.Pixels + 4 * split;
    }
    const std::int16_t* weights = &rowFixed_[static_cast<std::size_t>(y) * stride_];
    FilterRowsWidest(middle, leading, weights, rows.Count, 4 * split);
    FilterRowsWidest(middle + 4 * split, trailing, weights, rows.Count, 4 * (width - split));
    // The line wraps round: copies of its ends let the filter reach across the seam without index arithmetic.
    std::copy(middle + 4 * (width - pad_), middle + 4 * width, middle - 4 * pad_);
    std::copy(middle, middle + 4 * pad_, middle + 4 * width);

    FilterPixelsAlongLine(out, middle, columnFirst_.data(), columnWeights_.data(), PanoWidth, columnCount_, false);
  }

  std::int32_t stride_ = 0;
  std::int32_t pad_ = 0;
  std::int32_t columnCount_ = 0;
  std::vector<std::int32_t> columnFirst_;
  std::vector<const std::int16_t*> columnWeights_;
  std::vector<std::int16_t> columnFixed_;
  std::vector<TTaps> rowTaps_;
  std::vector<std::int16_t> rowFixed_;
};

// Any rotation: each panorama pixel finds its direction in the camera's frame and the ellipse that it covers
// there, and filters the camera pixels under that ellipse.
class TGeneralResampler final : public TResampler {
public:
  explicit TGeneralResampler(const TResampleJob& job)
      : TResampler(job),
        m_(job.PanoToCamera),
        perPixel_(static_cast<double>(DegreesPerPixel) * kRad),
        // Stretched to half a turn either way, the filter spans a whole row: more is never needed, as near a pole
        // a whole row is one direction.
        maxScaleX_(std::max(1.0, src_.Width / (2.0 * kLobes))),
        maxScaleY_(std::max(1.0, src_.Height / (2.0 * kLobes))) {
    const TVector3 x = m_.Column(0);
    const TVector3 y = m_.Column(1);
    east_.resize(PanoWidth);
    level_.resize(PanoWidth);
    for (std::int32_t c = 0; c < PanoWidth; ++c) {
      const double a = azimuth_[c] * kRad;
      const double ca = std::cos(a);
      const double sa = std::sin(a);
      // The pixel's east and its level outward direction, both carried into the camera's frame.
      east_[c] = {-sa * x.X + ca * y.X, -sa * x.Y + ca * y.Y, -sa * x.Z + ca * y.Z};
      level_[c] = {ca * x.X + sa * y.X, ca * x.Y + sa * y.Y, ca * x.Z + sa * y.Z};
    }
    zenith_ = m_.Column(2);
    // A line may be halved while its halves stay even and it stays wider than the widest window.
    while (lineHalvings_ < kMaxLineHalvings && src_.Width % (2 << lineHalvings_) == 0 &&
           (src_.Width >> (lineHalvings_ + 1)) >= 16 * kLobes)
      ++lineHalvings_;
    PlanHalvedRows();
    rowsAt_.resize(maxHalvings_ + 1);
    for (int h = 0; h <= maxHalvings_; ++h) {
      rowsAt_[h].resize(src_.Height);
      for (std::int32_t j = 0; j < src_.Height; ++j)
        rowsAt_[h][j] = h == 0 ? src_.Bits + j * src_.BytesPerLine : h <= halvings_[j] ? HalvedRow(j, h) : nullptr;
    }
    PlanRowsNeeded();
  }

  void Prepare(std::int32_t rows) override {
    if (halved_.empty()) return;
    const std::lock_guard<std::mutex> lock(halvingLock_);
    for (std::int32_t j = halvedRows_; j < rows; ++j) HalveRow(j);
    halvedRows_ = std::max(halvedRows_, rows);
  }

  TScratch NewScratch() const override {
    TScratch scratch;
    scratch.Floats.resize(static_cast<std::size_t>(src_.Width) + static_cast<std::size_t>(src_.Height) + 4 * kLobes +
                          8);
    std::size_t entries = 0;
    for (int h = 0; h <= lineHalvings_; ++h) entries += static_cast<std::size_t>(src_.Width >> h) + 2 * kLinePad;
    scratch.Nodes.resize(PanoWidth + 1);
    scratch.ChunkNodes.resize(kChunk);
    for (std::int32_t r = 0; r < kChunk; ++r)
      scratch.ChunkLines.push_back(std::unique_ptr<std::int16_t[]>(new std::int16_t[4 * entries]));
    return scratch;
  }

  // Rows are filtered in chunks: each row's line is filtered along its curve a block of columns at a time for
  // all rows of the chunk, so that the camera pixels one row reads are still at hand for the next.
  void Rows(std::int32_t top, std::int32_t count, std::uint8_t* band, TScratch& scratch,
            const std::atomic<bool>& stop) const override {
    const int mostHalvings = std::min(lineHalvings_, maxHalvings_);
    for (std::int32_t done = 0; done < count && !stop;) {
      const std::int32_t rows = std::min(kChunk, count - done);
      unsigned halvings[kChunk] = {};
      std::int16_t* lines[kChunk][kMaxLineHalvings + 1] = {};
      unsigned anyHalvings = 0;
      for (std::int32_t r = 0; r < rows; ++r) {
        const std::int32_t nodes = Nodes(RowGeometry(top + count - 1 - (done + r)), scratch.Nodes.data());
        scratch.ChunkNodes[r].assign(scratch.Nodes.data(), scratch.Nodes.data() + nodes + 1);
        halvings[r] = AlongRowHalvings(scratch.ChunkNodes[r].data(), nodes);
        anyHalvings |= halvings[r];
        std::int16_t* storage = scratch.ChunkLines[r].get();
        for (int h = 0; h <= mostHalvings; ++h) {
          lines[r][h] = storage + 4 * kLinePad;
          storage += 4 * static_cast<std::ptrdiff_t>((src_.Width >> h) + 2 * kLinePad);
        }
      }
      for (int h = 0; h <= mostHalvings; ++h) {
        if ((anyHalvings & (1u << h)) == 0) continue;
        std::optional<TCurveColumns> columns[kChunk];
        for (std::int32_t r = 0; r < rows; ++r) {
          const std::vector<TNode>& nodes = scratch.ChunkNodes[r];
          if ((halvings[r] & (1u << h)) != 0)
            columns[r].emplace(*this, nodes.data(), static_cast<std::int32_t>(nodes.size()) - 1, h, lines[r][h]);
        }
        const std::int32_t entries = src_.Width >> h;
        for (std::int32_t limit = kBlock;; limit += kBlock) {
          for (std::int32_t r = 0; r < rows; ++r) {
            if (columns[r] && !columns[r]->Advance(limit)) {
              columns[r].reset();
              halvings[r] = 0;
            }
          }
          if (limit >= entries) break;
        }
        for (std::int32_t r = 0; r < rows; ++r) {
          if (!columns[r]) continue;
          columns[r]->Finish();
          PadLine(lines[r][h], entries);
        }
      }
      for (std::int32_t r = 0; r < rows; ++r) {
        std::uint8_t* out = band + (done + r) * kPanoRowBytes;
        const std::vector<TNode>& nodes = scratch.ChunkNodes[r];
        const auto nodeCount = static_cast<std::int32_t>(nodes.size()) - 1;
        if (halvings[r] == 0 || !FilterPixelsAlongRow(nodes.data(), nodeCount, lines[r], out, scratch))
          FilterPixelByPixel(nodes.data(), nodeCount, out, scratch);
      }
      done += rows;
    }
  }

private:
  // Pixels along a panorama row that are worked out together, and how straight their positions must be.
  static constexpr std::int32_t kSegment = 32;
  static constexpr double kStraightPixels = 1.0 / 128;
  static constexpr double kStraightScale = 0.02;
  // How steeply a row filtered along its curve may run through the camera image, in camera rows per column.
  static constexpr double kMaxSlope = 0.25;
  // Entries of a line copied before and after it, from its other end: more than a run of pixels between two
  // nodes together with the widest tabulated window can reach beyond it.
  static constexpr std::int32_t kLinePad = 128;
  // Halvings of a line at most.
  static constexpr int kMaxLineHalvings = 10;
  // Rows filtered together, and the columns of their lines filtered for each in turn.
  static constexpr std::int32_t kChunk = 8;
  static constexpr std::int32_t kBlock = 128;

  // What a panorama row shares: its elevation's sine and cosine and the arcs of one of its pixels.
  struct TRowGeometry {
    double Se = 0;
    double Ce = 1;
    double ArcEast = 0;
    double ArcNorth = 0;
  };

  TRowGeometry RowGeometry(std::int32_t y) const {
    const double elevation = static_cast<double>(PixelYToElevation(y)) * kRad;
    TRowGeometry row;
    row.Se = std::sin(elevation);
    row.Ce = std::cos(elevation);
    // One panorama pixel spans one pixel angle north-south and its cosine east-west.
    row.ArcEast = row.Ce * perPixel_;
    row.ArcNorth = perPixel_;
    return row;
  }

  static TSpot Between(const TSpot& a, const TSpot& b, double t) {
    return {a.U + t * (b.U - a.U), a.V + t * (b.V - a.V), a.ScaleX + t * (b.ScaleX - a.ScaleX),
            a.ScaleY + t * (b.ScaleY - a.ScaleY), true};
  }

  // The spots of a row's pixels as nodes, count of them and one more that ends the row; the spots of the
  // pixels between two nodes lie on the straight line between theirs. The camera position and footprint
  // change smoothly along a row nearly everywhere: they are worked out exactly at the ends and the middle of
  // segments, which become one line where the middle shows that a straight line is exact to a small part of
  // a pixel, and are halved where it does not, down to single pixels (near the camera's poles, the edges of
  // a partial panorama). Returns count.
  std::int32_t Nodes(const TRowGeometry& row, TNode* nodes) const {
    std::int32_t count = 0;
    const TSpot first = Spot(row, 0);
    TSpot start = first;
    for (std::int32_t x0 = 0; x0 < PanoWidth; x0 += kSegment) {
      const std::int32_t x1 = std::min(x0 + kSegment, PanoWidth);
      // The row ends where it began, a turn on.
      const TSpot end = x1 < PanoWidth ? Spot(row, x1) : first;
      AddNodes(row, x0, start, x1, end, nodes, count);
      start = end;
    }
    nodes[count] = {PanoWidth, first};
    return count;
  }

  // The nodes of pixels [x0, x1), the spots at both ends given.
  void AddNodes(const TRowGeometry& row, std::int32_t x0, const TSpot& a, std::int32_t x1, const TSpot& b,
                TNode* nodes, std::int32_t& count) const {
    nodes[count++] = {x0, a};
    if (x1 - x0 == 1) return;
    const std::int32_t xm = x0 + (x1 - x0) / 2;
    const TSpot middle = Spot(row, xm);
    if (Straight(a, middle, b, static_cast<double>(xm - x0) / (x1 - x0))) return;
    --count;
    AddNodes(row, x0, a, xm, middle, nodes, count);
    AddNodes(row, xm, middle, x1, b, nodes, count);
  }

  // Whether the spot a part t of the way from a to b lies on the straight line between them.
  bool Straight(const TSpot& a, const TSpot& middle, TSpot b, double t) const {
    if (!a.Covered || !middle.Covered || !b.Covered) return false;
    // The end as seen from the start, not a turn away across the seam.
    if (b.U - a.U > half_) b.U -= src_.Width;
    if (a.U - b.U > half_) b.U += src_.Width;
    const TSpot between = Between(a, b, t);
    double du = std::abs(middle.U - between.U);
    du = std::min(du, std::abs(du - src_.Width));
    return du < kStraightPixels && std::abs(middle.V - between.V) < kStraightPixels &&
           std::abs(middle.ScaleX - between.ScaleX) < kStraightScale * middle.ScaleX &&
           std::abs(middle.ScaleY - between.ScaleY) < kStraightScale * middle.ScaleY;
  }

  // A row whose pixels lie along a gentle curve through the camera image that goes round it once, left to
  // right, is filtered in two passes: first each camera column, down the column at the curve's height there,
  // into a line (TCurveColumns), then each pixel along that line (FilterPixelsAlongRow). For a pixel that is
  // its window stood along the curve instead of along the camera's rows: centred on the same spot, and the
  // same where the curve runs level. A footprint wider than the tap table reads a line made the same way from
  // the camera rows halved as often as needed, so that pairs of neighbouring pixels are averaged before any
  // filtering, as the pixel by pixel filter does.
  //
  // For a row that runs so, the halvings of the lines its pixels read, one bit each; none for a row that
  // does not (near the camera's poles, beyond the edges of a partial image, at a steep tilt), which is then
  // filtered pixel by pixel. Leaves the nodes' columns counted on round the row, a turn apart where they
  // cross the seam.
  unsigned AlongRowHalvings(TNode* nodes, std::int32_t count) const {
    const std::int32_t width = src_.Width;
    // The step from one column to the next, not a turn away across the seam: the first within a turn of
    // the picture or counted on from such, the second within a turn of the picture.
    auto step = [&](double from, double to) {
      const double du = to - from;
      return du > half_ ? du - width : du < -half_ ? du + width : du;
    };
    const int mostHalvings = std::min(lineHalvings_, maxHalvings_);
    for (std::int32_t i = 0; i < count; ++i) {
      const TSpot& a = nodes[i].Spot;
      const TSpot& b = nodes[i + 1].Spot;
      if (!a.Covered || !(a.ScaleX <= TTapTable::kMaxScale * (1 << mostHalvings)) ||
          !(a.ScaleY <= TTapTable::kMaxScale))
        return 0;
      const double du = step(a.U, b.U);
      if (!(du > 0) || std::abs(b.V - a.V) > kMaxSlope * du) return 0;
    }
    for (std::int32_t i = 1; i <= count; ++i)
      nodes[i].Spot.U = nodes[i - 1].Spot.U + step(nodes[i - 1].Spot.U, nodes[i].Spot.U);
    // Round once, no more and no less.
    if (std::abs(nodes[count].Spot.U - nodes[0].Spot.U - width) > 1e-6 * width) return 0;
    // The footprint changes linearly between two nodes.
    unsigned needed = 0;
    for (std::int32_t n = 0; n < count; ++n) {
      const double first = nodes[n].Spot.ScaleX;
      const double last = first + (nodes[n + 1].X - nodes[n].X - 1) *
                                      (nodes[n + 1].Spot.ScaleX - first) / (nodes[n + 1].X - nodes[n].X);
      for (int h = HalvingsFor(std::min(first, last)); h <= HalvingsFor(std::max(first, last)); ++h)
        needed |= 1u << h;
    }
    return needed;
  }

  // The halvings of the line a pixel of the given footprint reads.
  static int HalvingsFor(double scale) {
    int h = 0;
    while (scale > TTapTable::kMaxScale * (1 << h)) ++h;
    return h;
  }

  // The second pass of a row filtered along its curve: each pixel along the lines of its halvings, camera
  // column j (or halved column) at 4 j, with kLinePad copies before and after from its other end. False
  // where a window reaches past those copies.
  bool FilterPixelsAlongRow(const TNode* nodes, std::int32_t count, std::int16_t* const* levels, std::uint8_t* out,
                            TScratch& scratch) const {
    const std::int32_t width = src_.Width;
    // Each pixel along the line: between two nodes its column and footprint change linearly.
    const TTapTable& table = TapTable();
    const std::int16_t* weights = nullptr;
    for (std::int32_t n = 0; n < count; ++n) {
      const TNode& a = nodes[n];
      const TNode& b = nodes[n + 1];
      const double columnsPerPixel = (b.Spot.U - a.Spot.U) / (b.X - a.X);
      const double scalePerPixel = (b.Spot.ScaleX - a.Spot.ScaleX) / (b.X - a.X);
      auto scaleAt = [&](std::int32_t x) { return a.Spot.ScaleX + (x - a.X) * scalePerPixel; };
      for (std::int32_t x = a.X; x < b.X;) {
        // The pixels from x on whose taps keep their halvings and scale.
        const double scale = scaleAt(x);
        const int h = HalvingsFor(scale);
        const double factor = 1.0 / (1 << h);
        const int level = TTapTable::Level(scale * factor);
        auto same = [&](std::int32_t pixel) {
          const double at = scaleAt(pixel);
          return HalvingsFor(at) == h && TTapTable::Level(at * factor) == level;
        };
        std::int32_t end = b.X;
        if (!same(end - 1))
          for (end = x + 1; end < b.X && same(end);) ++end;
        // The first and last pixel show how far the taps reach. The run is placed in the turn where it
        // starts; past its end the line's copies go on.
        const std::int32_t pixels = end - x;
        const std::int32_t entries = width >> h;
        const TTapTable::TScaleTaps taps = table.AtLevel(level);
        const double start = (a.Spot.U + (x - a.X) * columnsPerPixel + 0.5) * factor - 0.5;
        const TPositionSteps position(start - entries * std::floor(start / entries), columnsPerPixel * factor);
        const TTaps first = taps.AtSteps(position.Steps(), weights);
        const TTaps last = taps.AtSteps(position.StepsAfter(pixels - 1), weights);
        if (first.First < -kLinePad || last.First + last.Count > entries + kLinePad) return false;
        TPositionSteps at = position;
        const std::int32_t tapCount = 2 * taps.Half;
        for (std::int32_t from = x; from < end;) {
          const std::int32_t n = std::min(end - from, kBatch);
          for (std::int32_t i = 0; i < n; ++i, at.Next()) {
            const std::int64_t steps = at.Steps();
            scratch.Firsts[i] = static_cast<std::int32_t>(steps >> 8) - taps.Half + 1;
            scratch.Weights[i] = taps.Fixed + static_cast<std::size_t>(steps & (TTapTable::kPhases - 1)) * tapCount;
          }
          FilterPixelsAlongLine(out + 3 * static_cast<std::ptrdiff_t>(from), levels[h], scratch.Firsts.data(),
                                scratch.Weights.data(), n, tapCount, from + n < PanoWidth);
          from += n;
        }
        x = end;
      }
    }
    return true;
  }

  // A row filtered pixel by pixel, each pixel's spot on the straight line between its nodes.
  void FilterPixelByPixel(const TNode* nodes, std::int32_t count, std::uint8_t* out, TScratch& scratch) const {
    for (std::int32_t i = 0; i < count; ++i) {
      const TNode& a = nodes[i];
      TNode b = nodes[i + 1];
      // The end as seen from the start, not a turn away across the seam.
      if (b.Spot.U - a.Spot.U > half_) b.Spot.U -= src_.Width;
      if (a.Spot.U - b.Spot.U > half_) b.Spot.U += src_.Width;
      for (std::int32_t x = a.X; x < b.X; ++x) {
        TSpot spot = x == a.X ? a.Spot : Between(a.Spot, b.Spot, static_cast<double>(x - a.X) / (b.X - a.X));
        // Within a turn of the picture, as the filter expects.
        spot.U -= src_.Width * std::floor((spot.U + 0.5) / src_.Width);
        Filter(spot, out + 3 * static_cast<std::ptrdiff_t>(x), scratch.Floats);
      }
    }
  }

  // The first pass of a row filtered along its curve: its line from the camera rows halved the given number
  // of times, each of their columns once, down the column at the curve's height there, from the column of
  // the row's first pixel on, as far as asked at a time. Neighbouring columns whose windows start at the same
  // row and have as many taps are filtered together.
  class TCurveColumns {
  public:
    TCurveColumns(const TGeneralResampler& owner, const TNode* nodes, std::int32_t count, int halvings,
                  std::int16_t* line)
        : owner_(owner),
          nodes_(nodes),
          count_(count),
          halvings_(halvings),
          entries_(owner.src_.Width >> halvings),
          factor_(1.0 / (1 << halvings)),
          rows_(owner.rowsAt_[halvings].data()),
          line_(line),
          c0_(static_cast<std::int32_t>(std::ceil(At(nodes[0].Spot.U)))),
          column_(c0_ >= entries_ ? c0_ - entries_ : c0_) {}

    // Filters the columns up to the limit-th from the first. False where the window reaches past the
    // picture's top or bottom or into rows not halved that often; the line is then unusable.
    bool Advance(std::int32_t limit) {
      limit = std::min(limit, entries_);
      while (k_ < limit) {
        if (k_ >= runEnd_ && !StartRun()) return false;
        const std::int32_t stop = std::min(runEnd_, limit);
        while (k_ < stop) {
          // Up to the run's end or the line's, where the next column is column 0 again.
          const std::int32_t to = std::min(stop, k_ + entries_ - column_);
          const std::int32_t firstColumn = column_ - k_;
          const std::int16_t* const fixed = taps_.Fixed;
          const std::int32_t below = taps_.Half - 1;
          const std::int32_t taps = groupTaps_;
          TPositionSteps position = position_;
          for (std::int32_t k = k_; k < to;) {
            const auto firstRow = static_cast<std::int32_t>(position.Whole()) - below;
            if (firstRow != groupRow_ || grouped_ == kBatch) {
              Flush();
              groupRow_ = firstRow;
            }
            if (grouped_ == 0) groupColumn_ = firstColumn + k;
            // The columns on from here whose windows start at the same row.
            const std::int32_t n = position.SameWholeFor(std::min(to - k, kBatch - grouped_));
            const std::int16_t** weights = groupWeights_ + grouped_;
            for (std::int32_t i = 0; i < n; ++i, position.Next())
              weights[i] = fixed + static_cast<std::size_t>(position.Steps() & (TTapTable::kPhases - 1)) * taps;
            grouped_ += n;
            k += n;
          }
          position_ = position;
          column_ += to - k_;
          k_ = to;
          if (column_ == entries_) {
            Flush();
            column_ = 0;
          }
        }
      }
      return true;
    }

    // After the last column: filters those still gathered.
    void Finish() { Flush(); }

  private:
    // A camera column in the line's columns.
    double At(double u) const { return (u + 0.5) * factor_ - 0.5; }

    // Whether camera rows [from, to) are all there, halved as often as asked.
    bool RowsThere(std::int32_t from, std::int32_t to) const {
      if (from < 0 || to > owner_.src_.Height) return false;
      for (std::int32_t j = halvings_ == 0 ? to : from; j < to; ++j)
        if (rows_[j] == nullptr) return false;
      return true;
    }

    // Readies the columns from the current one on that keep the scale of their taps, up to the next node
    // at most: there the window's position advances evenly, and the first and last column show how far up
    // and down it reaches.
    bool StartRun() {
      const TTapTable& table = TapTable();
      while (k_ >= segmentEnd_) {
        if (i_ >= count_) return false;
        const TSpot& a = nodes_[i_].Spot;
        const TSpot& b = nodes_[i_ + 1].Spot;
        ++i_;
        const double ua = At(a.U);
        const double ub = At(b.U);
        // Up to the first column at or past the next node.
        segmentEnd_ = std::min(entries_, static_cast<std::int32_t>(std::ceil(ub)) - c0_);
        rowsPerColumn_ = (b.V - a.V) / (ub - ua);
        scalePerColumn_ = (b.ScaleY - a.ScaleY) / (ub - ua);
        segmentU_ = ua;
        segmentV_ = a.V;
        segmentScale_ = a.ScaleY;
      }
      auto scaleAt = [&](std::int32_t k) { return segmentScale_ + (c0_ + k - segmentU_) * scalePerColumn_; };
      const int level = TTapTable::Level(scaleAt(k_));
      if (level < 0) return false;
      runEnd_ = segmentEnd_;
      if (TTapTable::Level(scaleAt(runEnd_ - 1)) != level)
        for (runEnd_ = k_ + 1; runEnd_ < segmentEnd_ && TTapTable::Level(scaleAt(runEnd_)) == level;) ++runEnd_;
      taps_ = table.AtLevel(level);
      position_ = TPositionSteps(segmentV_ + (c0_ + k_ - segmentU_) * rowsPerColumn_, rowsPerColumn_);
      const std::int16_t* unused;
      const std::int32_t columns = runEnd_ - k_;
      const TTaps first = taps_.AtSteps(std::min(position_.Steps(), position_.StepsAfter(columns - 1)), unused);
      const TTaps last = taps_.AtSteps(std::max(position_.Steps(), position_.StepsAfter(columns - 1)), unused);
      if (!RowsThere(first.First, last.First + last.Count)) return false;
      if (2 * taps_.Half != groupTaps_) {
        Flush();
        groupTaps_ = 2 * taps_.Half;
      }
      return true;
    }

    void Flush() {
      if (grouped_ == 0) return;
      const std::ptrdiff_t offset = 4 * static_cast<std::ptrdiff_t>(groupColumn_);
      FilterColumnsSharingRows(line_ + offset, rows_ + groupRow_, offset, groupWeights_, grouped_, groupTaps_);
      grouped_ = 0;
    }

    const TGeneralResampler& owner_;
    const TNode* const nodes_;
    const std::int32_t count_;
    const int halvings_;
    const std::int32_t entries_;
    const double factor_;
    const std::uint8_t* const* const rows_;
    std::int16_t* const line_;
    // The column of the row's first pixel, counted on from there (k_) and in the line (column_).
    const std::int32_t c0_;
    std::int32_t column_;
    std::int32_t k_ = 0;
    // The next node; the columns up to the next node and how their windows move along there; the end of the
    // columns readied, and their taps.
    std::int32_t i_ = 0;
    std::int32_t segmentEnd_ = 0;
    double segmentU_ = 0;
    double segmentV_ = 0;
    double segmentScale_ = 1;
    double rowsPerColumn_ = 0;
    double scalePerColumn_ = 0;
    std::int32_t runEnd_ = 0;
    TTapTable::TScaleTaps taps_;
    TPositionSteps position_;
    // The columns gathered, from groupColumn_ on, whose windows start at row groupRow_ with groupTaps_ taps.
    std::int32_t groupColumn_ = 0;
    std::int32_t groupRow_ = 0;
    std::int32_t groupTaps_ = 0;
    std::int32_t grouped_ = 0;
    const std::int16_t* groupWeights_[kBatch] = {};
  };

  // The kLinePad entries before and after a line of entries filled from its other end, as the row goes on
  // round.
  static void PadLine(std::int16_t* line, std::int32_t entries) {
    for (std::int32_t j = 1; j <= kLinePad; ++j) {
      std::copy_n(line + 4 * static_cast<std::ptrdiff_t>(entries - 1 - (j - 1) % entries), 4, line - 4 * j);
      std::copy_n(line + 4 * static_cast<std::ptrdiff_t>((j - 1) % entries), 4,
                  line + 4 * static_cast<std::ptrdiff_t>(entries + j - 1));
    }
  }

  TSpot Spot(const TRowGeometry& row, std::int32_t x) const {
    const double se = row.Se;
    const double ce = row.Ce;
    const TVector3& level = level_[x];
    const TVector3 c{ce * level.X + se * zenith_.X, ce * level.Y + se * zenith_.Y, ce * level.Z + se * zenith_.Z};
    const double horizontal = std::sqrt(c.X * c.X + c.Y * c.Y);
    const double camElevation = FastAtan2(c.Z, horizontal);
    TSpot spot;
    if (camElevation > job_.Coverage.Top * kRad || camElevation < job_.Coverage.Bottom * kRad) return spot;
    const double camAzimuth = horizontal > 0 ? FastAtan2(c.Y, c.X) : 0.0;
    spot.U = ColumnOf(camAzimuth);
    spot.V = RowOf(camElevation);

    // The footprint: the pixel's east and north arcs, seen along the camera's own east and north.
    const double ca = horizontal > 0 ? c.X / horizontal : 1.0;
    const double sa = horizontal > 0 ? c.Y / horizontal : 0.0;
    const TVector3 camEast{-sa, ca, 0};
    const TVector3 camNorth{-c.Z * ca, -c.Z * sa, horizontal};
    const TVector3& east = east_[x];
    const TVector3 north{-se * level.X + ce * zenith_.X, -se * level.Y + ce * zenith_.Y,
                         -se * level.Z + ce * zenith_.Z};
    const double alongEast = Length(row.ArcEast * Dot(east, camEast), row.ArcNorth * Dot(north, camEast));
    const double alongNorth = Length(row.ArcEast * Dot(east, camNorth), row.ArcNorth * Dot(north, camNorth));
    const double columnsHere = columnsPerRadian_ * alongEast;
    spot.ScaleX = columnsHere < horizontal * maxScaleX_ ? std::max(1.0, columnsHere / horizontal) : maxScaleX_;
    spot.ScaleY = std::clamp(rowsPerRadian_ * alongNorth, 1.0, maxScaleY_);
    spot.Covered = true;
    return spot;
  }

  // The camera pixels under a spot's footprint, filtered, as blue, green, red into pixel; black where the
  // camera image shows nothing.
  void Filter(const TSpot& spot, std::uint8_t* pixel, std::vector<float>& scratch) const {
    if (!spot.Covered) {
      pixel[0] = pixel[1] = pixel[2] = 0;
      return;
    }
    const double u = spot.U;
    const double v = spot.V;
    const double scaleX = spot.ScaleX;
    const double scaleY = spot.ScaleY;
    const TTapTable& table = TapTable();
    float* columnScratch = scratch.data();
    float* rowScratch = columnScratch + src_.Width + 2 * kLobes + 4;
    TTaps rows;
    const float* rowWeights;
    if (!table.Find(v, scaleY, rows, rowWeights)) {
      rows = MakeTaps(v, scaleY, rowScratch);
      rowWeights = rowScratch;
    }
    // Near the camera's poles a wide filter reads the rows halved as often as it allows.
    int halvings = 0;
    if (scaleX >= 2 && !halvedAt_.empty()) {
      halvings = std::min(static_cast<int>(std::log2(scaleX)), maxHalvings_);
      for (std::int32_t k = 0; k < rows.Count && halvings > 0; ++k)
        halvings = std::min(halvings, static_cast<int>(halvings_[RowAt(rows.First + k).Index]));
    }
    const double factor = static_cast<double>(1 << halvings);
    const std::int32_t width = src_.Width >> halvings;
    const double columnAt = (u + 0.5) / factor - 0.5;
    const double columnScale = std::max(1.0, scaleX / factor);
    TTaps columns;
    const float* columnWeights;
    const std::int16_t* fixedWeights = nullptr;
    if (!table.Find(columnAt, columnScale, columns, columnWeights, fixedWeights)) {
      columns = MakeTaps(columnAt, columnScale, columnScratch);
      columnWeights = columnScratch;
      fixedWeights = nullptr;
    }
#ifdef PANOLOT_SSE2
    // Most pixels: the six taps of an enlarging window, all inside the picture.
    if (halvings == 0 && fixedWeights != nullptr && columns.Count == 2 * kLobes && rows.First >= 0 &&
        rows.First + rows.Count <= src_.Height && columns.First >= 0 && columns.First + columns.Count <= src_.Width) {
      const std::uint8_t* window = src_.Bits + rows.First * src_.BytesPerLine + 4 * std::int64_t{columns.First};
      const TLanes units = SumWindowFixed<2 * kLobes>(window, src_.BytesPerLine, fixedWeights, rowWeights, rows.Count);
      StoreBgr(_mm_mul_ps(units, _mm_set1_ps(1.0f / kFixedOne)), pixel);
      return;
    }
#endif
    // Tabulated weights in fixed point; wide computed ones, each small, in floats.
    auto sumPixels = [&](const std::uint8_t* p, std::int32_t from, std::int32_t count) {
      return fixedWeights != nullptr ? SumPixelsFixed(p, fixedWeights + from, count)
                                     : SumPixels(p, columnWeights + from, count);
    };
    TLanes sum = ZeroLanes();
    for (std::int32_t k = 0; k < rows.Count; ++k) {
      const TRowRef row = RowAt(rows.First + k);
      const std::uint8_t* pixels = halvings == 0 ? row.Pixels : HalvedRow(row.Index, halvings);
      const std::int32_t first = Wrap(columns.First + (row.HalfTurn ? width / 2 : 0), width);
      // Taps past the row's end go on at its start.
      const std::int32_t before = std::min(columns.Count, width - first);
      TLanes rowSum = sumPixels(pixels + 4 * static_cast<std::ptrdiff_t>(first), 0, before);
      if (before < columns.Count) {
        const TLanes rest = sumPixels(pixels, before, columns.Count - before);
        rowSum = AddWeighted(rowSum, 1.0f, rest);
      }
      sum = AddWeighted(sum, rowWeights[k], rowSum);
    }
    StoreBgr(sum, pixel);
  }

  // A column index of a tap, at most one turn off, brought into a row of the given width.
  static std::int32_t Wrap(std::int32_t column, std::int32_t width) {
    if (column < 0) return column + width;
    return column >= width ? column - width : column;
  }

  // Near a pole a camera row spans less real angle than its width shows, and a panorama pixel covers many of
  // its pixels: there the row, averaged in pairs once or more, gives the wide filter fewer taps with the same
  // result. Only rows where a pixel may need more taps than the table holds (a scale of 4 and up; the
  // footprint is at most sqrt(2) pixel angles) get halved copies, as often as the widest footprint there
  // needs and the row's width allows with even halves.
  void PlanHalvedRows() {
    while (maxHalvings_ < 12 && src_.Width % (2 << (maxHalvings_ + 1)) == 0 &&
           (src_.Width >> (maxHalvings_ + 1)) >= 8 * kLobes)
      ++maxHalvings_;
    if (maxHalvings_ == 0) return;
    const double widest = std::sqrt(2.0) * perPixel_ * columnsPerRadian_;
    halvings_.assign(src_.Height, 0);
    halvedAt_.assign(static_cast<std::size_t>(src_.Height) * (maxHalvings_ + 1), 0);
    std::size_t size = 0;
    for (std::int32_t j = 0; j < src_.Height; ++j) {
      const double elevation = job_.Coverage.Top * kRad - (j + 0.5) / rowsPerRadian_;
      const double reach = widest / std::max(std::cos(elevation), 1e-9);
      const int n = reach < TTapTable::kMaxScale ? 0 : std::min(maxHalvings_, static_cast<int>(std::log2(reach)));
      halvings_[j] = static_cast<std::uint8_t>(n);
      for (int h = 1; h <= n; ++h) {
        halvedAt_[static_cast<std::size_t>(j) * (maxHalvings_ + 1) + h] = size;
        size += 4 * static_cast<std::size_t>(src_.Width >> h);
      }
    }
    halved_.resize(size);
  }

  // The halved copies of camera row j.
  void HalveRow(std::int32_t j) {
    if (halvings_[j] == 0) return;
    const std::uint8_t* row = src_.Bits + j * src_.BytesPerLine;
    // Sums of 2^h pixels each, made from the sums of half as many, and each copy rounded from its sums, so
    // that rounding happens once.
    std::vector<std::uint32_t> sums(row, row + 4 * static_cast<std::size_t>(src_.Width));
    for (int h = 1; h <= halvings_[j]; ++h) {
      std::uint8_t* to = &halved_[halvedAt_[static_cast<std::size_t>(j) * (maxHalvings_ + 1) + h]];
      const std::int32_t values = 4 * (src_.Width >> h);
      for (std::int32_t i = 0; i < values; ++i) {
        const std::int32_t at = (i & ~3) * 2 + (i & 3);
        sums[i] = sums[at] + sums[at + 4];
        to[i] = static_cast<std::uint8_t>((sums[i] + (1u << (h - 1))) >> h);
      }
    }
  }

  // A panorama row at elevation e sees camera elevations from e - tilt to e + tilt, tilt being the angle
  // between the two zeniths; the filter reaches a few rows further, as far as the widest footprint (sqrt(2)
  // pixel angles) stretches it. Below the camera's lowest row everything is needed.
  void PlanRowsNeeded() {
    const double tilt = std::acos(std::clamp(m_.M[8], -1.0, 1.0));
    const double reachRows = kLobes * std::clamp(std::sqrt(2.0) * perPixel_ * rowsPerRadian_, 1.0, maxScaleY_) + 3;
    for (std::int32_t y = 0; y < PanoHeight; ++y) {
      const double lowest = static_cast<double>(PixelYToElevation(y)) * kRad - tilt;
      const double row = lowest <= -kPi / 2 ? src_.Height : std::floor(RowOf(lowest) + reachRows) + 1;
      rowsNeeded_[y] = static_cast<std::int32_t>(std::clamp(row, 0.0, static_cast<double>(src_.Height)));
    }
    KeepRowsNeededRising();
  }

  const std::uint8_t* HalvedRow(std::int32_t j, int halvings) const {
    return &halved_[halvedAt_[static_cast<std::size_t>(j) * (maxHalvings_ + 1) + halvings]];
  }

  const TRotation m_;
  const double perPixel_;
  const double maxScaleX_;
  const double maxScaleY_;
  std::vector<TVector3> east_;
  std::vector<TVector3> level_;
  TVector3 zenith_;
  int maxHalvings_ = 0;
  // How often a line filtered along a row may be halved.
  int lineHalvings_ = 0;
  // Per camera row: how often it is halved, and where each halving starts in halved_.
  std::vector<std::uint8_t> halvings_;
  std::vector<std::size_t> halvedAt_;
  std::vector<std::uint8_t> halved_;
  // Per number of halvings, each camera row's pixels halved that often; none where a row is not.
  std::vector<std::vector<const std::uint8_t*>> rowsAt_;
  // Camera rows whose halved copies are made.
  std::mutex halvingLock_;
  std::int32_t halvedRows_ = 0;
};

}  // namespace

void TDecodedRows::Publish(std::int32_t count) {
  {
    const std::lock_guard<std::mutex> lock(lock_);
    ready_ = std::clamp(count, ready_, total_);
  }
  changed_.notify_all();
}

void TDecodedRows::Abandon() {
  {
    const std::lock_guard<std::mutex> lock(lock_);
    abandoned_ = true;
  }
  changed_.notify_all();
}

bool TDecodedRows::WaitFor(std::int32_t count) const {
  std::unique_lock<std::mutex> lock(lock_);
  changed_.wait(lock, [&] { return abandoned_ || ready_ >= std::min(count, total_); });
  return ready_ >= std::min(count, total_);
}

struct TResampleRun::TShared {
  std::unique_ptr<TResampler> Resampler;
  TDecodedRows* Decoded = nullptr;
  TRowSink Sink;
  std::int32_t BandRows = 32;
  std::int32_t Bands = 0;
  std::atomic<std::int32_t> NextBand{0};
  std::atomic<bool> StopAsked{false};

  // Guards what follows; the sink is called with it held, so one band at a time.
  std::mutex Lock;
  std::condition_variable Changed;
  std::int32_t RowsDone = 0;
  int WorkersLeft = 0;
  bool Stopped = false;
  std::exception_ptr Failure;

  std::vector<std::jthread> Workers;

  // Asks every worker to stop, also those waiting for camera rows, which are no longer wanted.
  void Halt() {
    StopAsked = true;
    if (Decoded != nullptr) Decoded->Abandon();
  }

  void Work() {
    try {
      TScratch scratch = Resampler->NewScratch();
      std::vector<std::uint8_t> band(static_cast<std::size_t>(BandRows) * kPanoRowBytes);
      for (std::int32_t b; !StopAsked && (b = NextBand.fetch_add(1)) < Bands;) {
        const std::int32_t top = b * BandRows;
        const std::int32_t count = std::min(BandRows, PanoHeight - top);
        const std::int32_t needed = Resampler->RowsNeeded(top + count - 1);
        if (Decoded != nullptr && !Decoded->WaitFor(needed)) {
          Halt();
          break;
        }
        Resampler->Prepare(needed);
        // In the band as in the file: the lowest row first.
        Resampler->Rows(top, count, band.data(), scratch, StopAsked);
        if (StopAsked) break;
        const std::lock_guard<std::mutex> lock(Lock);
        if (Stopped) break;
        if (!Sink(PanoHeight - top - count, band.data(), count)) {
          Stopped = true;
          Halt();
        }
        RowsDone += count;
        Changed.notify_all();
      }
    } catch (...) {
      const std::lock_guard<std::mutex> lock(Lock);
      if (!Failure) Failure = std::current_exception();
      Stopped = true;
      Halt();
    }
    const std::lock_guard<std::mutex> lock(Lock);
    if (StopAsked) Stopped = true;
    --WorkersLeft;
    Changed.notify_all();
  }
};

TResampleRun::TResampleRun(const TResampleJob& job, TRowSink sink, std::int32_t bandRows)
    : shared_(std::make_unique<TShared>()) {
  const TSourcePixels& source = job.Source;
  if (source.Bits == nullptr || source.Width < kMinSourceWidth || source.Height < kMinSourceHeight ||
      source.BytesPerLine < 4 * std::int64_t{source.Width} || !(job.Coverage.Top > job.Coverage.Bottom) ||
      job.Coverage.Top > 90 || job.Coverage.Bottom < -90)
    throw std::invalid_argument("ResampleToPano: unusable camera image");
  TShared& s = *shared_;
  if (job.PanoToCamera.KeepsZenith() && !job.ForceGeneralPath) {
    s.Resampler = std::make_unique<TSeparableResampler>(job);
  } else {
    s.Resampler = std::make_unique<TGeneralResampler>(job);
  }
  s.Decoded = job.Decoded;
  s.Sink = std::move(sink);
  s.BandRows = std::clamp(bandRows, 1, PanoHeight);
  s.Bands = (PanoHeight + s.BandRows - 1) / s.BandRows;
  const int threads =
      job.Threads > 0 ? job.Threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  s.WorkersLeft = threads;
  for (int t = 0; t < threads; ++t) s.Workers.emplace_back([&s] { s.Work(); });
}

TResampleRun::~TResampleRun() {
  Stop();
  // The workers join as they are destroyed, before what they use.
  shared_->Workers.clear();
}

void TResampleRun::Stop() {
  shared_->Halt();
}

bool TResampleRun::Stopped() const {
  const std::lock_guard<std::mutex> lock(shared_->Lock);
  return shared_->Stopped || shared_->StopAsked;
}

bool TResampleRun::Wait(const TResampleProgress& progress) {
  TShared& s = *shared_;
  std::int32_t told = -1;
  for (;;) {
    std::unique_lock<std::mutex> lock(s.Lock);
    s.Changed.wait(lock, [&] { return s.WorkersLeft == 0 || s.RowsDone != told; });
    const std::int32_t done = s.RowsDone;
    const bool finished = s.WorkersLeft == 0;
    lock.unlock();
    if (done != told && progress && !s.StopAsked && !progress(done)) Stop();
    told = done;
    if (finished) break;
  }
  s.Workers.clear();
  if (s.Failure) std::rethrow_exception(s.Failure);
  return !s.Stopped && s.RowsDone == PanoHeight;
}

bool ResampleToPano(const TResampleJob& job, const TRowSink& sink, std::int32_t bandRows) {
  TResampleRun run(job, sink, bandRows);
  return run.Wait();
}

}  // namespace importer
