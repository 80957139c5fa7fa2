import { describe, expect, it } from 'vitest'
import { speedText } from '../../src/speed.js'

describe('speedText', () => {
  it.each([
    [3_145_728, 3000, '1.00 MB/s'],
    [1_536_000, 3000, '500.00 KB/s'],
    [0, 1000, '0.00 KB/s'],
    [1_024_000, 1000, '1000.00 KB/s'],
    [1_025_024, 1000, '0.98 MB/s'],
    [2_044_723, 1000, '1.95 MB/s'],
    [10_485_760, 2000, '5.00 MB/s'],
    [1536, 2000, '0.75 KB/s'],
  ])('%i bytes in %i ms read %j', (bytes, ms, text) => {
    expect(speedText(bytes, ms)).toBe(text)
  })
})
