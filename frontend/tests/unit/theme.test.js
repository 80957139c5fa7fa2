import { readFileSync } from 'node:fs'
import { describe, expect, it } from 'vitest'
import { themeName, themeSheet } from '../../src/theme.js'

const THEMES = ['blue', 'green', 'orange', 'cyan']

describe('theme choice', () => {
  it.each([
    [{ theme: 'green' }, 'green'],
    [{ theme: '' }, 'blue'],
    [{}, 'blue'],
    [undefined, 'blue'],
    [{ theme: 'purple' }, 'purple'],
  ])('%j is named %j', (resource, name) => {
    expect(themeName(resource)).toBe(name)
  })

  it('gives each of the four themes its own sheet and every other name the blue one', () => {
    const sheets = THEMES.map(themeSheet)
    expect(new Set(sheets).size).toBe(4)
    for (const name of THEMES) expect(themeSheet(name)).toContain(name)
    expect(themeSheet('purple')).toBe(themeSheet('blue'))
    expect(themeSheet('constructor')).toBe(themeSheet('blue'))
  })
})

function properties(name) {
  const css = readFileSync(new URL(`../../src/themes/${name}.css`, import.meta.url), 'utf8')
  return Object.fromEntries([...css.matchAll(/(--[\w-]+):\s*([^;]+);/g)].map((m) => [m[1], m[2].trim()]))
}

describe('theme sheets', () => {
  // primary-color, header-bg-color, button default, hover, active, progress bar, progress track
  const COLOURS = {
    blue: ['#052D62', '#f5faff', '#0781FC', '#309FFF', '#0064D6', '#0781FC', '#E1F1FF'],
    green: ['#1F382B', '#E6FEF2', '#0BC86C', '#2CD47D', '#00A158', '#0BC86C', '#E6FFEE'],
    orange: ['#3D3024', '#FFF6F2', '#FD8200', '#FF9F29', '#D66800', '#FD8200', '#FFEFDE'],
    cyan: ['#1F382B', '#f5feff', '#20CDB9', '#28D1BE', '#18AB9F', '#20CDB9', '#B8F9F1'],
  }
  it.each(THEMES)('%s sets its colours and ties the kit primary colours to its buttons', (name) => {
    const p = properties(name)
    const keys = [
      '--primary-color',
      '--header-bg-color',
      '--primary-btn-default',
      '--primary-btn-hover',
      '--primary-btn-active',
      '--progress-bar-color',
      '--progress-bg-color',
    ]
    expect(keys.map((k) => p[k])).toEqual(COLOURS[name])
    expect([p['--win-title'], p['--win-close-hover'], p['--win-close-active']]).toEqual([
      'rgba(0, 0, 0, .9)',
      '#D9D9D9',
      '#BFBFBF',
    ])
    expect(p['--el-color-primary']).toBe('var(--primary-btn-default)')
    expect(p['--el-color-primary-light-3']).toBe('var(--primary-btn-hover)')
    expect(p['--el-color-primary-dark-2']).toBe('var(--primary-btn-active)')
  })
})
