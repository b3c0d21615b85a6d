// Corvane's performance figures against their floors, in one run. bench/run.sh
// starts this under Xvfb; see bench/README.md for what each figure means.
//
//   node bench/bench.mjs --build-dir DIR [--reps 5] [--idle 5] [--rounds 5]
//        [--warmup 200] [--n 2000] [--burst 64] [--burst-total 8000]
//        [--pipeline 256] [--pipeline-total 20000] [--json FILE]
//        [--only startup,bridge,headless]
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import { performance } from 'node:perf_hooks';
import { parseArgs } from 'node:util';

import { HeadlessClient, headlessPipelined, headlessSequential } from './lib/headless.mjs';
import { burstScript, clockStepScript, dialogOpenScript, pageReadyScript, sequentialScript, snapshotScript, staticPage } from './lib/page_scripts.mjs';
import { describeCpu, descendants, freshHome, launchUntil, processTable, sleep, stopGroup, treeCpuMs, treeCpuOver, treePss } from './lib/procs.mjs';
import { belowWithClockStep, durationsFromStamps, mean, median, percentile } from './lib/stats.mjs';
import { WebDriver, freePort } from './lib/webdriver.mjs';

const { values: opt } = parseArgs({
  options: {
    'build-dir': { type: 'string', default: join(import.meta.dirname, '..', 'build') },
    reps: { type: 'string', default: '5' },
    idle: { type: 'string', default: '5' },
    rounds: { type: 'string', default: '5' },
    warmup: { type: 'string', default: '200' },
    n: { type: 'string', default: '2000' },
    burst: { type: 'string', default: '64' },
    'burst-total': { type: 'string', default: '8000' },
    pipeline: { type: 'string', default: '256' },
    'pipeline-total': { type: 'string', default: '20000' },
    json: { type: 'string' },
    'idle-reps': { type: 'string', default: '2' },
    'idle-wait': { type: 'string', default: '12' },
    'idle-span': { type: 'string', default: '4' },
    // Another build folder (or its corvane binary) whose app joins the
    // start-up section's alternation, to compare a change with the build
    // before it in the same run.
    baseline: { type: 'string' },
    only: { type: 'string', default: 'startup,idle,bridge,headless,files,bundle,pictures,batch,search,studio,store,session' },
  },
});
const int = (name) => {
  const v = Number(opt[name]);
  if (!Number.isInteger(v) || v < 0) throw new Error(`--${name} must be a whole number, got ${opt[name]}`);
  return v;
};
const cfg = {
  buildDir: resolve(opt['build-dir']),
  reps: int('reps'),
  idleSec: int('idle'),
  rounds: Math.max(1, int('rounds')),
  warmup: int('warmup'),
  n: int('n'),
  burst: int('burst'),
  burstTotal: int('burst-total'),
  pipeline: int('pipeline'),
  pipelineTotal: int('pipeline-total'),
  idleReps: Math.max(1, int('idle-reps')),
  idleWaitSec: int('idle-wait'),
  idleSpanSec: Math.max(1, int('idle-span')),
  only: new Set(opt.only.split(',').map((s) => s.trim())),
};
const CORVANE = join(cfg.buildDir, 'corvane');
const BASELINE = opt.baseline === undefined ? null
  : statSync(resolve(opt.baseline)).isDirectory() ? join(resolve(opt.baseline), 'corvane') : resolve(opt.baseline);
const EMPTY = join(cfg.buildDir, 'bench_empty_window');
const DRIVER = '/usr/bin/WebKitWebDriver';
const READY_APP = /first command answered/;
const READY_EMPTY = /^loaded /;
const RENDERED_APP = /corvane: interface rendered/;
// The first frame with content on screen, as both pages note it on their
// console from an animation frame: the app's static copy of its first
// screen (src/boot.ts), the empty window's one-line page.
const PAINTED_APP = /corvane: first screen painted/;
const PAINTED_EMPTY = /empty window: first frame painted/;
const LOADED_APP = /first page loaded/;

const log = (msg) => process.stderr.write(`# ${msg}\n`);
const results = {
  started: new Date().toISOString(),
  cpus: cpus().length,
  loadAtStart: loadavg(),
  config: cfg,
  errors: [],
  extraRows: [],
  extraNotes: [],
};

// Every process group this run starts is remembered, so that an error or an
// interrupt never leaves a WebKit process behind on a shared machine.
const liveGroups = new Set();
async function stopTracked(pgid) {
  const left = await stopGroup(pgid);
  liveGroups.delete(pgid);
  if (left.length) log(`warning: processes ${left.join(', ')} of group ${pgid} did not stop`);
}
for (const sig of ['SIGINT', 'SIGTERM']) {
  process.on(sig, async () => {
    for (const pgid of liveGroups) await stopGroup(pgid, 500);
    homes.app.remove();
    homes.empty.remove();
    removeStaticCopy();
    process.exit(130);
  });
}

// ---- the homes ----------------------------------------------------------------

/**
 * One fresh home per program for the whole run. Corvane's first start in a
 * new home prepares the shared project template (a package install of many
 * seconds and tens of megabytes, with processes of its own). Timing every
 * launch in a new home would time that install racing the window on two
 * cores, and fetch the packages again for each launch; so the app's home is
 * seeded once, by a headless start that is left to finish its first-run
 * work, and every timed launch is an ordinary later start. The empty window
 * gets a home of its own, warmed by its own untimed launch, so both programs
 * start with their caches in the same state.
 */
const homes = { app: freshHome(), empty: freshHome() };

/**
 * A plain launch of Corvane claims its application id on the session bus (a
 * second launch only raises the first window), as it does on a desktop. The
 * run brings a bus of its own, so that the claim is part of every timed
 * start and a Corvane the developer has open never takes a launch over.
 * Without dbus-daemon the launches run without a bus.
 */
async function privateSessionBus() {
  for (const home of Object.values(homes)) delete home.env.DBUS_SESSION_BUS_ADDRESS;
  const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'ignore'],
    detached: true,
  });
  const address = await new Promise((done) => {
    let printed = '';
    daemon.on('error', () => done(null));
    daemon.stdout.setEncoding('utf8');
    daemon.stdout.on('data', (d) => {
      printed += d;
      if (printed.includes('\n')) done(printed.trim());
    });
    setTimeout(() => done(null), 5000);
  });
  if (!address) {
    log('no dbus-daemon: the launches run without a session bus');
    return;
  }
  liveGroups.add(daemon.pid);
  for (const home of Object.values(homes)) home.env.DBUS_SESSION_BUS_ADDRESS = address;
  return daemon.pid;
}
const busGroup = await privateSessionBus();

async function seedAppHome(timeoutMs = 300000) {
  const t0 = performance.now();
  const child = spawn(CORVANE, ['--headless'], {
    env: { ...homes.app.env, CORVANE_LOG: 'corvane_lib=info' },
    stdio: ['pipe', 'ignore', 'pipe'],
    detached: true,
  });
  liveGroups.add(child.pid);
  let settled = false;
  let outcome = 'nothing to prepare';
  let said = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => {
    // The app logs one of these two when the preparation has ended; the
    // tail of the previous chunk is kept in case a line arrives in pieces.
    said = said.slice(-200) + chunk;
    if (/template ready/.test(said)) [settled, outcome] = [true, 'prepared'];
    else if (/template could not be prepared/.test(said)) [settled, outcome] = [true, 'not prepared (the app logged why)'];
  });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  try {
    // Done when the app says so, or when it has been quiet for a while with
    // no child process, which covers a build that has nothing to prepare.
    let quietSince = null;
    while (!settled && performance.now() - t0 < timeoutMs) {
      await sleep(250);
      const busy = descendants(processTable(), child.pid).length > 1;
      quietSince = busy ? null : quietSince ?? performance.now();
      if (quietSince !== null && performance.now() - quietSince > 5000) break;
    }
    if (!settled && performance.now() - t0 >= timeoutMs) outcome = `still not prepared after ${timeoutMs / 1000} s`;
    child.stdin.end();
    await Promise.race([exited, sleep(10000)]);
  } finally {
    await stopTracked(child.pid);
  }
  results.seed = { seconds: (performance.now() - t0) / 1000, outcome };
  log(`seeded the app's home in ${results.seed.seconds.toFixed(1)} s: ${outcome}`);
}

// ---- 1 and 2: start-up and idle memory --------------------------------------

/**
 * One launch: time from spawn to the ready line, the CPU the tree had used
 * by then, the PSS of the whole tree after the program has sat idle, then
 * stop it. All figures come from the same launch so the run stays short.
 */
async function launchOnce(kind) {
  // The baseline is another build of the app, launched in the same home.
  const isApp = kind === 'corvane' || kind === 'baseline';
  const home = isApp ? homes.app : homes.empty;
  // The static copy paints as the app does; the empty window painting on the
  // CPU is the floor that choice would give any WebKit window.
  const cpu = (kind === 'copy' && appPaintsOnCpu) || kind === 'empty-cpu' ? { WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1' } : {};
  const env = isApp ? { ...home.env, CORVANE_LOG: 'corvane_lib::shell=info' } : { ...home.env, ...cpu };
  const args = kind === 'copy' ? ['--page', staticCopyDir] : [];
  const binary = kind === 'baseline' ? BASELINE : isApp ? CORVANE : EMPTY;
  const run = launchUntil(binary, args, { env, ready: isApp ? READY_APP : READY_EMPTY });
  liveGroups.add(run.pid);
  try {
    const readyMs = await run.ready;
    const cpu = treeCpuMs(run.pid);
    // The idle CPU rate is taken over the later part of the idle time, after
    // whatever work the first answer set off has settled.
    const settleMs = Math.min(2000, (cfg.idleSec * 1000) / 2);
    await sleep(settleMs);
    const idleFrom = { at: performance.now(), cpu: treeCpuMs(run.pid).totalMs };
    await sleep(cfg.idleSec * 1000 - settleMs);
    const idleCpuMsPerSec = ((treeCpuMs(run.pid).totalMs - idleFrom.cpu) / (performance.now() - idleFrom.at)) * 1000;
    const mem = treePss(run.pid);
    // The app's interface notes its first render on the console, which the
    // shell's information log copies to standard output.
    const rendered = run.lines.find((l) => RENDERED_APP.test(l.line));
    const painted = run.lines.find((l) => (isApp ? PAINTED_APP : PAINTED_EMPTY).test(l.line));
    return {
      readyMs,
      renderedMs: rendered ? rendered.at : NaN,
      paintedMs: painted ? painted.at : NaN,
      cpuMs: cpu.totalMs,
      cpuByName: cpu.byName,
      idleCpuMsPerSec,
      pssKiB: mem.totalKiB,
      localPssKiB: mem.localKiB,
      processes: mem.processes,
      lines: run.lines,
    };
  } finally {
    await stopTracked(run.pid);
  }
}

/**
 * A launch that fails is tried once more: on a shared machine the binary can
 * be mid-rebuild for a moment, and one lost launch should not void the run.
 */
async function launchWithRetry(kind) {
  try {
    return await launchOnce(kind);
  } catch (e) {
    log(`start-up ${kind}: launch failed (${e.message}); trying once more`);
    await sleep(2000);
    return launchOnce(kind);
  }
}

/**
 * A static copy of the app's first screen, as the start-up launches show it
 * (the same home, so the key dialog is open): its markup and style rules in
 * one HTML file, in a folder beside a link to the built interface's assets,
 * so that the fonts load as the app's do. The empty window shows it with
 * `--page`; no script runs in it.
 */
let staticCopyDir = null;
function removeStaticCopy() {
  if (staticCopyDir) rmSync(staticCopyDir, { recursive: true, force: true });
}
async function snapshotFirstScreen() {
  const snapshot = await withDriver((wd) =>
    inSession(wd, CORVANE, ['--automation'], async () => {
      const deadline = performance.now() + 10000;
      while (!(await wd.executeSync(dialogOpenScript)) && performance.now() < deadline) await sleep(200);
      return wd.executeSync(snapshotScript);
    }));
  if (!snapshot.dialogOpen) throw new Error('the key dialog did not open in the page that was copied');
  staticCopyDir = mkdtempSync(join(tmpdir(), 'corvane-bench-copy-'));
  writeFileSync(join(staticCopyDir, 'index.html'), staticPage(snapshot));
  symlinkSync(join(cfg.buildDir, 'ui-dist', 'assets'), join(staticCopyDir, 'assets'));
  log(`copied the first screen: ${(snapshot.html.length / 1024).toFixed(0)} KB of markup, ` +
    `${(snapshot.css.length / 1024).toFixed(0)} KB of style rules`);
}

// Whether the app chose to have WebKit paint on the CPU (no GPU render node),
// as its log says in the warm-up launch.
let appPaintsOnCpu = false;
const PAINTS_ON_CPU = /WebKit paints the pages with Skia on the CPU/;

async function startupAndMemory() {
  // The static copy's launches join the alternation when the copy could be
  // made; the rest of the section does not depend on it.
  try {
    await snapshotFirstScreen();
  } catch (e) {
    log(`the static copy of the first screen could not be made: ${e.message}`);
    results.errors.push({ section: 'startup (static copy)', message: e.message ?? String(e) });
  }
  // One untimed launch of each first: it fills the page cache with WebKit's
  // libraries so that whichever program would have gone first is not
  // charged for reading them from disk.
  log('start-up: warming the file cache');
  const warm = { empty: await launchWithRetry('empty'), corvane: await launchWithRetry('corvane') };
  appPaintsOnCpu = warm.corvane.lines.some((l) => PAINTS_ON_CPU.test(l.line));
  const kinds = [...(staticCopyDir ? ['empty', 'copy', 'corvane'] : ['empty', 'corvane']),
    ...(appPaintsOnCpu ? ['empty-cpu'] : []), ...(BASELINE ? ['baseline'] : [])];
  if (appPaintsOnCpu) await launchWithRetry('empty-cpu');
  if (staticCopyDir) await launchWithRetry('copy');
  if (BASELINE) await launchWithRetry('baseline');
  const runs = { empty: [], copy: [], corvane: [], baseline: [], 'empty-cpu': [] };
  for (let i = 0; i < cfg.reps; i++) {
    for (const kind of kinds) {
      const r = await launchWithRetry(kind);
      runs[kind].push(r);
      log(`start-up ${kind} #${i + 1}: ready ${r.readyMs.toFixed(1)} ms (CPU ${r.cpuMs} ms), ` +
        `idle PSS ${(r.pssKiB / 1024).toFixed(1)} MiB` +
        (r.localPssKiB == null ? '' : ` (tree-local ${(r.localPssKiB / 1024).toFixed(1)} MiB)`));
      await sleep(300);
    }
  }
  const summary = (list) => ({
    readyMs: list.map((r) => r.readyMs),
    cpuMs: list.map((r) => r.cpuMs),
    pssKiB: list.map((r) => r.pssKiB),
    medianReadyMs: median(list.map((r) => r.readyMs)),
    renderedMs: list.map((r) => r.renderedMs),
    medianRenderedMs: median(list.map((r) => r.renderedMs)),
    paintedMs: list.map((r) => r.paintedMs),
    medianPaintedMs: median(list.map((r) => r.paintedMs)),
    medianCpuMs: median(list.map((r) => r.cpuMs)),
    idleCpuMsPerSec: list.map((r) => r.idleCpuMsPerSec),
    medianIdleCpuMsPerSec: median(list.map((r) => r.idleCpuMsPerSec)),
    medianPssKiB: median(list.map((r) => r.pssKiB)),
    localPssKiB: list.map((r) => r.localPssKiB),
    // NaN when the page frames were hidden (not run as root).
    medianLocalPssKiB: list.some((r) => r.localPssKiB == null) ? NaN : median(list.map((r) => r.localPssKiB)),
    // The launch whose memory is the median, process by process, so the
    // report can say which helper holds the memory.
    medianProcesses: medianRun(list).processes,
    cpuByName: list.map((r) => r.cpuByName),
  });
  results.startup = { empty: summary(runs.empty), corvane: summary(runs.corvane) };
  if (runs.copy.length) results.startup.copy = summary(runs.copy);
  if (runs['empty-cpu'].length) results.startup.emptyCpu = summary(runs['empty-cpu']);
  results.startup.appPaintsOnCpu = appPaintsOnCpu;
  if (runs.baseline.length) results.startup.baseline = { binary: BASELINE, ...summary(runs.baseline) };
  for (const kind of ['corvane', 'baseline'])
    if (runs[kind].length) results.startup[kind].timeline = medianTimeline(runs[kind]);
  results.startup.warmupReadyMs = { empty: warm.empty.readyMs, corvane: warm.corvane.readyMs };
  results.startup.corvaneLines = runs.corvane.map((r) => r.lines);
}

const TIMELINE_APP = /corvane: first render timeline (\{.*\})/;

/**
 * The interface's own timeline of its first render (see ui/src/render.tsx),
 * moved from the page's clock to milliseconds since the spawn: the page's
 * `now` was read just before its "interface rendered" note, whose arrival
 * the launch timed, so their difference is where the page's clock starts.
 * Medians over the launches, with the first answer's line beside them.
 */
function medianTimeline(list) {
  const points = {};
  const add = (name, v) => (points[name] ??= []).push(v);
  for (const r of list) {
    const line = r.lines.find((l) => TIMELINE_APP.test(l.line));
    const rendered = r.lines.find((l) => RENDERED_APP.test(l.line));
    if (!line || !rendered) continue;
    let t;
    try {
      t = JSON.parse(TIMELINE_APP.exec(line.line)[1]);
    } catch {
      continue;
    }
    const origin = rendered.at - t.now;
    add('time origin', origin);
    for (const [name, v] of Object.entries(t.page ?? {})) add(`document ${name}`, origin + v);
    for (const [name, v] of Object.entries(t.marks ?? {})) add(name, origin + v);
    for (const [name, v] of Object.entries(t.paints ?? {})) add(name, origin + v);
    for (const [name, start, end] of t.files ?? []) {
      const short = name.replace(/-[\w-]{8}\.(js|css|woff2)$/, '.$1');
      add(`${short} fetched from`, origin + start);
      add(`${short} fetched by`, origin + end);
    }
    add('first answer', r.readyMs);
    add('interface rendered', rendered.at);
    if (Number.isFinite(r.paintedMs)) add('first screen painted', r.paintedMs);
    const loaded = r.lines.find((l) => LOADED_APP.test(l.line));
    if (loaded) add('page loaded (WebKit)', loaded.at);
  }
  return Object.entries(points).map(([name, v]) => [name, median(v)]).sort((a, b) => a[1] - b[1]);
}

function medianRun(list) {
  const sorted = [...list].sort((a, b) => a.pssKiB - b.pssKiB);
  return sorted[Math.ceil(sorted.length / 2) - 1];
}

// ---- idle CPU, with the key dialog open and closed ---------------------------

/**
 * CPU per second of the whole tree while nobody touches it, read over
 * --idle-span seconds once --idle-wait seconds have passed since the ready
 * line: past the desktop's caret blink timeout (GTK's default is ten
 * seconds), after which a focused field's caret stops blinking in the app as
 * it does in every GTK text field. The app's fresh home has no service key,
 * so its key dialog opens at start with the focus in its field; a key file
 * in the home closes it, for the second case.
 */
async function idleOnce(kind) {
  const isApp = kind !== 'empty';
  const home = isApp ? homes.app : homes.empty;
  const keyFile = join(home.home, '.local', 'share', 'Corvane', 'api-key.json');
  if (kind === 'closed') {
    mkdirSync(dirname(keyFile), { recursive: true });
    writeFileSync(keyFile, '{"key": "bench"}\n');
  }
  const env = isApp ? { ...home.env, CORVANE_LOG: 'corvane_lib::shell=info' } : home.env;
  const run = launchUntil(isApp ? CORVANE : EMPTY, [], { env, ready: isApp ? READY_APP : READY_EMPTY });
  liveGroups.add(run.pid);
  try {
    await run.ready;
    await sleep(cfg.idleWaitSec * 1000);
    // Nanosecond readings: a tick counter's 10 ms step alone would be
    // 2.5 ms/s over a 4 s span, above the 2 ms/s target.
    const cpu = await treeCpuOver(run.pid, cfg.idleSpanSec * 1000);
    // Which process used it, for the progress line.
    return { msPerSec: cpu.msPerSec, breakdown: describeCpu(cpu.processes) };
  } finally {
    await stopTracked(run.pid);
    if (kind === 'closed') rmSync(keyFile, { force: true });
  }
}

async function idleCpu() {
  const runs = { empty: [], open: [], closed: [] };
  for (let i = 0; i < cfg.idleReps; i++) {
    for (const kind of ['empty', 'open', 'closed']) {
      const { msPerSec, breakdown } = await idleOnce(kind);
      runs[kind].push(msPerSec);
      log(`idle ${kind === 'empty' ? 'empty window' : `corvane, key dialog ${kind}`} #${i + 1}: ${msPerSec.toFixed(1)} ms/s` +
        (breakdown ? ` (${breakdown})` : ''));
    }
  }
  results.idle = Object.fromEntries(Object.entries(runs).map(([k, list]) => [k, { msPerSec: list, median: median(list) }]));
}

// ---- list_project_files over a large folder -----------------------------------

/**
 * list_project_files over one project of 10,000 files in 100 folders,
 * through `corvane --headless`, against `find` printing every path and size
 * of the same tree; alternating, medians of --reps. The time of a call runs
 * from its request's write to its whole answer line, JSON included.
 */
async function largeFolder() {
  const project = join(homes.app.home, 'Corvane', 'projects', 'bench-large-folder');
  for (let d = 0; d < 100; d++) {
    mkdirSync(join(project, 'src', 'many', `d${d}`), { recursive: true });
    for (let f = 0; f < 100; f++) writeFileSync(join(project, 'src', 'many', `d${d}`, `f${f}.js`), 'x');
  }
  const child = spawn(CORVANE, ['--headless'], { env: homes.app.env, stdio: ['pipe', 'pipe', 'ignore'], detached: true });
  liveGroups.add(child.pid);
  // Chunks are kept as they come and only the newest is searched for the
  // line's end, so reading a megabyte-long answer costs the reader one pass
  // rather than a scan of everything so far for every chunk.
  let chunks = [];
  let waiting = null;
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk) => {
    const nl = chunk.indexOf('\n');
    if (nl < 0) {
      chunks.push(chunk);
      return;
    }
    const line = chunks.join('') + chunk.slice(0, nl);
    chunks = nl + 1 < chunk.length ? [chunk.slice(nl + 1)] : [];
    if (waiting) {
      const w = waiting;
      waiting = null;
      w(line);
    }
  });
  let id = 0;
  const call = () => new Promise((resolveLine) => {
    waiting = resolveLine;
    child.stdin.write(`${JSON.stringify({ id: ++id, cmd: 'list_project_files', args: { projectId: 'bench-large-folder' } })}\n`);
  });
  const count = (entries) => entries.reduce((n, e) => n + (e.type === 'file' ? 1 : count(e.children)), 0);
  try {
    const first = JSON.parse(await call());
    if (!first.ok || count(first.value) !== 10000) throw new Error(`list_project_files answered wrongly: ${JSON.stringify(first).slice(0, 200)}`);
    const app = [];
    const find = [];
    for (let i = 0; i < Math.max(cfg.reps, 5); i++) {
      let t = performance.now();
      await call();
      app.push(performance.now() - t);
      t = performance.now();
      execFileSync('find', [project, '-printf', '%p %s\n'], { stdio: ['ignore', 'ignore', 'inherit'] });
      find.push(performance.now() - t);
    }
    results.largeFolder = { appMs: app, findMs: find, medianAppMs: median(app), medianFindMs: median(find) };
    log(`list_project_files: ${median(app).toFixed(1)} ms, find ${median(find).toFixed(1)} ms`);
  } finally {
    child.stdin.end();
    await stopTracked(child.pid);
    rmSync(project, { recursive: true, force: true });
  }
}

// ---- the main JS bundle --------------------------------------------------------

/**
 * The size of the scripts the first screen loads (index.html's module entry,
 * its preloads, and the render chunk that the entry imports once it has sent
 * its first calls to the core) and of everything else in the built
 * interface, from the build folder's copy of the Vite output.
 */
function bundle() {
  const dist = join(cfg.buildDir, 'ui-dist');
  const html = readFileSync(join(dist, 'index.html'), 'utf8');
  const entry = /<script[^>]*type="module"[^>]*src="\/?([^"]+)"/.exec(html)?.[1];
  if (!entry) throw new Error(`no module script in ${dist}/index.html`);
  const preloads = [...html.matchAll(/<link[^>]*rel="modulepreload"[^>]*href="\/?([^"]+)"/g)].map((m) => m[1]);
  const size = (f) => statSync(join(dist, f)).size;
  const scripts = readdirSync(join(dist, 'assets')).filter((f) => f.endsWith('.js'));
  const render = /import\("\.\/(render-[\w-]+\.js)"\)/.exec(readFileSync(join(dist, entry), 'utf8'))?.[1];
  // The render chunk is preloaded by index.html as well; each file counts once.
  const firstScreen = [...new Set([entry, ...preloads, ...(render ? [join('assets', render)] : [])])];
  results.bundle = {
    entry,
    entryBytes: size(entry),
    firstScreenBytes: firstScreen.reduce((a, f) => a + size(f), 0),
    chunks: scripts.length,
    allBytes: scripts.reduce((a, f) => a + size(join('assets', f)), 0),
  };
}

// ---- 3: the bridge through WebKit -------------------------------------------

// The commands timed: get_conversation reads the database, so it runs on the
// core's worker pool and its answer comes back to the GTK thread (two thread
// hops); api_key_status copies a small value under a short lock and is
// answered on the GTK thread itself.
const POOL_CALL = ['get_conversation', { projectId: 'bench' }];
const GTK_THREAD_CALL = ['api_key_status', {}];

/**
 * Opens a WebDriver session on `binary`, loads corvane://app/ and waits for
 * its bridge, runs `fn`, and closes the session. The app and its floor go
 * through this same path, so the automation session's own cost falls on
 * both alike.
 */
async function inSession(wd, binary, args, fn) {
  await wd.newSession({ alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } });
  try {
    await wd.setTimeouts({ script: 600000 });
    await wd.navigate('corvane://app/');
    const deadline = performance.now() + 30000;
    while (!(await wd.executeSync(pageReadyScript))) {
      if (performance.now() > deadline) throw new Error(`${binary}: the page did not load within 30 s`);
      await sleep(100);
    }
    await sleep(1000); // let the page finish its own start-up calls
    return await fn();
  } finally {
    try {
      await wd.deleteSession();
    } catch (e) {
      // The empty window's one view belongs to the program, not to the
      // session, so the driver cannot close it; the program ends with the
      // session all the same.
      if (binary !== EMPTY) log(`warning: closing the WebDriver session failed: ${e.message}`);
    }
  }
}

/** Figures of one sequential run from its timestamps. */
function sequentialFigures(seq, n) {
  const totalMs = seq.stamps[seq.stamps.length - 1] - seq.stamps[0];
  return { perCall: durationsFromStamps(seq.stamps, 1), per20: durationsFromStamps(seq.stamps, 20), totalMs, perSec: (n / totalMs) * 1000 };
}

/**
 * Runs `fn(wd)` with a WebKitWebDriver of its own, started in the app's home;
 * a failure carries what the driver printed.
 */
async function withDriver(fn) {
  const port = await freePort();
  const driver = spawn(DRIVER, [`--port=${port}`], { env: homes.app.env, stdio: ['ignore', 'ignore', 'pipe'], detached: true });
  liveGroups.add(driver.pid);
  let driverErr = '';
  driver.stderr.setEncoding('utf8');
  driver.stderr.on('data', (c) => {
    if (driverErr.length < 5000) driverErr += c;
  });
  try {
    const wd = new WebDriver(port);
    await wd.waitReady();
    return await fn(wd);
  } catch (e) {
    throw new Error(`${e.message}${driverErr ? `\nWebKitWebDriver said: ${driverErr.trim()}` : ''}`);
  } finally {
    await stopTracked(driver.pid);
  }
}

async function bridge() {
  await withDriver(async (wd) => {
    // App and floor take turns, round by round, each in a session of its
    // own, so that a busy spell on the machine falls on both rather than on
    // one of them.
    const app = { perCall: [], per20: [], seqTotalMs: 0, seqPerSec: [], burstPerSec: [], gtkSeqPerSec: [], bad: 0, firstBad: null };
    const floor = { seqPerSec: [], burstPerSec: [], meanMs: [] };
    let clockStepMs = null;
    const noteBad = (r) => {
      app.bad += r.bad;
      app.firstBad ??= r.firstBad;
    };
    const run = async (script, args) => {
      const r = await wd.executeAsync(script, args);
      if (r.error) throw new Error(`calls failed in the page: ${r.error}`);
      return r;
    };
    for (let round = 1; round <= cfg.rounds; round++) {
      log(`bridge round ${round}/${cfg.rounds}: ${cfg.warmup} warm-up then ${cfg.n} sequential calls, ` +
        `then ${cfg.burstTotal} calls with ${cfg.burst} in flight, then ${cfg.n} sequential calls answered on the GTK thread; app, then floor`);
      await inSession(wd, CORVANE, ['--automation'], async () => {
        clockStepMs ??= await wd.executeSync(clockStepScript);
        const seq = await run(sequentialScript, [cfg.warmup, cfg.n, ...POOL_CALL]);
        noteBad(seq);
        const f = sequentialFigures(seq, cfg.n);
        app.perCall.push(...f.perCall);
        app.per20.push(...f.per20);
        app.seqTotalMs += f.totalMs;
        app.seqPerSec.push(f.perSec);
        const burst = await run(burstScript, [cfg.warmup, cfg.burstTotal, cfg.burst, ...POOL_CALL]);
        noteBad(burst);
        app.burstPerSec.push((burst.total / burst.ms) * 1000);
        const gtk = await run(sequentialScript, [cfg.warmup, cfg.n, ...GTK_THREAD_CALL]);
        noteBad(gtk);
        app.gtkSeqPerSec.push(sequentialFigures(gtk, cfg.n).perSec);
      });
      await inSession(wd, EMPTY, ['--bridge-floor', '--automation'], async () => {
        const fseq = sequentialFigures(await run(sequentialScript, [cfg.warmup, cfg.n, ...POOL_CALL]), cfg.n);
        floor.seqPerSec.push(fseq.perSec);
        floor.meanMs.push(fseq.totalMs / cfg.n);
        const fburst = await run(burstScript, [cfg.warmup, cfg.burstTotal, cfg.burst, ...POOL_CALL]);
        floor.burstPerSec.push((fburst.total / fburst.ms) * 1000);
      });
      log(`bridge round ${round}: app ${Math.round(app.seqPerSec.at(-1))}/s sequential, ${Math.round(app.burstPerSec.at(-1))}/s burst, ` +
        `${Math.round(app.gtkSeqPerSec.at(-1))}/s on the GTK thread; floor ${Math.round(floor.seqPerSec.at(-1))}/s, ${Math.round(floor.burstPerSec.at(-1))}/s`);
    }
    const calls = cfg.n * cfg.rounds;
    results.bridge = {
      clockStepMs,
      n: cfg.n,
      rounds: cfg.rounds,
      p50Ms: percentile(app.perCall, 50),
      p99Ms: percentile(app.perCall, 99),
      maxMs: Math.max(...app.perCall),
      totalMs: app.seqTotalMs,
      meanMs: app.seqTotalMs / calls,
      window20P50Ms: percentile(app.per20, 50),
      window20P99Ms: percentile(app.per20, 99),
      sequentialPerSec: median(app.seqPerSec),
      sequentialPerSecRounds: app.seqPerSec,
      gtkThreadSequentialPerSec: median(app.gtkSeqPerSec),
      gtkThreadSequentialPerSecRounds: app.gtkSeqPerSec,
      burstInFlight: cfg.burst,
      burstTotal: cfg.burstTotal,
      burstPerSec: median(app.burstPerSec),
      burstPerSecRounds: app.burstPerSec,
      floorSequentialPerSec: median(floor.seqPerSec),
      floorSequentialPerSecRounds: floor.seqPerSec,
      floorMeanMs: median(floor.meanMs),
      floorBurstPerSec: median(floor.burstPerSec),
      floorBurstPerSecRounds: floor.burstPerSec,
      badAnswers: app.bad,
      firstBad: app.firstBad,
      histogram: histogram(app.perCall),
    };
  });
}

/** Counts of each distinct per-call reading; with a coarse clock it is short. */
function histogram(values) {
  const counts = new Map();
  for (const v of values) {
    const key = Math.round(v * 1000) / 1000;
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  return Object.fromEntries([...counts].sort((a, b) => a[0] - b[0]).slice(0, 12).map(([k, c]) => [`${k} ms`, c]));
}

// ---- 4: the same round trip through --headless -----------------------------

async function headless() {
  const client = new HeadlessClient(CORVANE, homes.app.env);
  liveGroups.add(client.pid);
  try {
    const durations = [];
    const seqPerSec = [];
    const pipePerSec = [];
    // Rounds, as for the bridge, so one busy moment does not decide a figure.
    for (let round = 1; round <= cfg.rounds; round++) {
      log(`headless round ${round}/${cfg.rounds}: ${cfg.warmup} warm-up then ${cfg.n} sequential calls, ` +
        `then ${cfg.pipelineTotal} calls with ${cfg.pipeline} in flight`);
      const seq = await headlessSequential(client, cfg.warmup, cfg.n);
      durations.push(...seq.durations);
      seqPerSec.push((cfg.n / seq.totalMs) * 1000);
      const pipe = await headlessPipelined(client, cfg.pipelineTotal, cfg.pipeline);
      pipePerSec.push((pipe.total / pipe.totalMs) * 1000);
    }
    const exit = await client.finish();
    if (exit.code !== 0) throw new Error(`corvane --headless exited with ${exit.code ?? exit.signal}: ${client.stderr.trim()}`);
    results.headless = {
      n: cfg.n,
      rounds: cfg.rounds,
      p50Ms: percentile(durations, 50),
      p99Ms: percentile(durations, 99),
      maxMs: Math.max(...durations),
      meanMs: mean(durations),
      sequentialPerSec: median(seqPerSec),
      sequentialPerSecRounds: seqPerSec,
      pipelineInFlight: cfg.pipeline,
      pipelineTotal: cfg.pipelineTotal,
      pipelinePerSec: median(pipePerSec),
      pipelinePerSecRounds: pipePerSec,
      badAnswers: client.bad,
      firstBad: client.firstBad,
    };
  } finally {
    await stopTracked(client.pid);
  }
}

// ---- the report --------------------------------------------------------------

const ms = (v) => (Number.isFinite(v) ? `${v < 10 ? v.toFixed(3) : v.toFixed(1)} ms` : 'n/a');
const mib = (kib) => (Number.isFinite(kib) ? `${(kib / 1024).toFixed(1)} MiB` : 'n/a');
const rate = (v) => (Number.isFinite(v) ? `${Math.round(v).toLocaleString('en-US')}/s` : 'n/a');
const ratio = (a, b) => a / b;
const verdict = (ok) => (ok === null ? 'unclear' : ok ? 'ok' : 'MISS');

function report() {
  const rows = [];
  const s = results.startup;
  if (s) {
    const r = ratio(s.corvane.medianReadyMs, s.empty.medianReadyMs);
    rows.push([`start-up to first answer (median of ${s.corvane.readyMs.length})`, ms(s.corvane.medianReadyMs),
      `empty window loaded ${ms(s.empty.medianReadyMs)}`, `${r.toFixed(2)}x`, '<= 1.1x', verdict(r <= 1.1)]);
    // The first answer comes before React renders (the entry script sends
    // the shell's first calls, then loads the interface). What a user sees
    // first is the static copy of the first screen in index.html: its
    // first painted frame against the empty window's, both noted by the
    // page from an animation frame. React's first commit, from which the
    // interface takes input, is shown against the same empty window's load.
    const pr = ratio(s.corvane.medianPaintedMs, s.empty.medianPaintedMs);
    rows.push([`start-up to the interface painted (shell) (median)`, ms(s.corvane.medianPaintedMs),
      `empty window painted ${ms(s.empty.medianPaintedMs)}`, `${pr.toFixed(2)}x`, '<= 1.15x',
      Number.isFinite(pr) ? verdict(pr <= 1.15) : 'unclear']);
    const rr = ratio(s.corvane.medianRenderedMs, s.empty.medianReadyMs);
    rows.push([`start-up to React's first commit, interface interactive (median)`, ms(s.corvane.medianRenderedMs),
      `empty window loaded ${ms(s.empty.medianReadyMs)}`, `${rr.toFixed(2)}x`, '', '']);
    const c = ratio(s.corvane.medianCpuMs, s.empty.medianCpuMs);
    rows.push(['  CPU used by the tree until the first answer (median)', `${s.corvane.medianCpuMs} ms`,
      `empty window ${s.empty.medianCpuMs} ms`, `${c.toFixed(2)}x`, '', '']);
    rows.push([`  CPU ${cfg.idleSec / 2}-${cfg.idleSec} s after ready, key dialog open (median)`,
      `${s.corvane.medianIdleCpuMsPerSec.toFixed(0)} ms/s`,
      `empty window ${s.empty.medianIdleCpuMsPerSec.toFixed(0)} ms/s`, '', '', '']);
    const m = ratio(s.corvane.medianPssKiB, s.empty.medianPssKiB);
    rows.push([`idle PSS of process tree after ${cfg.idleSec} s (median)`, mib(s.corvane.medianPssKiB),
      `empty window ${mib(s.empty.medianPssKiB)}`, `${m.toFixed(2)}x`, '<= 1.25x', verdict(m <= 1.25)]);
    if (Number.isFinite(s.corvane.medianLocalPssKiB)) {
      // The same launches with each page divided among the tree's own
      // processes only: other programs' WebKit processes do not move it.
      const lm = ratio(s.corvane.medianLocalPssKiB, s.empty.medianLocalPssKiB);
      rows.push(['  the same, pages shared only within each tree (tree-local)', mib(s.corvane.medianLocalPssKiB),
        `empty window ${mib(s.empty.medianLocalPssKiB)}`, `${lm.toFixed(2)}x`, '', '']);
      if (s.emptyCpu && Number.isFinite(s.emptyCpu.medianLocalPssKiB)) {
        const cm2 = ratio(s.corvane.medianLocalPssKiB, s.emptyCpu.medianLocalPssKiB);
        rows.push(['  tree-local, against an empty window painting on the CPU too', mib(s.corvane.medianLocalPssKiB),
          `empty window ${mib(s.emptyCpu.medianLocalPssKiB)}`, `${cm2.toFixed(2)}x`, '', '']);
      }
    }
    if (s.copy) {
      // What the same screen costs without any script: the part of the gap
      // that its markup, style, layout and painting make.
      const cm = ratio(s.copy.medianPssKiB, s.empty.medianPssKiB);
      rows.push(['  the same first screen as static HTML and CSS, no script', mib(s.copy.medianPssKiB),
        `empty window ${mib(s.empty.medianPssKiB)}`, `${cm.toFixed(2)}x`, '', '']);
    }
    if (s.baseline) {
      // The build given with --baseline, launched in the same alternation.
      const b = s.baseline;
      const vs = (a, e) => `${ratio(a, e).toFixed(2)}x`;
      rows.push(['  baseline build: start-up to first answer', ms(b.medianReadyMs), `empty window loaded ${ms(s.empty.medianReadyMs)}`,
        vs(b.medianReadyMs, s.empty.medianReadyMs), '', '']);
      // A build without the static copy first shows its interface at
      // React's first commit.
      const shell = Number.isFinite(b.medianPaintedMs);
      const bp = shell ? b.medianPaintedMs : b.medianRenderedMs;
      rows.push([`  baseline build: start-up to the interface painted${shell ? '' : ' (no shell: its first commit)'}`, ms(bp),
        `empty window painted ${ms(s.empty.medianPaintedMs)}`, vs(bp, s.empty.medianPaintedMs), '', '']);
      rows.push(['  baseline build: start-up to React\'s first commit', ms(b.medianRenderedMs), `empty window loaded ${ms(s.empty.medianReadyMs)}`,
        vs(b.medianRenderedMs, s.empty.medianReadyMs), '', '']);
      rows.push(['  baseline build: CPU until the first answer', `${b.medianCpuMs} ms`, `empty window ${s.empty.medianCpuMs} ms`,
        vs(b.medianCpuMs, s.empty.medianCpuMs), '', '']);
      rows.push(['  baseline build: idle PSS of process tree', mib(b.medianPssKiB), `empty window ${mib(s.empty.medianPssKiB)}`,
        vs(b.medianPssKiB, s.empty.medianPssKiB), '', '']);
      if (Number.isFinite(b.medianLocalPssKiB))
        rows.push(['  baseline build: tree-local PSS', mib(b.medianLocalPssKiB), `empty window ${mib(s.empty.medianLocalPssKiB)}`,
          vs(b.medianLocalPssKiB, s.empty.medianLocalPssKiB), '', '']);
    }
  }
  const i = results.idle;
  if (i) {
    for (const kind of ['open', 'closed'])
      rows.push([`CPU while idle, key dialog ${kind} (median of ${i[kind].msPerSec.length})`, `${i[kind].median.toFixed(1)} ms/s`,
        `empty window ${i.empty.median.toFixed(1)} ms/s`, '', '<= 2 ms/s', verdict(i[kind].median <= 2)]);
  }
  const f = results.largeFolder;
  if (f) {
    const r = ratio(f.medianAppMs, f.medianFindMs);
    rows.push(['list_project_files, 10,000 files (median)', ms(f.medianAppMs), `find ${ms(f.medianFindMs)}`,
      `${r.toFixed(2)}x`, '<= 1.5x', verdict(r <= 1.5)]);
  }
  const p = results.pictures;
  if (p) {
    const r = ratio(p.roadMs, p.cpMs);
    rows.push([`${p.count} phone photos set by WebDriver, over the binary road (median)`, ms(p.roadMs), `cp ${ms(p.cpMs)}`,
      `${r.toFixed(2)}x`, '', '']);
    rows.push(['  the same photos imported and made web-ready (median)', ms(p.importMs), `cp ${ms(p.cpMs)}`,
      `${ratio(p.importMs, p.cpMs).toFixed(2)}x`, '', '']);
    rows.push(['  preparing one 12 MP photo for the web (median)', ms(p.resizeMs), '', '', '<= 150 ms', verdict(p.resizeMs <= 150)]);
    const share = p.storedBytes / p.originalBytes;
    rows.push(['  size of the published pictures', `${(p.storedBytes / 1048576).toFixed(1)} MB`,
      `originals ${(p.originalBytes / 1048576).toFixed(1)} MB`, `${(100 * share).toFixed(1)}%`, '<= 10%', verdict(share <= 0.1)]);
  }
  const k = results.picturesPicked;
  if (k) {
    const r = ratio(k.roadMs, k.cpMs);
    rows.push([`${k.count} phone photos picked in the file chooser, read by the core from disk (median)`, ms(k.roadMs),
      `cp ${ms(k.cpMs)}`, `${r.toFixed(2)}x`, '<= 2x', verdict(r <= 2)]);
    rows.push(['  the same photos imported and made web-ready (median)', ms(k.importMs), `cp ${ms(k.cpMs)}`,
      `${ratio(k.importMs, k.cpMs).toFixed(2)}x`, '', '']);
  }
  const w = results.batch;
  if (w) {
    const r = ratio(w.corvane, w.floor);
    rows.push(['write_project_files, 40 files (median)', ms(w.corvane), `same core, flushes off ${ms(w.floor)}`,
      `${r.toFixed(2)}x`, '<= 1.3x', verdict(r <= 1.3)]);
  }
  const u = results.bundle;
  if (u) {
    rows.push(['main JS bundle (entry, preloads, render chunk)', `${(u.firstScreenBytes / 1024).toFixed(0)} KB`,
      `all ${u.chunks} scripts ${(u.allBytes / 1024).toFixed(0)} KB`, '', 'first screen only', u.chunks > 1 ? 'ok' : 'MISS']);
  }
  const b = results.bridge;
  if (b) {
    rows.push([`bridge p50 per call (page clock step ${+b.clockStepMs.toFixed(3)} ms)`, ms(b.p50Ms), '', '', '< 1 ms',
      verdict(belowWithClockStep(b.p50Ms, b.clockStepMs, 1))]);
    rows.push(['bridge p99 per call', ms(b.p99Ms), '', '', '<= 2 ms', verdict(b.p99Ms <= 2)]);
    rows.push([`bridge mean per call (total / ${b.n * b.rounds})`, ms(b.meanMs), `floor ${ms(b.floorMeanMs)}`,
      `${ratio(b.meanMs, b.floorMeanMs).toFixed(2)}x`, '< 1 ms', verdict(b.meanMs < 1)]);
    rows.push(['bridge p50 / p99 of 20-call means', `${ms(b.window20P50Ms)} / ${ms(b.window20P99Ms)}`, '', '', '', '']);
    // The worker pool's rates against the floor are shown without a goal:
    // a pool command takes two thread hops, the price of keeping blocking
    // work off the GTK thread, which the floor's bridge does not pay.
    const sr = ratio(b.sequentialPerSec, b.floorSequentialPerSec);
    rows.push([`bridge sequential calls/s, worker pool (median of ${b.rounds})`, rate(b.sequentialPerSec),
      `floor ${rate(b.floorSequentialPerSec)}`, `${sr.toFixed(2)}x`, 'none (two hops)', 'shown']);
    const br = ratio(b.burstPerSec, b.floorBurstPerSec);
    rows.push([`bridge burst calls/s, worker pool (${b.burstInFlight} in flight)`, rate(b.burstPerSec),
      `floor ${rate(b.floorBurstPerSec)}`, `${br.toFixed(2)}x`, 'none (two hops)', 'shown']);
    const gr = ratio(b.gtkThreadSequentialPerSec, b.floorSequentialPerSec);
    rows.push([`bridge sequential calls/s, GTK thread (median of ${b.rounds})`, rate(b.gtkThreadSequentialPerSec),
      `floor ${rate(b.floorSequentialPerSec)}`, `${gr.toFixed(2)}x`, '>= 0.9x floor', verdict(gr >= 0.9)]);
  }
  const h = results.headless;
  if (h) {
    rows.push(['headless p50 / p99 per call', `${ms(h.p50Ms)} / ${ms(h.p99Ms)}`, `mean ${ms(h.meanMs)}`, '', '', '']);
    rows.push([`headless sequential calls/s (median of ${h.rounds})`, rate(h.sequentialPerSec), '', '', '', '']);
    rows.push([`headless pipelined calls/s (${h.pipelineInFlight} in flight)`, rate(h.pipelinePerSec),
      `${h.pipelineTotal} calls a round`, '', '', '']);
  }
  rows.push(...results.extraRows);
  const header = ['figure', 'corvane', 'reference', 'ratio', 'target', 'result'];
  const widths = header.map((_, i) => Math.max(header[i].length, ...rows.map((r) => r[i].length)));
  const line = (cells) => `| ${cells.map((c, i) => c.padEnd(widths[i])).join(' | ')} |`;
  const fixed = (list, digits = 1, scale = 1) => list.map((v) => (v / scale).toFixed(digits)).join(' ');
  const rates = (list) => list.map((v) => Math.round(v)).join(' ');
  const out = [];
  out.push(`Corvane benchmarks, ${results.started}, ${results.cpus} CPUs, load average ` +
    `${results.loadAtStart.map((x) => x.toFixed(2)).join(' ')} at start, ` +
    `${results.loadAtEnd.map((x) => x.toFixed(2)).join(' ')} at end`);
  out.push('');
  out.push(line(header));
  out.push(`|${widths.map((w) => '-'.repeat(w + 2)).join('|')}|`);
  for (const r of rows) out.push(line(r));
  out.push('');
  if (results.seed) out.push(`app home seeded in ${results.seed.seconds.toFixed(1)} s (first-run template: ${results.seed.outcome})`);
  if (s) {
    out.push(`untimed warm-up launches, ready ms: empty window ${s.warmupReadyMs.empty.toFixed(1)}, corvane ${s.warmupReadyMs.corvane.toFixed(1)}`);
    out.push(`raw start-up ms, empty window:  ${fixed(s.empty.readyMs)}`);
    out.push(`raw start-up ms, corvane:       ${fixed(s.corvane.readyMs)}`);
    out.push(`raw first render ms, corvane:   ${fixed(s.corvane.renderedMs)}`);
    out.push(`raw CPU ms at ready, empty:     ${s.empty.cpuMs.join(' ')}`);
    out.push(`raw CPU ms at ready, corvane:   ${s.corvane.cpuMs.join(' ')}`);
    out.push(`raw idle CPU ms/s, empty:       ${fixed(s.empty.idleCpuMsPerSec, 0)}`);
    out.push(`raw idle CPU ms/s, corvane:     ${fixed(s.corvane.idleCpuMsPerSec, 0)}`);
    out.push(`raw idle PSS MiB, empty window: ${fixed(s.empty.pssKiB, 1, 1024)}`);
    out.push(`raw idle PSS MiB, corvane:      ${fixed(s.corvane.pssKiB, 1, 1024)}`);
    const local = Number.isFinite(s.corvane.medianLocalPssKiB);
    if (s.appPaintsOnCpu) out.push('the app paints on the CPU (no GPU render node); so do the static copy and the "empty-cpu" window');
    if (local) {
      out.push(`raw tree-local PSS MiB, empty:  ${fixed(s.empty.localPssKiB, 1, 1024)}`);
      if (s.emptyCpu) out.push(`raw tree-local PSS MiB, empty painting on the CPU: ${fixed(s.emptyCpu.localPssKiB, 1, 1024)}`);
      out.push(`raw tree-local PSS MiB, corvane: ${fixed(s.corvane.localPssKiB, 1, 1024)}`);
    }
    if (s.copy) {
      out.push(`raw idle PSS MiB, static copy:  ${fixed(s.copy.pssKiB, 1, 1024)}`);
      if (local) out.push(`raw tree-local PSS MiB, copy:   ${fixed(s.copy.localPssKiB, 1, 1024)}`);
      // The split is taken from the tree-local figures where there are any:
      // the plain PSS of two launches can differ by tens of MiB only because
      // another program's WebKit ran during one of them.
      const key = local && Number.isFinite(s.copy.medianLocalPssKiB) ? 'medianLocalPssKiB' : 'medianPssKiB';
      const gap = s.corvane[key] - s.empty[key];
      const content = s.copy[key] - s.empty[key];
      out.push(`of the app's ${mib(gap)} over the empty window${key === 'medianPssKiB' ? '' : ' (tree-local)'}, ` +
        `the static copy of its first screen accounts for ` +
        `${mib(content)} (markup, style, layout, painting) and the script for the other ${mib(gap - content)}`);
    }
    if (s.baseline) {
      out.push(`baseline build: ${s.baseline.binary}`);
      out.push(`raw start-up ms, baseline:      ${fixed(s.baseline.readyMs)}`);
      out.push(`raw first render ms, baseline:  ${fixed(s.baseline.renderedMs)}`);
      out.push(`raw CPU ms at ready, baseline:  ${s.baseline.cpuMs.join(' ')}`);
      out.push(`raw idle PSS MiB, baseline:     ${fixed(s.baseline.pssKiB, 1, 1024)}`);
      if (local) out.push(`raw tree-local PSS MiB, baseline: ${fixed(s.baseline.localPssKiB, 1, 1024)}`);
    }
    for (const kind of ['corvane', 'baseline'])
      if (s[kind]?.timeline?.length)
        out.push(`first render timeline, ${kind} (ms since spawn, medians): ` +
          s[kind].timeline.map(([name, v]) => `${name} ${v.toFixed(1)}`).join(', '));
    for (const kind of ['empty', ...(s.copy ? ['copy'] : []), 'corvane', ...(s.baseline ? ['baseline'] : [])]) {
      const parts = s[kind].medianProcesses.map((p) =>
        `${p.comm} ${mib(p.Pss)} (anon ${mib(p.Pss_Anon)}, file ${mib(p.Pss_File)}, shmem ${mib(p.Pss_Shmem)})`);
      const name = { empty: 'empty window', copy: 'static copy', corvane: 'corvane', baseline: 'baseline build' }[kind];
      out.push(`PSS by process, ${name} (median launch): ${parts.join('; ')}`);
    }
  }
  if (i) {
    for (const kind of ['empty', 'open', 'closed'])
      out.push(`raw idle CPU ms/s after ${cfg.idleWaitSec} s, ${kind === 'empty' ? 'empty window' : `key dialog ${kind}`}: ${fixed(i[kind].msPerSec)}`);
  }
  if (u) out.push(`first screen's scripts: ${u.entry} ${(u.entryBytes / 1024).toFixed(0)} KB (all before the first core call), its preloads and the render chunk`);
  if (b) {
    out.push(`bridge per-call readings (ms: count): ${Object.entries(b.histogram).map(([k, c]) => `${k}: ${c}`).join(', ')}`);
    out.push(`bridge rounds, calls/s: sequential ${rates(b.sequentialPerSecRounds)} (floor ${rates(b.floorSequentialPerSecRounds)}), ` +
      `on the GTK thread ${rates(b.gtkThreadSequentialPerSecRounds)}, ` +
      `burst ${rates(b.burstPerSecRounds)} (floor ${rates(b.floorBurstPerSecRounds)})`);
    out.push(`bridge max call ${ms(b.maxMs)}, bad answers ${b.badAnswers}` + (b.firstBad ? ` (first: ${b.firstBad})` : ''));
  }
  if (h) {
    out.push(`headless rounds, calls/s: sequential ${rates(h.sequentialPerSecRounds)}, pipelined ${rates(h.pipelinePerSecRounds)}`);
    out.push(`headless max call ${ms(h.maxMs)}, bad answers ${h.badAnswers}` + (h.firstBad ? ` (first: ${h.firstBad})` : ''));
  }
  for (const note of results.extraNotes) out.push(note);
  for (const e of results.errors) out.push(`ERROR in ${e.section}: ${e.message}`);
  process.stdout.write(`${out.join('\n')}\n`);
}

// ---- main ------------------------------------------------------------------

// The picture import and the 40-file batch have scripts of their own (see
// bench/pictures/ and bench/projects/); their figures join this table.
function childFigures(script, args) {
  const out = join(tmpdir(), `corvane-bench-${process.pid}-${basename(dirname(script))}.json`);
  execFileSync(process.execPath, [script, ...args, '--json', out], {
    env: { ...process.env, BUILD_DIR: cfg.buildDir, CORVANE_BINARY: join(cfg.buildDir, 'corvane') },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  const figures = JSON.parse(readFileSync(out, 'utf8'));
  rmSync(out, { force: true });
  return figures;
}

async function pictures() {
  log('pictures: twelve phone photos through the real window');
  results.pictures = childFigures(join(import.meta.dirname, 'pictures', 'run.mjs'), ['--reps', '3']);
  // Files the user picks come through GTK's chooser, driven by keys through
  // the X server (bench_xclick, bench_xkeys) in a window started without
  // WebDriver.
  if (['bench_xclick', 'bench_xkeys'].every((tool) => existsSync(join(cfg.buildDir, tool)))) {
    log('pictures: the same photos picked in the file chooser');
    results.picturesPicked = childFigures(join(import.meta.dirname, 'pictures', 'picked.mjs'), ['--reps', '5']);
  } else {
    log('pictures: bench_xclick or bench_xkeys is missing (no XTEST headers), so the picked photos are not timed');
  }
}

async function batch() {
  log('batch: write_project_files of 40 files');
  const rows = childFigures(join(import.meta.dirname, 'projects', 'run.mjs'), ['--only-batch']);
  results.batch = rows.find((r) => r.name.includes('without flushing'));
}

// The screens' own figures, each from a script of its own that runs in this
// X server and hands its rows over as JSON.
function rowsOf(script, args) {
  const figures = childFigures(join(import.meta.dirname, ...script), args);
  results.extraRows.push(...figures.rows);
  results.extraNotes.push(...figures.notes);
}
const search = async () => rowsOf(['search', 'paint.mjs'], ['--runs', '30']);
const studio = async () => rowsOf(['studio', 'open.mjs'], ['--runs', '9']);
const store = async () => rowsOf(['generation', 'store.mjs'], ['--latencies', '2000']);
const session = async () => rowsOf(['studio', 'session.mjs'], []);

const sections = [
  ['seed', seedAppHome],
  ['startup', startupAndMemory],
  ['idle', idleCpu],
  ['files', largeFolder],
  ['bundle', bundle],
  ['bridge', bridge],
  ['headless', headless],
  ['pictures', pictures],
  ['batch', batch],
  ['search', search],
  ['studio', studio],
  ['store', store],
  ['session', session],
];
for (const [name, fn] of sections) {
  if (name !== 'seed' && !cfg.only.has(name)) continue;
  try {
    await fn();
  } catch (e) {
    // One broken section should not hide the figures of the others.
    log(`${name} failed: ${e.stack ?? e}`);
    results.errors.push({ section: name, message: e.message ?? String(e) });
  }
}
results.loadAtEnd = loadavg();
if (busGroup) await stopTracked(busGroup);
homes.app.remove();
homes.empty.remove();
removeStaticCopy();
report();
if (opt.json) writeFileSync(opt.json, `${JSON.stringify(results, null, 2)}\n`);
const anyBad = (results.bridge?.badAnswers ?? 0) + (results.headless?.badAnswers ?? 0);
process.exit(results.errors.length || anyBad ? 1 : 0);
