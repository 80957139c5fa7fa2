import { describe, expect, it } from 'vitest'
import { useSharedBrowser } from '../support/shared-browser.js'
import { DEFAULT_INSTALL_DIR } from '../support/fake-bridge.js'
import { calls, openInstaller, screen } from '../support/page.js'

const browser = useSharedBrowser()

async function readyInstaller(options) {
  const page = await openInstaller(browser.context, browser.server, options)
  await page.waitForFunction(() => !document.querySelector('[data-test=install-button]').disabled)
  return page
}

describe('welcome and setup screens', () => {
  it('disables the welcome Install without the agreement while Customize leads to an enabled setup Install', async () => {
    const page = await readyInstaller()
    const ui = screen(page)
    await ui.banner.waitFor()
    await ui.agree.click()
    await expect(ui.install.isDisabled()).resolves.toBe(true)
    await ui.agree.click()
    await expect(ui.install.isDisabled()).resolves.toBe(false)
    await ui.agree.click()
    await ui.customize.click()
    await ui.banner.waitFor()
    await expect(ui.setupInstall.isDisabled()).resolves.toBe(false)
    await expect(ui.path.inputValue()).resolves.toBe(DEFAULT_INSTALL_DIR)
    await page.close()
  })

  it('keeps both Install buttons disabled while the proposed folder is empty', async () => {
    const page = await openInstaller(browser.context, browser.server, {
      answers: { init: { resolve: JSON.stringify({ systemInfo: 's', installDir: '', deviceId: '', env: { traceURL: '' } }) } },
    })
    const ui = screen(page)
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.command === 'log'))
    await expect(ui.install.isDisabled()).resolves.toBe(true)
    await ui.customize.click()
    await expect(ui.setupInstall.isDisabled()).resolves.toBe(true)
    await expect(ui.path.getAttribute('placeholder')).resolves.toBe('Please select the installation path')
    await page.close()
  })

  it('shows the licence as title, subtitle and body, and closes it with OK', async () => {
    const page = await readyInstaller()
    const ui = screen(page)
    await ui.licenceLink.click()
    await ui.licence.waitFor()
    await expect(page.locator('.licence-title').textContent()).resolves.toBe('END USER LICENSE AGREEMENT')
    await expect(page.locator('.licence-subtitle').textContent()).resolves.toBe(
      'Corvane Lumora Vadadorer Software License Agreement of Corvane',
    )
    const body = await page.locator('.licence-body').textContent()
    expect(body.startsWith('Please read this agreement')).toBe(true)
    expect(body.endsWith('Copyright (c) Corvane.')).toBe(true)
    expect(body.split('\n')).toHaveLength(30)
    await ui.licenceOk.click()
    await ui.licence.waitFor({ state: 'hidden' })
    await page.close()
  })

  it.each([
    ['a cancelled picker', null, undefined, DEFAULT_INSTALL_DIR, false],
    ['a folder that fails the check', 'D:\\Full', false, DEFAULT_INSTALL_DIR, true],
    ['a usable folder', 'D:\\Music Apps', true, 'D:\\Music Apps', false],
  ])('keeps or takes the folder after %s', async (_, folder, usable, shown, alerted) => {
    const page = await readyInstaller({ folder, answers: { check_install_dir: { resolve: usable } } })
    const ui = screen(page)
    await ui.customize.click()
    await ui.folderButton.click()
    if (alerted) {
      await ui.alert.waitFor()
      await expect(ui.alert.textContent()).resolves.toContain(
        'Please make sure there is at least 500MB of free space and write permission for the installation.',
      )
      await expect(page.locator('.el-message-box__title').textContent()).resolves.toBe(' Installer')
      await expect(page.locator('.el-message-box__headerbtn').count()).resolves.toBe(0)
      await ui.alertOk.click()
      await ui.alert.waitFor({ state: 'hidden' })
    } else {
      await page.waitForFunction(() => window.__fake.windowCalls.some((c) => c.call === 'openFolder'))
    }
    await expect(ui.path.inputValue()).resolves.toBe(shown)
    const opened = await page.evaluate(() => window.__fake.windowCalls.find((c) => c.call === 'openFolder'))
    expect(opened.options.defaultPath).toBe(DEFAULT_INSTALL_DIR)
    expect(await calls(page, 'check_install_dir')).toEqual(folder === null ? [] : [{ installDir: folder }])
    await page.close()
  })

  it('sends the proposed folder as empty text, another folder as its path, and the shortcut box', async () => {
    const page = await readyInstaller({ folder: 'E:\\Apps', answers: { check_install_dir: { resolve: true } } })
    const ui = screen(page)
    await ui.customize.click()
    await ui.shortcut.click()
    await ui.folderButton.click()
    await page.waitForFunction(() => document.querySelector('input[data-test=install-path]')?.value === 'E:\\Apps')
    await ui.setupInstall.click()
    await ui.getInfo.waitFor()
    const [install] = await calls(page, 'install')
    expect(install).toEqual({
      name: 'Corvane Lumora Vadadorer',
      appId: 'com.corvane.LumoraVadadorer',
      feedUrl: 'https://dl.corvane.com/lumora-vadadorer/win/latest.yml',
      business: 'music',
      product: 'lumora',
      brand: 'corvane',
      installDir: 'E:\\Apps',
      createShortcut: false,
    })
    await page.close()
  })

  it('sends empty text again after the proposed folder is picked back', async () => {
    const page = await readyInstaller({ folder: 'E:\\Apps', answers: { check_install_dir: { resolve: true } } })
    const ui = screen(page)
    await ui.customize.click()
    await ui.folderButton.click()
    await page.waitForFunction(() => document.querySelector('input[data-test=install-path]')?.value === 'E:\\Apps')
    await page.evaluate((dir) => {
      window.__fake.folder = dir
    }, DEFAULT_INSTALL_DIR)
    await ui.folderButton.click()
    await page.waitForFunction(
      (dir) => document.querySelector('input[data-test=install-path]')?.value === dir,
      DEFAULT_INSTALL_DIR,
    )
    await ui.setupInstall.click()
    await ui.getInfo.waitFor()
    const [install] = await calls(page, 'install')
    expect([install.installDir, install.createShortcut]).toEqual(['', true])
    await page.close()
  })
})

describe('exit dialog', () => {
  it('opens from the close icon, closes with Continue and with its own close icon', async () => {
    const page = await readyInstaller()
    const ui = screen(page)
    await ui.close.click()
    await ui.exitDialog.waitFor()
    await expect(ui.exitDialog.textContent()).resolves.toContain('Are you sure you want to exit the installation?')
    await ui.exitContinue.click()
    await ui.exitDialog.waitFor({ state: 'hidden' })
    await ui.close.click()
    await ui.exitDialog.waitFor()
    await ui.exitCloseIcon.click()
    await ui.exitDialog.waitFor({ state: 'hidden' })
    expect(await calls(page, 'quit_app')).toEqual([])
    await page.close()
  })

  it('reports Quit with the current screen and asks the program to quit', async () => {
    const page = await readyInstaller()
    const ui = screen(page)
    await ui.close.click()
    await ui.exitQuit.click()
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.command === 'quit_app'))
    const reports = await calls(page, 'post_state_to_tracer')
    expect(reports.map((r) => [r.state, r.detail])).toEqual([
      ['Startup', 'Windows 10.0.19045 x86_64 16 GB | screen 588x441, 1'],
      ['Quit', 'welcome'],
    ])
    await page.close()
  })
})

// The licence is read and put away; the exit question waits for an answer.
describe('a click on the dimmed window beside a dialog', () => {
  it.each([
    ['closes the licence', 'licenceLink', 'licence', '.licence-overlay', true],
    ['leaves the exit question open', 'close', 'exitDialog', '.exit-overlay', false],
  ])('%s', async (_, opener, dialog, overlay, closes) => {
    const page = await readyInstaller()
    const ui = screen(page)
    await ui[opener].click()
    await ui[dialog].waitFor()
    // Left of both dialogs, below the title bar.
    await page.mouse.click(4, 40)
    if (closes) {
      await ui[dialog].waitFor({ state: 'hidden' })
    } else {
      // The click has been handled when it returns: a dialog it closed would be leaving now.
      const leaving = await page
        .locator(overlay)
        .evaluate((el) => /leave/.test(el.className) || getComputedStyle(el).display === 'none')
      expect(leaving).toBe(false)
      await expect(ui[dialog].isVisible()).resolves.toBe(true)
    }
    await page.close()
  })
})

// The kit derives its lighter shades by mixing its primary colour with white.
const THEME_BUTTON = { blue: [7, 129, 252], green: [11, 200, 108], orange: [253, 130, 0], cyan: [32, 205, 185] }
const withWhite = (rgb, tenths) => `rgb(${rgb.map((v) => Math.round(v + ((255 - v) * tenths) / 10)).join(', ')})`

describe('themes', () => {
  it.each(Object.keys(THEME_BUTTON))('%s gives every shade of the kit its own colour, the disabled Install included', async (theme) => {
    const page = await openInstaller(browser.context, browser.server, { theme, answers: { init: 'pending' } })
    const primary = `rgb(${THEME_BUTTON[theme].join(', ')})`
    await page.waitForFunction(() => document.querySelector('link[data-theme]')?.sheet && !document.getAnimations().length)
    const shades = await page.evaluate(() => {
      const probe = document.body.appendChild(document.createElement('span'))
      const colourOf = (name) => {
        probe.style.color = `var(--el-color-primary${name})`
        return getComputedStyle(probe).color
      }
      const names = ['', '-light-5', '-light-7', '-light-8', '-light-9']
      const install = getComputedStyle(document.querySelector('[data-test=install-button]'))
      return {
        ...Object.fromEntries(names.map((name) => [name || 'primary', colourOf(name)])),
        rgb: getComputedStyle(document.documentElement).getPropertyValue('--el-color-primary-rgb').trim(),
        disabledInstall: install.backgroundColor,
      }
    })
    const rgb = THEME_BUTTON[theme]
    expect(shades).toEqual({
      primary,
      '-light-5': withWhite(rgb, 5),
      '-light-7': withWhite(rgb, 7),
      '-light-8': withWhite(rgb, 8),
      '-light-9': withWhite(rgb, 9),
      rgb: rgb.join(', '),
      disabledInstall: withWhite(rgb, 5),
    })
    await page.close()
  })
})

describe('carousel', () => {
  it('is set to loop, fade in 1500 ms, show each slide 3000 ms, and keep going after a touch', async () => {
    const page = await readyInstaller()
    await screen(page).install.click()
    const carousel = screen(page).carousel
    await carousel.waitFor()
    const swiper = (read) => carousel.evaluate(read)
    const settings = await swiper(({ swiper: s }) => ({
      loop: s.params.loop,
      effect: s.params.effect,
      crossFade: s.params.fadeEffect.crossFade,
      speed: s.params.speed,
      delay: s.params.autoplay.delay,
    }))
    expect(settings).toEqual({ loop: true, effect: 'fade', crossFade: false, speed: 1500, delay: 3000 })

    const box = await carousel.boundingBox()
    await page.mouse.move(box.x + 300, box.y + 125)
    await page.mouse.down()
    await page.mouse.move(box.x + 200, box.y + 125, { steps: 5 })
    await page.mouse.up()
    // A touch pauses the carousel while the finger is down; afterwards it goes on by itself.
    await page.waitForFunction(() => {
      const s = document.querySelector('[data-test=carousel]').swiper
      return s.autoplay.running && !s.autoplay.paused
    }, null, { timeout: 5000 })

    // Four steps forward over four slides come back to where they started.
    const round = await swiper(({ swiper: s }) => {
      s.autoplay.stop()
      const start = s.realIndex
      const seen = []
      for (let step = 0; step < 4; step++) {
        s.animating = false
        s.slideNext(0)
        seen.push(s.realIndex)
      }
      return { start, seen }
    })
    expect(round.seen.at(-1)).toBe(round.start)
    expect(new Set(round.seen).size).toBe(4)
    await page.close()
  })
})
