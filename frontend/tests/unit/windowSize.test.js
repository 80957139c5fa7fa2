import { describe, expect, it } from 'vitest'
import { applyWindowSize, keepWindowSized } from '../../src/windowSize.js'

const SIZE = { width: 588, height: 441 }
const quiet = { log: () => {} }

function fakeWindow(scaleFactor) {
  const win = {
    scale: scaleFactor,
    sizes: [],
    scaleHandlers: [],
    scaleFactor: () => Promise.resolve(win.scale),
    setSize: (w, h) => {
      win.sizes.push([w, h])
      return Promise.resolve()
    },
    onScaleChanged: (handler) => win.scaleHandlers.push(handler),
  }
  return win
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0))

describe('applyWindowSize', () => {
  it.each([
    [1, 1, [588, 441]],
    [1.5, 1.5, [588, 441]],
    [1.25, 1, [735, 551.25]],
    [2, 1, [1176, 882]],
    [1.5, 1.25, [705.6, 529.2]],
  ])('page ratio %f on a monitor scaled %f sets %j', async (ratio, scale, size) => {
    const win = fakeWindow(scale)
    const lines = []
    await applyWindowSize({ appWindow: win, size: SIZE, pixelRatio: () => ratio, console: { log: (...a) => lines.push(a.join(' ')) } })
    expect(win.sizes).toHaveLength(1)
    expect(win.sizes[0][0]).toBeCloseTo(size[0], 9)
    expect(win.sizes[0][1]).toBeCloseTo(size[1], 9)
    expect(lines[0]).toMatch(/^set window size: /)
  })
})

describe('keepWindowSized', () => {
  function start(win, ratio) {
    const polls = []
    const done = keepWindowSized({
      appWindow: win,
      size: SIZE,
      pixelRatio: () => ratio.value,
      console: quiet,
      setInterval: (fn, ms) => polls.push({ fn, ms }),
    })
    return { done, poll: () => polls[0].fn(), pollMs: () => polls[0].ms }
  }

  it('sizes again on a scale change and when the poll sees another page ratio', async () => {
    const win = fakeWindow(1)
    const ratio = { value: 1 }
    const sizing = start(win, ratio)
    await sizing.done
    expect(win.sizes).toEqual([[588, 441]])
    expect(sizing.pollMs()).toBe(1000)

    sizing.poll()
    await settle()
    expect(win.sizes).toHaveLength(1)

    ratio.value = 1.25
    sizing.poll()
    await settle()
    expect(win.sizes.at(-1)).toEqual([735, 551.25])
    sizing.poll()
    await settle()
    expect(win.sizes).toHaveLength(2)

    win.scale = 1.25
    win.scaleHandlers[0](1.25)
    await settle()
    expect(win.sizes.at(-1)).toEqual([588, 441])
  })

  it('fails when the first sizing fails, so that nothing is mounted', async () => {
    const win = fakeWindow(1)
    win.scaleFactor = () => Promise.reject(new Error('no monitor'))
    await expect(start(win, { value: 1 }).done).rejects.toThrow('no monitor')
  })
})
