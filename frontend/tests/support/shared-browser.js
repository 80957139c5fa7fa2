// One static server and one Chromium context for all tests of a file.
import { afterAll, beforeAll } from 'vitest'
import { launchChromium } from './chromium.js'
import { startStaticServer } from './static-server.js'
import { PAGE_VIEWPORT } from './page.js'

export function useSharedBrowser() {
  const shared = { server: null, context: null }
  beforeAll(async () => {
    shared.server = await startStaticServer()
    shared.context = await launchChromium(PAGE_VIEWPORT)
  })
  afterAll(async () => {
    await shared.context?.close()
    await shared.server?.close()
  })
  return shared
}
