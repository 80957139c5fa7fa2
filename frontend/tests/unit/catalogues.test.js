import { readdirSync, readFileSync } from 'node:fs'
import { describe, expect, it } from 'vitest'
import { appResource } from '../../src/product/appResource.js'

const LANG_DIR = new URL('../../src/lang/', import.meta.url)
const CODES =
  'ar az bg br bs ca cs da de el en es eu fa fi fil fr gl he hi hr hu hy id it ja jv ka ko mk ms mt nl no pl pt ro ru sk sv ta th tr ua vi zh_CN zh_TW zu'.split(
    ' ',
  )
const BRAND_CODES =
  'ar az br ca cs da de el en es fa fil fr id it ja ko lt ms nl no pl pt ro ru sk sl sv tr vi zh_CN zh_TW'.split(' ')
const BRAND_KEYS = ['slideItem00', 'slideItem01', 'slideItem02', 'slideItem03', 'lblHighlight', 'lblHighlightSmall']

const load = (code) => JSON.parse(readFileSync(new URL(`${code}.json`, LANG_DIR), 'utf8'))
const english = load('en')
const placeholders = (text) => (text.match(/%\{\w+\}/g) ?? []).sort()

describe('interface catalogues', () => {
  it('are exactly one file per language code', () => {
    const files = readdirSync(LANG_DIR).map((f) => f.replace(/\.json$/, ''))
    expect(files.sort()).toEqual([...CODES].sort())
  })

  it('English shows its own texts for the 19 keys', () => {
    expect(Object.keys(english)).toHaveLength(19)
    expect(english['Quit']).toBe('Exit')
    expect(english['End User License Agreement']).toBe('the End User License Agreement')
  })

  it.each(CODES.filter((c) => c !== 'en'))('%s has every key, its placeholders, and its own translations', (code) => {
    const catalogue = load(code)
    expect(Object.keys(catalogue)).toEqual(Object.keys(english))
    for (const [key, text] of Object.entries(catalogue)) {
      expect(text.trim(), key).not.toBe('')
      expect(placeholders(text), key).toEqual(placeholders(key))
    }
    // Short words such as "OK" may stay as they are; whole sentences may not.
    const sentences = Object.keys(english).filter((key) => english[key].length > 12)
    const untranslated = sentences.filter((key) => catalogue[key] === english[key])
    expect(untranslated).toEqual([])
  })
})

describe('brand texts of the product', () => {
  it('cover the 32 language codes with the six texts each', () => {
    expect(Object.keys(appResource.locale).sort()).toEqual([...BRAND_CODES].sort())
    for (const code of BRAND_CODES) {
      expect(Object.keys(appResource.locale[code]).sort(), code).toEqual([...BRAND_KEYS].sort())
    }
  })

  it.each(BRAND_CODES.filter((c) => c !== 'en'))('%s translates the slide texts', (code) => {
    const texts = appResource.locale[code]
    expect(texts.lblHighlight).toBe('Corvane Lumora Vadadorer')
    for (const key of ['slideItem00', 'slideItem01', 'slideItem02', 'slideItem03', 'lblHighlightSmall']) {
      expect(texts[key], key).not.toBe(appResource.locale.en[key])
    }
  })
})

// The agreement box's text always stands before the licence link, so it has to read as the
// start of the line: it may not open with a particle that belongs after a noun (Japanese,
// Korean), nor end in a one-letter Hebrew preposition that would have to join the next word.
describe('agreement line', () => {
  const LEADING_PARTICLE = /^(に|を|が|は|へ|と|で|에|을|를|이|가|와|과|으로|로)/
  const DANGLING_HEBREW_PREFIX = /(^|\s)[בהוכלמש]$/
  // The label and the link make one sentence: Malay needs "dengan" before the agreement,
  // Georgian the agreement in the dative after "ვეთანხმები".
  it.each([
    ['ms', 'Saya bersetuju dengan Perjanjian Lesen Pengguna Akhir'],
    ['ka', 'ვეთანხმები საბოლოო მომხმარებლის სალიცენზიო შეთანხმებას'],
    ['en', 'I accept the End User License Agreement'],
  ])('%s reads as one sentence', (code, sentence) => {
    const texts = load(code)
    expect(`${texts['I have agreed']} ${texts['End User License Agreement']}`).toBe(sentence)
  })

  it.each(CODES)('%s reads label, then link', (code) => {
    const label = load(code)['I have agreed'].trim()
    expect(label).not.toMatch(LEADING_PARTICLE)
    expect(label).not.toMatch(DANGLING_HEBREW_PREFIX)
  })
})
