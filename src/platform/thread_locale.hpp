#pragma once

#include <memory>

namespace ks::platform {

// While it lives, the calling thread converts multibyte text as UTF-8 whatever the
// process's locale is; the rest of the process is left alone. Without a UTF-8 locale on
// the system the thread keeps the one it had.
class ScopedUtf8ThreadLocale {
 public:
  ScopedUtf8ThreadLocale();
  ~ScopedUtf8ThreadLocale();
  ScopedUtf8ThreadLocale(const ScopedUtf8ThreadLocale&) = delete;
  ScopedUtf8ThreadLocale& operator=(const ScopedUtf8ThreadLocale&) = delete;

 private:
  struct Installed;
  std::unique_ptr<Installed> installed_;
};

}  // namespace ks::platform
