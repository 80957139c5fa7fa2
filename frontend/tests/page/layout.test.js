// Every screen and dialog with text, in every catalogue: no text on top of another or of an
// underline, none cut off or outside the window, all in the product's typeface and no letter
// in a heavier face than its text's; and in English the main elements where the window's
// design puts them. One page is reopened for each language.
import { readFileSync } from 'node:fs'
import { beforeAll, describe, expect, it } from 'vitest'
import { useSharedBrowser } from '../support/shared-browser.js'
import {
  agreementOrderFaults,
  boxOf,
  exitQuestionFaults,
  heavierFaceFaults,
  licenceLinkFaults,
  textBoxes,
  textFaults,
  usedFaces,
} from '../support/layout.js'
import { CATALOGUE_CODES, LONG_ERROR, LONG_PATH, layoutPage, openIn, walkScreens } from '../support/walk-screens.js'
import { PAGE_VIEWPORT, fire, openInstaller, screen } from '../support/page.js'
import { launchChromium } from '../support/chromium.js'
import { PNG } from 'pngjs'

const browser = useSharedBrowser()
let page
beforeAll(async () => {
  page = await layoutPage(browser.context, { installDir: LONG_PATH })
})

// The languages written right to left; every other catalogue reads left to right.
const RIGHT_TO_LEFT = ['ar', 'fa', 'he']
const reads = (code) => (RIGHT_TO_LEFT.includes(code) ? 'rtl' : 'ltr')

const SCREENS = ['welcome', 'licence', 'exit', 'setup', 'getInfo', 'download', 'install', 'error', 'success']

describe('texts in every language', () => {
  it('cover all 48 catalogues', () => {
    expect(CATALOGUE_CODES).toHaveLength(48)
  })

  it.each(CATALOGUE_CODES)('%s: every text stands clear of the others, inside the window, in the product typeface and weight, read in its direction', async (code) => {
    await openIn(page, browser.server, code)
    const faults = {}
    await walkScreens(page, async (screenName, scope) => {
      faults[screenName] = [...textFaults(await textBoxes(page, scope)), ...heavierFaceFaults(await usedFaces(page, scope))]
      if (screenName === 'welcome') faults.agreement = [...(await agreementOrderFaults(page, reads(code))), ...(await licenceLinkFaults(page))]
      if (screenName === 'exit') faults.question = await exitQuestionFaults(page)
    })
    expect(faults).toEqual(Object.fromEntries(['agreement', 'question', ...SCREENS].map((name) => [name, []])))
  })
})

// The carousel fades each slide in over the one before and leaves that one beneath it. Read
// while a fade is under way, two slides' texts stand on each other; at rest only the slide
// on top is seen. The clock is moved past the autoplay's delay, so the first change of
// slide has begun when the screen is read.
describe('carousel', () => {
  it('is read at rest, with only the text of the slide on top', async () => {
    await openIn(page, browser.server, 'br')
    const ui = screen(page)
    await ui.customize.click()
    await ui.setupInstall.click()
    await ui.getInfo.waitFor()
    await fire(page, 'install_state_changed', { state: 'Installing', role: 'node_modules', progress: 64, total_bytes: 1 })
    await ui.progressBar.waitFor()
    await page.clock.runFor(3100)
    const read = await textBoxes(page)
    const { moved, onTop } = await page.evaluate(() => ({
      moved: document.querySelector('[data-test=carousel]').swiper.realIndex > 0,
      onTop: document.querySelector('.swiper-slide-active .slide-text').textContent.trim().slice(0, 40),
    }))
    expect(moved).toBe(true)
    expect(read.boxes.filter((box) => box.where === 'slide-text').map((box) => box.text)).toEqual([onTop])
    expect(textFaults(read)).toEqual([])
  })
})

// The window is 588 x 441 with a 1 px border, so the content starts at (1, 1) and its
// inner right and bottom edges are 587 and 440. Each entry: selector, then the edges and
// sizes the design fixes (text-sized boxes give only the edge they are anchored to).
const ENGLISH_LAYOUT = {
  welcome: [
    ['.title-bar', { x: 1, y: 1, width: 586, height: 36 }],
    ['[data-test=window-title]', { x: 17, y: 9, height: 20 }],
    ['[data-test=close-button]', { right: 581, y: 7, width: 24, height: 24 }],
    ['[data-test=banner]', { x: 1, y: 37, width: 586, height: 250 }],
    ['.banner-logo', { x: 55, y: 112, width: 100, height: 100 }],
    ['.banner-title', { x: 185, y: 128, height: 24 }],
    ['.banner-subtitle', { x: 185, y: 175, height: 18 }],
    ['[data-test=install-button]', { x: 159, y: 320, width: 270, height: 50 }],
    ['[data-test=agree-checkbox]', { x: 24, bottom: 429, height: 32 }],
    ['[data-test=licence-link]', { y: 403, height: 20 }],
    ['[data-test=customize-button]', { right: 567, bottom: 423, height: 20 }],
  ],
  licence: [
    ['.licence-dialog', { x: 21, y: 56, width: 546, height: 365 }],
    ['.licence-scroll', { x: 21, y: 76, width: 540, height: 249 }],
    ['[data-test=licence-ok-button]', { x: 244, y: 353, width: 100, height: 40 }],
  ],
  exit: [
    ['.exit-dialog', { x: 76, y: 126, width: 436, height: 156 }],
    ['.exit-dialog .el-dialog__header', { y: 126, height: 40 }],
    ['.exit-body', { y: 166, height: 48 }],
    ['.exit-body .info-icon', { x: 108, y: 174, width: 32, height: 32 }],
    ['.exit-footer', { y: 214, height: 68 }],
    ['[data-test=exit-quit-button]', { right: 384, width: 100 }],
    ['[data-test=exit-continue-button]', { right: 492, width: 100 }],
  ],
  setup: [
    ['.path-label', { x: 28, y: 287, height: 40 }],
    ['.path-input', { x: 28, y: 337, height: 32 }],
    ['[data-test=folder-picker-button]', { right: 560, y: 337, width: 32, height: 32 }],
    ['[data-test=shortcut-checkbox]', { x: 28, bottom: 428 }],
    ['[data-test=setup-install-button]', { right: 560, bottom: 428, width: 100, height: 32 }],
  ],
  download: [
    ['[data-test=carousel]', { x: 1, y: 37, width: 586, height: 250 }],
    ['[data-test=progress-bar]', { x: 37, y: 341, width: 514, height: 10 }],
    ['[data-test=install-info]', { x: 37, y: 365, height: 22 }],
    ['[data-test=download-speed]', { right: 551, y: 365, height: 22 }],
  ],
  error: [
    ['[data-test=result-error] .result-picture', { x: 204, y: 82, width: 180, height: 120 }],
    ['[data-test=error-message]', { x: 1, y: 220, width: 586, height: 48 }],
    ['[data-test=retry-button]', { x: 244, y: 343.5, width: 100, height: 40 }],
  ],
  success: [
    ['[data-test=result-success] .result-picture', { x: 204, y: 82, width: 180, height: 120 }],
    ['[data-test=ok-button]', { x: 244, y: 343.5, width: 100, height: 40 }],
  ],
}

// Walks the screens in one language and measures the entries of the layout table that
// `wanted` keeps: what was seen and what the table expects, by screen and selector.
async function measureLayout(code, wanted = () => true) {
  await openIn(page, browser.server, code)
  const seen = {}
  const expected = {}
  await walkScreens(page, async (screenName) => {
    for (const [selector, box] of (ENGLISH_LAYOUT[screenName] ?? []).filter(([s]) => wanted(s))) {
      const key = `${screenName} ${selector}`
      const measured = await boxOf(page, selector)
      seen[key] = Object.fromEntries(Object.keys(box).map((edge) => [edge, measured[edge]]))
      expected[key] = box
    }
  })
  return { seen, expected }
}

// The boxes whose place and size do not depend on the length of their texts.
const TEXT_FREE_BOXES = new Set([
  '.title-bar',
  '[data-test=close-button]',
  '[data-test=banner]',
  '.banner-logo',
  '[data-test=install-button]',
  '.licence-dialog',
  '.licence-scroll',
  '.exit-dialog',
  '.exit-dialog .el-dialog__header',
  '.exit-body .info-icon',
  '[data-test=folder-picker-button]',
  '[data-test=carousel]',
  '[data-test=progress-bar]',
  '[data-test=result-error] .result-picture',
  '[data-test=result-success] .result-picture',
])

describe('English layout', () => {
  it('puts the main elements of every screen where the design does, with a long path too', async () => {
    const { seen, expected } = await measureLayout('en')
    expect(seen).toEqual(expected)
  })

  it('keeps a long error message in the message area, first lines where they were, the rest a scroll away', async () => {
    await openIn(page, browser.server, 'en')
    let area
    await walkScreens(page, async (screenName) => {
      if (screenName !== 'error') return
      area = await page.locator('[data-test=error-message]').evaluate((element) => {
        const lines = () => {
          const range = document.createRange()
          range.selectNodeContents(element)
          return [...range.getClientRects()]
        }
        const first = lines()[0].top
        element.scrollTop = element.scrollHeight
        const box = element.getBoundingClientRect()
        const last = lines().at(-1)
        const lineHeight = parseFloat(getComputedStyle(element).lineHeight)
        const restTop = element.getBoundingClientRect().top
        return {
          firstLineTop: Math.round(first),
          wholeLinesAtRest: element.clientHeight > 0 && element.clientHeight % lineHeight === 0 && Math.round(first) - Math.round(restTop) < lineHeight,
          overflows: element.scrollHeight > element.clientHeight,
          lastLineShown: last.top >= box.top && last.bottom <= box.bottom + 0.5,
          title: element.title,
        }
      })
    })
    expect(area).toEqual({
      // the message area's top (220) and 1 px more: the first line stands that far below
      // the top of its 24 px line box, (24 - 21.8) / 2
      firstLineTop: 221,
      wholeLinesAtRest: true,
      overflows: true,
      lastLineShown: true,
      title: expect.stringMatching(/^Failed to download .* then press Retry\.$/),
    })
  })
})

// Words of the scripts beside Latin of which the product's face holds letters: Cyrillic,
// which it covers whole, and Greek, of which it has only a few. Each word has to be drawn
// in one face, never partly in the product's and partly in a fallback.
function greekAndCyrillicWords() {
  const words = new Set()
  for (const code of CATALOGUE_CODES) {
    const texts = JSON.parse(readFileSync(new URL(`../../src/lang/${code}.json`, import.meta.url), 'utf8'))
    for (const text of Object.values(texts)) {
      for (const [word] of text.matchAll(/\p{L}[\p{L}\p{M}]*/gu)) {
        if (/^[\p{Script=Greek}\p{Script=Cyrillic}\p{M}]+$/u.test(word)) words.add(word)
      }
    }
  }
  return [...words]
}

describe('typeface', () => {
  it('draws every Greek and every Cyrillic word in one face', async () => {
    await openIn(page, browser.server, 'en')
    const words = greekAndCyrillicWords()
    expect(words).toContain('Πρόγραμμα')
    await page.evaluate((list) => {
      const box = document.createElement('div')
      box.id = 'words'
      for (const word of list) {
        const span = document.createElement('span')
        span.className = 'Bold600'
        span.textContent = word
        box.append(span, ' ')
      }
      document.body.append(box)
      return document.fonts.ready
    }, words)
    const used = await usedFaces(page, '#words')
    await page.evaluate(() => document.getElementById('words').remove())
    expect(used.map(({ text }) => text)).toEqual(words.map((word) => word.slice(0, 40)))
    expect(used.filter(({ faces }) => faces.length > 1).map(({ text, faces }) => `${text}: ${faces.map((f) => f.name).join(' + ')}`)).toEqual([])
  })
})

// The window's engine draws overlay scroll bars that stay hidden until the pointer comes by;
// the page tests' browser hides every bar it has not been asked to style. A browser that
// draws its bars shows which one the message area has: its own narrow bar with a drawn thumb.
describe('error message scroll bar', () => {
  it('is the page\'s own, drawn beside the text at rest', async () => {
    const context = await launchChromium({ ...PAGE_VIEWPORT, ignoreDefaultArgs: ['--hide-scrollbars'] })
    try {
      const shown = await openInstaller(context, browser.server)
      const ui = screen(shown)
      await shown.waitForFunction(() => !document.querySelector('[data-test=install-button]').disabled)
      await ui.install.click()
      await fire(shown, 'install_finished', { error: true, message: LONG_ERROR })
      await ui.errorMessage.waitFor()
      const bar = await ui.errorMessage.evaluate((element) => {
        const r = element.getBoundingClientRect()
        return { width: element.offsetWidth - element.clientWidth, right: r.right, top: r.top, height: element.clientHeight }
      })
      expect(bar.width).toBe(6)
      const picture = PNG.sync.read(
        await shown.screenshot({ clip: { x: bar.right - bar.width, y: bar.top, width: bar.width, height: bar.height } }),
      )
      const darkest = Math.min(...Array.from({ length: picture.width * picture.height }, (_, i) => picture.data[i * 4]))
      // the area's background is the theme's pale header colour; the thumb is clearly darker
      expect(darkest).toBeLessThan(210)
    } finally {
      await context.close()
    }
  })
})

describe('licence dialog', () => {
  it('leaves the page nothing to scroll, and the wheel over its footer does not move it', async () => {
    await openIn(page, browser.server, 'en')
    const ui = screen(page)
    await ui.licenceLink.click()
    await ui.licence.waitFor()
    const scrollers = () =>
      page.evaluate(() =>
        [document.scrollingElement, ...document.querySelectorAll('.el-overlay, .el-overlay-dialog')]
          .filter((e) => e.scrollHeight > e.clientHeight || e.scrollTop > 0)
          .map((e) => e.className || e.tagName),
      )
    expect(await scrollers()).toEqual([])
    const footer = await page.locator('.licence-footer').boundingBox()
    await page.mouse.move(footer.x + 20, footer.y + footer.height / 2)
    await page.mouse.wheel(0, 400)
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))))
    expect((await boxOf(page, '.licence-dialog')).y).toBe(56)
    expect(await scrollers()).toEqual([])
  })
})

describe.each(RIGHT_TO_LEFT)('layout in %s', (code) => {
  it('is the English one, not mirrored: only the texts read right to left', async () => {
    const { seen, expected } = await measureLayout(code, (selector) => TEXT_FREE_BOXES.has(selector))
    expect(Object.keys(seen)).toHaveLength(TEXT_FREE_BOXES.size)
    expect(seen).toEqual(expected)
  })
})
