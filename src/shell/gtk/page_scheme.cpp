/*
 * Answers requests on the program's own scheme from the embedded asset table: the request URI is
 * turned into an asset key, the asset is decompressed and returned with a status and a content
 * type chosen from the key. The scheme is also marked secure and CORS-enabled on the context's
 * security manager.
 */
#include "shell/gtk/page_scheme.hpp"

#include <string>

#include "runtime/log.hpp"
#include "shell/pages.hpp"

namespace ks::shell::gtk {
namespace {

void finish(WebKitURISchemeRequest* request, std::string body, int status, const char* reason,
            std::string_view content_type) {
  gsize size = body.size();
  // g_bytes_new copies the body, so the string can go out of scope once this returns; the local
  // references are released after the request is finished.
  GBytes* bytes = g_bytes_new(body.data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  webkit_uri_scheme_response_set_content_type(response, std::string(content_type).c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* assets = static_cast<const AssetTable*>(data);
  std::string key = asset_key_for_uri(webkit_uri_scheme_request_get_uri(request));
  // A URI that yields no key is answered like a missing file, with 404.
  const EmbeddedAsset* asset = key.empty() ? nullptr : find_asset(*assets, key);
  if (asset == nullptr) {
    finish(request, {}, 404, "Not Found", "text/plain");
    return;
  }
  auto bytes = decompress_asset(*asset);
  if (!bytes) {
    log::error(log::kMain, "{}", bytes.error().message());
    // Damaged data is logged and answered with an empty 500.
    finish(request, {}, 500, "Internal Server Error", "text/plain");
    return;
  }
  finish(request, std::move(*bytes), 200, "OK", content_type_for(key));
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, const AssetTable* assets) {
  std::string scheme(kPageScheme);
  // The table pointer is passed with no destroy notify, so the caller keeps ownership.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve,
                                         const_cast<AssetTable*>(assets), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Module scripts need a scheme that takes part in CORS; secure keeps the pages a
  // secure context like pages served over HTTPS.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace ks::shell::gtk
