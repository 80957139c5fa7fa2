// Draws the installer's pictures (banner, carousel slides, logo, result pictures per
// theme) as SVG and lets headless Chromium rasterise them at their exact pixel sizes.
// Run with `npm run art`; the PNGs are committed, so a build never needs a browser.
import { mkdirSync, readFileSync, copyFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { launchChromium } from '../tests/support/chromium.js'

const root = join(dirname(fileURLToPath(import.meta.url)), '..')
const publicDir = join(root, 'public')
const fontDir = join(root, 'node_modules/@expo-google-fonts/nunito-sans')

const PRODUCT = 'Corvane Lumora Vadadorer'

function fontFace(weight, file) {
  const data = readFileSync(join(fontDir, file)).toString('base64')
  return `@font-face{font-family:"Art";font-weight:${weight};src:url(data:font/ttf;base64,${data}) format("truetype")}`
}

const fonts = [
  fontFace(400, '400Regular/NunitoSans_400Regular.ttf'),
  fontFace(700, '700Bold/NunitoSans_700Bold.ttf'),
].join('')

// Colours of the four themes: main, light and deep tone of each.
const THEMES = {
  blue: { main: '#0781FC', light: '#E1F1FF', deep: '#052D62' },
  green: { main: '#0BC86C', light: '#E6FFEE', deep: '#1F382B' },
  orange: { main: '#FD8200', light: '#FFEFDE', deep: '#3D3024' },
  cyan: { main: '#20CDB9', light: '#B8F9F1', deep: '#1F382B' },
}

const ACCENT = '#159dd2'

function soundWaves(x, y, scale, colour, opacity) {
  const bars = [0.35, 0.6, 0.9, 0.55, 1, 0.7, 0.4, 0.8, 0.5, 0.3]
  return bars
    .map((h, i) => {
      const height = h * 120 * scale
      const bx = x + i * 26 * scale
      return `<rect x="${bx}" y="${y - height / 2}" width="${14 * scale}" height="${height}" rx="${7 * scale}" fill="${colour}" opacity="${opacity}"/>`
    })
    .join('')
}

function backdrop(width, height) {
  return `
    <defs>
      <linearGradient id="sky" x1="0" y1="0" x2="1" y2="1">
        <stop offset="0" stop-color="#f7fbff"/>
        <stop offset="1" stop-color="#e3f2fc"/>
      </linearGradient>
    </defs>
    <rect width="${width}" height="${height}" fill="url(#sky)"/>
    <path d="M0 ${height * 0.78} C ${width * 0.25} ${height * 0.62}, ${width * 0.55} ${height * 0.95}, ${width} ${height * 0.7} L ${width} ${height} L 0 ${height} Z" fill="${ACCENT}" opacity="0.10"/>
    <path d="M0 ${height * 0.86} C ${width * 0.3} ${height * 0.74}, ${width * 0.6} ${height}, ${width} ${height * 0.8} L ${width} ${height} L 0 ${height} Z" fill="#0781FC" opacity="0.10"/>`
}

function wordmark(width, height) {
  return `<text x="${width - 40}" y="${height - 34}" text-anchor="end" font-family="Art" font-weight="700" font-size="26" fill="${ACCENT}" opacity="0.55">${PRODUCT}</text>`
}

function banner() {
  const w = 1172
  const h = 500
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}">${backdrop(w, h)}
    <circle cx="1010" cy="190" r="150" fill="${ACCENT}" opacity="0.08"/>
    <circle cx="1010" cy="190" r="100" fill="${ACCENT}" opacity="0.10"/>
    ${soundWaves(890, 190, 1.0, ACCENT, 0.55)}
    ${wordmark(w, h)}</svg>`
}

// Each slide keeps its right two thirds calm: the slide text is drawn there by the page.
const SLIDE_ICONS = [
  // a play button: the whole library
  `<circle cx="230" cy="230" r="130" fill="${ACCENT}" opacity="0.16"/>
   <circle cx="230" cy="230" r="92" fill="#0781FC"/>
   <path d="M205 185 L285 230 L205 275 Z" fill="#ffffff"/>`,
  // stacked playlist lines with a heart
  `<rect x="110" y="130" width="240" height="200" rx="28" fill="#ffffff" stroke="${ACCENT}" stroke-width="6"/>
   <rect x="145" y="170" width="170" height="18" rx="9" fill="${ACCENT}" opacity="0.8"/>
   <rect x="145" y="215" width="130" height="18" rx="9" fill="${ACCENT}" opacity="0.55"/>
   <rect x="145" y="260" width="150" height="18" rx="9" fill="${ACCENT}" opacity="0.35"/>
   <path d="M330 300 c-20 -30 -60 -10 -40 20 l40 40 l40 -40 c20 -30 -20 -50 -40 -20 z" fill="#0781FC"/>`,
  // equaliser sliders
  `<rect x="100" y="120" width="260" height="240" rx="30" fill="#ffffff" opacity="0.9"/>
   ${[150, 205, 260, 315]
     .map(
       (x, i) =>
         `<rect x="${x - 4}" y="150" width="8" height="180" rx="4" fill="${ACCENT}" opacity="0.35"/>` +
         `<circle cx="${x}" cy="${[290, 190, 240, 170][i]}" r="18" fill="#0781FC"/>`,
     )
     .join('')}`,
  // two devices in sync
  `<rect x="90" y="140" width="190" height="130" rx="14" fill="#ffffff" stroke="${ACCENT}" stroke-width="6"/>
   <rect x="150" y="280" width="70" height="10" rx="5" fill="${ACCENT}"/>
   <rect x="300" y="170" width="80" height="140" rx="14" fill="#ffffff" stroke="#0781FC" stroke-width="6"/>
   <path d="M180 330 C 220 380, 300 380, 340 330" stroke="${ACCENT}" stroke-width="8" fill="none" stroke-linecap="round"/>
   <path d="M330 318 l14 14 l-18 6 z" fill="${ACCENT}"/>
   ${soundWaves(120, 205, 0.45, '#0781FC', 0.9)}`,
]

function slide(index) {
  const w = 1172
  const h = 500
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}">${backdrop(w, h)}
    ${SLIDE_ICONS[index]}
    ${wordmark(w, h)}</svg>`
}

function logo() {
  return `<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256">
    <defs>
      <linearGradient id="tile" x1="0" y1="0" x2="1" y2="1">
        <stop offset="0" stop-color="#30b4f0"/>
        <stop offset="1" stop-color="#0064D6"/>
      </linearGradient>
    </defs>
    <rect x="16" y="16" width="224" height="224" rx="52" fill="url(#tile)"/>
    <circle cx="128" cy="112" r="64" fill="none" stroke="#ffffff" stroke-width="10" opacity="0.9"/>
    ${soundWaves(78, 112, 0.42, '#ffffff', 1)}
    <text x="128" y="214" text-anchor="middle" font-family="Art" font-weight="700" font-size="26" fill="#ffffff">Lumora</text></svg>`
}

function resultPicture(theme, kind) {
  const { main, light, deep } = THEMES[theme]
  const mark =
    kind === 'succeed'
      ? `<path d="M68 62 L84 78 L114 46" stroke="#ffffff" stroke-width="10" fill="none" stroke-linecap="round" stroke-linejoin="round"/>`
      : `<rect x="85" y="34" width="10" height="34" rx="5" fill="#ffffff"/><circle cx="90" cy="82" r="6" fill="#ffffff"/>`
  const disc = kind === 'succeed' ? main : '#F05A4A'
  return `<svg xmlns="http://www.w3.org/2000/svg" width="180" height="120">
    <ellipse cx="90" cy="104" rx="58" ry="8" fill="${deep}" opacity="0.10"/>
    <circle cx="90" cy="60" r="50" fill="${light}"/>
    <circle cx="90" cy="60" r="38" fill="${disc}"/>
    ${mark}
    <circle cx="30" cy="30" r="5" fill="${main}" opacity="0.5"/>
    <circle cx="152" cy="40" r="7" fill="${main}" opacity="0.35"/>
    <circle cx="146" cy="94" r="4" fill="${main}" opacity="0.5"/></svg>`
}

async function render(page, svg, width, height, file, transparent) {
  await page.setViewportSize({ width, height })
  await page.setContent(
    `<!doctype html><html><head><style>${fonts}html,body{margin:0;background:transparent}</style></head>` +
      `<body>${svg}</body></html>`,
  )
  await page.evaluate(() => document.fonts.ready)
  mkdirSync(dirname(file), { recursive: true })
  await page.locator('svg').screenshot({ path: file, omitBackground: transparent })
  console.log('wrote', file)
}

const browser = await launchChromium({ deviceScaleFactor: 1 })
try {
  const page = await browser.newPage()
  await render(page, banner(), 1172, 500, join(publicDir, 'welcome.png'), false)
  mkdirSync(join(publicDir, 'swiper'), { recursive: true })
  copyFileSync(join(publicDir, 'welcome.png'), join(publicDir, 'swiper/welcome.png'))
  for (let i = 0; i < SLIDE_ICONS.length; i++) {
    await render(page, slide(i), 1172, 500, join(publicDir, `swiper/slide0${i}.png`), false)
  }
  await render(page, logo(), 256, 256, join(publicDir, 'logo.png'), true)
  for (const theme of Object.keys(THEMES)) {
    for (const kind of ['succeed', 'error']) {
      await render(page, resultPicture(theme, kind), 180, 120, join(publicDir, theme, `${kind}.png`), true)
    }
  }
} finally {
  await browser.close()
}
