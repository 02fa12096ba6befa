#include "webview/page_scripts.hpp"

namespace tw::shell {

std::string bridge_script(const std::string& key) {
  static const char* const kHead = R"JS((() => {
  if (Object.prototype.hasOwnProperty.call(window, "__TARNWELL__")) return;
  const key = ")JS";
  static const char* const kBody = R"JS(";
  const handler = window.webkit.messageHandlers.tarnwell;
  const post = handler.postMessage.bind(handler);
  const pending = new Map();
  const channels = new Map();
  let nextCall = 1;
  let nextChannel = 1;

  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      const id = nextCall++;
      const message = { key, id, cmd: String(cmd) };
      try {
        if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
          message.raw = true;
          message.args = "{}";
        } else {
          message.args = JSON.stringify(args === undefined || args === null ? {} : args);
        }
      } catch (e) {
        reject(String(e && e.message ? e.message : e));
        return;
      }
      pending.set(id, { resolve, reject });
      post(message);
    });
  }

  function channel(onmessage) {
    const id = nextChannel++;
    const ch = {
      id,
      onmessage: typeof onmessage === "function" ? onmessage : null,
      close() { channels.delete(id); },
      toJSON() { return "__CHANNEL__:" + id; },
      toString() { return "__CHANNEL__:" + id; },
    };
    channels.set(id, ch);
    return ch;
  }

  function settleNow(id, ok, value) {
    const p = pending.get(id);
    if (!p) return;
    pending.delete(id);
    if (ok) p.resolve(value); else p.reject(value);
  }
  function deliverNow(id, message) {
    const ch = channels.get(id);
    if (!ch || typeof ch.onmessage !== "function") return;
    try { ch.onmessage(message); } catch (e) { console.error(e); }
  }

  // Replies and channel messages take effect in the order the native side
  // sent them. A large reply's body is fetched from the application scheme;
  // whatever was sent after it waits until it has settled.
  const queue = [];
  let fetching = false;
  function inOrder(step) {
    if (fetching || queue.length) queue.push(step);
    else step();
  }
  function drain() {
    while (!fetching && queue.length) queue.shift()();
  }

  const native = Object.freeze({
    settle(id, ok, value) { inOrder(() => settleNow(id, ok, value)); },
    settleFrom(id, path) {
      const body = fetch(path, { cache: "no-store" }).then((r) => {
        if (!r.ok) throw new Error("the reply of call " + id + " could not be read (" + r.status + ")");
        return r.json();
      });
      inOrder(() => {
        fetching = true;
        body.then((value) => settleNow(id, true, value),
                  (e) => settleNow(id, false, String(e && e.message ? e.message : e)))
          .finally(() => { fetching = false; drain(); });
      });
    },
    deliver(id, message) { inOrder(() => deliverNow(id, message)); },
  });
  const fixed = (value) => ({ value, writable: false, configurable: false, enumerable: false });
  Object.defineProperty(window, "__TARNWELL_NATIVE__", fixed(native));
  Object.defineProperty(window, "__TARNWELL__", fixed(Object.freeze({ invoke, channel })));
})();
)JS";
  return std::string(kHead) + key + kBody;
}

std::string link_click_script() {
  return R"JS((() => {
  const schemes = ["http://", "https://", "mailto:", "tel:"];
  function onClick(event) {
    let link = null;
    for (let node = event.target; node; node = node.parentNode) {
      if (node.nodeType === 1 && node.localName === "a") { link = node; break; }
    }
    if (!link) return;
    const href = typeof link.href === "string" ? link.href : "";
    if (!href || link.target !== "_blank") return;
    if (!schemes.some((s) => href.startsWith(s))) return;
    event.preventDefault();
    window.__TARNWELL__.invoke("plugin:shell|open", { path: href }).catch((e) => console.warn(e));
  }
  function listen() { document.body.addEventListener("click", onClick); }
  if (document.readyState === "interactive" || document.readyState === "complete") listen();
  else document.addEventListener("DOMContentLoaded", listen, { once: true });
})();
)JS";
}

std::string dialog_script() {
  return R"JS((() => {
  window.alert = function (message) {
    window.__TARNWELL__.invoke("plugin:dialog|message", { message: String(message) }).catch((e) => console.warn(e));
  };
  window.confirm = async function (message) {
    return window.__TARNWELL__.invoke("plugin:dialog|confirm", { message: String(message) });
  };
})();
)JS";
}

}  // namespace tw::shell
