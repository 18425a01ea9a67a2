/// <reference types="vitest/config" />
// Builds the page into exactly three files at fixed names: the program embeds them under these
// paths, so a renamed or extra file would be a page the program cannot serve.
import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';

const SCRIPT_FILE = 'assets/index-BlKaJfAc.js';
const STYLE_FILE = 'assets/index-BtU8eBt_.css';
const EXPECTED_FILES = ['index.html', SCRIPT_FILE, STYLE_FILE];

// Fails the build when the output is not exactly the three embedded files.
function exactOutput(): Plugin {
  return {
    name: 'tolvo-exact-output',
    apply: 'build',
    enforce: 'post',
    writeBundle(_options, bundle) {
      const names = Object.keys(bundle).sort();
      const expected = [...EXPECTED_FILES].sort();
      if (names.join('\n') !== expected.join('\n')) {
        this.error(`the page must build into ${expected.join(', ')}; got ${names.join(', ')}`);
      }
    },
  };
}

export default defineConfig({
  plugins: [react(), exactOutput()],
  publicDir: false,
  build: {
    outDir: '../build',
    emptyOutDir: true,
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    // The polyfill would install a DOM observer at load; one chunk needs no preloading anyway.
    modulePreload: { polyfill: false },
    rolldownOptions: {
      output: {
        entryFileNames: SCRIPT_FILE,
        codeSplitting: false,
        assetFileNames: (asset) => {
          if (asset.names.some((name) => name.endsWith('.css'))) return STYLE_FILE;
          throw new Error(`the page has no files besides its script and style sheet: ${asset.names.join(', ')}`);
        },
      },
    },
  },
  test: {
    environment: 'node',
    include: ['src/**/*.test.{ts,tsx}'],
    // Date display is local time; the tests pin the zone the program is used in.
    env: { TZ: 'Asia/Seoul' },
    setupFiles: ['src/test-setup.ts'],
    // No test waits for a time: this only stops one that hangs. Screen tests render whole
    // screens in jsdom, many times slower on a loaded machine, and a slow run is no fault.
    testTimeout: 60_000,
  },
});
