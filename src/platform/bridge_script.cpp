/*
 * Holds the page bridge as one raw string literal and hands it out as a view of static storage.
 * The script returns early if window.invoke already exists, so a second injection changes nothing.
 * Otherwise it defines a non-writable, non-configurable invoke that sends through the tolvoInvoke
 * message handler when the web view offers one, and else POSTs to /__invoke. When a tolvoPrint
 * handler exists, it also wraps window.print to report the label page rule before printing. The
 * handler names and the path are plain literals in the script, so they must stay equal to
 * kInvokeHandler, kPrintHandler and kInvokePath.
 */
#include "platform/bridge_script.h"

namespace tolvo::platform {

namespace {

// Kept in plain ES2017 so that it runs in every engine the page targets. An answer is always an
// envelope text; a failure rejects with its bare text (a string, never an Error object), which is
// what the page shows after its own prefix.
constexpr std::string_view kScript = R"JS((() => {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, 'invoke')) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const windowInvoke = handlers && handlers.tolvoInvoke;
  const send = windowInvoke
    ? (text) => windowInvoke.postMessage(text)
    : (text) =>
        fetch('/__invoke', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: text,
        }).then((response) => response.text());
  const unwrap = (text) => {
    const answer = JSON.parse(text);
    if (answer.ok) return answer.value;
    throw answer.error;
  };
  const asText = (error) => {
    throw typeof error === 'string' ? error : String(error && error.message ? error.message : error);
  };
  const invoke = (cmd, args = {}, _options) => {
    let text;
    try {
      text = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(String(error && error.message ? error.message : error));
    }
    return send(text).then(unwrap, asText);
  };
  Object.defineProperty(window, 'invoke', {
    value: invoke, enumerable: false, configurable: false, writable: false,
  });

  // The window's web view ignores the size of a CSS page rule: before each print, tell the host
  // whether the label page rule is in place so that it sets the paper itself. The web view's own
  // print blocks until its dialog has closed, but sends afterprint only after a print that was
  // not cancelled, and then late; so the bridge sends exactly one afterprint itself when the
  // dialog has closed, and keeps the web view's own from the page.
  const paper = handlers && handlers.tolvoPrint;
  if (paper) {
    const print = window.print.bind(window);
    window.addEventListener('afterprint', (event) => {
      if (event.isTrusted) event.stopImmediatePropagation();
    }, true);
    const printNow = () => {
      try {
        print();
      } finally {
        window.dispatchEvent(new Event('afterprint'));
      }
    };
    window.print = function () {
      const rule = document.getElementById('label-page-override');
      paper.postMessage(rule ? String(rule.textContent) : null).then(printNow, printNow);
    };
  }
})();
)JS";

}  // namespace

// The view points at a constexpr literal, so callers may keep it for the whole run of the program.
std::string_view bridge_script() { return kScript; }

}  // namespace tolvo::platform
