import brandTexts from './brand-texts.json'

const SLIDE_TEXT_COLOR = '#159dd2'

function slide(index) {
  return {
    name: `slideItem0${index}`,
    image: `slide0${index}.png`,
    fontSize: 16,
    textColor: SLIDE_TEXT_COLOR,
    width: 586,
    height: 250,
    pos: { left: 240, top: 80, right: 540, bottom: 240 },
  }
}

// The look of the page: theme, window size, carousel, banner and the brand texts.
export const appResource = {
  theme: 'blue',
  window: { width: 588, height: 441 },
  swiper: [0, 1, 2, 3].map(slide),
  welcome: {
    logo: { pos: { left: 100, top: 100, right: 150, bottom: 140 } },
    title: {
      fontSize: 18,
      value: 'lblHighlight',
      textColor: SLIDE_TEXT_COLOR,
      pos: { left: 230, top: 100, right: 270, bottom: 100 },
    },
    subtitle: {
      fontSize: 16,
      value: 'lblHighlightSmall',
      textColor: SLIDE_TEXT_COLOR,
      pos: { left: 230, top: 145, right: 430, bottom: 150 },
    },
  },
  locale: brandTexts,
}
