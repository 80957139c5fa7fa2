// Measures where the page's controls lie inside a window of a given size, so that the
// system tests can click them in the real program with the pointer. The built page runs in
// headless Chromium at that size with the page tests' stand-in bridge; each screen is
// reached the way a person reaches it, and the centre of each control is printed as JSON:
//   node measure_controls.mjs WIDTH HEIGHT
//   {"welcome":{"install":[x,y],...},"setup":{...},"error":{...}}
import { launchChromium } from '../../frontend/tests/support/chromium.js'
import { startStaticServer } from '../../frontend/tests/support/static-server.js'
import { openInstaller, fire, screen } from '../../frontend/tests/support/page.js'

const [width, height] = process.argv.slice(2).map(Number)
if (!(width > 0 && height > 0)) {
  console.error('usage: measure_controls.mjs WIDTH HEIGHT')
  process.exit(2)
}

async function centre(locator) {
  await locator.waitFor({ state: 'visible' })
  const box = await locator.boundingBox()
  return [Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2)]
}

async function measure(page) {
  const controls = screen(page)
  await page.waitForFunction(() => !document.querySelector('[data-test=install-button]').disabled)
  const welcome = {
    install: await centre(controls.install),
    customize: await centre(controls.customize),
  }
  await controls.customize.click()
  const setup = {
    setupInstall: await centre(controls.setupInstall),
    folderButton: await centre(controls.folderButton),
    shortcut: await centre(controls.shortcut),
  }
  await controls.setupInstall.click()
  await fire(page, 'install_finished', { error: true, message: 'Download failed' })
  const error = { retry: await centre(controls.retry) }
  return { welcome, setup, error }
}

const server = await startStaticServer()
const context = await launchChromium({ viewport: { width, height } })
try {
  const page = await openInstaller(context, server)
  console.log(JSON.stringify(await measure(page)))
} finally {
  await context.close()
  await server.close()
}
