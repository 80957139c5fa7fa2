import { throttle } from 'lodash-es'
import { STATE } from './tracker.js'

export const PROGRESS_THROTTLE_MS = 150

// A payload without a usable percentage (the installer step sends none) leaves the bar
// where it was instead of emptying it.
function isPercent(value) {
  return typeof value === 'number' && Number.isFinite(value)
}

function percentOr(previous, value) {
  return isPercent(value) ? value : previous
}

// Applies one `install_state_changed` payload to the page state.
export function applyInstallProgress(payload, view, { t, report, stopSpeedTimer }) {
  switch (payload?.state) {
    case STATE.PARSE:
      report(STATE.PARSE)
      break
    case STATE.DOWNLOAD:
      view.progress = percentOr(view.progress, payload.progress)
      view.progressType = 'download'
      view.installInfo = `${t('Downloading')}...`
      view.speedState.currentdownloadedBytes = ((payload.total_bytes ?? 0) * (payload.progress ?? 0)) / 100
      report(STATE.DOWNLOAD)
      break
    case STATE.INSTALL:
      stopSpeedTimer()
      view.progressType = 'install'
      view.progress = percentOr(view.progress, payload.progress)
      view.installInfo =
        payload.role === 'installer'
          ? t('Completing final setup, please be patient...')
          : t('Installing %{role}, please be patient...', { role: payload.role ?? '' })
      report(STATE.INSTALL)
      break
    default:
      break
  }
}

// At most one screen update per 150 ms: the first event at once, the last one of a burst
// at the end of its period, the ones between dropped. `cancel()` drops a held-back run.
// A dropped event may hold the only percentage of its burst (the last unpacking step
// before the installer's event, which has none): the next event without a percentage
// carries it, so the bar shows where the dropped one had got to.
export function throttledProgressHandler(handle) {
  const throttled = throttle(handle, PROGRESS_THROTTLE_MS, { leading: true, trailing: true })
  let lastPercent = null
  const receive = (event) => throttled(withCarriedPercent(event))
  function withCarriedPercent(event) {
    const payload = event?.payload
    if (!payload) return event
    if (isPercent(payload.progress)) {
      lastPercent = payload.progress
      return event
    }
    return lastPercent === null ? event : { ...event, payload: { ...payload, progress: lastPercent } }
  }
  receive.cancel = () => throttled.cancel()
  return receive
}
