/*
 * Builds the JavaScript that connects a page to the native side. The bridge numbers each call,
 * keeps its promise in a map and posts a message; the answer returns through the hooks on
 * window.__TARNWELL_NATIVE__ and settles the promise by that number. The link and dialog scripts
 * look up window.__TARNWELL__ only when a click or dialog happens, so the bridge must be installed
 * by then.
 */
#include "webview/page_scripts.hpp"

namespace tw::shell {

std::string bridge_script(const std::string& key) {
  // A second run in the same window stops at the guard, so the first run's waiting calls and token
  // stay in use.
  static const char* const kHead = R"JS((() => {
  if (Object.prototype.hasOwnProperty.call(window, "__TARNWELL__")) return;
  const key = ")JS";
  // A call enters pending before it is posted, so its answer can find it, and leaves before it is
  // settled, so a second answer does nothing. The hooks compare the token before whole() stores a
  // part: they share one parts list, and a stale part would spoil the next text. An ASCII reply of
  // 20 MiB comes as 8, 8 and 4 MiB; whole() returns null twice, then the joined text.
  static const char* const kBody = R"JS(";
  const handler = window.webkit.messageHandlers.tarnwell;
  const post = handler.postMessage.bind(handler);
  const pending = new Map();
  const channels = new Map();
  let nextCall = 1;
  let nextChannel = 1;
  // This load's own token: every call carries it and every answer carries
  // it back, so an answer meant for an earlier load of the page (whose ids
  // were the same numbers) is never taken for one of ours.
  const page = Array.from(crypto.getRandomValues(new Uint32Array(4)), (n) => n.toString(16)).join("-");

  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      const id = nextCall++;
      const message = { key, page, id, cmd: String(cmd) };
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

  // The native side hands over JSON text, a large one in parts (in order;
  // it takes effect with its last part), and everything in the order sent.
  // Parts of one text are never interleaved with another text's.
  let parts = [];
  function whole(text, last) {
    parts.push(text);
    if (!last) return null;
    const all = parts.length === 1 ? parts[0] : parts.join("");
    parts = [];
    return all;
  }
  function read(text) {
    try {
      return { value: JSON.parse(text) };
    } catch (e) {
      return { error: "the reply could not be read: " + String(e && e.message ? e.message : e) };
    }
  }

  const native = Object.freeze({
    resolve(id, text, last, to) {
      if (to !== page || (text = whole(text, last)) === null) return;
      const got = read(text);
      if ("error" in got) settle(id, false, got.error); else settle(id, true, got.value);
    },
    reject(id, text, last, to) {
      if (to !== page || (text = whole(text, last)) === null) return;
      const got = read(text);
      settle(id, false, "error" in got ? got.error : got.value);
    },
    deliver(id, text, last, to) {
      if (to !== page || (text = whole(text, last)) === null) return;
      const ch = channels.get(id);
      if (!ch || typeof ch.onmessage !== "function") return;
      const got = read(text);
      if ("error" in got) { console.error(got.error); return; }
      try { ch.onmessage(got.value); } catch (e) { console.error(e); }
    },
  });
  const fixed = (value) => ({ value, writable: false, configurable: false, enumerable: false });
  Object.defineProperty(window, "__TARNWELL_NATIVE__", fixed(native));
  Object.defineProperty(window, "__TARNWELL__", fixed(Object.freeze({ invoke, channel })));
})();
)JS";
  // The key lands unescaped inside a JavaScript string literal, so it must hold no double quote,
  // backslash or line break.
  return std::string(kHead) + key + kBody;
}

// Climbs from the clicked node to the nearest link, since the click may land on an element inside
// it. preventDefault keeps the click from also reaching on_decide_policy, which opens http(s)
// links itself. The body does not exist yet at document start, hence the wait for
// DOMContentLoaded.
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

// Unlike the built-in dialogs, neither function blocks the page: alert returns at once, and
// confirm returns a promise, which is truthy in itself, so callers must await it.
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
