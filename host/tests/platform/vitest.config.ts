import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

// The WebView2 bridge's page side, run against a stand-in of window.chrome.webview (registered with CTest).
export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  // Keep Vite's cache with the project's other caches, not beside the sources.
  cacheDir: fileURLToPath(new URL('../../../node_modules/.vite/host-platform', import.meta.url)),
  test: { include: ['*.test.ts'], environment: 'node' },
});
