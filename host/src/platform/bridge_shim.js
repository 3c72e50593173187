// Installed in every page before its own scripts, on WebView2 only: the entry the
// page calls on every system, window.webkit.messageHandlers.quorvale.postMessage(text),
// returning a Promise, carried over WebView2's web messages. A call goes out as
// "<id> <text>"; its answer comes back as "<id> ok <JSON text>" or "<id> error <text>".
(() => {
  const webview = window.chrome && window.chrome.webview;
  if (!webview || window.webkit) return;
  const pending = new Map();
  let lastId = 0;

  webview.addEventListener('message', (event) => {
    const data = event.data;
    if (typeof data !== 'string') return;
    const idEnd = data.indexOf(' ');
    const kindEnd = data.indexOf(' ', idEnd + 1);
    if (idEnd < 0 || kindEnd < 0) return;
    const id = Number(data.slice(0, idEnd));
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    const payload = data.slice(kindEnd + 1);
    if (data.slice(idEnd + 1, kindEnd) === 'ok') call.resolve(payload);
    else call.reject(new Error(payload));
  });

  const handler = Object.freeze({
    postMessage(message) {
      lastId += 1;
      const id = lastId;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        try {
          webview.postMessage(`${id} ${String(message)}`);
        } catch (error) {
          pending.delete(id);
          reject(error);
        }
      });
    },
  });
  Object.defineProperty(window, 'webkit', {
    value: Object.freeze({ messageHandlers: Object.freeze({ quorvale: handler }) }),
  });
})();
