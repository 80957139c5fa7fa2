/*
 * Produces the JavaScript that the shell injects into or runs in its pages: the bridge that
 * defines window.__KESTREL_BRIDGE__, and the one-line scripts that settle a pending call or
 * dispatch an event. Every text placed in a script goes through js_string_literal, so labels,
 * event names and JSON payloads arrive as string values that the bridge then parses. Calls leave
 * the page as JSON over the message channel, each carrying an id from the page's counter, and
 * settle_call_script answers by that id.
 */
#include "shell/pages.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace ks::shell {
namespace {

// The page side of the bridge. Calls travel as JSON text over the message channel;
// answers and events come back through __settle and __dispatch.
constexpr std::string_view kBridgeSource = R"JS((() => {
  if (window.__KESTREL_BRIDGE__) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers ? handlers[__CHANNEL__] : undefined;
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;

  const post = (message) => new Promise((resolve, reject) => {
    if (!channel) {
      reject('commands are not available in this window');
      return;
    }
    const id = nextId++;
    pending.set(id, { resolve, reject });
    try {
      channel.postMessage(JSON.stringify({ id, ...message }));
    } catch (error) {
      pending.delete(id);
      reject(String(error));
    }
  });

  const listen = (event, handler) => {
    const entry = (e) => handler(e);
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event).add(entry);
    return () => {
      const set = listeners.get(event);
      if (set) set.delete(entry);
    };
  };

  const windowOp = (op, args) => post({ kind: 'window', op, args: args || {} });

  const bridge = {
    invoke: (command, args) =>
      post({ kind: 'invoke', command: String(command), args: args === undefined ? {} : args }),
    listen,
    window: {
      label: __LABEL__,
      scaleFactor: () => windowOp('scaleFactor'),
      innerSize: () => windowOp('innerSize'),
      setSize: (width, height) => windowOp('setSize', { width, height }).then(() => undefined),
      onScaleChanged: (handler) => listen(__SCALE_EVENT__, (e) => handler(e.payload)),
      onCloseRequested: (handler) => listen(__CLOSE_EVENT__, handler),
      minimize: () => windowOp('minimize').then(() => undefined),
      startDragging: () => windowOp('startDragging').then(() => undefined),
    },
    dialog: {
      openFolder: (options) => {
        const o = options || {};
        return post({
          kind: 'dialog',
          op: 'openFolder',
          args: { defaultPath: o.defaultPath ?? null, title: o.title ?? null },
        });
      },
    },
    __settle(id, ok, valueText) {
      const entry = pending.get(id);
      if (!entry) return;
      pending.delete(id);
      const value = JSON.parse(valueText);
      if (ok) entry.resolve(value);
      else entry.reject(value);
    },
    __dispatch(event, payloadText) {
      const set = listeners.get(event);
      if (!set) return;
      let payload;
      try {
        payload = JSON.parse(payloadText);
      } catch (error) {
        payload = payloadText;
      }
      for (const handler of [...set]) {
        const e = {
          event,
          payload,
          defaultPrevented: false,
          preventDefault() { this.defaultPrevented = true; },
        };
        try {
          handler(e);
        } catch (error) {
          console.error(error);
        }
      }
    },
  };

  Object.defineProperty(window, '__KESTREL_BRIDGE__', {
    value: Object.freeze(bridge),
    writable: false,
    configurable: false,
  });

  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    if (!e.target.hasAttribute('data-drag-region')) return;
    e.preventDefault();
    bridge.window.startDragging().catch(() => {});
  }, true);
})();
)JS";

// The search resumes after the inserted value, so its text is never scanned again. For example,
// replacing "a" with "aa" in "aa" gives "aaaa" and stops, rather than looping.
void replace_all(std::string& text, std::string_view placeholder, const std::string& value) {
  for (auto at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

}  // namespace

std::string js_string_literal(std::string_view text) {
  // Dumping a JSON string gives a quoted, escaped literal that JavaScript also accepts.
  // ensure_ascii is off so other characters stay as UTF-8, and invalid UTF-8 becomes the
  // replacement character instead of throwing.
  std::string literal = nlohmann::json(std::string(text))
                            .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // Line and paragraph separators are legal in JSON strings; escape them for old parsers.
  replace_all(literal, "\u2028", "\\u2028");
  // Each separator is three UTF-8 bytes that become a six-character escape, and the page reads
  // back the same character.
  replace_all(literal, "\u2029", "\\u2029");
  return literal;
}

std::string bridge_script(std::string_view window_label) {
  std::string script(kBridgeSource);
  // Each placeholder becomes a quoted literal, so __CHANNEL__ turns into "kestrel" with its
  // quotes, and the page uses it as a string key into messageHandlers.
  replace_all(script, "__CHANNEL__", js_string_literal(kBridgeChannel));
  replace_all(script, "__LABEL__", js_string_literal(window_label));
  replace_all(script, "__SCALE_EVENT__", js_string_literal(kScaleChangedEvent));
  replace_all(script, "__CLOSE_EVENT__", js_string_literal(kCloseRequestedEvent));
  return script;
}

std::string dispatch_event_script(std::string_view event, std::string_view payload_json) {
  // The guard makes the script do nothing in a page where the bridge was never defined. The page
  // parses the payload text as JSON and hands it over raw when parsing fails.
  return fmt::format("window.__KESTREL_BRIDGE__ && window.__KESTREL_BRIDGE__.__dispatch({}, {});",
                     js_string_literal(event), js_string_literal(payload_json));
}

std::string settle_call_script(long long id, bool ok, std::string_view value_json) {
  // The id goes in as a bare number that matches the page's counter, and __settle ignores an id
  // with no pending call, so a second settle has no effect. The value text is always passed to
  // JSON.parse, so it must be valid JSON.
  return fmt::format("window.__KESTREL_BRIDGE__ && window.__KESTREL_BRIDGE__.__settle({}, {}, {});",
                     id, ok ? "true" : "false", js_string_literal(value_json));
}

}  // namespace ks::shell
