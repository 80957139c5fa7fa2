// The average download rate since the attempt started, as shown under the progress bar.
export function speedText(downloadedBytes, elapsedMs) {
  const seconds = elapsedMs / 1000
  let rate = downloadedBytes / 1024 / seconds
  let unit = 'KB/s'
  if (rate > 1000) {
    rate /= 1024
    unit = 'MB/s'
  }
  return `${rate.toFixed(2)} ${unit}`
}
