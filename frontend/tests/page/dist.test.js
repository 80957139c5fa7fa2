import { readFileSync, readdirSync, statSync } from 'node:fs'
import { join, relative } from 'node:path'
import { PNG } from 'pngjs'
import { describe, expect, it } from 'vitest'
import { DIST } from '../support/static-server.js'

function files(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name)
    return statSync(path).isDirectory() ? files(path) : ['/' + relative(DIST, path)]
  })
}

const read = (path) => readFileSync(join(DIST, path))

describe('the built page', () => {
  it('is exactly the file table that the program embeds', () => {
    expect(files(DIST).sort()).toEqual(
      [
        '/index.html',
        '/trace.html',
        '/assets/index-CjbrBU9y.js',
        '/assets/index-CiRB0kfh.css',
        '/assets/blue-ClptGxq7.css',
        '/assets/cyan-BhROWI45.css',
        '/assets/green-CHgfkxID.css',
        '/assets/orange-DOSNq-hW.css',
        '/blue/error.png',
        '/blue/succeed.png',
        '/cyan/error.png',
        '/cyan/succeed.png',
        '/green/error.png',
        '/green/succeed.png',
        '/orange/error.png',
        '/orange/succeed.png',
        '/swiper/slide00.png',
        '/swiper/slide01.png',
        '/swiper/slide02.png',
        '/swiper/slide03.png',
        '/swiper/welcome.png',
        '/welcome.png',
        '/logo.png',
        '/font/Nunito Sans-Bold400.ttf',
        '/font/Nunito Sans-Bold600.ttf',
        '/font/Nunito Sans-Bold700.ttf',
      ].sort(),
    )
  })

  it('loads its script as a module and its style sheet from index.html, mounted on #app', () => {
    const html = read('/index.html').toString()
    expect(html).toMatch(/<html lang="en">/)
    expect(html).toMatch(/<meta charset="UTF-8"/)
    expect(html).toMatch(/<meta name="viewport" content="width=device-width, initial-scale=1.0"/)
    expect(html).toMatch(/<script type="module"[^>]* src="\/assets\/index-CjbrBU9y\.js"><\/script>/)
    expect(html).toMatch(/<link rel="stylesheet"[^>]* href="\/assets\/index-CiRB0kfh\.css">/)
    expect(html).toMatch(/<div id="app"><\/div>/)
  })

  it('keeps the tracking window placeholder free of script', () => {
    const html = read('/trace.html').toString()
    expect(html).toContain('<title>Blank Window</title>')
    expect(html).toContain('<h1>This is a blank window loading local file!</h1>')
    expect(html).not.toMatch(/<script/i)
  })

  it('names the three font faces after their files', () => {
    const css = read('/assets/index-CiRB0kfh.css').toString()
    const faces = [...css.matchAll(/@font-face\{font-family:([^;]+);font-weight:(\d+);src:url\(([^)]+)\)/g)]
    expect(faces.map((m) => [m[1], m[2], decodeURI(m[3].replace(/^["']|["']$/g, ''))])).toEqual(
      [400, 600, 700].map((w) => [`Nunito Sans-Bold${w}`, String(w), `/font/Nunito Sans-Bold${w}.ttf`]),
    )
    for (const weight of [400, 600, 700]) {
      // TrueType files begin with the version 1.0 tag.
      expect(read(`/font/Nunito Sans-Bold${weight}.ttf`).subarray(0, 4)).toEqual(Buffer.from([0, 1, 0, 0]))
    }
  })

  it.each([
    ['/welcome.png', 1172, 500],
    ['/swiper/welcome.png', 1172, 500],
    ['/swiper/slide00.png', 1172, 500],
    ['/swiper/slide01.png', 1172, 500],
    ['/swiper/slide02.png', 1172, 500],
    ['/swiper/slide03.png', 1172, 500],
    ['/logo.png', 256, 256],
    ['/blue/succeed.png', 180, 120],
    ['/blue/error.png', 180, 120],
    ['/green/succeed.png', 180, 120],
    ['/green/error.png', 180, 120],
    ['/orange/succeed.png', 180, 120],
    ['/orange/error.png', 180, 120],
    ['/cyan/succeed.png', 180, 120],
    ['/cyan/error.png', 180, 120],
  ])('%s is %i x %i', (path, width, height) => {
    const png = PNG.sync.read(read(path))
    expect([png.width, png.height]).toEqual([width, height])
  })

  it('draws the logo with an alpha channel that is clear at the corners', () => {
    const buffer = read('/logo.png')
    // colour type 6 in the header: RGBA
    expect(buffer[25]).toBe(6)
    const png = PNG.sync.read(buffer)
    expect(png.data[3]).toBe(0)
    const centre = (128 * 256 + 128) * 4
    expect(png.data[centre + 3]).toBe(255)
  })

  it('ships the banner picture a second time under the carousel folder', () => {
    expect(read('/swiper/welcome.png').equals(read('/welcome.png'))).toBe(true)
  })

  it('gives each theme its own result pictures', () => {
    const pictures = ['blue', 'green', 'orange', 'cyan'].map((t) => read(`/${t}/succeed.png`).toString('base64'))
    expect(new Set(pictures).size).toBe(4)
  })
})
