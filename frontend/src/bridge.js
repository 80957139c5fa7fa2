// The page's only way to the program: the bridge object that the program's shell defines
// before this page's scripts run. Tests put a fake in its place.
function bridge() {
  const found = globalThis.__KESTREL_BRIDGE__
  if (!found) throw new Error('the program bridge is not available')
  return found
}

// Resolves with the command's JSON answer; rejects with the error text.
export function invoke(command, args = {}) {
  try {
    return Promise.resolve(bridge().invoke(command, args))
  } catch (error) {
    return Promise.reject(String(error?.message ?? error))
  }
}

// Calls handler({ event, payload }) for every event of that name; returns the unlisten.
export function listen(eventName, handler) {
  return bridge().listen(eventName, handler)
}

// The handle of this page's own window.
export function currentWindow() {
  return bridge().window
}

// The folder picker; resolves with the picked folder or null when cancelled.
export function openFolder(options) {
  return bridge().dialog.openFolder(options)
}
