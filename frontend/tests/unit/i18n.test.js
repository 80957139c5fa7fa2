import { describe, expect, it } from 'vitest'
import {
  catalogueTexts,
  createInstallerI18n,
  fillPlaceholders,
  mergeBrandTexts,
  pickLocale,
  reachableCatalogues,
} from '../../src/i18n.js'
import { appResource } from '../../src/product/appResource.js'

describe('pickLocale', () => {
  it.each([
    [undefined, 'en'],
    ['', 'en'],
    ['zh-CN', 'zh_CN'],
    ['zh-TW', 'zh_TW'],
    ['zh-HK', 'zh-HK'],
    ['pt-BR', 'pt'],
    ['en-GB', 'en'],
    ['fr-CA', 'fr'],
    ['de-AT', 'de'],
    ['es-419', 'es'],
    ['it-CH', 'it'],
    ['ru-RU', 'ru-RU'],
    ['nb-NO', 'nb-NO'],
    ['uk-UA', 'uk-UA'],
    ['lt', 'lt'],
    ['zh-cn', 'zh-cn'],
  ])('%j gives %j', (tag, locale) => {
    expect(pickLocale(tag)).toBe(locale)
  })
})

describe('catalogues parsed at start-up', () => {
  // Every catalogue but the reachable ones is broken JSON here: parsing any other one throws.
  function onlyParseable(codes) {
    const texts = Object.fromEntries(Object.keys(catalogueTexts()).map((code) => [code, '{ broken']))
    for (const code of codes) texts[code] = JSON.stringify({ Install: code })
    return texts
  }

  it.each([
    ['en', ['en']],
    ['fr', ['fr', 'en']],
    ['ru-RU', ['ru', 'en']],
    ['zh_CN', ['zh_CN', 'en']],
    ['zh-HK', ['en']],
    ['nb-NO', ['en']],
    ['lt', ['en']],
  ])('%s parses only %j', (locale, codes) => {
    const catalogues = reachableCatalogues(locale, onlyParseable(codes))
    expect(Object.keys(catalogues).sort()).toEqual([...codes].sort())
    expect(catalogues[codes[0]]).toEqual({ Install: codes[0] })
  })

  it('carries all 48 catalogues as JSON text', () => {
    const texts = catalogueTexts()
    expect(Object.keys(texts)).toHaveLength(48)
    for (const text of Object.values(texts)) expect(typeof text).toBe('string')
  })
})

function pageTexts(tag) {
  const i18n = createInstallerI18n(pickLocale(tag))
  mergeBrandTexts(i18n, appResource.locale)
  return i18n.global.t
}

describe('catalogue look-up with brand texts merged', () => {
  it.each([
    ['zh-CN', 'Install', '安装'],
    ['zh-TW', 'Install', '安裝'],
    ['zh-HK', 'Install', 'Install'],
    ['fr-CA', 'Quit', 'Quitter'],
    ['ru-RU', 'Retry', 'Повторить'],
    ['nb-NO', 'Retry', 'Retry'],
    ['uk-UA', 'Retry', 'Retry'],
    ['en-US', 'Quit', 'Exit'],
    ['en-US', 'I have agreed', 'I accept'],
    ['en-US', 'Retrieving installation info, please be patient...', 'Retrieving installation info...'],
    ['lt', 'Install', 'Install'],
    ['lt', 'slideItem00', 'Visa jūsų muzikos biblioteka vienoje vietoje, paruošta groti'],
    ['sl', 'slideItem03', 'Vaša glasba, usklajena v vseh napravah'],
    ['hi', 'Install', 'इंस्टॉल करें'],
    ['hi', 'slideItem01', 'Smart playlists that learn what you love'],
    ['de-DE', 'lblHighlightSmall', 'Musik abspielen, ordnen und genießen'],
  ])('%s: %j reads %j', (tag, key, shown) => {
    expect(pageTexts(tag)(key)).toBe(shown)
  })

  it('replaces named values written as %{name}', () => {
    const t = pageTexts('en-US')
    expect(t('%{app} Installer', { app: 'Corvane Lumora Vadadorer' })).toBe('Corvane Lumora Vadadorer Installer')
    expect(t('%{app} Installer', { app: '' })).toBe(' Installer')
    expect(t('Installing %{role}, please be patient...', { role: 'node_modules' })).toBe('Installing node_modules...')
    expect(pageTexts('de')('Installing %{role}, please be patient...', { role: 'ffmpeg' })).toBe(
      'ffmpeg wird installiert...',
    )
  })

  it.each([
    'Failed to parse yml',
    'error sending request for url (https://example.test/a.yml): 50% {broken} @home | pipe',
    'no value for %{role} here',
    'a.b.c',
  ])('shows a text found in no catalogue unchanged: %j', (text) => {
    expect(pageTexts('fr')(text)).toBe(text)
  })
})

describe('fillPlaceholders', () => {
  it.each([
    ['%{a} and %{b}', { a: 1, b: 'two' }, '1 and two'],
    ['%{a}%{a}', { a: 'x' }, 'xx'],
    ['%{missing} stays', {}, '%{missing} stays'],
    ['{a} is not a placeholder', { a: 'x' }, '{a} is not a placeholder'],
    ['%{a} with $& inside', { a: '$&' }, '$& with $& inside'],
  ])('%j with %j gives %j', (text, values, expected) => {
    expect(fillPlaceholders(text, values)).toBe(expected)
  })
})
