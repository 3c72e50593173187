// Installed in every page before its own scripts: a click on a link meant for
// a new window (target "_blank", or Ctrl/Shift held) leaves for the desktop's
// default application through the host's opener instead of the web view.
(() => {
  const schemes = ['http:', 'https:', 'mailto:', 'tel:'];

  function nearestLink(event) {
    for (const node of event.composedPath()) {
      if (node instanceof HTMLAnchorElement) return node;
    }
    const target = event.target;
    return target instanceof Element ? target.closest('a') : null;
  }

  function openExternally(url) {
    const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorvale;
    if (!handler) return;
    try {
      const reply = handler.postMessage(JSON.stringify({ service: 'opener', operation: 'open_url', args: { url } }));
      if (reply && typeof reply.catch === 'function') reply.catch(() => {});
    } catch {
      // Nothing to tell the user: the click already did nothing.
    }
  }

  // Bubbling phase: the clicked element's own handlers have run by now.
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = nearestLink(event);
    if (!link || !link.href) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(link.href);
    } catch {
      return;
    }
    if (!schemes.includes(url.protocol)) return;
    event.preventDefault();
    openExternally(url.href);
  });
})();
