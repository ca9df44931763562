#include "alignment/GreyPano.h"

#include <algorithm>
#include <stdexcept>

namespace alignment {

namespace {

// Brightness of a pixel on the scale 0 to 255 times 256: red, green and blue weighted 77, 150 and 29.
inline std::uint32_t Luma256(std::uint32_t pixel) {
  return 77u * ((pixel >> 16) & 0xFFu) + 150u * ((pixel >> 8) & 0xFFu) + 29u * (pixel & 0xFFu);
}

}  // namespace

TGreyPano::TGreyPano(const TPixels& pixels, int level) : FLevel(level) {
  const std::int32_t size = 1 << level;
  if (pixels.Bits == nullptr || pixels.Width <= 0 || pixels.Height <= 0 || pixels.Width % size != 0) {
    throw std::invalid_argument("picture not usable at this level");
  }
  FWidth = pixels.Width / size;
  FHeight = pixels.Height / size;
  FData.resize(static_cast<std::size_t>(FWidth) * FHeight);
  const std::uint32_t count = static_cast<std::uint32_t>(size * size);
  std::vector<std::uint32_t> sums(static_cast<std::size_t>(FWidth));
  for (std::int32_t y = 0; y < FHeight; ++y) {
    std::fill(sums.begin(), sums.end(), 0u);
    for (std::int32_t dy = 0; dy < size; ++dy) {
      const std::uint32_t* row = pixels.Bits + static_cast<std::ptrdiff_t>(y * size + dy) * pixels.Stride;
      for (std::int32_t x = 0; x < FWidth; ++x) {
        std::uint32_t sum = 0;
        for (std::int32_t dx = 0; dx < size; ++dx) sum += Luma256(row[x * size + dx]);
        sums[static_cast<std::size_t>(x)] += sum;
      }
    }
    std::uint8_t* out = FData.data() + static_cast<std::size_t>(y) * FWidth;
    const std::uint32_t divisor = 256u * count;
    for (std::int32_t x = 0; x < FWidth; ++x) out[x] = static_cast<std::uint8_t>((sums[x] + divisor / 2) / divisor);
  }
}

TGreyPano TGreyPano::Halved() const {
  TGreyPano half;
  half.FLevel = FLevel + 1;
  half.FWidth = FWidth / 2;
  half.FHeight = FHeight / 2;
  half.FData.resize(static_cast<std::size_t>(half.FWidth) * half.FHeight);
  for (std::int32_t y = 0; y < half.FHeight; ++y) {
    const std::uint8_t* a = Row(2 * y);
    const std::uint8_t* b = Row(2 * y + 1);
    std::uint8_t* out = half.FData.data() + static_cast<std::size_t>(y) * half.FWidth;
    for (std::int32_t x = 0; x < half.FWidth; ++x) {
      out[x] = static_cast<std::uint8_t>((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 2) / 4);
    }
  }
  return half;
}

TGreyPano TGreyPano::Blurred(double sigma) const {
  // Integer taps summing to 256 in each direction: rows are filtered into 16-bit values of 256 times the
  // brightness, columns of those into 32-bit sums, rounded back to a byte.
  const int radius = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
  std::vector<double> weights(static_cast<std::size_t>(2 * radius + 1));
  double total = 0;
  for (int i = -radius; i <= radius; ++i) {
    weights[static_cast<std::size_t>(i + radius)] = std::exp(-0.5 * i * i / (sigma * sigma));
    total += weights[static_cast<std::size_t>(i + radius)];
  }
  std::vector<std::uint32_t> taps(weights.size());
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    taps[i] = static_cast<std::uint32_t>(std::lround(256 * weights[i] / total));
    sum += taps[i];
  }
  // Rounding may leave the sum off 256 by a little: the middle tap takes it up.
  taps[static_cast<std::size_t>(radius)] += 256 - sum;

  TGreyPano blurred;
  blurred.FWidth = FWidth;
  blurred.FHeight = FHeight;
  blurred.FLevel = FLevel;
  blurred.FData.resize(FData.size());
  const std::size_t width = static_cast<std::size_t>(FWidth);
  const std::size_t r = static_cast<std::size_t>(radius);
  // Rows filtered across the seam: each row with its ends repeated on the other side.
  std::vector<std::uint16_t> rows(FData.size());
  std::vector<std::uint8_t> padded(width + 2 * r);
  for (std::int32_t y = 0; y < FHeight; ++y) {
    const std::uint8_t* in = Row(y);
    for (std::size_t x = 0; x < r; ++x) {
      padded[x] = in[(width - r + x) % width];
      padded[r + width + x] = in[x % width];
    }
    std::copy(in, in + width, padded.begin() + static_cast<std::ptrdiff_t>(r));
    std::uint16_t* out = rows.data() + static_cast<std::size_t>(y) * width;
    for (std::size_t x = 0; x < width; ++x) {
      std::uint32_t value = 0;
      for (std::size_t i = 0; i < taps.size(); ++i) value += taps[i] * padded[x + i];
      out[x] = static_cast<std::uint16_t>(value);
    }
  }
  std::vector<std::uint32_t> column(width);
  for (std::int32_t y = 0; y < FHeight; ++y) {
    std::fill(column.begin(), column.end(), 0u);
    for (int i = -radius; i <= radius; ++i) {
      const std::uint32_t tap = taps[static_cast<std::size_t>(i + radius)];
      const std::uint16_t* in = rows.data() + static_cast<std::size_t>(std::clamp(y + i, 0, FHeight - 1)) * width;
      for (std::size_t x = 0; x < width; ++x) column[x] += tap * in[x];
    }
    std::uint8_t* out = blurred.FData.data() + static_cast<std::size_t>(y) * width;
    for (std::size_t x = 0; x < width; ++x) out[x] = static_cast<std::uint8_t>((column[x] + 32768) >> 16);
  }
  return blurred;
}

float TGreyPano::Sample(double x, double y, float& dx, float& dy) const {
  // Central differences half a pixel either way: the derivative of the bilinear surface itself jumps at every
  // pixel border, which keeps a least-squares fit from settling.
  dx = Sample(x + 0.5, y) - Sample(x - 0.5, y);
  dy = Sample(x, y + 0.5) - Sample(x, y - 0.5);
  return Sample(x, y);
}

float TGreyPano::Sample(double x, double y) const {
  const double fx = std::floor(x);
  const double fy = std::floor(y);
  std::int32_t x0 = static_cast<std::int32_t>(fx) % FWidth;
  if (x0 < 0) x0 += FWidth;
  const std::int32_t x1 = x0 + 1 == FWidth ? 0 : x0 + 1;
  const std::int32_t y0 = std::clamp(static_cast<std::int32_t>(fy), 0, FHeight - 1);
  const std::int32_t y1 = std::min(y0 + 1, FHeight - 1);
  const float tx = static_cast<float>(x - fx);
  const float ty = static_cast<float>(y - fy);
  const std::uint8_t* r0 = Row(y0);
  const std::uint8_t* r1 = Row(y1);
  const float a = r0[x0];
  const float b = r0[x1];
  const float c = r1[x0];
  const float d = r1[x1];
  const float top = a + (b - a) * tx;
  const float bottom = c + (d - c) * tx;
  return top + (bottom - top) * ty;
}

}  // namespace alignment
