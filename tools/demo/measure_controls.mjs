// Measures where the page's controls lie inside a window of a given size, so that the
// system tests can click them in the real program with the pointer. The built page runs in
// headless Chromium at that size with the page tests' stand-in bridge; each screen is
// reached the way a person reaches it, and the centre of each control is printed as JSON:
//   node measure_controls.mjs WIDTH HEIGHT
//   {"welcome":{"install":[x,y],...},"exit":{...},"setup":{...},"error":{...}}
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

// A dialog slides in: its place counts once two looks 100 ms apart agree.
async function centreAtRest(locator) {
  let last = await centre(locator)
  for (let look = 0; look < 50; look++) {
    await new Promise((resolve) => setTimeout(resolve, 100))
    const now = await centre(locator)
    if (now[0] === last[0] && now[1] === last[1]) return now
    last = now
  }
  throw new Error('the dialog did not come to rest')
}

async function measure(page) {
  const controls = screen(page)
  await page.waitForFunction(() => !document.querySelector('[data-test=install-button]').disabled)
  const welcome = {
    install: await centre(controls.install),
    customize: await centre(controls.customize),
    close: await centre(controls.close),
  }
  await controls.close.click()
  const exit = {
    quit: await centreAtRest(controls.exitQuit),
    continue: await centreAtRest(controls.exitContinue),
  }
  await controls.exitContinue.click()
  await controls.exitDialog.waitFor({ state: 'hidden' })
  await controls.customize.click()
  const setup = {
    setupInstall: await centre(controls.setupInstall),
    folderButton: await centre(controls.folderButton),
    shortcut: await centre(controls.shortcut),
  }
  await controls.setupInstall.click()
  await fire(page, 'install_finished', { error: true, message: 'Download failed' })
  const error = { retry: await centre(controls.retry) }
  return { welcome, exit, setup, error }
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
