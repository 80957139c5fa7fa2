import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { applyInstallProgress, throttledProgressHandler } from '../../src/progress.js'

function view(overrides = {}) {
  return {
    progressType: 'getInfo',
    progress: 0,
    installInfo: '',
    speedState: { currentdownloadedBytes: 0 },
    ...overrides,
  }
}

function apply(payload, target = view()) {
  const reports = []
  let speedStops = 0
  const t = (key, values) => (values ? `${key} ${JSON.stringify(values)}` : `[${key}]`)
  applyInstallProgress(payload, target, {
    t,
    report: (state) => reports.push(state),
    stopSpeedTimer: () => speedStops++,
  })
  return { target, reports, speedStops }
}

describe('applyInstallProgress', () => {
  it('reports Parsing and changes nothing on the screen', () => {
    const { target, reports } = apply({ state: 'Parsing', role: null, progress: null, total_bytes: null })
    expect(reports).toEqual(['Parsing'])
    expect(target).toEqual(view())
  })

  it('shows the download with its share and remembers the bytes received so far', () => {
    const { target, reports, speedStops } = apply({
      state: 'Downloading',
      role: null,
      progress: 37.5,
      total_bytes: 8_000_000,
    })
    expect(target.progressType).toBe('download')
    expect(target.progress).toBe(37.5)
    expect(target.installInfo).toBe('[Downloading]...')
    expect(target.speedState.currentdownloadedBytes).toBe(3_000_000)
    expect(reports).toEqual(['Downloading'])
    expect(speedStops).toBe(0)
  })

  it.each([
    ['installer', '[Completing final setup, please be patient...]'],
    ['node_modules', 'Installing %{role}, please be patient... {"role":"node_modules"}'],
  ])('shows the unpacking of role %s as %j and stops the speed timer', (role, info) => {
    const { target, reports, speedStops } = apply({ state: 'Installing', role, progress: 45, total_bytes: 10 })
    expect(target.progressType).toBe('install')
    expect(target.progress).toBe(45)
    expect(target.installInfo).toBe(info)
    expect(reports).toEqual(['Installing'])
    expect(speedStops).toBe(1)
  })

  it('keeps the bar where it was when the step brings no percentage', () => {
    const { target } = apply({ state: 'Installing', role: 'installer', progress: null, total_bytes: null }, view({ progress: 90 }))
    expect(target.progress).toBe(90)
  })

  it.each(['Startup', 'Complete', 'Error', undefined])('ignores the state %j', (state) => {
    const { target, reports, speedStops } = apply({ state, role: null, progress: 50, total_bytes: 1 })
    expect([target, reports, speedStops]).toEqual([view(), [], 0])
  })
})

describe('throttledProgressHandler', () => {
  beforeEach(() => vi.useFakeTimers({ now: 0 }))
  afterEach(() => vi.useRealTimers())

  it('handles a burst 10 ms apart at once, then at most every 150 ms, and its last event within 150 ms', () => {
    const handled = []
    const handler = throttledProgressHandler((n) => handled.push({ n, at: Date.now() }))
    const sentAt = []
    for (let n = 0; n < 50; n++) {
      sentAt.push(Date.now())
      handler(n)
      vi.advanceTimersByTime(10)
    }
    vi.advanceTimersByTime(1000)

    expect(handled[0]).toEqual({ n: 0, at: 0 })
    for (let i = 1; i < handled.length; i++) {
      expect(handled[i].at - handled[i - 1].at).toBeGreaterThanOrEqual(150)
      expect(handled[i].n).toBeGreaterThan(handled[i - 1].n)
    }
    const last = handled.at(-1)
    expect(last.n).toBe(49)
    expect(last.at - sentAt[49]).toBeLessThanOrEqual(150)
    // 500 ms of events: the first at once and then one per 150 ms period.
    expect(handled.map((h) => h.at)).toEqual([0, 150, 300, 450, 600])
  })

  it('drops the held-back event when cancelled', () => {
    const handled = []
    const handler = throttledProgressHandler((n) => handled.push(n))
    handler(1)
    vi.advanceTimersByTime(20)
    handler(2)
    handler.cancel()
    vi.advanceTimersByTime(1000)
    expect(handled).toEqual([1])
  })

  it('handles an event after a quiet period at once', () => {
    const handled = []
    const handler = throttledProgressHandler((n) => handled.push([n, Date.now()]))
    handler(1)
    vi.advanceTimersByTime(400)
    handler(2)
    expect(handled).toEqual([
      [1, 0],
      [2, 400],
    ])
  })
})

describe('throttledProgressHandler and the percentage of a dropped event', () => {
  beforeEach(() => vi.useFakeTimers({ now: 0 }))
  afterEach(() => vi.useRealTimers())

  const event = (state, role, progress) => ({ payload: { state, role, progress, total_bytes: progress === null ? null : 1000 } })

  // Each burst arrives 10 ms apart; the handled events are what reaches the screen.
  it.each([
    [
      'the last unpacking step before the installer step',
      [event('Installing', 'media', 20), event('Installing', 'media', 81.5), event('Installing', 'installer', null)],
      [['media', 20], ['installer', 81.5]],
    ],
    [
      'a step that brings its own percentage',
      [event('Installing', 'media', 20), event('Installing', 'media', 81.5), event('Installing', 'core', 84)],
      [['media', 20], ['core', 84]],
    ],
    [
      'no percentage before the step',
      [event('Parsing', null, null), event('Installing', 'installer', null)],
      [[null, null], ['installer', null]],
    ],
  ])('with %s', (_, burst, shown) => {
    const handled = []
    const handler = throttledProgressHandler((e) => handled.push([e.payload.role, e.payload.progress]))
    for (const e of burst) {
      handler(e)
      vi.advanceTimersByTime(10)
    }
    vi.advanceTimersByTime(1000)
    expect(handled).toEqual(shown)
  })

  it('leaves the events it was given unchanged', () => {
    const handler = throttledProgressHandler(() => {})
    const last = event('Installing', 'installer', null)
    handler(event('Installing', 'media', 50))
    handler(last)
    vi.advanceTimersByTime(1000)
    expect(last.payload.progress).toBe(null)
  })
})
