// Install-state tracking: each attempt reports its states once, forwards only, with the
// time since the previous report, to `post_state_to_tracer`.
export const STATE = Object.freeze({
  NONE: '',
  STARTUP: 'Startup',
  PARSE: 'Parsing',
  DOWNLOAD: 'Downloading',
  INSTALL: 'Installing',
  ERROR: 'Error',
  SUCCESS: 'Success',
  QUIT: 'Quit',
})

// "Success" and "Quit" are deliberately absent: they end the tracking.
export const STATE_ORDER = Object.freeze([
  STATE.NONE,
  STATE.STARTUP,
  STATE.PARSE,
  STATE.DOWNLOAD,
  STATE.INSTALL,
  STATE.ERROR,
])

// Which tracking page of the product each state loads.
const TRACE_KEY_OF_STATE = {
  [STATE.INSTALL]: 'install',
  [STATE.DOWNLOAD]: 'download',
  [STATE.SUCCESS]: 'success',
  [STATE.ERROR]: 'error',
}

// Whole seconds, halves rounded up (1500 ms give 2, 1499 ms give 1).
export function roundedSeconds(ms) {
  return Math.floor(ms / 1000 + 0.5)
}

// The tracking page for one report. An address that already carries a query gets the
// state as further parameters instead of a second "?".
export function trackingUrl(state, traceOverride, trace, nowMs) {
  const base = traceOverride || trace?.[TRACE_KEY_OF_STATE[state]] || ''
  if (!base) return ''
  const separator = base.includes('?') ? '&' : '?'
  return `${base}${separator}state=${state}&nocache=${nowMs}`
}

export function createStateTracker({ invoke, appInfo, trace, now = Date.now, console: out = console }) {
  const tracker = {
    trackedState: STATE.NONE,
    lastStateTime: 0,
    traceOverride: '',
    deviceId: '',

    // A new install attempt is tracked from its first state on.
    startAttempt() {
      tracker.trackedState = STATE.NONE
    },

    // The arguments of the report, or null when the rules refuse it. Runs before any wait,
    // so that overlapping reports follow the order in which the page asked for them.
    admit(state, detail) {
      if (state === tracker.trackedState) return null
      const current = STATE_ORDER.indexOf(tracker.trackedState)
      const next = STATE_ORDER.indexOf(state)
      if (current === -1) return null
      if (state !== STATE.STARTUP && next !== -1 && next <= current) {
        out.log(`Invalid state transition from ${tracker.trackedState} to ${state}`)
        return null
      }
      const at = now()
      let duration = 0
      if (state === STATE.STARTUP) {
        if (tracker.trackedState === STATE.NONE) tracker.trackedState = STATE.STARTUP
      } else {
        if (tracker.lastStateTime === 0) tracker.lastStateTime = at
        tracker.trackedState = state
        duration = at - tracker.lastStateTime
      }
      tracker.lastStateTime = at
      return {
        state,
        duration: roundedSeconds(duration),
        appId: appInfo.appId,
        business: appInfo.business,
        deviceId: tracker.deviceId || '',
        detail: detail || '',
        url: trackingUrl(state, tracker.traceOverride, trace() ?? {}, at),
      }
    },

    async postStateToTracker(state, detail) {
      const args = tracker.admit(state, detail)
      if (!args) return
      out.log('postStateToTracker', args)
      try {
        await invoke('post_state_to_tracer', args)
      } catch (error) {
        out.log('can not postStateToTracker', error)
      }
    },
  }
  return tracker
}
