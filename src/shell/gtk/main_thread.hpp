#pragma once

#include <functional>

namespace ks::shell::gtk {

// Queues `work` on the default main context (the GTK loop's); runs it at once when the
// caller is already the loop's thread.
void post_to_main_context(std::function<void()> work);

}  // namespace ks::shell::gtk
