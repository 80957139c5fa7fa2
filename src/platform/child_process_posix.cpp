/*
 * Runs a child with posix_spawn and waits for it. Arguments and environment are copied into owned
 * strings, turned into null-ended char* arrays and passed with attributes that reset signals. The
 * waitpid status is then split into an exit code or a killing signal. The environment helpers read
 * environ directly.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>

#include "platform/child_process.hpp"
#include "platform/system_call_posix.hpp"

extern char** environ;

namespace ks::platform {
namespace {

// The pointers point into `texts`, which must outlive them and stay unchanged; the final nullptr
// ends the array as exec requires.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The program ignores SIGPIPE and its threads may block signals; both would pass through
// exec to the installer, where pipelines then misbehave ("yes | head -1" complains of a
// broken pipe). The child starts with every disposition at its default and nothing blocked.
class CleanSignalAttributes {
 public:
  CleanSignalAttributes() {
    ::posix_spawnattr_init(&attributes_);
    sigset_t all;
    sigset_t none;
    ::sigfillset(&all);
    ::sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&attributes_, &all);
    ::posix_spawnattr_setsigmask(&attributes_, &none);
    ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~CleanSignalAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  CleanSignalAttributes(const CleanSignalAttributes&) = delete;
  CleanSignalAttributes& operator=(const CleanSignalAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

Result<int> wait_for(pid_t pid) {
  int status = 0;
  if (retry_interrupted([&] { return ::waitpid(pid, &status, 0); }) < 0) return fail_errno();
  return status;
}

}  // namespace

std::vector<std::string> current_environment() {
  std::vector<std::string> environment;
  // A null environ gives an empty list.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    environment.emplace_back(*entry);
  }
  return environment;
}

std::vector<std::string> environment_with(std::string_view name, std::string_view value) {
  std::string prefix = std::string(name) + "=";
  std::vector<std::string> environment;
  for (auto& entry : current_environment()) {
    // Matching "NAME=" rather than "NAME" keeps a variable such as NAMES; the new entry goes last.
    if (!entry.starts_with(prefix)) environment.push_back(std::move(entry));
  }
  environment.push_back(prefix + std::string(value));
  return environment;
}

Result<ChildExit> run_child(const std::filesystem::path& program,
                            const std::vector<std::string>& arguments,
                            const std::vector<std::string>& environment) {
  std::vector<std::string> argv_texts{program.string()};
  argv_texts.insert(argv_texts.end(), arguments.begin(), arguments.end());
  // Copies are needed because c_strings hands out mutable pointers into its strings.
  std::vector<std::string> env_texts = environment;
  auto argv = c_strings(argv_texts);
  auto envp = c_strings(env_texts);

  pid_t pid = 0;
  const CleanSignalAttributes attributes;
  int started =
      ::posix_spawn(&pid, program.c_str(), nullptr, attributes.get(), argv.data(), envp.data());
  // posix_spawn returns its error number instead of setting errno, so it is passed on as it is.
  if (started != 0) return fail_errno(started);

  auto status = wait_for(pid);
  if (!status) return fail(status.error());
  if (WIFSIGNALED(*status)) return ChildExit{std::nullopt, WTERMSIG(*status)};
  // With no flags, waitpid only reports a child that exited or was killed, so this is a normal
  // exit.
  return ChildExit{static_cast<std::uint32_t>(WEXITSTATUS(*status)), 0};
}

std::string signal_description(int signal) {
  return ::strsignal(signal);
}

}  // namespace ks::platform
