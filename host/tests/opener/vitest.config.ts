import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

// The opener's link-click script, run in a simulated page (registered with CTest).
export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  // Keep Vite's cache with the project's other caches, not beside the sources.
  cacheDir: fileURLToPath(new URL('../../../node_modules/.vite/host-opener', import.meta.url)),
  test: {
    include: ['*.test.ts'],
    environment: 'happy-dom',
    environmentOptions: {
      happyDOM: {
        // Nothing may be fetched: the links point at made-up addresses.
        settings: {
          navigation: {
            disableMainFrameNavigation: true,
            disableChildFrameNavigation: true,
            disableChildPageNavigation: true,
          },
        },
      },
    },
  },
});
