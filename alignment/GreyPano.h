#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// A panorama's brightness, 0 to 255, as one byte a pixel: at full resolution or reduced by a power of two. The
// columns go round: column Width() is column 0 again.

namespace alignment {

// Allocates large blocks in huge pages where the system offers them on request: fresh memory is mapped a page at a
// time when it is first touched, and a picture's worth of small pages costs more to map than to fill.
template <class T>
struct THugePageAllocator {
  using value_type = T;
  THugePageAllocator() = default;
  template <class U>
  THugePageAllocator(const THugePageAllocator<U>&) {}
  T* allocate(std::size_t n);
  void deallocate(T* p, std::size_t n);
  template <class U>
  bool operator==(const THugePageAllocator<U>&) const {
    return true;
  }
};

// A picture as it is handed in: 32-bit pixels 0xAARRGGBB (alpha ignored), rows top to bottom.
struct TPixels {
  const std::uint32_t* Bits = nullptr;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::ptrdiff_t Stride = 0;  // pixels from one row to the next
};

class TGreyPano {
public:
  TGreyPano() = default;
  // The brightness of a picture, each pixel of level L the mean of a square of 2^L x 2^L pixels. The picture's
  // width must be a multiple of 2^L.
  TGreyPano(const TPixels& pixels, int level);
  // Half the size of a picture of this kind.
  TGreyPano Halved() const;
  // The same picture smoothed with a Gaussian of the given standard deviation in pixels.
  TGreyPano Blurred(double sigma) const;
  // Both TGreyPano(pixels, 0).Blurred(sigma) and TGreyPano(pixels, 0).Halved(), in one pass over the picture.
  static void SmoothedAndHalved(const TPixels& pixels, double sigma, TGreyPano& smoothed, TGreyPano& half);

  std::int32_t Width() const { return FWidth; }
  std::int32_t Height() const { return FHeight; }
  int Level() const { return FLevel; }
  const std::uint8_t* Row(std::int32_t y) const { return FData.data() + static_cast<std::size_t>(y) * FWidth; }
  std::uint8_t At(std::int32_t x, std::int32_t y) const { return Row(y)[x]; }

  // Full-resolution position of a position of this level and back: level pixel x covers full pixels
  // x * 2^L .. (x + 1) * 2^L - 1.
  double ToFull(double p) const { return (p + 0.5) * (1 << FLevel) - 0.5; }
  double FromFull(double p) const { return (p + 0.5) / (1 << FLevel) - 0.5; }

  // Bilinear brightness at a continuous position, and its derivatives along x and y. Rows are clamped to the
  // picture; columns go round.
  float Sample(double x, double y) const;
  float Sample(double x, double y, float& dx, float& dy) const;

private:
  // Columns go round; most samples lie well inside the picture.
  std::int32_t WrappedColumn(std::int32_t c) const {
    if (c < 0 || c >= FWidth) {
      c %= FWidth;
      if (c < 0) c += FWidth;
    }
    return c;
  }

  std::int32_t FWidth = 0;
  std::int32_t FHeight = 0;
  int FLevel = 0;
  std::vector<std::uint8_t, THugePageAllocator<std::uint8_t>> FData;
};

// Inline: the patch fits call these for every pixel of every iteration.
inline float TGreyPano::Sample(double x, double y, float& dx, float& dy) const {
  // Central differences half a pixel either way: the derivative of the bilinear surface itself jumps at every
  // pixel border, which keeps a least-squares fit from settling. The five bilinear samples lie within the 3 x 3
  // pixels from (x0, y0), read once: x - 0.5 lies tx past column x0, x + 0.5 as far past column x0 + 1.
  const double fx = std::floor(x - 0.5);
  const double fy = std::floor(y - 0.5);
  const float tx = static_cast<float>(x - 0.5 - fx);
  const float ty = static_cast<float>(y - 0.5 - fy);
  std::int32_t columns[3];
  std::int32_t c = WrappedColumn(static_cast<std::int32_t>(fx));
  for (std::int32_t& column : columns) {
    column = c;
    c = c + 1 == FWidth ? 0 : c + 1;
  }
  const std::int32_t r = static_cast<std::int32_t>(fy);
  const std::uint8_t* rows[3];
  for (int i = 0; i < 3; ++i) rows[i] = Row(std::clamp(r + i, 0, FHeight - 1));
  float p[3][3];
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) p[j][i] = rows[j][columns[i]];
  }
  // Bilinear value at fractions (u, v) of the pixel square whose top left is p[j][i].
  auto at = [&p](int i, int j, float u, float v) {
    const float top = p[j][i] + (p[j][i + 1] - p[j][i]) * u;
    const float bottom = p[j + 1][i] + (p[j + 1][i + 1] - p[j + 1][i]) * u;
    return top + (bottom - top) * v;
  };
  // x itself lies half a pixel past x - 0.5: in the square of column x0 or of x0 + 1.
  const int i = tx < 0.5f ? 0 : 1;
  const float u = tx < 0.5f ? tx + 0.5f : tx - 0.5f;
  const int j = ty < 0.5f ? 0 : 1;
  const float v = ty < 0.5f ? ty + 0.5f : ty - 0.5f;
  dx = at(1, j, tx, v) - at(0, j, tx, v);
  dy = at(i, 1, u, ty) - at(i, 0, u, ty);
  return at(i, j, u, v);
}

inline float TGreyPano::Sample(double x, double y) const {
  const double fx = std::floor(x);
  const double fy = std::floor(y);
  const std::int32_t x0 = WrappedColumn(static_cast<std::int32_t>(fx));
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
