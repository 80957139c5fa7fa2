import { throttle } from 'lodash-es'
import { STATE } from './tracker.js'

export const PROGRESS_THROTTLE_MS = 150

// A payload without a usable percentage (the installer step sends none) leaves the bar
// where it was instead of emptying it.
function percentOr(previous, value) {
  return typeof value === 'number' && Number.isFinite(value) ? value : previous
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
export function throttledProgressHandler(handle) {
  return throttle(handle, PROGRESS_THROTTLE_MS, { leading: true, trailing: true })
}
