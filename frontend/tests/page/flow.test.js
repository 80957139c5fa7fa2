import { afterEach, describe, expect, it } from 'vitest'
import { launchChromium } from '../support/chromium.js'
import { useSharedBrowser } from '../support/shared-browser.js'
import { initAnswer } from '../support/fake-bridge.js'
import {
  PAGE_VIEWPORT,
  calls,
  commands,
  consoleLines,
  fire,
  openInstaller,
  reportedStates,
  screen,
  settle,
  waitForCall,
} from '../support/page.js'

const browser = useSharedBrowser()

// A fake clock belongs to the whole browser context, so each test that needs one gets a
// context of its own.
const clockContexts = []
afterEach(async () => {
  await Promise.all(clockContexts.splice(0).map((c) => c.close()))
})

const parsing = { state: 'Parsing', role: null, progress: null, total_bytes: null }
const downloading = (progress, total) => ({ state: 'Downloading', role: null, progress, total_bytes: total })
const installing = (role, progress) => ({ state: 'Installing', role, progress, total_bytes: progress === null ? null : 1000 })

// Presses Install once init has answered. With a fake clock, time stands still from the
// press on and moves only when a test lets it.
async function startedInstaller(options = {}) {
  let target = browser.context
  if (options.clock) {
    target = await launchChromium(PAGE_VIEWPORT)
    clockContexts.push(target)
  }
  const page = await openInstaller(target, browser.server, options)
  await page.waitForFunction(() => !document.querySelector('[data-test=install-button]').disabled)
  if (options.clock) await page.clock.pauseAt(new Date('2030-01-01T00:01:00Z'))
  await screen(page).install.click()
  if (options.expectGetInfo !== false) await screen(page).getInfo.waitFor()
  return page
}

const listenerCounts = (page) =>
  page.evaluate(() => [window.__fake.listenerCount('install_state_changed'), window.__fake.listenerCount('install_finished')])

const barWidth = (page) =>
  page.evaluate(() => document.querySelector('.el-progress-bar__inner').style.width)

describe('an installation that succeeds', () => {
  it('goes through the screens, reports each state once, and quits 300 ms after the awaited Success report', async () => {
    const page = await startedInstaller({ clock: true, answers: { post_state_to_tracer: 'pending' } })
    const ui = screen(page)
    await settle(page, 'post_state_to_tracer', null)
    await expect(ui.getInfo.textContent()).resolves.toContain('Retrieving installation info...')
    expect(await listenerCounts(page)).toEqual([1, 1])

    await fire(page, 'install_state_changed', parsing)
    await page.clock.runFor(200)
    await fire(page, 'install_state_changed', downloading(25, 4_000_000))
    await ui.progressBar.waitFor()
    await expect(ui.installInfo.textContent()).resolves.toBe('Downloading...')
    expect(await barWidth(page)).toBe('25%')

    await page.clock.runFor(200)
    await fire(page, 'install_state_changed', downloading(100, 4_000_000))
    await page.clock.runFor(200)
    await fire(page, 'install_state_changed', installing('node_modules', 40))
    await page.waitForFunction(() => document.querySelector('[data-test=install-info]')?.textContent === 'Installing node_modules...')
    expect(await barWidth(page)).toBe('40%')
    await expect(ui.speed.count()).resolves.toBe(0)
    await page.clock.runFor(200)
    await fire(page, 'install_state_changed', installing('installer', null))
    await page.waitForFunction(
      () => document.querySelector('[data-test=install-info]')?.textContent === 'Finalizing setup, almost done...',
    )
    expect(await barWidth(page)).toBe('40%')

    await fire(page, 'install_finished', { error: false, message: null })
    await ui.successResult.waitFor()
    expect(await barWidth(page).catch(() => 'gone')).toBe('gone')
    await expect(page.locator('[data-test=result-success] img').getAttribute('src')).resolves.toBe('/blue/succeed.png')
    expect(await reportedStates(page)).toEqual(['Startup', 'Parsing', 'Downloading', 'Installing', 'Success'])

    // Quit waits for the Success report to finish, then 300 ms more.
    await page.clock.runFor(1000)
    expect(await calls(page, 'quit_app')).toEqual([])
    for (let i = 0; i < 4; i++) await settle(page, 'post_state_to_tracer', null)
    await page.clock.runFor(299)
    expect(await calls(page, 'quit_app')).toEqual([])
    await page.clock.runFor(2)
    await waitForCall(page, 'quit_app')
    expect(await calls(page, 'write_extra_app_info')).toEqual([])

    const urls = (await calls(page, 'post_state_to_tracer')).map((a) => a.url.split('?')[0])
    expect(urls).toEqual([
      '',
      '',
      'https://www.corvane.com/lumora-vadadorer/installer/download.html',
      'https://www.corvane.com/lumora-vadadorer/installer/install.html',
      'https://www.corvane.com/lumora-vadadorer/installer/success.html',
    ])
    await page.close()
  })

  it('writes the extra product information from --source before quitting', async () => {
    const page = await startedInstaller({ answers: { init: { resolve: initAnswer({ source: 'campaign-7' }) } } })
    await fire(page, 'install_finished', { error: false, message: null })
    await waitForCall(page, 'quit_app')
    expect(await calls(page, 'write_extra_app_info')).toEqual([
      { name: 'Corvane Lumora Vadadorer', info: '{"source":"campaign-7"}' },
    ])
    const order = await commands(page)
    expect(order.indexOf('write_extra_app_info')).toBeLessThan(order.indexOf('quit_app'))
    await page.close()
  })

  it.each([
    ['an empty source', { init: { resolve: initAnswer({ source: '' }) } }, false],
    ['a refused extra-information write', { init: { resolve: initAnswer({ source: 'x' }) }, write_extra_app_info: { reject: 'disk' } }, true],
  ])('with %s does not write, or does not quit', async (_, answers, wrote) => {
    const page = await startedInstaller({ clock: true, answers })
    await fire(page, 'install_finished', { error: false, message: null })
    await screen(page).successResult.waitFor()
    await page.clock.runFor(2000)
    expect((await calls(page, 'write_extra_app_info')).length).toBe(wrote ? 1 : 0)
    expect((await calls(page, 'quit_app')).length).toBe(wrote ? 0 : 1)
    await page.close()
  })
})

describe('the bar at the end of unpacking', () => {
  it('stays where the last unpacking step of a burst left it while the installer runs', async () => {
    const page = await startedInstaller({ clock: true })
    await fire(page, 'install_state_changed', installing('core', 2))
    await page.waitForFunction(() => document.querySelector('.el-progress-bar__inner')?.style.width === '2%')
    // The last steps of a slow archive and the installer's step arrive in one burst, within
    // one throttle period: only the installer's step runs, and it brings no percentage.
    await page.evaluate(() => {
      for (const progress of [70, 81.5]) {
        window.__fake.fire('install_state_changed', { state: 'Installing', role: 'media', progress, total_bytes: 1000 })
      }
      window.__fake.fire('install_state_changed', { state: 'Installing', role: 'installer', progress: null, total_bytes: null })
    })
    await page.clock.runFor(200)
    await page.waitForFunction(
      () => document.querySelector('[data-test=install-info]')?.textContent === 'Finalizing setup, almost done...',
    )
    expect(await barWidth(page)).toBe('81.5%')
    await page.close()
  })
})

describe('download speed', () => {
  it.each([
    [3_145_728, '1.00 MB/s'],
    [1_536_000, '500.00 KB/s'],
  ])('reads the average since Install: %i bytes after 3 s show %s', async (bytes, text) => {
    const page = await startedInstaller({ clock: true })
    await fire(page, 'install_state_changed', downloading(50, bytes * 2))
    await screen(page).progressBar.waitFor()
    await page.clock.runFor(3000)
    await expect(screen(page).speed.textContent()).resolves.toBe(text)
    await page.close()
  })

  it('starts measuring afresh on Retry: its own time and its own bytes', async () => {
    const page = await startedInstaller({ clock: true })
    const ui = screen(page)
    await fire(page, 'install_state_changed', downloading(50, 8_000_000))
    await ui.progressBar.waitFor()
    await page.clock.runFor(2000)
    await fire(page, 'install_finished', { error: true, message: 'network' })
    await ui.errorResult.waitFor()
    await page.clock.runFor(10_000)

    await ui.retry.click()
    await ui.getInfo.waitFor()
    // The first tick of the new attempt comes before any of its bytes.
    await page.clock.runFor(1000)
    await fire(page, 'install_state_changed', downloading(50, 6_291_456))
    await ui.progressBar.waitFor()
    await expect(ui.speed.textContent()).resolves.toBe('0.00 KB/s')
    await page.clock.runFor(2000)
    await expect(ui.speed.textContent()).resolves.toBe('1.00 MB/s')
    await page.close()
  })
})

describe('an installation that fails', () => {
  it('shows the message, awaits the Error report, and lets Retry start a clean attempt', async () => {
    const page = await startedInstaller()
    const ui = screen(page)
    await fire(page, 'install_state_changed', parsing)
    await waitForCall(page, 'post_state_to_tracer', 2)
    await fire(page, 'install_finished', { error: true, message: 'Failed to parse yml' })
    await ui.errorResult.waitFor()
    await expect(ui.errorMessage.textContent()).resolves.toBe('Failed to parse yml')
    await expect(page.locator('[data-test=result-error] img').getAttribute('src')).resolves.toBe('/blue/error.png')
    expect(await listenerCounts(page)).toEqual([0, 0])

    // Late progress events change nothing once the attempt has finished.
    await fire(page, 'install_state_changed', downloading(10, 100))
    await expect(ui.errorResult.isVisible()).resolves.toBe(true)

    await ui.retry.click()
    await ui.getInfo.waitFor()
    expect(await listenerCounts(page)).toEqual([1, 1])
    await fire(page, 'install_state_changed', parsing)
    await fire(page, 'install_finished', { error: false, message: null })
    await ui.successResult.waitFor()
    await expect(page.locator('[data-test=result-success]').textContent()).resolves.toBe('')
    const reports = await calls(page, 'post_state_to_tracer')
    expect(reports.map((r) => [r.state, r.detail])).toEqual([
      ['Startup', 'Windows 10.0.19045 x86_64 16 GB | screen 588x441, 1'],
      ['Parsing', ''],
      ['Error', 'Failed to parse yml'],
      ['Parsing', ''],
      ['Success', ''],
    ])
    expect(await calls(page, 'install')).toHaveLength(2)
    await page.close()
  })

  it('ends on the error screen when progress events held back by the throttle precede the finish', async () => {
    const page = await startedInstaller({ clock: true })
    await page.evaluate(() => {
      window.__fake.fire('install_state_changed', { state: 'Downloading', role: null, progress: 10, total_bytes: 100 })
      window.__fake.fire('install_state_changed', { state: 'Downloading', role: null, progress: 20, total_bytes: 100 })
      window.__fake.fire('install_finished', { error: true, message: 'Failed to parse yml' })
    })
    await page.clock.runFor(1000)
    await expect(screen(page).errorResult.isVisible()).resolves.toBe(true)
    await expect(screen(page).progressBar.count()).resolves.toBe(0)
    await page.close()
  })

  it('shows the error screen when the install call itself is refused and stops listening', async () => {
    const page = await startedInstaller({ answers: { install: { reject: 'invalid args `appId`' } }, expectGetInfo: false })
    await screen(page).errorResult.waitFor()
    await expect(screen(page).errorMessage.textContent()).resolves.toBe('')
    expect(await listenerCounts(page)).toEqual([0, 0])
    expect(await consoleLines(page)).toContain('install error invalid args `appId`')
    await page.close()
  })

  it('reports Quit with the download screen as detail when the user leaves mid-download', async () => {
    const page = await startedInstaller()
    const ui = screen(page)
    await fire(page, 'install_state_changed', downloading(30, 1000))
    await ui.progressBar.waitFor()
    await page.evaluate(() => window.__fake.requestClose())
    await ui.exitQuit.click()
    await waitForCall(page, 'quit_app')
    const last = (await calls(page, 'post_state_to_tracer')).at(-1)
    expect([last.state, last.detail]).toEqual(['Quit', 'download'])
    await page.close()
  })
})
