#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"

// What a window backend needs of the shell to show the program's own pages: the embedded
// page table, the pages' origin and content types, and the scripts that bridge a page to
// the commands.
namespace ks::shell {

// ---- The embedded pages (page_serving.cpp) ----

// One file of the embedded front end, stored Brotli-compressed; the generator of
// tools/embed_assets writes a table of these at build time.
struct EmbeddedAsset {
  std::string_view path;  // "/index.html"
  std::span<const unsigned char> compressed;
  std::size_t size;  // bytes once decompressed
};

using AssetTable = std::span<const EmbeddedAsset>;

// The entry for a request path ("/index.html"); nullptr when there is none.
const EmbeddedAsset* find_asset(AssetTable table, std::string_view path);

// The file's bytes; fails when the stored data is damaged or of another length.
Result<std::string> decompress_asset(const EmbeddedAsset& asset);

// The product's pages, embedded from frontend/dist when the program is built.
AssetTable frontend_assets();

// ---- The pages' origin and content types (page_serving.cpp) ----

// The program's own pages are served under this scheme and host only; nothing else
// may reach the command channel.
inline constexpr std::string_view kPageScheme = "kestrel";
inline constexpr std::string_view kPageHost = "app";

// "kestrel://app/index.html" for "index.html".
std::string own_page_uri(std::string_view page);

// True for an address of the program's own pages ("kestrel://app/...").
bool is_own_page_uri(std::string_view uri);

// The table key a request of an own page names ("/index.html"); empty when the address
// is not one of ours. Query and fragment are dropped; "/" means "/index.html".
std::string asset_key_for_uri(std::string_view uri);

// The MIME type the webview is told for an embedded file, from its extension.
std::string_view content_type_for(std::string_view path);

// ---- The bridge between a page and the commands (bridge_script.cpp) ----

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

// ---- A page's message (page_message.cpp) ----

// The message text as well-formed JSON text: ill-formed UTF-8 and every string escape of
// a lone UTF-16 surrogate become U+FFFD, so that a strict reader takes the call and it
// can be answered. Everything else stays as sent.
std::string well_formed_page_message(std::string_view message);

}  // namespace ks::shell
