#pragma once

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
  std::int32_t FWidth = 0;
  std::int32_t FHeight = 0;
  int FLevel = 0;
  std::vector<std::uint8_t, THugePageAllocator<std::uint8_t>> FData;
};

}  // namespace alignment
