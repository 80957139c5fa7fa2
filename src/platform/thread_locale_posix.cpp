/*
 * Switches only the calling thread's LC_CTYPE to "C.UTF-8" for the object's lifetime and restores
 * the thread's previous locale on destruction.
 */
#include "platform/thread_locale.hpp"

#include <locale.h>

namespace ks::platform {

struct ScopedUtf8ThreadLocale::Installed {
  locale_t utf8;
  locale_t previous;
};

ScopedUtf8ThreadLocale::ScopedUtf8ThreadLocale() {
  locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (utf8 == static_cast<locale_t>(nullptr)) return;
  // uselocale returns the locale the thread had, which is kept to restore.
  installed_ = std::make_unique<Installed>(Installed{utf8, ::uselocale(utf8)});
}

// The old locale is put back before the UTF-8 one is freed, so the thread never holds a freed
// locale.
ScopedUtf8ThreadLocale::~ScopedUtf8ThreadLocale() {
  if (!installed_) return;
  ::uselocale(installed_->previous);
  ::freelocale(installed_->utf8);
}

}  // namespace ks::platform
