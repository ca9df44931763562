#include "bench/BenchSupport.h"
#include "bench/ViewFixtures.h"

#include <QApplication>
#include <QGuiApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <QWindow>

#include <dirent.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <X11/Xlib.h>

// Pointer moves over the station view in point entry, as the X server delivers them, with three full-size
// panoramas: the CPU time Panolot and the X server spend on one move (not what the benchmark itself spends on
// moving the pointer and on waiting for the server), against the CPU time of one memcpy of the
// visible pixels of the three views. Runs on an X server of its own (bench/run starts an Xvfb and names its
// process in PANOLOT_BENCH_XSERVER_PID), whose CPU time is read from /proc.

namespace {

constexpr int kFirstColumn = 3700;
constexpr int kLastColumn = 4300;
constexpr int kColumnStep = 3;
constexpr int kRow = 2040;
// Moves before the timing starts: the first ones paint what the window had not shown yet.
constexpr int kWarmUpMoves = 20;

std::int64_t Nanoseconds(const timespec& time) {
  return std::int64_t{time.tv_sec} * 1000000000 + time.tv_nsec;
}

// CPU time of this process, all its threads (Qt reads the X connection in a thread of its own).
std::int64_t OwnCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return Nanoseconds(now);
}

// CPU time of every thread of a process, from the scheduler's nanosecond counters.
std::int64_t ProcessCpuNs(long pid) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/task";
  DIR* tasks = opendir(folder.c_str());
  if (tasks == nullptr) throw std::runtime_error("cannot read " + folder);
  std::int64_t total = 0;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream stat(folder + "/" + entry->d_name + "/schedstat");
    std::int64_t running = 0;
    if (stat >> running) total += running;
  }
  closedir(tasks);
  return total;
}

long XServerPid() {
  const char* text = std::getenv("PANOLOT_BENCH_XSERVER_PID");
  if (text == nullptr || *text == '\0')
    throw std::runtime_error("needs an X server of its own: run it through bench/run (PANOLOT_BENCH_XSERVER_PID)");
  return std::strtol(text, nullptr, 10);
}

// Runs the event loop until done() holds, sleeping while there is nothing to do (the waiting must not cost CPU
// time); raises after a few seconds.
template <class Condition>
void WaitFor(const char* what, Condition done) {
  // Wakes the waiting loop now and then, should the awaited event never come.
  [[maybe_unused]] static QTimer* const waker = [] {
    auto* timer = new QTimer;
    timer->start(100);
    return timer;
  }();
  QDeadlineTimer deadline(5000);
  while (!done()) {
    if (deadline.hasExpired()) throw std::runtime_error(std::string("timed out waiting for ") + what);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
}

// The main window on the X server with the client area of the offscreen benchmarks, three panoramas, aligned, in
// point entry, the station view at the horizon around azimuth 0.
std::unique_ptr<TForm1> AlignedWindow() {
  static const std::vector<QImage> panoramas = {panobench::PanoramaImage(0), panobench::PanoramaImage(977),
                                                panobench::PanoramaImage(1954)};
  auto form = std::make_unique<TForm1>();
  for (int i = 0; i < 3; ++i) form->FPanoImage[static_cast<std::size_t>(i)] = panoramas[static_cast<std::size_t>(i)];
  panobench::AlignFlat(form->FSurvey);
  form->FSurvey.FMode = imPoint;
  form->FSurvey.FCursor.P0m = 20;
  form->show();
  WaitFor("the window to show", [&] { return form->windowHandle() && form->windowHandle()->isExposed(); });
  const QSize wanted(panobench::kClientWidth, panobench::kClientHeight);
  form->resize(form->size() + wanted - form->centralWidget()->size());
  WaitFor("the window's size", [&] { return form->centralWidget()->size() == wanted; });
  panobench::ScrollStationView(*form, 3600, 1700);
  QGuiApplication::sync();
  return form;
}

// CPU time of the calling thread alone.
std::int64_t ThreadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return Nanoseconds(now);
}

// Moves the pointer as a mouse would: the server is told where it goes and sends the window its motion event.
// (QCursor::setPos first asks the server where the pointer is, a round trip that no real move costs.)
// Returns the CPU time this process spent on telling the server, which a real mouse does not cost the program.
std::int64_t WarpPointer(QPoint to) {
  static Display* const display = [] {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->display() == nullptr) throw std::runtime_error("needs an X11 display");
    return x11->display();
  }();
  const std::int64_t before = ThreadCpuNs();
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, to.x(), to.y());
  XFlush(display);
  return ThreadCpuNs() - before;
}

// What one move cost this process, of its CPU time as OwnCpuNs counts it: the time at which the window had
// handled the move, and the part of the time before it that went into moving the pointer.
struct TMoveCost {
  std::int64_t Handled = 0;
  std::int64_t Pointer = 0;
};

// Puts the pointer over the station view's pixel (column, kRow) and waits until the window has handled the move
// and the deferred repaints that follow it, and then until the X server has carried out everything the window
// asked of it. That last round trip is the benchmark's own and is not counted as the program's; the server's
// work for the move is. A move that does not arrive (the window was not ready for it yet) is made again by way
// of the next pixel.
TMoveCost MovePointer(TForm1& form, int column) {
  const QPoint target = form.PaintBox1->mapToGlobal(QPoint(column, kRow));
  const Extended azimuth = PixelXToAzimuth(column);
  const auto moved = [&] { return form.FSurvey.FCursor.P0a == azimuth; };
  TMoveCost cost;
  cost.Pointer += WarpPointer(target);
  for (int attempt = 0;; ++attempt) {
    try {
      WaitFor("the pointer move", moved);
      break;
    } catch (const std::runtime_error&) {
      if (attempt == 3) throw;
    }
    cost.Pointer += WarpPointer(target + QPoint(1, 0));
    cost.Pointer += WarpPointer(target);
  }
  QCoreApplication::processEvents();
  cost.Handled = OwnCpuNs();
  QGuiApplication::sync();
  return cost;
}

long gXServer = 0;
std::int64_t gVisiblePixels = 0;

std::int64_t VisiblePixels(const TForm1& form) {
  std::int64_t pixels = 0;
  for (const platform::TScrollBox* box : {form.ScrollBox1, form.ScrollBox2, form.ScrollBox3})
    pixels += std::int64_t{box->ClientWidth()} * box->ClientHeight();
  return pixels;
}

void BM_X11StationMouseMove(benchmark::State& state) {
  auto form = AlignedWindow();
  gVisiblePixels = VisiblePixels(*form);
  int column = kFirstColumn;
  auto next = [&] { column = column + kColumnStep > kLastColumn ? kFirstColumn : column + kColumnStep; };
  for (int i = 0; i < kWarmUpMoves; ++i, next()) MovePointer(*form, column);
  std::int64_t own = 0;
  std::int64_t server = 0;
  for (auto _ : state) {
    const std::int64_t serverBefore = ProcessCpuNs(gXServer);
    const std::int64_t ownBefore = OwnCpuNs();
    const TMoveCost cost = MovePointer(*form, column);
    const std::int64_t serverAfter = ProcessCpuNs(gXServer);
    const std::int64_t program = cost.Handled - ownBefore - cost.Pointer;
    own += program;
    server += serverAfter - serverBefore;
    state.SetIterationTime(static_cast<double>(program + serverAfter - serverBefore) * 1e-9);
    next();
  }
  state.counters["pixels"] = static_cast<double>(gVisiblePixels);
  // Microseconds per move of each of the two processes.
  const auto perMove = [&](std::int64_t ns) {
    return static_cast<double>(ns) * 1e-3 / static_cast<double>(state.iterations());
  };
  state.counters["panolot_us"] = perMove(own);
  state.counters["xserver_us"] = perMove(server);
}

// The visible pixels come out of the panoramas, far more than any processor cache holds: each copy reads the next
// part of a buffer the size of one panorama.
void BM_X11MemcpyVisiblePixels(benchmark::State& state) {
  if (gVisiblePixels == 0) gVisiblePixels = VisiblePixels(*AlignedWindow());
  const std::size_t bytes = static_cast<std::size_t>(gVisiblePixels) * 4;
  const std::size_t parts = std::max<std::size_t>(1, std::size_t{PanoWidth} * PanoHeight * 4 / bytes);
  std::vector<std::uint8_t> from(bytes * parts, 1);
  std::vector<std::uint8_t> to(bytes, 0);
  std::size_t part = 0;
  for (auto _ : state) {
    const std::int64_t before = OwnCpuNs();
    std::memcpy(to.data(), from.data() + part * bytes, bytes);
    benchmark::ClobberMemory();
    const std::int64_t after = OwnCpuNs();
    state.SetIterationTime(static_cast<double>(after - before) * 1e-9);
    part = (part + 1) % parts;
  }
  benchmark::DoNotOptimize(to.data());
  state.counters["pixels"] = static_cast<double>(gVisiblePixels);
}

// Times are CPU times: the machine may be busy with other work.
BENCHMARK(BM_X11StationMouseMove)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_X11MemcpyVisiblePixels)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  try {
    gXServer = XServerPid();
    qputenv("QT_QPA_PLATFORM", "xcb");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    panobench::RatioReporter reporter;
    panobench::RunBenchmarks(argc, argv, reporter,
                             {"--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true",
                              "--benchmark_report_aggregates_only=true"});
    panobench::PrintTimeRatio(reporter, "x11_mousemove", "BM_X11StationMouseMove", "BM_X11MemcpyVisiblePixels", 3);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_x11_mousemove: %s\n", error.what());
    return 1;
  }
}
