// Only the styles of the components the page uses: the kit's whole sheet is most of the
// page's weight and of its start-up time.
import 'element-plus/es/components/button/style/css'
import 'element-plus/es/components/checkbox/style/css'
import 'element-plus/es/components/dialog/style/css'
import 'element-plus/es/components/input/style/css'
import 'element-plus/es/components/message-box/style/css'
import 'element-plus/es/components/progress/style/css'
import 'swiper/css'
import 'swiper/css/effect-fade'
import './styles/base.css'

import { createApp } from 'vue'
import App from './App.vue'
import { appInfo } from './product/appInfo.js'
import { appResource } from './product/appResource.js'
import { licenseResource } from './product/licenseResource.js'
import { createInstallerI18n, pickLocale } from './i18n.js'
import { applyTheme, themeName } from './theme.js'
import { keepWindowSized } from './windowSize.js'
import { currentWindow } from './bridge.js'

const i18n = createInstallerI18n(pickLocale(navigator.language))

const theme = themeName(appResource)
console.log('theme', theme)
applyTheme(theme)

function mount() {
  const app = createApp(App)
  app.provide('appInfo', appInfo)
  app.provide('appResource', appResource)
  app.provide('licenseResource', licenseResource)
  app.provide('theme', theme)
  app.use(i18n)
  app.mount('#app')
}

// The page shows nothing until the window has its size.
async function start() {
  await keepWindowSized({
    appWindow: currentWindow(),
    size: appResource.window,
    pixelRatio: () => window.devicePixelRatio,
  })
  mount()
}

start().catch((error) => console.log('start-up stopped', error))
