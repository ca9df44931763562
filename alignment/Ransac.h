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
// and optionally ResidualsUpTo(data, model, limit, residuals), whose residuals at or beyond limit may be any value
// not below it.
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
  // Where only a model with at least this many inliers is of interest, no more hypotheses than it takes to draw
  // one of its samples with the confidence asked for; 0 for any model.
  std::size_t SoughtInliers = 0;
};

// Hypotheses needed to draw a sample of k inliers once, with the given confidence, where this share of the data
// are inliers; at most the limit.
inline std::size_t RansacIterations(double share, std::size_t k, double confidence, std::size_t limit) {
  const double allInliers = std::pow(share, static_cast<double>(k));
  if (allInliers >= 1) return 0;
  if (!(allInliers > 0)) return limit;
  return static_cast<std::size_t>(std::min(static_cast<double>(limit),
                                           std::ceil(std::log(1 - confidence) / std::log(1 - allInliers))));
}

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

  constexpr std::size_t kBlock = 64;
  std::mt19937_64 random(options.Seed);
  const double t2 = options.Threshold * options.Threshold;
  std::optional<TRansacResult<typename Estimator::TModel>> result;
  double bestCost = std::numeric_limits<double>::infinity();
  std::size_t needed =
      options.SoughtInliers > 0
          ? RansacIterations(static_cast<double>(options.SoughtInliers) / static_cast<double>(n), k,
                             options.Confidence, options.MaxIterations)
          : options.MaxIterations;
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
      // The cost only grows datum by datum: a model is given up as soon as it costs more than the best so far.
      // The data are scored in blocks, so that the estimator's residuals still run over many at a time.
      double cost = 0;
      std::size_t inliers = 0;
      for (std::size_t from = 0; from < n && cost < bestCost; from += kBlock) {
        const std::size_t count = std::min(kBlock, n - from);
        if constexpr (requires { Estimator::ResidualsUpTo(data, model, options.Threshold, residuals); }) {
          // Only residuals below the threshold count by their value.
          Estimator::ResidualsUpTo(data.subspan(from, count), model, options.Threshold, residuals);
        } else {
          Estimator::Residuals(data.subspan(from, count), model, residuals);
        }
        for (const double r : residuals) {
          const double r2 = r * r;
          if (r2 < t2) {
            cost += r2;
            ++inliers;
          } else {
            cost += t2;
          }
        }
      }
      if (cost >= bestCost) continue;
      bestCost = cost;
      if (!result) result.emplace();
      result->Best = model;
      result->InlierCount = inliers;
      result->Inlier.assign(n, 0);
      Estimator::Residuals(data, model, residuals);
      for (std::size_t i = 0; i < n; ++i) result->Inlier[i] = residuals[i] * residuals[i] < t2;
      needed = std::min(needed, RansacIterations(static_cast<double>(inliers) / static_cast<double>(n), k,
                                                 options.Confidence, options.MaxIterations));
    }
  }
  if (result) result->Iterations = iteration;
  return result;
}

}  // namespace alignment
