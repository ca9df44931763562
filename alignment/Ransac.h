#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <random>
#include <span>
#include <vector>

// One RANSAC for every geometric estimator. An estimator is a class with
//   using TDatum = ...;  using TModel = ...;
//   static constexpr std::size_t kMinSamples;
//   static std::vector<TModel> Estimate(std::span<const TDatum> sample);     // the minimal solver
//   static void Residuals(std::span<const TDatum> data, const TModel& model, std::vector<double>& residuals);
// Residuals are in the estimator's own unit (radians for the bearing estimators). The score is MSAC's: each datum
// costs its squared residual, at most the squared threshold, so that among models with the same inliers the one
// that fits them closer wins.

namespace alignment {

struct TRansacOptions {
  double Threshold = 0;
  // Stop once a model has been found that this share of all hypotheses would have beaten with this confidence.
  double Confidence = 0.9999;
  std::size_t MinIterations = 100;
  std::size_t MaxIterations = 10000;
  std::uint64_t Seed = 1;
};

template <class Model>
struct TRansacResult {
  Model Best;
  std::vector<char> Inlier;
  std::size_t InlierCount = 0;
  std::size_t Iterations = 0;
};

template <class Estimator>
std::optional<TRansacResult<typename Estimator::TModel>> Ransac(std::span<const typename Estimator::TDatum> data,
                                                                const TRansacOptions& options) {
  using TDatum = typename Estimator::TDatum;
  constexpr std::size_t k = Estimator::kMinSamples;
  const std::size_t n = data.size();
  if (n < k) return std::nullopt;

  std::mt19937_64 random(options.Seed);
  const double t2 = options.Threshold * options.Threshold;
  std::optional<TRansacResult<typename Estimator::TModel>> result;
  double bestCost = std::numeric_limits<double>::infinity();
  std::size_t needed = options.MaxIterations;
  std::vector<double> residuals;
  std::vector<TDatum> sample(k);
  std::vector<std::size_t> chosen(k);
  std::size_t iteration = 0;
  for (; iteration < std::max(needed, options.MinIterations) && iteration < options.MaxIterations; ++iteration) {
    // k distinct indexes.
    for (std::size_t i = 0; i < k; ++i) {
      std::size_t index = 0;
      do {
        index = std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
      } while (std::find(chosen.begin(), chosen.begin() + static_cast<std::ptrdiff_t>(i), index) !=
               chosen.begin() + static_cast<std::ptrdiff_t>(i));
      chosen[i] = index;
      sample[i] = data[index];
    }
    for (const auto& model : Estimator::Estimate(std::span<const TDatum>(sample))) {
      Estimator::Residuals(data, model, residuals);
      double cost = 0;
      std::size_t inliers = 0;
      for (const double r : residuals) {
        const double r2 = r * r;
        if (r2 < t2) {
          cost += r2;
          ++inliers;
        } else {
          cost += t2;
        }
      }
      if (cost >= bestCost) continue;
      bestCost = cost;
      if (!result) result.emplace();
      result->Best = model;
      result->InlierCount = inliers;
      result->Inlier.assign(n, 0);
      for (std::size_t i = 0; i < n; ++i) result->Inlier[i] = residuals[i] * residuals[i] < t2;
      // Hypotheses needed to draw an all-inlier sample once with the confidence asked for.
      const double share = static_cast<double>(inliers) / static_cast<double>(n);
      const double allInliers = std::pow(share, static_cast<double>(k));
      if (allInliers >= 1) {
        needed = 0;
      } else if (allInliers > 0) {
        needed = static_cast<std::size_t>(
            std::min(static_cast<double>(options.MaxIterations),
                     std::ceil(std::log(1 - options.Confidence) / std::log(1 - allInliers))));
      }
    }
  }
  if (result) result->Iterations = iteration;
  return result;
}

}  // namespace alignment
