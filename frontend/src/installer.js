import { reactive } from 'vue'
import { applyInstallProgress, throttledProgressHandler } from './progress.js'
import { speedText } from './speed.js'
import { STATE } from './tracker.js'

export const SPEED_TICK_MS = 1000
export const QUIT_DELAY_MS = 300

// The installer's page state and every flow that changes it: start-up, install attempts,
// the install events, the folder picker and quitting. The view only renders this state
// and calls these actions.
export function createInstaller({
  bridge,
  tracker,
  t,
  appInfo,
  productValue,
  showAlert,
  screenInfo,
  console: out = console,
  now = Date.now,
  timers = globalThis,
}) {
  const state = reactive({
    progressType: 'welcome',
    initPending: true,
    agreed: true,
    createShortcut: true,
    installDir: '',
    defaultInstallDir: '',
    msg: '',
    progress: 0,
    installInfo: '',
    downloadSpeed: '',
    exitDialogOpen: false,
    licenceDialogOpen: false,
    speedState: { timer: null, timestamp: 0, currentdownloadedBytes: 0 },
  })

  let unlistenProgress = null
  let unlistenFinished = null
  let progressHandler = null

  function stopSpeedTimer() {
    if (state.speedState.timer !== null) {
      timers.clearInterval(state.speedState.timer)
      state.speedState.timer = null
    }
  }

  function speedTick() {
    state.downloadSpeed = speedText(state.speedState.currentdownloadedBytes, now() - state.speedState.timestamp)
  }

  function stopListening() {
    unlistenProgress?.()
    unlistenFinished?.()
    unlistenProgress = null
    unlistenFinished = null
    progressHandler?.cancel()
    progressHandler = null
  }

  function report(stateName, detail) {
    return tracker.postStateToTracker(stateName, detail)
  }

  function onInitAnswer(answer) {
    const info = JSON.parse(answer)
    tracker.traceOverride = info.env?.traceURL ?? ''
    state.defaultInstallDir = info.installDir
    state.installDir = info.installDir
    tracker.deviceId = info.deviceId ?? ''
    if (info.source) {
      appInfo.extraInfo ??= {}
      appInfo.extraInfo.source = info.source
    }
    const screen = screenInfo()
    const description = `${info.systemInfo} | screen ${screen.width}x${screen.height}, ${screen.devicePixelRatio}`
    out.log(`frontend init, ${description}`)
    bridge.invoke('log', { message: `frontend init, ${description}` })
    report(STATE.STARTUP, description)
    state.initPending = false
  }

  async function init() {
    try {
      const answer = await bridge.invoke('init', {
        name: productValue('name'),
        appId: productValue('appId'),
        company: productValue('company') ?? '',
      })
      onInitAnswer(answer)
    } catch (error) {
      out.log('init error', error)
      state.msg = ''
      state.progressType = 'error'
    }
  }

  // Close requests (Alt+F4, the taskbar), the context menu and F5 would end or reload the
  // page under a running installation: the first opens the exit dialog, the others do nothing.
  function guardPage(doc) {
    bridge.currentWindow().onCloseRequested((event) => {
      event.preventDefault()
      state.exitDialogOpen = true
    })
    doc.addEventListener('contextmenu', (event) => event.preventDefault())
    doc.addEventListener('keydown', (event) => {
      if (event.key === 'F5') event.preventDefault()
    })
  }

  function installArguments() {
    return {
      name: productValue('name'),
      appId: productValue('appId'),
      feedUrl: productValue('feedURL'),
      business: productValue('business'),
      product: productValue('app'),
      brand: productValue('brand'),
      installDir: state.installDir === state.defaultInstallDir ? '' : state.installDir,
      createShortcut: state.createShortcut,
    }
  }

  function startInstall() {
    tracker.startAttempt()
    state.msg = ''
    state.progressType = 'getInfo'
    stopListening()
    const handler = throttledProgressHandler((event) =>
      applyInstallProgress(event.payload, state, { t, report, stopSpeedTimer }),
    )
    progressHandler = handler
    unlistenProgress = bridge.listen('install_state_changed', handler)
    unlistenFinished = bridge.listen('install_finished', (event) => onFinished(event.payload))
    bridge.invoke('install', installArguments()).catch((error) => {
      out.log('install error', error)
      stopListening()
      stopSpeedTimer()
      state.progressType = 'error'
    })
    stopSpeedTimer()
    // A new attempt measures only its own bytes.
    state.speedState.currentdownloadedBytes = 0
    state.downloadSpeed = ''
    state.speedState.timestamp = now()
    state.speedState.timer = timers.setInterval(speedTick, SPEED_TICK_MS)
  }

  async function onFinished(payload) {
    stopListening()
    state.progress = 100
    stopSpeedTimer()
    if (payload?.error) {
      state.progressType = 'error'
      state.msg = payload.message ?? ''
      await report(STATE.ERROR, state.msg)
      return
    }
    state.progressType = 'success'
    await report(STATE.SUCCESS)
    if (appInfo.extraInfo) {
      try {
        await bridge.invoke('write_extra_app_info', {
          name: productValue('name'),
          info: JSON.stringify(appInfo.extraInfo),
        })
      } catch (error) {
        out.log('write_extra_app_info error', error)
        return
      }
    }
    timers.setTimeout(() => quitApp(), QUIT_DELAY_MS)
  }

  async function pickFolder() {
    const picked = await bridge.openFolder({ defaultPath: state.installDir, title: '' })
    if (picked === null || picked === undefined) return
    let usable = false
    try {
      usable = await bridge.invoke('check_install_dir', { installDir: picked })
    } catch (error) {
      out.log('check_install_dir error', error)
    }
    if (usable === true) {
      state.installDir = picked
    } else {
      showAlert()
    }
  }

  function quitApp() {
    bridge.invoke('quit_app', {}).then(
      () => out.log('quit_app success'),
      (error) => out.log('quit_app error:', error),
    )
  }

  function quitFromDialog() {
    report(STATE.QUIT, state.progressType)
    quitApp()
  }

  return {
    state,
    init,
    guardPage,
    startInstall,
    pickFolder,
    quitFromDialog,
    onFinished,
    showSetup: () => {
      state.progressType = 'setup'
    },
    openExitDialog: () => {
      state.exitDialogOpen = true
    },
    closeExitDialog: () => {
      state.exitDialogOpen = false
    },
    openLicence: () => {
      state.licenceDialogOpen = true
    },
    closeLicence: () => {
      state.licenceDialogOpen = false
    },
  }
}
