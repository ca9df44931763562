// panolot-trials: the distance proposal tried on the demo survey and on random scenes of known geometry.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <string>
#include <thread>

#include "trials/Trials.h"

namespace {

// The defaults named here repeat the initial values in main and have to be changed together with
// them.
constexpr const char* kUsage =
    "Usage: panolot-trials [--scenes N] [--first-seed S] [--no-demo] [--pixel-aim] [--cache FOLDER]\n"
    "                      [--threads N] [--quiet] [--only NAME] [--curve]\n"
    "\n"
    "Renders the demo survey and N random scenes (default 10, seeds S, S + 1, ...; default S = 1), aims\n"
    "from the station at every target and asks for a distance proposal. Prints a line per target and\n"
    "a summary: how many targets both survey panoramas see, how many of them got a proposal whose\n"
    "aiming lines lie within 1 and within 3 pixels of the target in both survey panoramas, how many\n"
    "proposals lie beyond 3 pixels, and why the others were refused.\n"
    "\n"
    "Options:\n"
    "  --scenes N        random scenes to try (0 for none)\n"
    "  --first-seed S    seed of the first random scene\n"
    "  --no-demo         leave out the demo survey\n"
    "  --pixel-aim       aim at the centre of the pixel that holds the target, as the mouse does,\n"
    "                    instead of the target's exact direction\n"
    "  --cache FOLDER    keep the rendered panoramas there (100 MB each) and read them back next time\n"
    "  --threads N       rendering threads (default: one per core)\n"
    "  --quiet           only the summary\n"
    "  --only NAME       only the targets whose name (as \"ball 3\") or scene (as \"demo\", \"seed 4\") is NAME\n"
    "  --curve           after each target, every tenth score of the search and those near the true\n"
    "                    and the best distance\n"
    "  --help            show this text\n";

// The result is the exit status: 2 for a bad command line, while main returns 1 when a trial
// throws.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "panolot-trials: %s\n\n%s", message.c_str(), kUsage);
  return 2;
}

// The texts are also the keys of TTally::Refused, so two verdicts with the same text would be
// counted as one.
const char* VerdictName(TProposalVerdict verdict) {
  switch (verdict) {
    case TProposalVerdict::Proposed: return "proposed";
    case TProposalVerdict::NoStationPicture: return "no station picture";
    case TProposalVerdict::NoSurveyPicture1: return "no survey picture 1";
    case TProposalVerdict::NoSurveyPicture2: return "no survey picture 2";
    case TProposalVerdict::ProjectionFailed: return "projection failed";
    case TProposalVerdict::TemplateOutside: return "template outside";
    case TProposalVerdict::NoTexture: return "no texture";
    case TProposalVerdict::NoOverlap: return "no overlap";
    case TProposalVerdict::WeakMatch: return "weak match";
    case TProposalVerdict::Ambiguous: return "ambiguous";
    case TProposalVerdict::ViewsDisagree: return "views disagree";
    case TProposalVerdict::OtherSide: return "other side";
    case TProposalVerdict::Opposite: return "opposite";
  }
  return "?";
}

// Running totals over any number of results: the demo survey gets one tally, all random scenes
// share another. Visible equals the proposals for visible targets plus the sum of Refused.
struct TTally {
  int Targets = 0;
  int Visible = 0;        // seen by both survey panoramas
  int Within1 = 0;        // of those, proposed within 1 pixel in both
  int Within3 = 0;        // of those, proposed within 3 pixels in both
  int Beyond3 = 0;        // proposals, visible or not, more than 3 pixels off in either
  int HiddenProposed = 0; // proposals for targets one survey panorama does not see
  double Worst = 0;       // largest error of a proposal for a visible target
  double Seconds = 0;
  std::map<std::string, int> Refused;  // visible targets without proposal, by verdict

  // Sorts one result into the counters. A visible target proposed with errors 0.4 and 2.5 counts
  // by the larger one: it raises Within3 but not Within1, and Worst becomes at least 2.5.
  void Add(const trials::TTrialResult& r) {
    ++Targets;
    Seconds += r.Seconds;
    const bool visible = r.Visible[0] && r.Visible[1];
    const bool proposed = r.Proposal.Verdict == TProposalVerdict::Proposed;
    // Used below for proposals only; for a refused target it may be a plain 0 because no best
    // distance was found.
    const double error = std::max(r.Error[0], r.Error[1]);
    // Has to stand before the return for hidden targets, since Beyond3 counts those too.
    if (proposed && error > 3) ++Beyond3;
    if (!visible) {
      if (proposed) ++HiddenProposed;
      return;
    }
    ++Visible;
    if (!proposed) {
      ++Refused[VerdictName(r.Proposal.Verdict)];
      return;
    }
    Worst = std::max(Worst, error);
    if (error <= 1) ++Within1;
    if (error <= 3) ++Within3;
  }

  // The percentage is taken of the visible targets, so 24 within 1 pixel out of 30 visible gives
  // 80.0 %. The time is the mean over all targets, hidden and refused ones included. Both print
  // 0.0 when there is nothing to divide by.
  void Print(const char* title) const {
    std::printf("%s: %d targets, %d seen by both survey panoramas; of these %d (%.1f %%) proposed within 1 px, "
                "%d within 3 px, worst %.2f px; %d proposals beyond 3 px; %d proposals for targets a survey "
                "panorama does not see; %.1f ms per proposal\n",
                title, Targets, Visible, Within1, Visible > 0 ? 100.0 * Within1 / Visible : 0.0, Within3, Worst,
                Beyond3, HiddenProposed, Targets > 0 ? 1000 * Seconds / Targets : 0.0);
    // The map keeps its keys sorted, so the reasons come out in alphabetical order.
    for (const auto& [verdict, count] : Refused) std::printf("  refused (%s): %d\n", verdict.c_str(), count);
  }
};

// The options Run needs for each target; those about scenes, threads and the cache stay in main.
// An empty Only means no filter.
struct TOptions {
  bool PixelAim = false;
  bool Quiet = false;
  bool Curve = false;
  std::string Only;
};

// None gives an empty text, which PrintCurve pads to a blank column beside a valid score.
const char* WhyName(TNoScore why) {
  switch (why) {
    case TNoScore::None: return "";
    case TNoScore::NearSurvey: return "near survey";
    case TNoScore::TooSmall: return "too small";
    case TNoScore::StationEdge: return "station edge";
    case TNoScore::NoTexture: return "no texture";
    case TNoScore::OutsidePicture: return "outside";
    case TNoScore::EdgeOn: return "edge-on";
  }
  return "?";
}

// Prints the thinned score curve, then the stretches without a judgement, then the figures behind
// the verdict. Rows near the true or the best distance carry a star.
void PrintCurve(const trials::TTrialResult& r) {
  const TDistanceProposal& p = r.Proposal;
  const double truth = static_cast<double>(r.TrueDistance);
  // -1 marks a missing best distance; the test best > 0 below keeps it out of the logarithm.
  const double best = p.HasBest ? static_cast<double>(p.Distance) : -1;
  for (std::size_t i = 0; i < p.Curve.size(); ++i) {
    const TScorePoint& c = p.Curve[i];
    // A logarithm of the ratio below 0.01 means within about 1 percent at any range: for a true
    // distance of 20 m, the rows from about 19.80 to 20.20 m.
    const bool near = std::abs(std::log(c.Distance / truth)) < 0.01 || (best > 0 && std::abs(std::log(c.Distance / best)) < 0.01);
    if (!near && i % 10 != 0) continue;
    // A score that is not valid prints as 0.000, and the text after it tells why, so it can be
    // told from a real score of 0.
    std::printf("    %10.3f m  %c %6.3f %-12s  %6.3f %-12s\n", c.Distance, near ? '*' : ' ', c.Valid[0] ? c.Score[0] : 0.0,
                WhyName(c.Why[0]), c.Valid[1] ? c.Score[1] : 0.0, WhyName(c.Why[1]));
  }
  // View counts from 0 here, while the output numbers the survey panoramas 1 and 2.
  for (const TUnjudged& u : p.Unjudged)
    std::printf("    unjudged in %d: %s from %.3f to %.3f m\n", u.View + 1, WhyName(u.Why), u.From, u.To);
  // The rival's distance and score are printed even after "none"; they count only after "at".
  std::printf("    object %.0f px, turn %.1f, contrast %.2f, intersection %.1f deg, rival %s %.3f m (%.3f), own shift %.2f %.2f\n", p.ObjectWidth, p.Turn, p.TemplateContrast,
              p.IntersectionAngle, p.HasRival ? "at" : "none", static_cast<double>(p.RivalDistance), p.RivalScore,
              p.OwnShift[0], p.OwnShift[1]);
}

// Tries the points of one scene and adds each result to the caller's tally, which is not reset
// here, so that several scenes can share it.
void Run(const std::string& sceneName, const demo::TScene& scene, const std::vector<demo::TTrialPoint>& points,
         const trials::TPictures& pictures, const TOptions& options, TTally& tally) {
  const bool pixelAim = options.PixelAim;
  const bool quiet = options.Quiet;
  for (const demo::TTrialPoint& point : points) {
    // The whole name must match, case included. "ball 3" picks that target in every scene, "seed
    // 4" every target of one scene. Points left out do not reach the tally either.
    if (!options.Only.empty() && options.Only != point.Name && options.Only != sceneName) continue;
    const trials::TTrialResult r = trials::RunTrial(scene, point, pictures, pixelAim);
    // Counted before the quiet check, because the summary needs every result even when no line is
    // printed.
    tally.Add(r);
    if (quiet) continue;
    const TDistanceProposal& p = r.Proposal;
    std::printf("%-9s %-17s %7.2f m  seen %c%c  %-15s", sceneName.c_str(), point.Name.c_str(),
                static_cast<double>(r.TrueDistance), r.Visible[0] ? '1' : '-', r.Visible[1] ? '2' : '-',
                VerdictName(p.Verdict));
    // Asks for HasBest and not for the verdict, so a refused target that has a best distance shows
    // it with its errors.
    if (p.HasBest) {
      std::printf(" %9.3f m  score %.3f  error %6.2f %6.2f px  sides %3.0f %3.0f  object %3.0f", static_cast<double>(p.Distance), p.Score, r.Error[0],
                  r.Error[1], p.SideAngle[0], p.SideAngle[1], p.ObjectWidth);
    }
    std::printf("  %.0f ms\n", 1000 * r.Seconds);
    if (options.Curve) PrintCurve(r);
    // Shows each line as soon as its target is done, also when the output goes to a pipe or file.
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int scenes = 10;
  long firstSeed = 1;
  bool demoSurvey = true;
  TOptions options;
  std::string cache;
  // hardware_concurrency may return 0 when the number is unknown; one thread is used then.
  int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Reads the argument after the current one and moves i past it, so the loop does not take it
    // for an option. False if it is missing, has other characters after the digits ("12x") or lies
    // outside lo to hi.
    auto number = [&](long lo, long hi, long& out) {
      if (i + 1 >= argc) return false;
      char* end = nullptr;
      out = std::strtol(argv[++i], &end, 10);
      return *end == '\0' && out >= lo && out <= hi;
    };
    long n = 0;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--scenes") {
      if (!number(0, 10000, n)) return UsageError("--scenes needs a number from 0 to 10000");
      scenes = static_cast<int>(n);
    } else if (arg == "--first-seed") {
      if (!number(0, 4000000000L, firstSeed)) return UsageError("--first-seed needs a number from 0 to 4000000000");
    } else if (arg == "--threads") {
      if (!number(1, 256, n)) return UsageError("--threads needs a number from 1 to 256");
      threads = static_cast<int>(n);
    } else if (arg == "--cache") {
      // An empty folder name is refused because RenderPictures takes an empty string to mean no
      // cache.
      if (i + 1 >= argc || *argv[i + 1] == '\0') return UsageError("--cache needs a folder");
      cache = argv[++i];
    } else if (arg == "--no-demo") {
      demoSurvey = false;
    } else if (arg == "--pixel-aim") {
      options.PixelAim = true;
    } else if (arg == "--quiet") {
      options.Quiet = true;
    } else if (arg == "--curve") {
      options.Curve = true;
    } else if (arg == "--only") {
      if (i + 1 >= argc) return UsageError("--only needs a name");
      options.Only = argv[++i];
    } else {
      return UsageError("unknown argument '" + arg + "'");
    }
  }

  try {
    if (demoSurvey) {
      // Progress goes to stderr, so stdout holds only the results.
      std::fprintf(stderr, "Rendering the demo survey...\n");
      const demo::TScene& scene = demo::DemoScene();
      const trials::TPictures pictures = trials::RenderPictures(scene, threads, cache, "demo");
      TTally tally;
      Run("demo", scene, trials::DemoPoints(scene), pictures, options, tally);
      tally.Print("demo survey");
    }
    TTally random;
    for (int s = 0; s < scenes; ++s) {
      // The highest seed, 4000000000 + 9999, still fits in 32 unsigned bits.
      const auto seed = static_cast<std::uint32_t>(firstSeed + s);
      std::fprintf(stderr, "Rendering random scene %u...\n", seed);
      const demo::TRandomScene scene = demo::RandomScene(seed);
      // Lives for one round of the loop, so only one scene's pictures, about 300 MB, are held at a
      // time.
      const trials::TPictures pictures =
          trials::RenderPictures(scene.Scene, threads, cache, "random" + std::to_string(seed));
      Run("seed " + std::to_string(seed), scene.Scene, scene.Points, pictures, options, random);
    }
    if (scenes > 0) random.Print("random scenes");
  } catch (const std::exception& error) {
    // An exception ends the whole run: remaining scenes are not tried and the tally in progress is
    // not printed.
    std::fprintf(stderr, "panolot-trials: %s\n", error.what());
    return 1;
  }
  return 0;
}
