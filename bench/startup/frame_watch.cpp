// Watches the whole screen of an X display and writes down every frame that differs from the
// one before, so that run_bench.py can tell when a program's window first showed its page.
//
//   bench_frame_watch [--interval-ms N] [--max-seconds N]
//
// Connects to $DISPLAY (with $XAUTHORITY), grabs the root window every --interval-ms, and
// writes a line for each frame that differs from the one before, as soon as it has it. It
// stops when its standard input reaches its end, or after --max-seconds. The lines:
//
//   FRAME_NS COLOURS HASH
//
// FRAME_NS is CLOCK_MONOTONIC in nanoseconds when the grab's answer arrived (Python's
// time.monotonic() reads the same clock), COLOURS the number of distinct pixel values, counted
// up to kColourCap, and HASH a 64-bit FNV-1a of the pixels. A blank window is one or two
// colours on the black root; text, pictures and shading make many.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace {

constexpr int kColourCap = 64;

struct Frame {
  std::int64_t ns = 0;
  int colours = 0;
  std::uint64_t hash = 0;
};

struct Options {
  int interval_ms = 4;
  int max_seconds = 60;
};

std::int64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
struct ImageDestroyer {
  void operator()(XImage* image) const { XDestroyImage(image); }
};

// Distinct pixel values up to the cap; runs of one value cost one comparison per pixel.
int count_colours(const XImage& image) {
  std::vector<std::uint32_t> seen;
  for (int y = 0; y < image.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(
        image.data + static_cast<std::ptrdiff_t>(y) * image.bytes_per_line);
    std::uint32_t last = row[0] & 0xFFFFFFu;
    if (std::find(seen.begin(), seen.end(), last) == seen.end()) seen.push_back(last);
    for (int x = 1; x < image.width; ++x) {
      const std::uint32_t pixel = row[x] & 0xFFFFFFu;
      if (pixel == last) continue;
      last = pixel;
      if (std::find(seen.begin(), seen.end(), pixel) != seen.end()) continue;
      seen.push_back(pixel);
      if (static_cast<int>(seen.size()) >= kColourCap) return kColourCap;
    }
  }
  return static_cast<int>(seen.size());
}

// FNV-1a over 64-bit words: a changed pixel changes the hash, at an eighth of the bytewise cost.
std::uint64_t fnv1a(const XImage& image) {
  std::uint64_t hash = 14695981039346656037ull;
  const auto words_per_row = static_cast<std::size_t>(image.width) * 4 / sizeof(std::uint64_t);
  for (int y = 0; y < image.height; ++y) {
    const char* row = image.data + static_cast<std::ptrdiff_t>(y) * image.bytes_per_line;
    for (std::size_t i = 0; i < words_per_row; ++i) {
      std::uint64_t word = 0;
      std::memcpy(&word, row + i * sizeof word, sizeof word);
      hash = (hash ^ word) * 1099511628211ull;
    }
  }
  return hash;
}

bool input_ended() {
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  if (::poll(&fd, 1, 0) <= 0) return false;
  char buffer[256];
  return ::read(STDIN_FILENO, buffer, sizeof buffer) <= 0;
}

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view key = argv[i];
    if (key == "--interval-ms") options.interval_ms = std::max(1, std::atoi(argv[i + 1]));
    if (key == "--max-seconds") options.max_seconds = std::max(1, std::atoi(argv[i + 1]));
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) {
    std::fputs("cannot open the display\n", stderr);
    return 1;
  }
  const int screen = DefaultScreen(display.get());
  const Window root = RootWindow(display.get(), screen);
  const auto width = static_cast<unsigned>(DisplayWidth(display.get(), screen));
  const auto height = static_cast<unsigned>(DisplayHeight(display.get(), screen));
  if (DefaultDepth(display.get(), screen) != 24) {
    std::fputs("needs a 24-bit screen\n", stderr);
    return 1;
  }

  std::optional<Frame> last;
  const std::int64_t end =
      now_ns() + static_cast<std::int64_t>(options.max_seconds) * 1'000'000'000;
  std::printf("ready\n");
  std::fflush(stdout);
  while (!input_ended() && now_ns() < end) {
    std::unique_ptr<XImage, ImageDestroyer> image(
        XGetImage(display.get(), root, 0, 0, width, height, AllPlanes, ZPixmap));
    const std::int64_t arrived = now_ns();
    if (!image || image->bits_per_pixel != 32) {
      std::fputs("cannot grab the screen\n", stderr);
      return 1;
    }
    const std::uint64_t hash = fnv1a(*image);
    if (!last || last->hash != hash) {
      last = Frame{arrived, count_colours(*image), hash};
      std::printf("%lld %d %016llx\n", static_cast<long long>(last->ns), last->colours,
                  static_cast<unsigned long long>(last->hash));
      std::fflush(stdout);
    }
    image.reset();
    ::usleep(static_cast<useconds_t>(options.interval_ms) * 1000);
  }
  return 0;
}
