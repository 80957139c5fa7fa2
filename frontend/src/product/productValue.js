import { appInfo } from './appInfo.js'

// This page installs the Windows build, so platform values come from `win`.
const PLATFORM = 'win'

// A top-level value that counts as true wins; otherwise the platform's value is used.
export function productValue(key, info = appInfo) {
  const topLevel = info[key]
  if (topLevel) return topLevel
  return info[PLATFORM]?.[key]
}
