import { beforeEach, describe, expect, it } from 'vitest'
import { STATE, createStateTracker, roundedSeconds, trackingUrl } from '../../src/tracker.js'

const TRACE = {
  download: 'https://t.example/download',
  install: 'https://t.example/install',
  success: 'https://t.example/success',
  error: 'https://t.example/error',
}
const APP_INFO = { appId: 'com.example.app', business: 'music', win: { appId: 'ignored' } }

function setup({ reject = false } = {}) {
  const clock = { now: 1_000_000 }
  const calls = []
  const lines = []
  const tracker = createStateTracker({
    invoke: (command, args) => {
      calls.push({ command, args })
      return reject ? Promise.reject('invalid value: integer `-1`, expected u32') : Promise.resolve(null)
    },
    appInfo: APP_INFO,
    trace: () => TRACE,
    now: () => clock.now,
    console: { log: (...args) => lines.push(args.map(String).join(' ')) },
  })
  tracker.deviceId = 'dev-1'
  return { tracker, clock, calls, lines, sent: () => calls.map((c) => c.args) }
}

describe('roundedSeconds', () => {
  it.each([
    [0, 0],
    [499, 0],
    [500, 1],
    [1499, 1],
    [1500, 2],
    [2500, 3],
    [61_234, 61],
  ])('%i ms give %i s', (ms, s) => {
    expect(roundedSeconds(ms)).toBe(s)
  })
})

describe('trackingUrl', () => {
  it.each([
    [STATE.DOWNLOAD, '', 'https://t.example/download?state=Downloading&nocache=42'],
    [STATE.INSTALL, '', 'https://t.example/install?state=Installing&nocache=42'],
    [STATE.SUCCESS, '', 'https://t.example/success?state=Success&nocache=42'],
    [STATE.ERROR, '', 'https://t.example/error?state=Error&nocache=42'],
    [STATE.PARSE, '', ''],
    [STATE.STARTUP, '', ''],
    [STATE.QUIT, '', ''],
    [STATE.PARSE, 'https://o.example/p', 'https://o.example/p?state=Parsing&nocache=42'],
    [STATE.QUIT, 'https://o.example/p?src=x', 'https://o.example/p?src=x&state=Quit&nocache=42'],
  ])('%s with override %j: %j', (state, override, url) => {
    expect(trackingUrl(state, override, TRACE, 42)).toBe(url)
  })

  it('gives no address when the product has no tracking pages', () => {
    expect(trackingUrl(STATE.DOWNLOAD, '', {}, 42)).toBe('')
  })
})

describe('postStateToTracker', () => {
  let t
  beforeEach(() => {
    t = setup()
  })

  it('reports Startup with duration 0, its description and no address', async () => {
    await t.tracker.postStateToTracker(STATE.STARTUP, 'Linux | screen 1920x1080, 1')
    expect(t.calls).toEqual([
      {
        command: 'post_state_to_tracer',
        args: {
          state: 'Startup',
          duration: 0,
          appId: 'com.example.app',
          business: 'music',
          deviceId: 'dev-1',
          detail: 'Linux | screen 1920x1080, 1',
          url: '',
        },
      },
    ])
  })

  it('reports a successful attempt once per state with the seconds since the previous report', async () => {
    await t.tracker.postStateToTracker(STATE.STARTUP, 'd')
    t.clock.now += 12_400
    t.tracker.startAttempt()
    await t.tracker.postStateToTracker(STATE.PARSE)
    t.clock.now += 1_500
    await t.tracker.postStateToTracker(STATE.DOWNLOAD)
    t.clock.now += 300
    await t.tracker.postStateToTracker(STATE.DOWNLOAD)
    t.clock.now += 20_000
    await t.tracker.postStateToTracker(STATE.INSTALL)
    t.clock.now += 4_499
    await t.tracker.postStateToTracker(STATE.SUCCESS)
    expect(t.sent().map((a) => [a.state, a.duration, a.url.split('?')[0], a.detail])).toEqual([
      ['Startup', 0, '', 'd'],
      ['Parsing', 12, '', ''],
      ['Downloading', 2, 'https://t.example/download', ''],
      ['Installing', 20, 'https://t.example/install', ''],
      ['Success', 4, 'https://t.example/success', ''],
    ])
  })

  it('refuses a state that does not move forwards, with its console line', async () => {
    t.tracker.startAttempt()
    await t.tracker.postStateToTracker(STATE.INSTALL)
    await t.tracker.postStateToTracker(STATE.DOWNLOAD)
    await t.tracker.postStateToTracker(STATE.PARSE)
    expect(t.sent().map((a) => a.state)).toEqual(['Installing'])
    expect(t.lines).toContain('Invalid state transition from Installing to Downloading')
    expect(t.lines).toContain('Invalid state transition from Installing to Parsing')
    expect(t.tracker.trackedState).toBe(STATE.INSTALL)
  })

  it('after an Error lets only Success and Quit through until a new attempt starts', async () => {
    t.tracker.startAttempt()
    await t.tracker.postStateToTracker(STATE.PARSE)
    t.clock.now += 2_000
    await t.tracker.postStateToTracker(STATE.ERROR, 'Failed to parse yml')
    t.clock.now += 1_000
    await t.tracker.postStateToTracker(STATE.PARSE)
    expect(t.sent().map((a) => a.state)).toEqual(['Parsing', 'Error'])

    t.clock.now += 7_600
    t.tracker.startAttempt()
    await t.tracker.postStateToTracker(STATE.PARSE)
    const last = t.sent().at(-1)
    expect([last.state, last.duration]).toEqual(['Parsing', 9])
    expect(t.sent()[1].detail).toBe('Failed to parse yml')
  })

  it('reports Quit from the error screen with the screen as detail', async () => {
    t.tracker.startAttempt()
    await t.tracker.postStateToTracker(STATE.ERROR, 'boom')
    await t.tracker.postStateToTracker(STATE.QUIT, 'error')
    expect(t.sent().map((a) => [a.state, a.detail])).toEqual([
      ['Error', 'boom'],
      ['Quit', 'error'],
    ])
  })

  it.each([STATE.QUIT, STATE.STARTUP, STATE.PARSE, STATE.ERROR, STATE.SUCCESS])(
    'lets nothing through after Success (here %s), not even after a new attempt',
    async (state) => {
      t.tracker.startAttempt()
      await t.tracker.postStateToTracker(STATE.SUCCESS)
      await t.tracker.postStateToTracker(state)
      expect(t.sent().map((a) => a.state)).toEqual(['Success'])
    },
  )

  it('keeps Startup from replacing a state that is already tracked', async () => {
    t.tracker.startAttempt()
    await t.tracker.postStateToTracker(STATE.PARSE)
    t.clock.now += 3_000
    await t.tracker.postStateToTracker(STATE.STARTUP, 'late')
    t.clock.now += 1_000
    await t.tracker.postStateToTracker(STATE.DOWNLOAD)
    expect(t.sent().map((a) => [a.state, a.duration])).toEqual([
      ['Parsing', 0],
      ['Startup', 0],
      ['Downloading', 1],
    ])
  })

  it('sends the override address for every state, Startup and Quit included', async () => {
    t.tracker.traceOverride = 'https://override.example/t'
    await t.tracker.postStateToTracker(STATE.STARTUP, 'x')
    t.tracker.startAttempt()
    await t.tracker.postStateToTracker(STATE.PARSE)
    await t.tracker.postStateToTracker(STATE.QUIT, 'download')
    expect(t.sent().map((a) => a.url)).toEqual([
      `https://override.example/t?state=Startup&nocache=${t.clock.now}`,
      `https://override.example/t?state=Parsing&nocache=${t.clock.now}`,
      `https://override.example/t?state=Quit&nocache=${t.clock.now}`,
    ])
  })

  it('applies the rules in the order the page asked, before any answer arrives', async () => {
    t.tracker.startAttempt()
    const first = t.tracker.postStateToTracker(STATE.PARSE)
    const second = t.tracker.postStateToTracker(STATE.DOWNLOAD)
    const third = t.tracker.postStateToTracker(STATE.PARSE)
    expect(t.sent().map((a) => a.state)).toEqual(['Parsing', 'Downloading'])
    await Promise.all([first, second, third])
  })

  it('reads appId and business at the top level of the product data and sends empty texts for none', async () => {
    t.tracker.deviceId = ''
    t.tracker.startAttempt()
    await t.tracker.postStateToTracker(STATE.PARSE)
    const args = t.sent()[0]
    expect([args.appId, args.business, args.deviceId, args.detail]).toEqual(['com.example.app', 'music', '', ''])
  })

  it('logs a refused command call and moves on', async () => {
    const failing = setup({ reject: true })
    failing.tracker.startAttempt()
    await failing.tracker.postStateToTracker(STATE.PARSE)
    expect(failing.lines.at(-1)).toBe('can not postStateToTracker invalid value: integer `-1`, expected u32')
    expect(failing.tracker.trackedState).toBe(STATE.PARSE)
  })
})
