import blue from './themes/blue.css?url'
import green from './themes/green.css?url'
import orange from './themes/orange.css?url'
import cyan from './themes/cyan.css?url'

const SHEETS = { blue, green, orange, cyan }
export const DEFAULT_THEME = 'blue'

export function themeName(appResource) {
  return appResource?.theme || DEFAULT_THEME
}

// The style sheet of a theme; names other than the four get the blue colours.
export function themeSheet(name) {
  return Object.hasOwn(SHEETS, name) ? SHEETS[name] : SHEETS[DEFAULT_THEME]
}

// Adds the theme's style sheet; it loads in the background.
export function applyTheme(name, doc = document) {
  const link = doc.createElement('link')
  link.rel = 'stylesheet'
  link.href = themeSheet(name)
  link.dataset.theme = name
  doc.head.appendChild(link)
  return link
}
