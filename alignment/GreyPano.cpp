#include "alignment/GreyPano.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <stdexcept>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace alignment {

namespace {

// Brightness of a pixel on the scale 0 to 255 times 256: red, green and blue weighted 77, 150 and 29.
inline std::uint32_t Luma256(std::uint32_t pixel) {
  return 77u * ((pixel >> 16) & 0xFFu) + 150u * ((pixel >> 8) & 0xFFu) + 29u * (pixel & 0xFFu);
}

// Blocks this large or larger go into huge pages, of this size.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

template <class T>
T* THugePageAllocator<T>::allocate(std::size_t n) {
  const std::size_t bytes = n * sizeof(T);
#ifdef __linux__
  if (bytes >= 2 * kHugePage) {
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* block = std::aligned_alloc(kHugePage, rounded);
    if (block == nullptr) throw std::bad_alloc();
    // Only advice: without huge pages the block is mapped as any other.
    madvise(block, rounded, MADV_HUGEPAGE);
    return static_cast<T*>(block);
  }
#endif
  return std::allocator<T>().allocate(n);
}

template <class T>
void THugePageAllocator<T>::deallocate(T* p, std::size_t n) {
#ifdef __linux__
  if (n * sizeof(T) >= 2 * kHugePage) {
    std::free(p);
    return;
  }
#endif
  std::allocator<T>().deallocate(p, n);
}

template struct THugePageAllocator<std::uint8_t>;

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

namespace {

// Integer taps of a Gaussian, summing to 256.
std::vector<std::uint16_t> GaussianTaps(double sigma) {
  const int radius = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
  std::vector<double> weights(static_cast<std::size_t>(2 * radius + 1));
  double total = 0;
  for (int i = -radius; i <= radius; ++i) {
    weights[static_cast<std::size_t>(i + radius)] = std::exp(-0.5 * i * i / (sigma * sigma));
    total += weights[static_cast<std::size_t>(i + radius)];
  }
  std::vector<std::uint16_t> taps(weights.size());
  int sum = 0;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    taps[i] = static_cast<std::uint16_t>(std::lround(256 * weights[i] / total));
    sum += taps[i];
  }
  // Rounding may leave the sum off 256 by a little: the middle tap takes it up.
  taps[static_cast<std::size_t>(radius)] = static_cast<std::uint16_t>(taps[static_cast<std::size_t>(radius)] + 256 - sum);
  return taps;
}

// One row of taps: out[x] = sum of taps[i] * in[x + i], rounded back to a byte. Both passes of the smoothing are
// such rows: along a row across the seam, and down the columns of the rows around one.
[[gnu::always_inline]] inline void TapsLoop(const std::uint8_t* const* in, const std::uint16_t* taps, std::size_t count,
                                            std::size_t width, std::uint16_t* sums, std::uint8_t* out) {
  std::fill(sums, sums + width, std::uint16_t{0});
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint16_t tap = taps[i];
    const std::uint8_t* source = in[i];
    for (std::size_t x = 0; x < width; ++x) sums[x] = static_cast<std::uint16_t>(sums[x] + tap * source[x]);
  }
  for (std::size_t x = 0; x < width; ++x) out[x] = static_cast<std::uint8_t>((sums[x] + 128) >> 8);
}

#if defined(__GNUC__) && defined(__x86_64__)
#define PANOLOT_TAPS_AVX2 1
__attribute__((target("avx2"))) void TapsWithAvx2(const std::uint8_t* const* in, const std::uint16_t* taps,
                                                  std::size_t count, std::size_t width, std::uint16_t* sums,
                                                  std::uint8_t* out) {
  TapsLoop(in, taps, count, width, sums, out);
}
#endif

void Taps(const std::uint8_t* const* in, const std::uint16_t* taps, std::size_t count, std::size_t width,
          std::uint16_t* sums, std::uint8_t* out) {
#ifdef PANOLOT_TAPS_AVX2
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return TapsWithAvx2(in, taps, count, width, sums, out);
#endif
  TapsLoop(in, taps, count, width, sums, out);
}

// Smooths a picture of width x height bytes, read a row at a time by load(row, destination) in order from the top,
// each row once, into out. Rows are filtered across the seam and held in a ring of as many rows as the taps; then
// the columns of the ring. Each pass rounds back to a byte. Rows beyond the picture's top and bottom are its first
// and last.
template <class Load>
void SmoothRows(std::int32_t width, std::int32_t height, const std::vector<std::uint16_t>& taps, Load load,
                std::uint8_t* out) {
  const std::size_t w = static_cast<std::size_t>(width);
  const int radius = static_cast<int>(taps.size() / 2);
  const std::size_t r = static_cast<std::size_t>(radius);
  const int ringSize = 2 * radius + 1;
  std::vector<std::uint8_t> ring(static_cast<std::size_t>(ringSize) * w);
  std::vector<std::uint8_t> padded(w + 2 * r);
  std::vector<std::uint16_t> sums(w);
  std::vector<const std::uint8_t*> sources(taps.size());
  std::int32_t loaded = 0;
  for (std::int32_t y = 0; y < height; ++y) {
    for (; loaded <= std::min(y + radius, height - 1); ++loaded) {
      std::uint8_t* row = padded.data() + r;
      load(loaded, row);
      for (std::size_t x = 0; x < r; ++x) {
        padded[x] = row[(w - r + x) % w];
        row[w + x] = row[x % w];
      }
      for (std::size_t i = 0; i < taps.size(); ++i) sources[i] = padded.data() + i;
      Taps(sources.data(), taps.data(), taps.size(), w, sums.data(),
           ring.data() + static_cast<std::size_t>(loaded % ringSize) * w);
    }
    for (int i = -radius; i <= radius; ++i) {
      const std::int32_t source = std::clamp(y + i, 0, height - 1);
      sources[static_cast<std::size_t>(i + radius)] = ring.data() + static_cast<std::size_t>(source % ringSize) * w;
    }
    Taps(sources.data(), taps.data(), taps.size(), w, sums.data(), out + static_cast<std::size_t>(y) * w);
  }
}

}  // namespace

TGreyPano TGreyPano::Blurred(double sigma) const {
  TGreyPano blurred;
  blurred.FWidth = FWidth;
  blurred.FHeight = FHeight;
  blurred.FLevel = FLevel;
  blurred.FData.resize(FData.size());
  SmoothRows(
      FWidth, FHeight, GaussianTaps(sigma),
      [&](std::int32_t y, std::uint8_t* row) { std::copy(Row(y), Row(y) + FWidth, row); }, blurred.FData.data());
  return blurred;
}

void TGreyPano::SmoothedAndHalved(const TPixels& pixels, double sigma, TGreyPano& smoothed, TGreyPano& half) {
  if (pixels.Bits == nullptr || pixels.Width <= 0 || pixels.Height <= 0 || pixels.Width % 2 != 0) {
    throw std::invalid_argument("picture not usable at this level");
  }
  smoothed.FWidth = pixels.Width;
  smoothed.FHeight = pixels.Height;
  smoothed.FLevel = 0;
  smoothed.FData.resize(static_cast<std::size_t>(pixels.Width) * static_cast<std::size_t>(pixels.Height));
  half.FWidth = pixels.Width / 2;
  half.FHeight = pixels.Height / 2;
  half.FLevel = 1;
  half.FData.resize(static_cast<std::size_t>(half.FWidth) * static_cast<std::size_t>(half.FHeight));
  const std::size_t w = static_cast<std::size_t>(pixels.Width);
  std::vector<std::uint8_t> above(w);
  SmoothRows(
      pixels.Width, pixels.Height, GaussianTaps(sigma),
      [&](std::int32_t y, std::uint8_t* row) {
        const std::uint32_t* in = pixels.Bits + static_cast<std::ptrdiff_t>(y) * pixels.Stride;
        for (std::size_t x = 0; x < w; ++x) row[x] = static_cast<std::uint8_t>((Luma256(in[x]) + 128) >> 8);
        // Each pair of rows gives a row of the half-size picture, each pixel the rounded mean of four.
        if (y % 2 == 0) {
          std::copy(row, row + w, above.begin());
        } else if (y / 2 < half.FHeight) {
          std::uint8_t* out = half.FData.data() + static_cast<std::size_t>(y / 2) * static_cast<std::size_t>(half.FWidth);
          for (std::size_t x = 0; x < w / 2; ++x) {
            out[x] = static_cast<std::uint8_t>((above[2 * x] + above[2 * x + 1] + row[2 * x] + row[2 * x + 1] + 2) / 4);
          }
        }
      },
      smoothed.FData.data());
}

}  // namespace alignment
