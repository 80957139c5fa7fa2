import { readFileSync } from 'node:fs'
import { describe, expect, it } from 'vitest'
import { appInfo } from '../../src/product/appInfo.js'
import { licenseResource } from '../../src/product/licenseResource.js'
import { productValue } from '../../src/product/productValue.js'

describe('productValue', () => {
  const info = {
    appId: 'top.id',
    name: '',
    business: 0,
    win: { name: 'Win Name', appId: 'win.id', business: 'win-business', feedURL: 'https://feed' },
    mac: { name: 'Mac Name', feedURL: 'https://mac-feed' },
  }
  it.each([
    ['appId', 'top.id'],
    ['name', 'Win Name'],
    ['business', 'win-business'],
    ['feedURL', 'https://feed'],
    ['trace', undefined],
  ])('%s reads %j', (key, value) => {
    expect(productValue(key, info)).toBe(value)
  })

  it('reads the built product: name and feed from win, identifiers from the top level', () => {
    expect(productValue('name')).toBe('Corvane Lumora Vadadorer')
    expect(productValue('appId')).toBe('com.corvane.LumoraVadadorer')
    expect(productValue('feedURL')).toMatch(/^https:\/\/.+\/latest\.yml$/)
    expect(Object.keys(productValue('trace')).sort()).toEqual(['download', 'error', 'install', 'success'])
  })
})

describe('product data agrees with the program', () => {
  const config = readFileSync(new URL('../../../src/shell/app_config.hpp', import.meta.url), 'utf8')
  const field = (name) => config.match(new RegExp(`\\.${name}\\s*=\\s*"([^"]*)"`))?.[1]

  it('bundle identifier and product name derive from appId and the display name', () => {
    expect(`${appInfo.appId}.installer`).toBe(field('identifier'))
    expect(`${productValue('name')} Installer`).toBe(field('product_name'))
  })
})

describe('licence text', () => {
  const text = licenseResource.value
  it('is 34 lines with CR LF line ends', () => {
    expect(text.split('\r\n')).toHaveLength(34)
    expect(text.replaceAll('\r\n', '')).not.toMatch(/[\r\n]/)
  })
  it('has its heading on line 1 and the agreement name on line 3, with empty lines 2 and 4', () => {
    const lines = text.split('\r\n')
    expect(lines[0]).not.toBe('')
    expect(lines[1]).toBe('')
    expect(lines[2]).toContain('Corvane')
    expect(lines[3]).toBe('')
  })
})
