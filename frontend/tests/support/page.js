// Opens the built page in Chromium with the fake bridge, and reads what it recorded.
import { mkdirSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { bridgeScript } from './fake-bridge.js'

export const SCREENSHOTS = fileURLToPath(new URL('../../screenshots/', import.meta.url))

// Options: answers (command -> { resolve } | { reject } | 'pending'), folder (what the picker
// returns), scaleFactor (null makes it fail), theme (serve that theme's sheet and pictures
// in place of the built one), waitForInstall (wait until the welcome screen shows).
export async function openInstaller(context, server, options = {}) {
  const page = await context.newPage()
  page.setDefaultTimeout(10000)
  await page.addInitScript(bridgeScript(options))
  if (options.theme) await serveTheme(page, server, options.theme)
  if (options.clock) await page.clock.install({ time: new Date('2030-01-01T00:00:00Z') })
  await page.goto(`${server.url}/index.html`)
  if (options.waitForInstall !== false) await page.locator('[data-test=install-button]').waitFor()
  return page
}

// The theme is fixed when the page is built; to see another one, its sheet and pictures
// are served where the built theme's are.
async function serveTheme(page, server, theme) {
  const sheets = { blue: 'blue-ClptGxq7', green: 'green-CHgfkxID', orange: 'orange-DOSNq-hW', cyan: 'cyan-BhROWI45' }
  await page.route('**/assets/blue-ClptGxq7.css', (route) =>
    route.continue({ url: `${server.url}/assets/${sheets[theme]}.css` }),
  )
  await page.route(/\/blue\/(succeed|error)\.png$/, (route) =>
    route.continue({ url: route.request().url().replace('/blue/', `/${theme}/`) }),
  )
}

export function calls(page, command) {
  return page.evaluate(
    (name) => window.__fake.calls.filter((c) => !name || c.command === name).map((c) => c.args),
    command ?? null,
  )
}

export function commands(page) {
  return page.evaluate(() => window.__fake.calls.map((c) => c.command))
}

export function reportedStates(page) {
  return page.evaluate(() =>
    window.__fake.calls.filter((c) => c.command === 'post_state_to_tracer').map((c) => c.args.state),
  )
}

export function fire(page, eventName, payload) {
  return page.evaluate(([name, body]) => window.__fake.fire(name, body), [eventName, payload])
}

export function settle(page, command, value, rejected = false) {
  return page.evaluate(([c, v, r]) => window.__fake.settle(c, v, r), [command, value, rejected])
}

export function consoleLines(page) {
  return page.evaluate(() => window.__fake.console)
}

export function waitForCall(page, command, count = 1) {
  return page.waitForFunction(
    ([c, n]) => window.__fake.calls.filter((call) => call.command === c).length >= n,
    [command, count],
    { polling: 50 },
  )
}

export const screen = (page) => ({
  install: page.locator('[data-test=install-button]'),
  setupInstall: page.locator('[data-test=setup-install-button]'),
  customize: page.locator('[data-test=customize-button]'),
  agree: page.locator('[data-test=agree-checkbox]'),
  shortcut: page.locator('[data-test=shortcut-checkbox]'),
  licenceLink: page.locator('[data-test=licence-link]'),
  licence: page.locator('[data-test=licence-dialog]'),
  licenceOk: page.locator('[data-test=licence-ok-button]'),
  path: page.locator('input[data-test=install-path], [data-test=install-path] input'),
  folderButton: page.locator('[data-test=folder-picker-button]'),
  getInfo: page.locator('[data-test=get-info]'),
  progressBar: page.locator('[data-test=progress-bar]'),
  installInfo: page.locator('[data-test=install-info]'),
  speed: page.locator('[data-test=download-speed]'),
  retry: page.locator('[data-test=retry-button]'),
  ok: page.locator('[data-test=ok-button]'),
  errorResult: page.locator('[data-test=result-error]'),
  errorMessage: page.locator('[data-test=error-message]'),
  successResult: page.locator('[data-test=result-success]'),
  banner: page.locator('[data-test=banner]'),
  carousel: page.locator('[data-test=carousel]'),
  close: page.locator('[data-test=close-button]'),
  title: page.locator('[data-test=window-title]'),
  exitDialog: page.locator('[data-test=exit-dialog]'),
  exitQuit: page.locator('[data-test=exit-quit-button]'),
  exitContinue: page.locator('[data-test=exit-continue-button]'),
  exitCloseIcon: page.locator('[data-test=exit-close-icon]'),
  alert: page.locator('.el-message-box'),
  alertOk: page.locator('.alert-ok-button'),
})

export async function snapshot(page, name) {
  mkdirSync(SCREENSHOTS, { recursive: true })
  await page.screenshot({ path: `${SCREENSHOTS}${name}.png` })
}

export const PAGE_VIEWPORT = { viewport: { width: 588, height: 441 } }
