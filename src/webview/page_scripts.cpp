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

  function settle(id, ok, value) {
    const p = pending.get(id);
    if (!p) return;
    pending.delete(id);
    if (ok) p.resolve(value); else p.reject(value);
  }

  // The native side hands over JSON text, a large reply in parts (in order;
  // it takes effect with its last part), and everything in the order sent.
  const parts = new Map();

  const native = Object.freeze({
    resolve(id, text, last) {
      let got = parts.get(id);
      if (!last) {
        if (!got) parts.set(id, (got = []));
        got.push(text);
        return;
      }
      if (got) {
        parts.delete(id);
        got.push(text);
        text = got.join("");
      }
      let value;
      try {
        value = JSON.parse(text);
      } catch (e) {
        settle(id, false, "the reply could not be read: " + String(e && e.message ? e.message : e));
        return;
      }
      settle(id, true, value);
    },
    reject(id, text) { settle(id, false, JSON.parse(text)); },
    deliver(id, text) {
      const ch = channels.get(id);
      if (!ch || typeof ch.onmessage !== "function") return;
      try { ch.onmessage(JSON.parse(text)); } catch (e) { console.error(e); }
    },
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
