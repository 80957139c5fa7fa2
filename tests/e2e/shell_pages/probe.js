// Drives the bridge and writes what it saw into the log through the `log` command.
const B = window.__KESTREL_BRIDGE__;
const report = (name, value) => B.invoke('log', { message: 'probe ' + name + ' ' + JSON.stringify(value) });
const outcome = (promise) =>
  promise.then((value) => ({ ok: value }), (error) => ({ rejected: error }));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const postArgs = (extra) => Object.assign(
  { state: 'Startup', appId: 'a', duration: 1, deviceId: 'd', url: '', business: 'b', detail: '' },
  extra);

async function run() {
  await report('label', B.window.label);
  await report('unknown', await outcome(B.invoke('no_such', {})));
  await report('badarg', await outcome(B.invoke('post_state_to_tracer', postArgs({ duration: 1.5 }))));
  await report('check', await outcome(B.invoke('check_install_dir', { installDir: '/ok' })));
  // A lone surrogate in a text argument, for a command on the main thread and one on a task.
  await report('lone main', await outcome(B.invoke('log', { message: 'lone a\ud800b' })));
  await report('lone task', await outcome(B.invoke('check_install_dir', { installDir: '/ok\udc00' })));
  await report('size', await B.window.innerSize());
  await report('scale', await B.window.scaleFactor());

  const events = [];
  const finished = new Promise((resolve) => {
    B.listen('install_state_changed', (e) => events.push(e));
    const stop = B.listen('install_finished', (e) => { events.push(e); stop(); resolve(); });
  });
  await report('install', await outcome(B.invoke('install', {
    name: 'role"x', appId: 'a', feedUrl: '', business: '', product: '', brand: '',
    installDir: '', createShortcut: false })));
  await finished;
  await report('events', events);

  const { foreign, quit } = JSON.parse(await B.invoke('init', { name: '', company: '', appId: '' }));
  if (foreign) {
    const frame = document.createElement('iframe');
    frame.src = foreign + '/frame.html';
    document.body.appendChild(frame);
    await B.invoke('post_state_to_tracer', postArgs({ url: foreign + '/tracer.html' }));
    await sleep(1500);
    location.href = foreign + '/top.html';
    await sleep(1000);
  }
  await report('alive', document.location.href);
  await report('done', true);
  if (quit) B.invoke('quit_app', {}).then(() => report('quit answered', true));
}
run().catch((error) => report('error', String(error)));
