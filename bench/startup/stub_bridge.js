// A stand-in for the installer's page bridge, for the product's page in the bare program:
// commands answer at once with fixed values, and `log` goes to the native side as a script
// message, so that the bare program writes the page's "frontend init, ..." line like the
// installer does.
(() => {
  const answers = {
    init: JSON.stringify({
      installDir: '/tmp/bare-install',
      deviceId: 'bare',
      systemInfo: 'os: bare',
      env: { traceURL: '' },
    }),
    check_install_dir: true,
  };
  // The engine's own view of the start-up, as one line: milliseconds after navigation start
  // at which each file arrived, the document's milestones and the call of `init`.
  const postTimings = () => {
    const nav = performance.getEntriesByType('navigation')[0] ?? {};
    const files = performance.getEntriesByType('resource')
      .map((r) => `${new URL(r.name).pathname} ${Math.round(r.responseEnd)}`);
    const marks = [`domInteractive ${Math.round(nav.domInteractive ?? -1)}`,
      `domContentLoaded ${Math.round(nav.domContentLoadedEventEnd ?? -1)}`,
      `init ${Math.round(performance.now())}`];
    window.webkit.messageHandlers.bench.postMessage(`timing: ${[...files, ...marks].join(', ')}`);
  };
  const resolved = (value) => Promise.resolve(value === undefined ? null : value);
  window.__KESTREL_BRIDGE__ = {
    invoke(command, args) {
      if (command === 'init') postTimings();
      if (command === 'log') window.webkit.messageHandlers.bench.postMessage(String(args.message));
      return resolved(answers[command]);
    },
    listen: () => () => {},
    window: {
      label: 'main',
      scaleFactor: () => resolved(1),
      innerSize: () => resolved({ width: 586, height: 386 }),
      setSize: () => resolved(),
      onScaleChanged: () => () => {},
      onCloseRequested: () => () => {},
      minimize: () => resolved(),
      startDragging: () => resolved(),
    },
    dialog: { openFolder: () => resolved() },
  };
})();
