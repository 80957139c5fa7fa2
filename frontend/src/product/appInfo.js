// The product that this installer build installs. The back end learns these values only
// through command arguments; `appId` + ".installer" and the display name + " Installer"
// must stay equal to the program's bundle identifier and product name.
const WIN_FEED = 'https://dl.corvane.com/lumora-vadadorer/win/latest.yml'
const MAC_FEED = 'https://dl.corvane.com/lumora-vadadorer/mac/latest-mac.yml'
const TRACE_BASE = 'https://www.corvane.com/lumora-vadadorer/installer'

export const appInfo = {
  app: 'lumora',
  brand: 'corvane',
  win: {
    feedURL: WIN_FEED,
    trace: {
      download: `${TRACE_BASE}/download.html`,
      install: `${TRACE_BASE}/install.html`,
      success: `${TRACE_BASE}/success.html`,
      error: `${TRACE_BASE}/error.html`,
    },
    name: 'Corvane Lumora Vadadorer',
  },
  mac: {
    feedURL: MAC_FEED,
    trace: {
      download: `${TRACE_BASE}/mac/download.html`,
      install: `${TRACE_BASE}/mac/install.html`,
      success: `${TRACE_BASE}/mac/success.html`,
      error: `${TRACE_BASE}/mac/error.html`,
    },
    name: 'Corvane Lumora Vadadorer',
  },
  appId: 'com.corvane.LumoraVadadorer',
  email: 'support@corvane.com',
  business: 'music',
  company: 'Corvane',
}
