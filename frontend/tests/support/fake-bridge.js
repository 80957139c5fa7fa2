// A stand-in for the program's bridge, installed into the page before its scripts run.
// It records every command call and window call, answers commands by a table that tests
// may change at any time, holds "pending" answers until a test settles them, and lets
// tests fire window events, close requests and scale changes.
function installFakeBridge(config) {
  const fake = {
    calls: [],
    windowCalls: [],
    console: [],
    answers: config.answers,
    scaleFactor: config.scaleFactor,
    folder: config.folder,
    pending: [],
    listeners: {},
    closeHandlers: [],
    scaleHandlers: [],
  }
  window.__fake = fake

  const originalLog = console.log.bind(console)
  console.log = (...args) => {
    fake.console.push(args.map((a) => (typeof a === 'string' ? a : JSON.stringify(a))).join(' '))
    originalLog(...args)
  }

  fake.settle = (command, value, rejected = false) => {
    const index = fake.pending.findIndex((p) => p.command === command)
    if (index < 0) throw new Error(`no pending ${command} call`)
    const [entry] = fake.pending.splice(index, 1)
    if (rejected) entry.reject(value)
    else entry.resolve(value)
  }

  fake.fire = (eventName, payload) => {
    window.__KESTREL_BRIDGE__.__dispatch(eventName, JSON.stringify(payload))
  }

  fake.requestClose = () => {
    let prevented = false
    const event = { preventDefault: () => (prevented = true) }
    for (const handler of fake.closeHandlers) handler(event)
    return prevented
  }

  fake.changeScale = (factor) => {
    fake.scaleFactor = factor
    for (const handler of fake.scaleHandlers) handler(factor)
  }

  fake.listenerCount = (eventName) => (fake.listeners[eventName] ?? []).length

  window.__KESTREL_BRIDGE__ = {
    invoke(command, args) {
      fake.calls.push({ command, args: JSON.parse(JSON.stringify(args ?? {})), at: Date.now() })
      const answer = Object.hasOwn(fake.answers, command) ? fake.answers[command] : { resolve: null }
      if (answer === 'pending') {
        return new Promise((resolve, reject) => fake.pending.push({ command, resolve, reject }))
      }
      if (Object.hasOwn(answer, 'reject')) return Promise.reject(answer.reject)
      return Promise.resolve(answer.resolve)
    },
    listen(eventName, handler) {
      const list = (fake.listeners[eventName] ??= [])
      list.push(handler)
      return () => {
        const at = list.indexOf(handler)
        if (at >= 0) list.splice(at, 1)
      }
    },
    window: {
      label: 'main',
      scaleFactor: () =>
        fake.scaleFactor === null ? Promise.reject('no monitor') : Promise.resolve(fake.scaleFactor),
      innerSize: () => Promise.resolve({ width: window.innerWidth, height: window.innerHeight }),
      setSize: (width, height) => {
        fake.windowCalls.push({ call: 'setSize', width, height })
        return Promise.resolve()
      },
      onScaleChanged: (handler) => {
        fake.scaleHandlers.push(handler)
        return () => {}
      },
      onCloseRequested: (handler) => {
        fake.closeHandlers.push(handler)
        return () => {}
      },
      minimize: () => Promise.resolve(),
      startDragging: () => Promise.resolve(),
    },
    dialog: {
      openFolder: (options) => {
        fake.windowCalls.push({ call: 'openFolder', options })
        return Promise.resolve(fake.folder)
      },
    },
    __dispatch(eventName, payloadText) {
      const payload = JSON.parse(payloadText)
      for (const handler of [...(fake.listeners[eventName] ?? [])]) handler({ event: eventName, payload })
    },
  }
}

export const DEFAULT_INSTALL_DIR = 'C:\\Program Files\\Corvane\\Corvane Lumora Vadadorer'

export function initAnswer(overrides = {}) {
  return JSON.stringify({
    systemInfo: 'Windows 10.0.19045 x86_64 16 GB',
    installDir: DEFAULT_INSTALL_DIR,
    deviceId: 'device-1234',
    env: { traceURL: '' },
    ...overrides,
  })
}

export function bridgeScript({ answers = {}, scaleFactor = 1, folder = null } = {}) {
  const config = {
    answers: {
      init: { resolve: initAnswer() },
      quit_app: 'pending',
      ...answers,
    },
    scaleFactor,
    folder,
  }
  return `(${installFakeBridge.toString()})(${JSON.stringify(config)});`
}
