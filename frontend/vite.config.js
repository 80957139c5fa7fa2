import { copyFileSync, mkdirSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'

const PUBLIC_FONTS = fileURLToPath(new URL('./public/font/', import.meta.url))
const FONT_PACKAGE = fileURLToPath(new URL('./node_modules/@expo-google-fonts/nunito-sans/', import.meta.url))

// The page's three font files, under the names its style sheet asks for.
const FONTS = {
  'Nunito Sans-Bold400.ttf': '400Regular/NunitoSans_400Regular.ttf',
  'Nunito Sans-Bold600.ttf': '600SemiBold/NunitoSans_600SemiBold.ttf',
  'Nunito Sans-Bold700.ttf': '700Bold/NunitoSans_700Bold.ttf',
}

// The program embeds the built files under fixed names, so every output name is fixed here.
const OUTPUT_NAMES = {
  'index.css': 'assets/index-CiRB0kfh.css',
  'style.css': 'assets/index-CiRB0kfh.css',
  'blue.css': 'assets/blue-ClptGxq7.css',
  'cyan.css': 'assets/cyan-BhROWI45.css',
  'green.css': 'assets/green-CHgfkxID.css',
  'orange.css': 'assets/orange-DOSNq-hW.css',
}
const SCRIPT_NAME = 'assets/index-CjbrBU9y.js'

function assetFileName(asset) {
  const names = asset.names ?? (asset.name ? [asset.name] : [])
  for (const name of names) {
    const base = name.split('/').pop()
    if (OUTPUT_NAMES[base]) return OUTPUT_NAMES[base]
  }
  throw new Error(`unexpected build output ${names.join(', ')}: the program embeds a fixed set of files`)
}

// Copied into public/font/ before anything is resolved, so the style sheet's font
// addresses are public files both in the dev server and in the build.
function nunitoSansFonts() {
  return {
    name: 'nunito-sans-fonts',
    config() {
      mkdirSync(PUBLIC_FONTS, { recursive: true })
      for (const [name, file] of Object.entries(FONTS)) {
        copyFileSync(FONT_PACKAGE + file, PUBLIC_FONTS + name)
      }
    },
  }
}

// The page compiles its own catalogue texts and uses only the Composition API, so the
// script leaves out the catalogue library's message compiler and legacy interface and Vue's
// Options API: less code to parse and run before the first paint.
const RUNTIME_ONLY = {
  alias: { 'vue-i18n': 'vue-i18n/dist/vue-i18n.runtime.mjs' },
  define: {
    __VUE_OPTIONS_API__: 'false',
    __VUE_I18N_LEGACY_API__: 'false',
    __VUE_I18N_FULL_INSTALL__: 'false',
    __INTLIFY_DROP_MESSAGE_COMPILER__: 'true',
    __INTLIFY_PROD_DEVTOOLS__: 'false',
  },
}

export default defineConfig({
  plugins: [vue(), nunitoSansFonts()],
  resolve: { alias: RUNTIME_ONLY.alias },
  define: RUNTIME_ONLY.define,
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    chunkSizeWarningLimit: 4096,
    rolldownOptions: {
      output: {
        entryFileNames: SCRIPT_NAME,
        chunkFileNames: SCRIPT_NAME,
        assetFileNames: assetFileName,
        codeSplitting: false,
      },
    },
  },
  test: {
    projects: [
      {
        extends: true,
        test: {
          name: 'unit',
          include: ['tests/unit/**/*.test.js'],
          environment: 'node',
          css: { include: [/src\/themes\//] },
        },
      },
      {
        extends: true,
        test: {
          name: 'page',
          include: ['tests/page/**/*.test.js'],
          environment: 'node',
          testTimeout: 60000,
          hookTimeout: 120000,
          fileParallelism: false,
        },
      },
    ],
  },
})
