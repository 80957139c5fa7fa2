// Every screen and dialog with text, in every catalogue: no text on top of another, none
// cut off or outside the window, all in the product's typeface; and in English the main
// elements where the window's design puts them. One page is reopened for each language.
import { beforeAll, describe, expect, it } from 'vitest'
import { useSharedBrowser } from '../support/shared-browser.js'
import { boxOf, textBoxes, textFaults } from '../support/layout.js'
import { CATALOGUE_CODES, LONG_PATH, layoutPage, openIn, walkScreens } from '../support/walk-screens.js'

const browser = useSharedBrowser()
let page
beforeAll(async () => {
  page = await layoutPage(browser.context, { installDir: LONG_PATH })
})

const SCREENS = ['welcome', 'licence', 'exit', 'setup', 'getInfo', 'download', 'install', 'error', 'success']

describe('texts in every language', () => {
  it('cover all 48 catalogues', () => {
    expect(CATALOGUE_CODES).toHaveLength(48)
  })

  it.each(CATALOGUE_CODES)('%s: every text stands clear of the others, inside the window, in the product typeface', async (code) => {
    await openIn(page, browser.server, code)
    const faults = {}
    await walkScreens(page, async (screenName, scope) => {
      faults[screenName] = textFaults(await textBoxes(page, scope))
    })
    expect(faults).toEqual(Object.fromEntries(SCREENS.map((name) => [name, []])))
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
    ['[data-test=error-message]', { x: 1, y: 220, width: 586, height: 67 }],
    ['[data-test=retry-button]', { x: 244, y: 343.5, width: 100, height: 40 }],
  ],
  success: [
    ['[data-test=result-success] .result-picture', { x: 204, y: 82, width: 180, height: 120 }],
    ['[data-test=ok-button]', { x: 244, y: 343.5, width: 100, height: 40 }],
  ],
}

describe('English layout', () => {
  it('puts the main elements of every screen where the design does, with a long path too', async () => {
    await openIn(page, browser.server, 'en')
    const seen = {}
    const expected = {}
    await walkScreens(page, async (screenName) => {
      for (const [selector, box] of ENGLISH_LAYOUT[screenName] ?? []) {
        const key = `${screenName} ${selector}`
        const measured = await boxOf(page, selector)
        seen[key] = Object.fromEntries(Object.keys(box).map((edge) => [edge, measured[edge]]))
        expected[key] = box
      }
    })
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
        return {
          firstLineTop: Math.round(first),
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
      overflows: true,
      lastLineShown: true,
      title: expect.stringMatching(/^Failed to download .* then press Retry\.$/),
    })
  })
})
