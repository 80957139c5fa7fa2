// Walks every screen and dialog in two themes and two languages (one written right to
// left), in Hebrew, and in the languages with the longest texts; checks that the theme's colours and
// the language's texts are what shows, and saves a screenshot of each into screenshots/
// with an index page to look through.
import { readFileSync, writeFileSync } from 'node:fs'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchChromium } from '../support/chromium.js'
import { startStaticServer } from '../support/static-server.js'
import { PAGE_VIEWPORT, SCREENSHOTS, fire, openInstaller, screen, snapshot } from '../support/page.js'
import { LONG_ERROR } from '../support/walk-screens.js'

const catalogue = (code) => JSON.parse(readFileSync(new URL(`../../src/lang/${code}.json`, import.meta.url), 'utf8'))

const BUTTON_COLOUR = { blue: 'rgb(7, 129, 252)', green: 'rgb(11, 200, 108)' }
const VARIANTS = [
  ['en-US', 'en', 'blue'],
  ['ar', 'ar', 'blue'],
  ['he', 'he', 'blue'],
  ['en-US', 'en', 'green'],
  ['ar', 'ar', 'green'],
  // the languages whose long texts once ran into each other
  ['ru', 'ru', 'blue'],
  ['bg', 'bg', 'blue'],
  ['hy', 'hy', 'blue'],
  ['zu', 'zu', 'blue'],
  ['ka', 'ka', 'blue'],
]

// A dialog or an alert is pictured once its opening movement has ended: no element is
// still in a transition of the page's components, and no animation outside the carousel
// (which moves on by itself) is running.
function untilStill(page) {
  return page.waitForFunction(
    () =>
      !document.querySelector('[class*="-enter-"], [class*="-leave-"]') &&
      document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.target?.closest?.('.swiper')),
    null,
    { polling: 'raf' },
  )
}

// The picture's own width once it has loaded; a picture that cannot load fails here.
async function loadedWidth(img) {
  await img.decode()
  return img.naturalWidth
}

let server
const shots = []
beforeAll(async () => {
  server = await startStaticServer()
})
afterAll(async () => {
  await server?.close()
  const items = shots.map((name) => `<figure><img src="${name}.png"><figcaption>${name}</figcaption></figure>`)
  writeFileSync(
    `${SCREENSHOTS}index.html`,
    `<!doctype html><meta charset="utf-8"><title>Installer screens</title>` +
      `<style>body{font-family:sans-serif;display:flex;flex-wrap:wrap;gap:16px}figure{margin:0}</style>${items.join('')}`,
  )
})

describe.each(VARIANTS)('screens in %s, theme %s', (tag, code, theme) => {
  it('show the language and the theme on every screen and dialog', async () => {
    const context = await launchChromium({ ...PAGE_VIEWPORT, locale: tag })
    try {
      const texts = catalogue(code)
      const page = await openInstaller(context, server, {
        theme,
        folder: 'D:\\Full',
        answers: { check_install_dir: { resolve: false } },
      })
      const ui = screen(page)
      const shot = async (name) => {
        const file = `${code}-${theme}-${name}`
        await untilStill(page)
        await snapshot(page, file)
        shots.push(file)
      }
      await page.waitForFunction(() => !document.querySelector('[data-test=install-button]').disabled)
      await page.waitForFunction(
        (colour) => getComputedStyle(document.querySelector('[data-test=install-button]')).backgroundColor === colour,
        BUTTON_COLOUR[theme],
      )
      await expect(ui.install.textContent()).resolves.toContain(texts['Install'])
      await shot('welcome')

      await ui.licenceLink.click()
      await ui.licence.waitFor()
      await shot('licence')
      await ui.licenceOk.click()
      await ui.licence.waitFor({ state: 'hidden' })

      await ui.customize.click()
      await expect(page.locator('.path-label').textContent()).resolves.toBe(`${texts['Installation Path']}:`)
      await shot('setup')
      await ui.folderButton.click()
      await ui.alert.waitFor()
      await expect(ui.alert.textContent()).resolves.toContain(
        texts['Please ensure there is at least 500MB of free space and that the program has write access'],
      )
      await shot('alert')
      await ui.alertOk.click()
      await ui.alert.waitFor({ state: 'hidden' })

      await ui.setupInstall.click()
      await expect(ui.getInfo.textContent()).resolves.toContain(
        texts['Retrieving installation info, please be patient...'],
      )
      await shot('getInfo')
      await fire(page, 'install_state_changed', { state: 'Downloading', role: null, progress: 42.5, total_bytes: 9e7 })
      await ui.progressBar.waitFor()
      await expect(ui.installInfo.textContent()).resolves.toBe(`${texts['Downloading']}...`)
      await page.waitForFunction(() => document.querySelector('[data-test=download-speed]')?.textContent !== '')
      await shot('download')
      await fire(page, 'install_state_changed', { state: 'Installing', role: 'node_modules', progress: 64, total_bytes: 1 })
      await page.waitForFunction(
        (text) => document.querySelector('[data-test=install-info]')?.textContent === text,
        texts['Installing %{role}, please be patient...'].replace('%{role}', 'node_modules'),
      )
      const bar = await page.evaluate(() => getComputedStyle(document.querySelector('.el-progress-bar__inner')).backgroundColor)
      expect(bar).toBe(BUTTON_COLOUR[theme])
      await shot('install')

      await ui.close.click()
      await ui.exitDialog.waitFor()
      await expect(ui.exitQuit.textContent()).resolves.toContain(texts['Quit'])
      await shot('exit')
      await ui.exitContinue.click()
      await ui.exitDialog.waitFor({ state: 'hidden' })

      await fire(page, 'install_finished', { error: true, message: 'Failed to parse yml' })
      await ui.errorResult.waitFor()
      await expect(ui.retry.textContent()).resolves.toContain(texts['Retry'])
      await shot('error')
      await ui.retry.click()
      await fire(page, 'install_finished', { error: true, message: LONG_ERROR })
      await ui.errorResult.waitFor()
      await shot('error-long')
      await ui.retry.click()
      await fire(page, 'install_finished', { error: false, message: null })
      await ui.successResult.waitFor()
      await expect(page.locator('[data-test=result-success] img').evaluate(loadedWidth)).resolves.toBe(180)
      await shot('success')
    } finally {
      await context.close()
    }
  })
})
