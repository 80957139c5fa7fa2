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
  const resolved = (value) => Promise.resolve(value === undefined ? null : value);
  window.__KESTREL_BRIDGE__ = {
    invoke(command, args) {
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
