// Debian's Chromium, headless and cut off from every outside service. Each launch gets a
// fresh profile folder of its own, removed again when the browser closes.
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { chromium } from 'playwright-core'

export const CHROMIUM_PATH = process.env.CHROMIUM_PATH || '/usr/bin/chromium'

const ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
]

// Returns a browser context; closing it ends the browser and removes the profile.
export async function launchChromium(contextOptions = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'ks-chromium-'))
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM_PATH,
    headless: true,
    args: ARGS,
    ...contextOptions,
  })
  const close = context.close.bind(context)
  context.close = async () => {
    try {
      await close()
    } finally {
      rmSync(profile, { recursive: true, force: true })
    }
  }
  return context
}
