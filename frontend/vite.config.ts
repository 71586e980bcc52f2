import { defineConfig, type Plugin } from 'vite';
import preact from '@preact/preset-vite';

// The web view reads WOFF2, so the WOFF fallbacks of the font packages are left out of the
// build instead of being compiled into the executable.
function woff2Only(): Plugin {
  return {
    name: 'yarno-woff2-only',
    enforce: 'pre',
    transform(code, id) {
      if (!id.includes('@fontsource') || !id.endsWith('.css')) return null;
      return code.replace(/,\s*url\([^)]*\.woff\) format\('woff'\)/g, '');
    },
  };
}

export default defineConfig({
  plugins: [woff2Only(), preact()],
  base: './',
  build: {
    outDir: process.env.YARNO_FRONTEND_OUT ?? 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: 'safari18',
    reportCompressedSize: false,
  },
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.{ts,tsx}'],
  },
});
