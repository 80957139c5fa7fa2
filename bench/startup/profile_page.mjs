#!/usr/bin/env node
// Where the product page's start-up time goes, in Chromium: loads the built page (or another
// folder of the same shape) with the bench's stand-in bridge, records a timeline trace of
// each load, and prints the medians of the main thread's work by kind, the page's own
// milestones and the script heap after `init`.
//
//   node bench/startup/profile_page.mjs [--dist FOLDER] [--runs N] [--top 15]
//
// Uses playwright-core and the static server of the page tests, and Debian's Chromium.
import { readFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import { parseArgs } from 'node:util'
import { fileURLToPath, pathToFileURL } from 'node:url'

const HERE = fileURLToPath(new URL('./', import.meta.url))
const FRONTEND = fileURLToPath(new URL('../../frontend/', import.meta.url))
const { chromium } = createRequire(FRONTEND + 'package.json')('playwright-core')
const { startStaticServer } = await import(pathToFileURL(FRONTEND + 'tests/support/static-server.js'))

const { values: options } = parseArgs({
  options: {
    dist: { type: 'string', default: FRONTEND + 'dist/' },
    runs: { type: 'string', default: '7' },
    top: { type: 'string', default: '15' },
  },
})

// The stand-in bridge posts `log` to the native side; here the native side is a list.
const NATIVE_SIDE = `window.__posted = []; window.webkit = { messageHandlers: { bench: {
  postMessage: (text) => window.__posted.push([performance.now(), text]) } } };`
const STUB_BRIDGE = readFileSync(HERE + 'stub_bridge.js', 'utf8')

// Trace events that stand for the main thread's work, by the name DevTools gives them.
const WORK = {
  EvaluateScript: 'script: evaluate',
  'v8.compile': 'script: compile',
  'v8.compileModule': 'script: compile module',
  'v8.evaluateModule': 'script: evaluate module',
  FunctionCall: 'script: callbacks',
  RunMicrotasks: 'script: microtasks',
  ParseHTML: 'parse HTML',
  ParseAuthorStyleSheet: 'parse style sheets',
  UpdateLayoutTree: 'style recalculation',
  Layout: 'layout',
  PrePaint: 'pre-paint',
  Paint: 'paint',
  Layerize: 'layerize',
  'Decode Image': 'decode images',
  'MajorGC': 'garbage collection',
  'MinorGC': 'garbage collection',
  'V8.GC_SCAVENGER': 'garbage collection',
}

async function oneLoad(browser, server) {
  const context = await browser.newContext({ viewport: { width: 588, height: 441 } })
  const page = await context.newPage()
  await page.addInitScript(NATIVE_SIDE + STUB_BRIDGE)
  const cdp = await context.newCDPSession(page)
  const events = []
  cdp.on('Tracing.dataCollected', ({ value }) => events.push(...value))
  const done = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve))
  await cdp.send('Tracing.start', {
    categories: 'devtools.timeline,disabled-by-default-devtools.timeline,v8,v8.execute,blink.user_timing,loading',
    transferMode: 'ReportEvents',
  })
  await page.goto(`${server.url}/index.html`)
  await page.waitForFunction(() => window.__posted.some(([, text]) => text.startsWith('frontend init')))
  await page.waitForTimeout(300)
  const milestones = await page.evaluate(() => {
    const nav = performance.getEntriesByType('navigation')[0]
    const paint = Object.fromEntries(performance.getEntriesByType('paint').map((p) => [p.name, p.startTime]))
    const init = window.__posted.find(([, text]) => text.startsWith('frontend init'))[0]
    return {
      'HTML received': nav.responseEnd,
      'DOM content loaded': nav.domContentLoadedEventEnd,
      'load event': nav.loadEventEnd,
      'first paint': paint['first-paint'],
      'first contentful paint': paint['first-contentful-paint'],
      'frontend init': init,
    }
  })
  const { usedSize } = await cdp.send('Runtime.getHeapUsage')
  await cdp.send('Tracing.end')
  await done
  await context.close()
  return { milestones, heapMiB: usedSize / 1048576, work: mainThreadWork(events) }
}

// Only complete events of the renderer's main thread count, and only the outermost of
// nested events of one kind.
function mainThreadWork(events) {
  const main = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain')
  const totals = {}
  const open = {}
  for (const e of events) {
    if (!main || e.pid !== main.pid || e.tid !== main.tid || e.ph !== 'X' || !WORK[e.name]) continue
    const kind = WORK[e.name]
    if (open[kind] && e.ts < open[kind]) continue
    open[kind] = e.ts + e.dur
    totals[kind] = (totals[kind] ?? 0) + e.dur / 1000
  }
  return totals
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b)
  const mid = sorted.length >> 1
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2
}
const spread = (values) => `${median(values).toFixed(1)} (${Math.min(...values).toFixed(1)}-${Math.max(...values).toFixed(1)})`

const server = await startStaticServer(options.dist.endsWith('/') ? options.dist : options.dist + '/')
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
})
try {
  await oneLoad(browser, server) // warm-up, not counted
  const loads = []
  for (let i = 0; i < Number(options.runs); i++) loads.push(await oneLoad(browser, server))
  console.log(`${options.dist}: median of ${loads.length} loads, (min-max)\n`)
  console.log('| milestone | ms after navigation start |\n|---|---|')
  for (const name of Object.keys(loads[0].milestones)) {
    console.log(`| ${name} | ${spread(loads.map((l) => l.milestones[name]))} |`)
  }
  console.log(`\nscript heap after init: ${spread(loads.map((l) => l.heapMiB))} MiB\n`)
  console.log('| main-thread work | ms |\n|---|---|')
  const kinds = [...new Set(loads.flatMap((l) => Object.keys(l.work)))]
  const rows = kinds.map((k) => [k, loads.map((l) => l.work[k] ?? 0)])
  rows.sort((a, b) => median(b[1]) - median(a[1]))
  for (const [kind, values] of rows.slice(0, Number(options.top))) console.log(`| ${kind} | ${spread(values)} |`)
} finally {
  await browser.close()
  await server.close()
}
