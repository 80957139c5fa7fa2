/*
 * Routes back end events to windows and drops those for any window not showing an own page.
 */
#include "shell/shell.hpp"

#include <utility>

#include "shell/pages.hpp"

namespace ks::shell {

void deliver_event(EventWindow& window, const PageEvent& event) {
  // The address is read at delivery, so an empty one before the first load receives nothing.
  if (is_own_page_uri(window.address())) window.dispatch(event);
}

Status Shell::emit_all(std::string_view event, std::string payload_json) {
  return for_each_window([event = PageEvent{std::string(event), std::move(payload_json)}](
                             EventWindow& window) { deliver_event(window, event); });
}

}  // namespace ks::shell
