// Reads where the page's texts stand on the screen and finds the faults a reader sees:
// two texts on top of each other, a text cut off by the window or by a box that hides
// its overflow, a text in another typeface than the product's, a sentence whose closing
// "..." or "?" stands at its beginning for its reader (a text reads in the direction of its
// first letter's script: Hebrew and Arabic right to left, the others left to right), an
// underlined text whose lines run into the underline above them, or letters drawn in a
// heavier face than the one their text is set in. A box that scrolls hides nothing for
// good, so text beyond its visible part counts as hidden, not as cut off.

// Runs inside the page. Returns one entry per visible text: a text node's line boxes, or
// the content box of a text field, each clipped to the boxes that hide their overflow.
function readTextBoxes(scopeSelector) {
  const scope = document.querySelector(scopeSelector)
  // A fade carousel keeps the slides it showed before under the active one; once that one
  // is fully opaque its picture covers them, and only its own text is seen.
  const activeSlide = document.querySelector('.swiper-fade .swiper-slide-active')
  const activeOpaque = activeSlide !== null && Number(getComputedStyle(activeSlide).opacity) === 1
  const covered = (element) => {
    const slide = element.closest('.swiper-fade .swiper-slide')
    return activeOpaque && slide !== null && slide !== activeSlide
  }
  const shown = (element) => {
    if (covered(element)) return false
    for (let e = element; e; e = e.parentElement) {
      const style = getComputedStyle(e)
      if (style.display === 'none' || style.visibility === 'hidden' || Number(style.opacity) === 0) return false
    }
    return true
  }
  const intersect = (a, b) => ({
    left: Math.max(a.left, b.left),
    top: Math.max(a.top, b.top),
    right: Math.min(a.right, b.right),
    bottom: Math.min(a.bottom, b.bottom),
  })
  // The visible part of a rectangle and whether a box that does not scroll cut some of it off.
  const clip = (element, rect) => {
    let visible = { left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom }
    let cut = false
    for (let e = element; e && e !== document.documentElement; e = e.parentElement) {
      const style = getComputedStyle(e)
      if (style.overflowX === 'visible' && style.overflowY === 'visible') continue
      const box = e.getBoundingClientRect()
      const inner = intersect(visible, box)
      const lost = inner.left > visible.left + 0.5 || inner.right < visible.right - 0.5 ||
        inner.top > visible.top + 0.5 || inner.bottom < visible.bottom - 0.5
      const scrolls = /auto|scroll/.test(style.overflowX + style.overflowY)
      if (lost && !scrolls) cut = true
      visible = inner
    }
    return { ...visible, cut }
  }
  // The closing punctuation of a sentence and the letter before it, where they are drawn.
  const RIGHT_TO_LEFT_LETTER = /[\u0590-\u08ff\ufb1d-\ufdff\ufe70-\ufefc]/
  const ending = (node) => {
    const text = node.textContent.trimEnd()
    const closing = /\p{L}([.?؟…]+)$/u.exec(text)
    if (!closing) return null
    const firstLetter = /\p{L}/u.exec(text)[0]
    const part = (start, end) => {
      const range = document.createRange()
      range.setStart(node, start)
      range.setEnd(node, end)
      const r = range.getBoundingClientRect()
      return { left: r.left, right: r.right }
    }
    const at = text.length - closing[1].length
    return {
      reads: RIGHT_TO_LEFT_LETTER.test(firstLetter) ? 'rtl' : 'ltr',
      letter: part(at - 1, at),
      punctuation: part(at, text.length),
    }
  }
  // An underline hangs between its line's baseline and the bottom of its face's descent.
  // Where an underlined text wraps, each line's letters have to stay below that band of the
  // line above: its own letters, and a face's ascender (its "d"), which another word of the
  // same text could bring. Returns by how much each crowded line comes into the band.
  const context = document.createElement('canvas').getContext('2d')
  const underlined = (element) => {
    for (let e = element; e; e = e.parentElement) {
      if (getComputedStyle(e).textDecorationLine.includes('underline')) return true
    }
    return false
  }
  const lineTexts = (node) => {
    const lines = new Map()
    const range = document.createRange()
    let offset = 0
    for (const character of node.data) {
      range.setStart(node, offset)
      range.setEnd(node, offset + character.length)
      offset += character.length
      const rect = range.getClientRects()[0]
      if (!rect || rect.width === 0) continue
      const top = Math.round(rect.top * 10) / 10
      lines.set(top, (lines.get(top) ?? '') + character)
    }
    return [...lines].sort(([a], [b]) => a - b).map(([top, text]) => ({ top, text }))
  }
  const crowdedLines = (node) => {
    const element = node.parentElement
    if (!underlined(element)) return []
    const style = getComputedStyle(element)
    context.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`
    const ascender = context.measureText('d').actualBoundingBoxAscent
    const lines = lineTexts(node)
    const crowded = []
    for (let i = 1; i < lines.length; i++) {
      const above = context.measureText(lines[i - 1].text)
      const below = context.measureText(lines[i].text)
      const bandBottom = lines[i - 1].top + above.fontBoundingBoxAscent + above.fontBoundingBoxDescent
      const lettersTop = lines[i].top + below.fontBoundingBoxAscent - Math.max(below.actualBoundingBoxAscent, ascender)
      if (lettersTop < bandBottom) crowded.push({ line: i + 1, by: bandBottom - lettersTop })
    }
    return crowded
  }
  const entry = (element, text, rects, end = null, crowded = []) => ({
    text: text.trim().slice(0, 40),
    end,
    crowded,
    where: element.className || element.tagName,
    typeface: getComputedStyle(element).fontFamily,
    rects: rects.map((r) => clip(element, r)).filter((r) => r.right - r.left > 0.5 && r.bottom - r.top > 0.5),
  })

  const boxes = []
  const walker = document.createTreeWalker(scope, NodeFilter.SHOW_TEXT)
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!node.textContent.trim() || !shown(node.parentElement)) continue
    const range = document.createRange()
    range.selectNodeContents(node)
    const rects = [...range.getClientRects()].filter((r) => r.width > 0 && r.height > 0)
    boxes.push(entry(node.parentElement, node.textContent, rects, ending(node), crowdedLines(node)))
  }
  for (const field of scope.querySelectorAll('input[type=text], input:not([type])')) {
    if (!shown(field)) continue
    boxes.push(entry(field, field.value || field.placeholder, [field.getBoundingClientRect()]))
  }
  const carousel = document.querySelector('[data-test=carousel]')?.swiper
  const moving = Boolean(carousel?.animating) || (activeSlide !== null && !activeOpaque)
  return { boxes: boxes.filter((b) => b.rects.length), width: innerWidth, height: innerHeight, moving }
}

// Runs inside the page: whether the carousel, where there is one, has no slide moving.
function carouselAtRest() {
  const carousel = document.querySelector('[data-test=carousel]')?.swiper
  const active = document.querySelector('.swiper-fade .swiper-slide-active')
  return !carousel || (!carousel.animating && (!active || Number(getComputedStyle(active).opacity) === 1))
}

const TOLERANCE = 0.5
const PRODUCT_TYPEFACE = /^"?Nunito Sans-Bold(400|600|700)"?(,|$)/

function overlaps(a, b) {
  return (
    Math.min(a.right, b.right) - Math.max(a.left, b.left) > TOLERANCE &&
    Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > TOLERANCE
  )
}

function outside(rect, width, height) {
  return rect.left < -TOLERANCE || rect.top < -TOLERANCE || rect.right > width + TOLERANCE || rect.bottom > height + TOLERANCE
}

// Right to left the closing punctuation stands left of the sentence's last letter.
function closesAtItsEnd({ reads, letter, punctuation }) {
  return reads === 'rtl' ? punctuation.right <= letter.left + TOLERANCE : punctuation.left >= letter.right - TOLERANCE
}

// Every fault on the screen, as readable lines; an empty list means the screen reads well.
export function textFaults({ boxes, width, height }) {
  const faults = []
  const at = (r) => `${Math.round(r.left)}–${Math.round(r.right)} × ${Math.round(r.top)}–${Math.round(r.bottom)}`
  for (const box of boxes) {
    if (!PRODUCT_TYPEFACE.test(box.typeface)) faults.push(`"${box.text}" (${box.where}) is set in ${box.typeface}`)
    if (box.end && !closesAtItsEnd(box.end)) faults.push(`"${box.text}" (${box.where}) reads ${box.end.reads} but its closing punctuation stands at its start`)
    for (const { line, by } of box.crowded ?? []) {
      if (by > TOLERANCE) faults.push(`"${box.text}" (${box.where}): line ${line} runs ${by.toFixed(1)} px into the underline above it`)
    }
    for (const rect of box.rects) {
      if (rect.cut) faults.push(`"${box.text}" (${box.where}) is cut off at ${at(rect)}`)
      if (outside(rect, width, height)) faults.push(`"${box.text}" (${box.where}) leaves the window at ${at(rect)}`)
    }
  }
  boxes.forEach((a, i) => {
    for (const b of boxes.slice(i + 1)) {
      const hit = a.rects.flatMap((ra) => b.rects.filter((rb) => overlaps(ra, rb)).map((rb) => [ra, rb]))[0]
      if (hit) faults.push(`"${a.text}" ${at(hit[0])} overlaps "${b.text}" ${at(hit[1])}`)
    }
  })
  return faults
}

// A carousel's fade takes 1.5 s and its next one starts 3 s after that, so a reading that
// caught the start of a fade is tried once more, after that fade has ended.
const READINGS = 3
const REST_BOUND_MS = 10000

// The texts inside the element that the selector names (the whole page by default), read
// once the screen is at rest: a slide that is still fading in is not a layout.
export async function textBoxes(page, scopeSelector = '#app') {
  for (let reading = 1; ; reading++) {
    await page.waitForFunction(carouselAtRest, null, { timeout: REST_BOUND_MS })
    const read = await page.evaluate(readTextBoxes, scopeSelector)
    if (!read.moving) return read
    if (reading === READINGS) throw new Error(`the carousel was moving at each of ${READINGS} readings`)
  }
}

// Position, size and far edges of an element, rounded to tenths of a pixel.
export function boxOf(page, selector) {
  return page.locator(selector).first().evaluate((element) => {
    const r = element.getBoundingClientRect()
    const tenth = (v) => Math.round(v * 10) / 10
    return {
      x: tenth(r.left),
      y: tenth(r.top),
      width: tenth(r.width),
      height: tenth(r.height),
      right: tenth(r.right),
      bottom: tenth(r.bottom),
    }
  })
}

// The order in which the agreement row reads: the check box, its label and the licence
// link, from the side where a reader of the language starts. A list of faults.
export async function agreementOrderFaults(page, reads) {
  const boxes = await page.evaluate(() => {
    const edges = (selector) => {
      const r = document.querySelector(selector).getBoundingClientRect()
      return { left: r.left, right: r.right }
    }
    return [edges('[data-test=agree-checkbox] .el-checkbox__inner'), edges('[data-test=agree-checkbox] .el-checkbox__label'), edges('[data-test=licence-link]')]
  })
  const names = ['check box', 'label', 'licence link']
  const faults = []
  for (let i = 1; i < boxes.length; i++) {
    const [before, after] = [boxes[i - 1], boxes[i]]
    const inOrder = reads === 'rtl' ? after.right <= before.left + TOLERANCE : after.left >= before.right - TOLERANCE
    if (!inOrder) faults.push(`${reads}: the ${names[i]} does not follow the ${names[i - 1]}`)
  }
  return faults
}

// The exit question within its body: one line or two, it keeps clear of the header above
// and the footer's line below.
export async function exitQuestionFaults(page, room = 6) {
  const { body, text } = await page.evaluate(() => {
    const edges = (e) => {
      const r = e.getBoundingClientRect()
      return { top: r.top, bottom: r.bottom }
    }
    return { body: edges(document.querySelector('.exit-body')), text: edges(document.querySelector('.exit-text')) }
  })
  const faults = []
  if (text.top - body.top < room - TOLERANCE) faults.push(`the question touches the header: ${text.top - body.top} px`)
  if (body.bottom - text.bottom < room - TOLERANCE) faults.push(`the question touches the footer: ${body.bottom - text.bottom} px`)
  return faults
}

// The agreement row: the licence link keeps to one line whenever the agreement on one line
// (check box, the link's margin, the link) leaves the row's gap before Customize; where it
// wraps, it does so for want of room. A list of faults.
export async function licenceLinkFaults(page) {
  const row = await page.evaluate(() => {
    const rect = (selector) => document.querySelector(selector).getBoundingClientRect()
    const link = document.querySelector('[data-test=licence-link]')
    const oneLine = link.cloneNode(true)
    oneLine.style.cssText = 'position: absolute; white-space: nowrap; width: max-content'
    link.parentElement.append(oneLine)
    const oneLineWidth = oneLine.getBoundingClientRect().width
    oneLine.remove()
    const text = link.querySelector('span') ?? link
    const lineHeight = parseFloat(getComputedStyle(text).lineHeight)
    return {
      lines: Math.round(text.getBoundingClientRect().height / lineHeight),
      needed: rect('[data-test=agree-checkbox]').width + parseFloat(getComputedStyle(link).marginInlineStart) + oneLineWidth,
      room: rect('[data-test=customize-button]').left - parseFloat(getComputedStyle(document.querySelector('.welcome-bottom')).columnGap) - rect('.welcome-bottom').left,
    }
  })
  if (row.lines > 1 && row.needed <= row.room + TOLERANCE) {
    return [`the licence link takes ${row.lines} lines, although one line (${Math.ceil(row.needed)} px) fits the ${Math.floor(row.room)} px before Customize`]
  }
  return []
}

// Runs inside the page: marks every shown element of the scope that holds text of its own,
// in document order, and returns their texts and typefaces in that order.
function markTextElements([scopeSelector, mark]) {
  const scope = document.querySelector(scopeSelector)
  const ownText = (element) => [...element.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.data).join('').trim()
  const marked = []
  for (const element of [scope, ...scope.querySelectorAll('*')]) {
    if (!ownText(element) || element.getClientRects().length === 0) continue
    element.setAttribute(mark, '')
    const style = getComputedStyle(element)
    marked.push({
      text: ownText(element).slice(0, 40),
      typeface: style.fontFamily,
      weight: Number(style.fontWeight),
      synthesis: style.fontSynthesisWeight,
    })
  }
  return marked
}

const FACE_MARK = 'data-face-probe'

// The faces that draw the texts of the scope, as the browser reports them through the
// DevTools protocol: per element that holds text, its text, its typeface (the family list it
// is set in), the weight it asks for, whether the engine may thicken a face to reach that
// weight, and the faces its letters came from (PostScript name, and whether the page brought
// the face or the system gave it).
export async function usedFaces(page, scopeSelector = '#app') {
  const texts = await page.evaluate(markTextElements, [scopeSelector, FACE_MARK])
  const cdp = await page.context().newCDPSession(page)
  try {
    await cdp.send('DOM.enable')
    await cdp.send('CSS.enable')
    const { root } = await cdp.send('DOM.getDocument')
    const { nodeIds } = await cdp.send('DOM.querySelectorAll', { nodeId: root.nodeId, selector: `[${FACE_MARK}]` })
    const used = []
    for (const [i, nodeId] of nodeIds.entries()) {
      const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId })
      used.push({ ...texts[i], faces: fonts.map((f) => ({ name: f.postScriptName || f.familyName, custom: f.isCustomFont })) })
    }
    return used
  } finally {
    await cdp.detach()
    await page.evaluate((mark) => document.querySelectorAll(`[${mark}]`).forEach((e) => e.removeAttribute(mark)), FACE_MARK)
  }
}

// A face's weight by the style in its PostScript name; a name without one is the regular.
const STYLE_WEIGHTS = [
  [/thin|hairline/i, 100],
  [/(extra|ultra)light/i, 200],
  [/light/i, 300],
  [/medium/i, 500],
  [/(semi|demi)bold/i, 600],
  [/(extra|ultra)bold/i, 800],
  [/bold/i, 700],
  [/black|heavy/i, 900],
]
function faceWeight(postScriptName) {
  const style = postScriptName.split('-').slice(1).join('-')
  return STYLE_WEIGHTS.find(([pattern]) => pattern.test(style))?.[1] ?? 400
}

// How heavy a face draws: its own weight, or bold where the engine thickens a system face
// that is lighter than the bold weight (600 or more) its text asks for.
const BOLD = 600
function drawnWeight(face, asked, synthesis) {
  const weight = faceWeight(face.name)
  const thickened = !face.custom && asked >= BOLD && weight < BOLD && synthesis !== 'none'
  return thickened ? 700 : weight
}

// Letters the product's face lacks come from a system face; one that draws heavier than the
// product face the text is set in stands out beside the product's letters as bold.
export function heavierFaceFaults(used) {
  const faults = []
  for (const { text, typeface, weight, synthesis, faces } of used) {
    const set = /^"?Nunito Sans-Bold(\d00)"?/.exec(typeface)
    if (!set) continue
    for (const face of faces) {
      const drawn = drawnWeight(face, weight, synthesis)
      if (drawn > Number(set[1])) faults.push(`"${text}" is set in the ${set[1]} face but partly drawn at ${drawn} in ${face.name}`)
    }
  }
  return faults
}
