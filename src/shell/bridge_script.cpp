/*
 * Builds the script that gives the page its `hmShell` object for calling the native side and
 * listening to events. A call is posted as JSON with the secret and a fresh id, and its promise
 * waits in `calls` until a batch passed to the deliver function settles that id.
 * make_bridge_script fills the random names into the script's text and then hashes the result, so
 * the script and its policy source belong together and differ with each call.
 */
#include "shell/bridge_script.hpp"

#include <openssl/rand.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "support/csp_hash.hpp"

namespace hml::shell {
namespace {

// Answers and events arrive as one JSON text per batch: [[kind, id or event, json text], ...] with kind
// "r" (resolve), "j" (reject) or "e" (event). They are handled strictly in order; after a settled call the
// rest waits for a fresh task, so the page's promise reactions run before the next item is handled.
constexpr std::string_view script_body = R"JS(
  'use strict';
  const messageHandlers = window.webkit && window.webkit.messageHandlers;
  const channel = messageHandlers && messageHandlers[CHANNEL];
  if (!channel || window.hmShell) return;
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify, parse = JSON.parse;
  const calls = new Map();
  const listeners = new Map();
  const queue = [];
  const ticker = new MessageChannel();
  let nextId = 1, scheduled = false;

  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      calls.set(id, { resolve, reject });
      try {
        post(stringify({ s: SECRET, id, cmd: String(cmd), args: args === undefined ? {} : args }));
      } catch (e) {
        calls.delete(id);
        reject(String(e));
      }
    });
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') return Promise.reject('listen needs a handler function');
    const name = String(event);
    const id = nextId++;
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, handler);
    return Promise.resolve(() => {
      const set = listeners.get(name);
      if (set) set.delete(id);
    });
  }

  function schemeUrl(id, scheme) {
    return scheme + '://localhost/' + encodeURIComponent(id);
  }

  function handle(item) {
    const [kind, key, text] = item;
    if (kind === 'e') {
      const set = listeners.get(key);
      if (!set) return false;
      let payload;
      try {
        payload = parse(text);
      } catch (e) {
        return false;
      }
      for (const handler of Array.from(set.values())) {
        try {
          handler({ event: key, payload });
        } catch (e) {
          setTimeout(() => { throw e; });
        }
      }
      return false;
    }
    const call = calls.get(key);
    if (!call) return false;
    calls.delete(key);
    let value;
    try {
      value = parse(text);
    } catch (e) {
      call.reject(String(e));
      return true;
    }
    (kind === 'r' ? call.resolve : call.reject)(value);
    return true;
  }

  function pump() {
    scheduled = false;
    while (queue.length > 0) {
      if (handle(queue.shift()) && queue.length > 0) {
        scheduled = true;
        ticker.port2.postMessage(0);
        return;
      }
    }
  }
  ticker.port1.onmessage = pump;

  function deliver(batch) {
    for (const item of parse(batch)) queue.push(item);
    if (!scheduled) pump();
  }

  Object.defineProperty(window, DELIVER, { value: deliver });
  Object.defineProperty(window, 'hmShell', {
    value: Object.freeze({ invoke, listen, schemeUrl }),
    enumerable: true,
  });
)JS";

// Gives two hex digits per byte, so 32 bytes become 64 characters. The buffer caps a request at 32
// bytes. Failure aborts the process, because a bridge with a predictable secret must not come into
// being.
std::string random_hex(std::size_t bytes) {
    std::array<unsigned char, 32> buf{};
    if (bytes > buf.size() || RAND_bytes(buf.data(), static_cast<int>(bytes)) != 1) {
        std::fputs("the shell cannot get random bytes for its bridge\n", stderr);
        std::abort();
    }
    std::string out;
    for (std::size_t i = 0; i < bytes; ++i) {
        // Two digits and the terminating NUL that snprintf writes.
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", buf[i]);
        out += hex;
    }
    return out;
}

void replace_all(std::string& text, std::string_view from, const std::string& to) {
    // Moves past the inserted text, so a replacement that contains `from` is not replaced again
    // and the loop ends.
    for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size()) {
        text.replace(pos, from.size(), to);
    }
}

}  // namespace

// The order matters: the names are made first, then filled in, then the text is wrapped, and the
// hash comes last.
BridgeScript make_bridge_script() {
    BridgeScript bridge;
    bridge.secret = random_hex(32);
    bridge.deliver_name = "__hmShellDeliver_" + random_hex(8);
    std::string body(script_body);
    // Every occurrence is replaced, so these capital words may stand in the script only as
    // placeholders. The quotes added here make JavaScript string literals; the secret is plain hex
    // and the deliver name adds only letters and underscores, so neither needs escaping.
    replace_all(body, "CHANNEL", "'" + std::string(bridge_channel) + "'");
    replace_all(body, "SECRET", "'" + bridge.secret + "'");
    replace_all(body, "DELIVER", "'" + bridge.deliver_name + "'");
    // The function wrapper keeps the script's constants, the secret among them, out of the page's
    // global scope. It also makes the early `return` in the body legal.
    bridge.source = "(() => {" + body + "})();\n";
    // The hash covers the exact bytes of `source`, the final newline included. If the text changed
    // after this, the policy would no longer match it.
    bridge.csp_source = hml::support::csp_sha256_source(bridge.source);
    return bridge;
}

}  // namespace hml::shell
