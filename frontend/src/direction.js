import { computed } from 'vue'
import { useI18n } from 'vue-i18n'

// The catalogues written right to left. Each text element takes its language's direction
// itself, so the window's layout stays as it is and only the texts read their own way.
const RIGHT_TO_LEFT = new Set(['ar', 'fa', 'he'])

export function textDirection(locale) {
  const language = String(locale ?? '').split(/[-_]/)[0]
  return RIGHT_TO_LEFT.has(language) ? 'rtl' : 'ltr'
}

// The direction of the interface texts in the chosen language, for `dir` on each of them.
export function useTextDirection() {
  const { locale } = useI18n({ useScope: 'global' })
  return computed(() => textDirection(locale.value))
}
