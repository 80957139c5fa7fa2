import { describe, expect, it } from 'vitest'
import { launchChromium } from '../support/chromium.js'
import { useSharedBrowser } from '../support/shared-browser.js'
import { initAnswer, DEFAULT_INSTALL_DIR } from '../support/fake-bridge.js'
import { PAGE_VIEWPORT, calls, consoleLines, openInstaller, screen, settle, waitForCall } from '../support/page.js'

const browser = useSharedBrowser()

describe('page start-up', () => {
  it('shows the welcome screen with Install disabled until init answers, then logs and reports Startup', async () => {
    const page = await openInstaller(browser.context, browser.server, { answers: { init: 'pending' } })
    const ui = screen(page)
    await expect(ui.install.isDisabled()).resolves.toBe(true)
    await expect(ui.title.textContent()).resolves.toBe('Corvane Lumora Vadadorer Installer')
    expect(await calls(page, 'init')).toEqual([
      { name: 'Corvane Lumora Vadadorer', appId: 'com.corvane.LumoraVadadorer', company: 'Corvane' },
    ])
    expect(await calls(page, 'post_state_to_tracer')).toEqual([])

    await settle(page, 'init', initAnswer({ systemInfo: 'Linux 6.1.0 x86_64 8 GB' }))
    await page.waitForFunction(() => !document.querySelector('[data-test=install-button]').disabled)
    const description = 'Linux 6.1.0 x86_64 8 GB | screen 588x441, 1'
    expect(await calls(page, 'log')).toEqual([{ message: `frontend init, ${description}` }])
    await waitForCall(page, 'post_state_to_tracer')
    expect(await calls(page, 'post_state_to_tracer')).toEqual([
      {
        state: 'Startup',
        duration: 0,
        appId: 'com.corvane.LumoraVadadorer',
        business: 'music',
        deviceId: 'device-1234',
        detail: description,
        url: '',
      },
    ])
    expect(await consoleLines(page)).toContain(`frontend init, ${description}`)
    await ui.customize.click()
    await expect(ui.path.inputValue()).resolves.toBe(DEFAULT_INSTALL_DIR)
    await page.close()
  })

  it('reports Startup to the tracking address that init hands over', async () => {
    const page = await openInstaller(browser.context, browser.server, {
      answers: { init: { resolve: initAnswer({ env: { traceURL: 'https://trace.example/p' } }) } },
    })
    await waitForCall(page, 'post_state_to_tracer')
    const [startup] = await calls(page, 'post_state_to_tracer')
    expect(startup.url).toMatch(/^https:\/\/trace\.example\/p\?state=Startup&nocache=\d{13}$/)
    await page.close()
  })

  it.each([
    ['rejected', { reject: 'init failed' }],
    ['not JSON', { resolve: 'not json' }],
  ])('shows the error screen with no message when init is %s; Retry still starts an install', async (_, answer) => {
    const page = await openInstaller(browser.context, browser.server, { answers: { init: answer }, waitForInstall: false })
    const ui = screen(page)
    await ui.errorResult.waitFor()
    await expect(ui.errorMessage.textContent()).resolves.toBe('')
    expect(await calls(page, 'post_state_to_tracer')).toEqual([])
    expect((await consoleLines(page)).some((line) => line.startsWith('init error'))).toBe(true)
    await ui.retry.click()
    await ui.getInfo.waitFor()
    expect(await calls(page, 'install')).toHaveLength(1)
    await page.close()
  })

  it('turns a close request into the exit dialog and cancels the context menu and F5', async () => {
    const page = await openInstaller(browser.context, browser.server)
    const ui = screen(page)
    const prevented = await page.evaluate(() => window.__fake.requestClose())
    expect(prevented).toBe(true)
    await ui.exitDialog.waitFor()
    const cancelled = await page.evaluate(() => {
      const menu = new MouseEvent('contextmenu', { bubbles: true, cancelable: true })
      const f5 = new KeyboardEvent('keydown', { key: 'F5', bubbles: true, cancelable: true })
      const other = new KeyboardEvent('keydown', { key: 'a', bubbles: true, cancelable: true })
      document.body.dispatchEvent(menu)
      document.body.dispatchEvent(f5)
      document.body.dispatchEvent(other)
      return [menu.defaultPrevented, f5.defaultPrevented, other.defaultPrevented]
    })
    expect(cancelled).toEqual([true, true, false])
    await page.close()
  })

  it('marks the title bar as the window drag region', async () => {
    const page = await openInstaller(browser.context, browser.server)
    await expect(page.locator('.title-bar').getAttribute('data-drag-region')).resolves.toBe('')
    await page.close()
  })
})

describe('window sizing', () => {
  const sizes = (page) =>
    page.evaluate(() => window.__fake.windowCalls.filter((c) => c.call === 'setSize').map((c) => [c.width, c.height]))

  it.each([
    [1, 1, [588, 441]],
    [1.5, 1.5, [588, 441]],
    [1.25, 1, [735, 551.25]],
  ])('at page ratio %f and monitor scale %f sets %j before mounting', async (ratio, scale, size) => {
    const zoomed = await launchChromium({ ...PAGE_VIEWPORT, deviceScaleFactor: ratio })
    try {
      const page = await openInstaller(zoomed, browser.server, { scaleFactor: scale })
      expect(await sizes(page)).toEqual([size])
    } finally {
      await zoomed.close()
    }
  })

  it('sizes again on a scale change and when the poll sees a new page ratio', async () => {
    const page = await openInstaller(browser.context, browser.server)
    await page.evaluate(() => window.__fake.changeScale(2))
    await page.waitForFunction(() => window.__fake.windowCalls.filter((c) => c.call === 'setSize').length === 2)
    expect((await sizes(page))[1]).toEqual([294, 220.5])
    await page.evaluate(() => {
      window.devicePixelRatio = 3
    })
    await page.waitForFunction(() => window.__fake.windowCalls.filter((c) => c.call === 'setSize').length === 3)
    expect((await sizes(page))[2]).toEqual([882, 661.5])
    await page.close()
  })

  it('leaves the page empty when the window cannot be sized', async () => {
    const page = await openInstaller(browser.context, browser.server, { scaleFactor: null, waitForInstall: false })
    await page.waitForFunction(() => window.__fake.console.some((l) => l.startsWith('start-up stopped')))
    await expect(page.locator('#app').innerHTML()).resolves.toBe('')
    expect(await calls(page, 'init')).toEqual([])
    await page.close()
  })
})
