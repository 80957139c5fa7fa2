#pragma once

#include <string>
#include <string_view>

namespace ks::shell {

// Name of the script message channel that carries page calls to the shell.
inline constexpr std::string_view kBridgeChannel = "kestrel";

// Internal events of the window handle, sent like the back end's events.
inline constexpr std::string_view kScaleChangedEvent = "kestrel://scale-changed";
inline constexpr std::string_view kCloseRequestedEvent = "kestrel://close-requested";

// The script that defines window.__KESTREL_BRIDGE__ for a window with that label; it is
// injected into the program's own pages before their scripts run.
std::string bridge_script(std::string_view window_label);

// Scripts the shell runs in a page to deliver an event or settle a call. Texts are
// passed as JavaScript string literals, so nothing in them can escape into code.
std::string dispatch_event_script(std::string_view event, std::string_view payload_json);
std::string settle_call_script(long long id, bool ok, std::string_view value_json);

// A JavaScript string literal holding `text`.
std::string js_string_literal(std::string_view text);

}  // namespace ks::shell
