// Leads one page through every screen and dialog that shows text, in one language, and
// hands each to a visitor with the selector of the part of the page to look at.
import { readdirSync } from 'node:fs'
import { DEFAULT_INSTALL_DIR, bridgeScript, initAnswer } from './fake-bridge.js'
import { fire, screen } from './page.js'

export const CATALOGUE_CODES = readdirSync(new URL('../../src/lang/', import.meta.url))
  .filter((name) => name.endsWith('.json'))
  .map((name) => name.slice(0, -'.json'.length))
  .sort()

export const LONG_PATH =
  'D:\\Programs installed for every user of this computer\\Corvane\\Corvane Lumora Vadadorer\\current release'

// A message as the back end writes it: long, with an address that has no place to break.
export const LONG_ERROR =
  'Failed to download https://dl.corvane.com/lumora-vadadorer/win/components/Corvane-Lumora-Vadadorer-node_modules-1.4.2.7z: ' +
  'the server closed the connection after 3 attempts (error 56, Failure when receiving data from the peer). ' +
  'Check the internet connection and the proxy settings, make sure there is enough free space in the install folder, then press Retry.'

// The language comes from the address, so one page can be opened again in each language.
function languageFromAddress() {
  const tag = new URLSearchParams(location.search).get('lang')
  if (tag) Object.defineProperty(Navigator.prototype, 'language', { configurable: true, get: () => tag })
}

// Layout is measured at rest: no dialog is caught half-way through its opening movement.
// The carousel's slides keep their fade, so that a fade that has begun also ends, and the
// texts are read once it has (see textBoxes).
const STILL =
  '*:not(.swiper-slide), *::before, *::after { transition: none !important; animation: none !important; }'

// One page for every language; its fake clock lets the speed text appear without waiting.
export async function layoutPage(context, { installDir = DEFAULT_INSTALL_DIR } = {}) {
  const page = await context.newPage()
  page.setDefaultTimeout(10000)
  await page.addInitScript(bridgeScript({ answers: { init: { resolve: initAnswer({ installDir }) } } }))
  await page.addInitScript(languageFromAddress)
  await page.clock.install()
  return page
}

export const languageTag = (code) => code.replace('_', '-')

export async function openIn(page, server, code) {
  await page.goto(`${server.url}/index.html?lang=${languageTag(code)}`)
  await page.addStyleTag({ content: STILL })
  await page.waitForFunction(() => document.querySelector('[data-test=install-button]')?.disabled === false)
}

const downloading = { state: 'Downloading', role: null, progress: 42.5, total_bytes: 90_000_000 }
const installing = { state: 'Installing', role: 'node_modules', progress: 64, total_bytes: 1 }

// Visits, in order: welcome, licence, exit dialog, setup, getInfo, download, install,
// error with a long message, success. `visit(name, scope)` may be async.
export async function walkScreens(page, visit) {
  const ui = screen(page)
  await visit('welcome', '#app')

  await ui.licenceLink.click()
  await ui.licence.waitFor()
  await visit('licence', '.licence-dialog')
  await ui.licenceOk.click()
  await ui.licence.waitFor({ state: 'hidden' })

  await ui.close.click()
  await ui.exitDialog.waitFor()
  await visit('exit', '.exit-dialog')
  await ui.exitContinue.click()
  await ui.exitDialog.waitFor({ state: 'hidden' })

  await ui.customize.click()
  await ui.setupInstall.waitFor()
  await visit('setup', '#app')

  await ui.setupInstall.click()
  await ui.getInfo.waitFor()
  await visit('getInfo', '#app')

  await fire(page, 'install_state_changed', downloading)
  await ui.progressBar.waitFor()
  await page.clock.runFor(1000)
  await page.waitForFunction(() => document.querySelector('[data-test=download-speed]')?.textContent !== '')
  await visit('download', '#app')

  await page.clock.runFor(200)
  await fire(page, 'install_state_changed', installing)
  await ui.speed.waitFor({ state: 'detached' })
  await visit('install', '#app')

  await fire(page, 'install_finished', { error: true, message: LONG_ERROR })
  await ui.errorResult.waitFor()
  await visit('error', '#app')

  await ui.retry.click()
  await ui.getInfo.waitFor()
  await fire(page, 'install_finished', { error: false, message: null })
  await ui.successResult.waitFor()
  await visit('success', '#app')
}
