import { createI18n } from 'vue-i18n'

export const FALLBACK_LOCALE = 'en'

// Languages whose regional variants share one catalogue.
const SHARED_PREFIXES = ['en', 'fr', 'de', 'it', 'es', 'pt']

// The interface language, chosen once from the webview's language tag.
export function pickLocale(tag) {
  if (!tag) return FALLBACK_LOCALE
  if (tag === 'zh-CN') return 'zh_CN'
  if (tag === 'zh-TW') return 'zh_TW'
  const prefix = SHARED_PREFIXES.find((p) => tag.startsWith(p))
  return prefix ?? tag
}

// Every interface catalogue as its JSON text, by language code (the file name). The script
// carries text rather than 48 object literals, so that start-up builds only the few it needs.
export function catalogueTexts() {
  const files = import.meta.glob('./lang/*.json', { eager: true, query: '?raw', import: 'default' })
  const texts = {}
  for (const [path, text] of Object.entries(files)) {
    texts[path.slice('./lang/'.length, -'.json'.length)] = text
  }
  return texts
}

// The languages a look-up can reach, in order: the chosen one, its shorter tags (fr-CA,
// then fr), and English last.
export function lookupChain(locale) {
  const chain = []
  for (let tag = locale; tag; tag = tag.includes('-') ? tag.slice(0, tag.lastIndexOf('-')) : '') {
    chain.push(tag)
  }
  if (!chain.includes(FALLBACK_LOCALE)) chain.push(FALLBACK_LOCALE)
  return chain
}

// Parses only the catalogues that a look-up in the chosen language can reach.
export function reachableCatalogues(locale, texts = catalogueTexts()) {
  const catalogues = {}
  for (const code of lookupChain(locale)) {
    if (Object.hasOwn(texts, code)) catalogues[code] = JSON.parse(texts[code])
  }
  return catalogues
}

const PLACEHOLDER = /%\{(\w+)\}/g

// Catalogue texts name their values as %{name}; a name without a value stays as written.
export function fillPlaceholders(text, values = {}) {
  return text.replace(PLACEHOLDER, (whole, name) =>
    Object.hasOwn(values, name) ? String(values[name]) : whole,
  )
}

// Keys are English sentences full of dots, so they are looked up whole, never as paths.
function wholeKeyResolver(catalogue, key) {
  return Object.hasOwn(catalogue ?? {}, key) ? catalogue[key] : null
}

function placeholderCompiler(message) {
  const text = typeof message === 'string' ? message : ''
  return (ctx) => fillPlaceholders(text, ctx.values ?? {})
}

// The catalogue library set up for this page: look-ups go from the chosen language to its
// shorter tags (fr-CA, then fr) and last to English; a text found nowhere shows its key.
export function createInstallerI18n(locale, catalogues = reachableCatalogues(locale)) {
  return createI18n({
    legacy: false,
    locale,
    fallbackLocale: FALLBACK_LOCALE,
    messages: catalogues,
    messageResolver: wholeKeyResolver,
    messageCompiler: placeholderCompiler,
    missingWarn: false,
    fallbackWarn: false,
  })
}

// Brand texts of the product join the catalogue of the same code; a code without an
// interface catalogue gets one that holds only its brand texts.
export function mergeBrandTexts(i18n, brandTexts) {
  const composer = i18n.global ?? i18n
  for (const [code, texts] of Object.entries(brandTexts ?? {})) {
    composer.mergeLocaleMessage(code, texts)
  }
}
