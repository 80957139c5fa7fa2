/*
 * Vetoes navigations of a view that leave the program's own pages, logging each refusal with the
 * window's label and the target with any password hidden.
 */
#include "shell/gtk/navigation_guard.hpp"

#include <string_view>

#include "runtime/log.hpp"
#include "shell/pages.hpp"
#include "url/masking.hpp"

namespace ks::shell::gtk {
namespace {

// about:blank and about:srcdoc frames take the origin of the page that made them.
bool allowed(std::string_view uri) {
  return is_own_page_uri(uri) || uri == "about:blank" || uri == "about:srcdoc";
}

gboolean decide(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                gpointer data) {
  // Responses are left to WebKit's default; only navigation and new-window decisions are checked.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* label = static_cast<std::string*>(data);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  // A request without a URI counts as an empty target, which is never allowed.
  std::string_view target = uri == nullptr ? "" : uri;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !allowed(target)) {
    log::warn(log::kMain, "refused navigation of {} to {}", *label, url::without_password(target));
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Returning FALSE lets WebKit apply its default handling to an allowed navigation.
  return FALSE;
}

}  // namespace

void guard_navigation(WebKitWebView* view, const std::string& label) {
  // The label copy is owned by the signal closure and deleted when the handler is disconnected or
  // the view is destroyed.
  g_signal_connect_data(
      view, "decide-policy", G_CALLBACK(decide), new std::string(label),
      +[](gpointer data, GClosure*) { delete static_cast<std::string*>(data); }, GConnectFlags(0));
}

}  // namespace ks::shell::gtk
