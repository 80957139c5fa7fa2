export const DPR_POLL_MS = 1000

// Sizes the window to the product's design size, grown by the page's own zoom (the ratio
// of the page's pixel ratio to the monitor's scale factor).
export async function applyWindowSize({ appWindow, size, pixelRatio, console: out = console }) {
  const devicePixelRatio = pixelRatio()
  const scaleFactor = await appWindow.scaleFactor()
  const zoom = devicePixelRatio / scaleFactor
  const width = size.width * zoom
  const height = size.height * zoom
  out.log(`set window size: ${zoom}, ${scaleFactor}, ${devicePixelRatio}`, width, height)
  await appWindow.setSize(width, height)
  return devicePixelRatio
}

// Sizes once, then again on every scale change and whenever the poll sees the page's pixel
// ratio differ from the one of the last sizing. Resolves when the first sizing is done.
export async function keepWindowSized({ appWindow, size, pixelRatio, console: out = console, setInterval: every = setInterval }) {
  let sizedAt = pixelRatio()
  const resize = () =>
    applyWindowSize({ appWindow, size, pixelRatio, console: out }).then(
      (ratio) => {
        sizedAt = ratio
      },
      (error) => out.log('set window size failed', error),
    )
  const first = applyWindowSize({ appWindow, size, pixelRatio, console: out })
  appWindow.onScaleChanged(() => resize())
  every(() => {
    if (pixelRatio() !== sizedAt) {
      sizedAt = pixelRatio()
      resize()
    }
  }, DPR_POLL_MS)
  sizedAt = await first
}
