// Unpacks one generated tree from a 7z (LZMA2) and a zip (deflate) archive with our
// reader and with the archivers installed here, in the same run, and prints a markdown
// table of median wall time, CPU time and peak memory. Every run is a child process of
// its own, so that its peak resident size is its own.
//
// Two zip archives of another shape follow: many small entries, and one large stored
// file.
//
//   bench_unpack [--size-mib N] [--runs N] [--work DIR] [--cases tree|zip-shapes|all]

#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "unpack/unpack.hpp"
#include "unpack/unpack_7z.hpp"

// Builds the test archives once under the work folder, then has a list of contenders unpack each
// archive in rounds: our reader, at several read sizes for 7z, and then the external archivers.
// measure forks for every run, including the runs that build the archives, so each chdir and exec
// happens in a child and leaves the parent alone, and wait4 returns that child's own CPU time and
// peak memory. measure_rounds collects the samples, median reduces them, and report prints one
// table per archive.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// One child run: wall seconds from just before the fork to the reaped exit, user plus system CPU
// seconds, and ru_maxrss, which Linux reports in KiB.
struct Sample {
  double wall_s = 0;
  double cpu_s = 0;
  long peak_kib = 0;
};

// Defaults when a flag is absent: 128 MiB of generated data, three rounds, and a folder under the
// system temporary directory that keeps the archives between invocations.
struct Options {
  std::size_t size_mib = 128;
  int runs = 3;
  fs::path work = fs::temp_directory_path() / "ks-bench-unpack";
  std::string cases = "all";
};

// Runs `body` in a forked child and measures it from the parent.
std::optional<Sample> measure(const std::function<int()>& body) {
  // The clock starts before fork, so the wall time includes creating and reaping the child.
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  // The child runs the body and leaves through _exit with its return value as the status, without
  // the parent's atexit handlers or stdio flushes.
  if (pid == 0) ::_exit(body());
  int status = 0;
  rusage usage{};
  // wait4 reaps this one child and fills usage with that child's resources alone, which is why
  // every run gets a process of its own.
  if (::wait4(pid, &status, 0, &usage) != pid) return std::nullopt;
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A signal or a non-zero status, such as 126 or 127 from exec_quietly, makes the run count as
  // failed.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  // Seconds and microseconds are summed separately; e.g. 1 s 700000 us of user time and 0 s 500000
  // us of system time give 1 + 1.2 = 2.2 s.
  double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return Sample{wall, cpu, usage.ru_maxrss};
}

// Meant for a forked child: it changes that process's working folder, sends its standard output to
// /dev/null while standard error stays, and replaces the process with args[0] looked up on PATH.
// It returns only when chdir fails (126) or the program cannot be started (127).
int exec_quietly(const fs::path& cwd, std::vector<std::string> args) {
  std::vector<char*> argv;
  // args is taken by value so that its strings can supply the non-const char* that execvp wants;
  // argv points into them.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  if (::chdir(cwd.c_str()) != 0) return 126;
  int null_fd = ::open("/dev/null", O_WRONLY);
  ::dup2(null_fd, STDOUT_FILENO);
  ::execvp(argv[0], argv.data());
  return 127;
}

bool have_tool(const std::string& name) {
  std::string probe = "command -v " + name + " >/dev/null 2>&1";
  return std::system(probe.c_str()) == 0;
}

// Text-like files (words from a small vocabulary) with some incompressible ones, in
// nested folders, roughly like an application's component.
void generate_tree(const fs::path& root, std::size_t size_mib) {
  // The fixed seed makes the tree identical from run to run for the same size.
  std::mt19937_64 gen(42);
  std::vector<std::string> words;
  for (int i = 0; i < 4000; ++i) {
    std::string word(3 + gen() % 8, 'a');
    for (auto& c : word) c = static_cast<char>('a' + gen() % 26);
    words.push_back(word);
  }
  // The loop stops only once the total reaches the target, so the last file can overshoot; with
  // 128 MiB the target is 134,217,728 bytes.
  const std::size_t target = size_mib << 20;
  std::size_t written = 0;
  for (int i = 0; written < target; ++i) {
    // As 16 and 5 share no factor, i % 16 and i % 5 run through all 80 module/part folders before
    // a pair repeats.
    fs::path dir = root / fmt::format("module{}", i % 16) / fmt::format("part{}", i % 5);
    fs::create_directories(dir);
    // Each file is 4 KiB up to just under 4 KiB + 1 MiB.
    std::size_t size = 4096 + gen() % (1 << 20);
    std::string data;
    data.reserve(size);
    // Every fourth file is random bytes, which no archiver can shrink; the rest are vocabulary
    // words joined by spaces, which can run past size by one word.
    if (i % 4 == 0) {
      while (data.size() < size) data.push_back(static_cast<char>(gen()));
    } else {
      while (data.size() < size) data += words[gen() % words.size()] + ' ';
    }
    std::ofstream(dir / fmt::format("file{}.dat", i), std::ios::binary) << data;
    written += data.size();
  }
}

// 20,000 files of 100 to 4,000 bytes of word-like text in 200 folders: the per-entry cost.
void generate_small_entries(const fs::path& root) {
  std::mt19937_64 gen(7);
  for (int i = 0; i < 20'000; ++i) {
    fs::path dir = root / fmt::format("folder{}", i % 200);
    fs::create_directories(dir);
    std::string data;
    // The target is 100 to 3,999 bytes; the last appended word can push a file a few bytes past
    // it.
    const std::size_t size = 100 + gen() % 3'900;
    while (data.size() < size) data += fmt::format("word{} ", gen() % 500);
    std::ofstream(dir / fmt::format("entry{}.txt", i), std::ios::binary) << data;
  }
}

// One file of random bytes, to be stored: the cost per byte, with no decoding at all.
void generate_large_file(const fs::path& root, std::size_t size_mib) {
  fs::create_directories(root);
  std::mt19937_64 gen(9);
  std::ofstream out(root / "large.bin", std::ios::binary);
  // 2^17 words of 8 bytes are exactly one MiB, so each pass writes 1 << 20 bytes and the file ends
  // up size_mib MiB.
  std::vector<std::uint64_t> block(1 << 17);
  for (std::size_t mib = 0; mib < size_mib; ++mib) {
    for (auto& word : block) word = gen();
    out.write(reinterpret_cast<const char*>(block.data()), 1 << 20);
  }
}

// A named unpacker whose run extracts into the given empty folder and returns a process exit
// status.
struct Contender {
  std::string name;
  std::function<int(const fs::path& out)> run;
};

// An archiver run with `args` in the output folder.
std::function<int(const fs::path& out)> tool(std::vector<std::string> args) {
  return [args = std::move(args)](const fs::path& out) { return exec_quietly(out, args); };
}

// Takes the middle value of each field on its own, so a row need not come from one single run;
// with an even count the upper middle is taken, e.g. index 2 of 4. samples must not be empty.
Sample median(std::vector<Sample> samples) {
  auto mid = [&](auto field) {
    std::vector<double> values;
    for (const auto& s : samples) values.push_back(static_cast<double>(s.*field));
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  return Sample{mid(&Sample::wall_s), mid(&Sample::cpu_s),
                static_cast<long>(mid(&Sample::peak_kib))};
}

// Runs in the child: block is the read size passed to the 7z reader and is not used for zip, and
// the result becomes the exit status.
int run_ours(const fs::path& archive, const fs::path& out, bool seven_zip, std::size_t block) {
  const ks::unpack::ArchiveProgress progress;  // nobody listens
  auto result = seven_zip ? ks::unpack::unpack_7z(archive, out, progress, block)
                          : ks::unpack::unpack_archive(archive, out, progress);
  if (!result) std::fprintf(stderr, "unpack failed: %s\n", result.error().message().c_str());
  return result ? 0 : 1;
}

// The contenders take turns inside every round, in an order that reverses from one round to
// the next, so that a busy spell of the shared machine falls on all of them alike.
std::vector<std::pair<std::string, Sample>> measure_rounds(const std::vector<Contender>& contenders,
                                                           const Options& options) {
  std::vector<std::vector<Sample>> samples(contenders.size());
  std::vector<bool> failed(contenders.size(), false);
  for (int run = 0; run < options.runs; ++run) {
    for (std::size_t turn = 0; turn < contenders.size(); ++turn) {
      // Even rounds go forward and odd rounds backward; with three contenders the order is 0, 1, 2
      // and then 2, 1, 0.
      const std::size_t i = run % 2 == 0 ? turn : contenders.size() - 1 - turn;
      // A contender that failed once is not run again and is left out of the table, even with
      // samples from earlier rounds.
      if (failed[i]) continue;
      fs::path out = options.work / "out";
      // The output folder is emptied before every run so that no contender finds the files of the
      // one before.
      fs::remove_all(out);
      fs::create_directories(out);
      auto sample = measure([&] { return contenders[i].run(out); });
      if (!sample) {
        std::fprintf(stderr, "%s failed\n", contenders[i].name.c_str());
        failed[i] = true;
        continue;
      }
      samples[i].push_back(*sample);
    }
  }
  std::vector<std::pair<std::string, Sample>> rows;
  for (std::size_t i = 0; i < contenders.size(); ++i) {
    if (!failed[i] && !samples[i].empty())
      rows.emplace_back(contenders[i].name, median(samples[i]));
  }
  return rows;
}

void report(const std::string& format, const fs::path& archive,
            const std::vector<Contender>& contenders, const Options& options) {
  const auto rows = measure_rounds(contenders, options);
  if (rows.empty()) return;
  // The last surviving row is the reference, so its ratio is 1.00; that is 7z x when it succeeded,
  // otherwise the row before it.
  double reference = rows.back().second.wall_s;
  fmt::print(
      "\n{} archive ({:.1f} MiB), median of {} interleaved runs; ratio = wall time / {}'s\n\n",
      format, static_cast<double>(fs::file_size(archive)) / (1 << 20), options.runs,
      rows.back().first);
  fmt::print("| unpacker | wall s | CPU s | peak RSS MiB | ratio |\n|---|---|---|---|---|\n");
  for (const auto& [name, s] : rows) {
    fmt::print("| {} | {:.3f} | {:.3f} | {:.1f} | {:.2f} |\n", name, s.wall_s, s.cpu_s,
               static_cast<double>(s.peak_kib) / 1024.0, s.wall_s / reference);
  }
}

// Reads flags as key/value pairs; unknown keys and a trailing key without a value are ignored, and
// a non-numeric value makes std::stoul or std::stoi throw.
Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i];
    if (key == "--size-mib") options.size_mib = std::stoul(argv[i + 1]);
    if (key == "--runs") options.runs = std::stoi(argv[i + 1]);
    if (key == "--work") options.work = argv[i + 1];
    if (key == "--cases") options.cases = argv[i + 1];
  }
  return options;
}

bool make_zip(const fs::path& tree, const fs::path& zip, const std::string& level) {
  // zip runs through measure so that its chdir and exec happen in a child and the parent goes on;
  // only success is kept, not the timing.
  return measure([&] {
           return exec_quietly(tree, {"zip", "-q", "-r", level, zip.string(), "."});
         })
      .has_value();
}

// The list order fixes the table: ours first and 7z x last, which makes 7z x the reference for the
// ratios.
std::vector<Contender> zip_contenders(const fs::path& zip, bool bsdtar) {
  std::vector<Contender> on_zip{
      {"ours", [zip](const fs::path& out) { return run_ours(zip, out, false, 0); }},
  };
  if (bsdtar) on_zip.push_back({"bsdtar -xf", tool({"bsdtar", "-xf", zip.string()})});
  on_zip.push_back({"unzip -q", tool({"unzip", "-q", zip.string()})});
  on_zip.push_back({"7z x", tool({"7z", "x", "-bd", "-y", zip.string()})});
  return on_zip;
}

int run_tree(const Options& options, bool bsdtar) {
  fs::path tree = options.work / "tree";
  fs::path seven = options.work / "tree.7z";
  fs::path zip = options.work / "tree.zip";
  // Existing archives are reused, so --size-mib changes the tree only when one of the two is
  // missing.
  if (!fs::exists(seven) || !fs::exists(zip)) {
    fs::remove_all(tree);
    generate_tree(tree, options.size_mib);
    auto made_7z = measure([&] {
      // -mx=1 is 7z's fastest level; running inside the tree stores relative paths.
      return exec_quietly(tree, {"7z", "a", "-bd", "-mx=1", "-m0=LZMA2", seven.string(), "."});
    });
    if (!made_7z || !make_zip(tree, zip, "-6")) {
      std::fprintf(stderr, "cannot make the archives\n");
      return 1;
    }
  }

  // Three read sizes for our 7z reader. The lambdas capture seven by reference, which holds
  // because report runs before this function returns.
  std::vector<Contender> on_7z{
      {"ours, 1 KiB reads", [&](const fs::path& out) { return run_ours(seven, out, true, 1024); }},
      {"ours, 64 KiB reads",
       [&](const fs::path& out) { return run_ours(seven, out, true, 64 * 1024); }},
      {"ours, 1 MiB reads",
       [&](const fs::path& out) { return run_ours(seven, out, true, 1 << 20); }},
  };
  if (bsdtar) on_7z.push_back({"bsdtar -xf", tool({"bsdtar", "-xf", seven.string()})});
  // -mmt=1 runs 7z on one thread, next to the default run below.
  on_7z.push_back({"7z x -mmt=1", tool({"7z", "x", "-bd", "-y", "-mmt=1", seven.string()})});
  on_7z.push_back({"7z x", tool({"7z", "x", "-bd", "-y", seven.string()})});
  report("7z (LZMA2)", seven, on_7z, options);
  report("zip (deflate)", zip, zip_contenders(zip, bsdtar), options);
  return 0;
}

int run_zip_shapes(const Options& options, bool bsdtar) {
  fs::path small = options.work / "small-entries.zip";
  fs::path large = options.work / "large-stored.zip";
  if (!fs::exists(small) || !fs::exists(large)) {
    fs::remove_all(options.work / "small");
    fs::remove_all(options.work / "large");
    generate_small_entries(options.work / "small");
    generate_large_file(options.work / "large", options.size_mib);
    if (!make_zip(options.work / "small", small, "-6") ||
        !make_zip(options.work / "large", large, "-0")) {
      std::fprintf(stderr, "cannot make the archives\n");
      return 1;
    }
  }
  report("zip, 20,000 small entries (deflate)", small, zip_contenders(small, bsdtar), options);
  report(fmt::format("zip, one stored file of {} MiB", options.size_mib), large,
         zip_contenders(large, bsdtar), options);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options = parse(argc, argv);
  fs::create_directories(options.work);
  // Only bsdtar is probed; an absent unzip or 7z fails its first run and is dropped from the
  // table.
  const bool bsdtar = have_tool("bsdtar");
  // --cases tree skips the zip shapes, zip-shapes skips the tree, and any other value runs both;
  // the first failure ends the program with status 1.
  if (options.cases != "zip-shapes" && run_tree(options, bsdtar) != 0) return 1;
  if (options.cases != "tree" && run_zip_shapes(options, bsdtar) != 0) return 1;
  return 0;
}
