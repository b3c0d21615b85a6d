// Launching the programs under measurement, watching their output, reading
// their memory from /proc and stopping them again.
import { spawn } from 'node:child_process';
import { closeSync, mkdtempSync, openSync, readdirSync, readFileSync, readSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * A fresh home folder and an environment that points every per-user folder
 * into it. The XDG variables are removed rather than set so that each program
 * derives its folders from HOME the way it would on a first start, and
 * neither the app nor the empty window can reuse a cache the other one filled.
 */
export function freshHome() {
  const home = mkdtempSync(join(tmpdir(), 'corvane-bench-'));
  const env = { ...process.env, HOME: home };
  for (const name of ['XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'XDG_STATE_HOME', 'CORVANE_LOG'])
    delete env[name];
  return {
    home,
    env,
    remove() {
      // A helper that was stopped a moment ago may still be finishing a
      // write into the folder; rmSync retries such races itself.
      rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
    },
  };
}

/**
 * Calls `onLine(line, msSinceSpawn)` for every complete line of a stream.
 * Lines are timed when their chunk arrives, which is the moment node can
 * first see them.
 */
export function watchLines(stream, t0, onLine) {
  let buffered = '';
  stream.setEncoding('utf8');
  stream.on('data', (chunk) => {
    const at = performance.now() - t0;
    buffered += chunk;
    let nl;
    while ((nl = buffered.indexOf('\n')) >= 0) {
      const line = buffered.slice(0, nl);
      buffered = buffered.slice(nl + 1);
      onLine(line, at);
    }
  });
}

/**
 * Starts `binary` in a process group of its own and resolves when a line of
 * stdout or stderr matches `ready`, with the milliseconds from just before
 * the spawn. The group matters: WebKit's helper processes outlive a killed
 * UI process, so only signalling the whole group stops them reliably.
 */
export function launchUntil(binary, args, { env, ready, timeoutMs = 60000 }) {
  const t0 = performance.now();
  const child = spawn(binary, args, { env, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  const lines = [];
  const run = { child, pid: child.pid, lines, readyMs: NaN };
  run.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  run.ready = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${binary} printed no ready line within ${timeoutMs} ms`)), timeoutMs);
    const onLine = (stream) => (line, at) => {
      lines.push({ stream, at: Math.round(at * 10) / 10, line });
      if (Number.isNaN(run.readyMs) && ready.test(line)) {
        run.readyMs = at;
        clearTimeout(timer);
        resolve(at);
      }
    };
    watchLines(child.stdout, t0, onLine('stdout'));
    watchLines(child.stderr, t0, onLine('stderr'));
    child.on('error', (e) => {
      clearTimeout(timer);
      reject(e);
    });
    run.exited.then(({ code, signal }) => {
      clearTimeout(timer);
      const said = lines.slice(-3).map((l) => l.line).join(' | ');
      reject(new Error(`${binary} exited (code ${code}, signal ${signal}) before its ready line${said ? `: ${said}` : ''}`));
    });
  });
  // The exit rejection above is expected once we stop the program ourselves.
  run.ready.catch(() => {});
  return run;
}

/** One snapshot of the process table: pid → {ppid, sid, comm}. */
export function processTable() {
  const table = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${name}/stat`, 'utf8');
    } catch {
      continue; // the process ended while we looked
    }
    const parsed = parseStat(stat);
    if (parsed) table.set(Number(name), parsed);
  }
  return table;
}

/**
 * Parses /proc/<pid>/stat. The command name sits in parentheses and may
 * itself contain spaces and parentheses, so the fields are counted from the
 * last closing parenthesis.
 */
export function parseStat(text) {
  const open = text.indexOf('(');
  const close = text.lastIndexOf(')');
  if (open < 0 || close < open) return null;
  const rest = text.slice(close + 2).split(' ');
  // After the name: state, ppid, pgrp, session, ...
  return {
    comm: text.slice(open + 1, close),
    state: rest[0],
    // User and system time in clock ticks; Linux reports them in units of
    // 1/100 s to user space whatever the kernel's own tick rate is.
    cpuTicks: Number(rest[11]) + Number(rest[12]),
    // The same for children it has already waited for, which have left the
    // process table but whose work belongs to the tree all the same.
    reapedTicks: Number(rest[13]) + Number(rest[14]),
    ppid: Number(rest[1]),
    pgid: Number(rest[2]),
    sid: Number(rest[3]),
  };
}

/** The root and every process below it, in breadth-first order. */
export function descendants(table, root) {
  const children = new Map();
  for (const [pid, { ppid }] of table) {
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push(pid);
  }
  if (!table.has(root)) return [];
  const out = [root];
  for (let i = 0; i < out.length; i++) for (const c of children.get(out[i]) ?? []) out.push(c);
  return out;
}

/**
 * CPU time (user + system, in ms) that a process and its descendants have
 * used so far, counting children that have exited once they were waited for. It is far less sensitive to a busy machine than wall
 * time, so it shows whether a slower start came from more work or from
 * waiting. Its resolution is 10 ms per process.
 */
export function treeCpuMs(root) {
  const table = processTable();
  const byName = {};
  let totalMs = 0;
  for (const pid of descendants(table, root)) {
    const { comm, cpuTicks, reapedTicks } = table.get(pid);
    byName[comm] = (byName[comm] ?? 0) + cpuTicks * 10;
    if (reapedTicks) byName['(exited children)'] = (byName['(exited children)'] ?? 0) + reapedTicks * 10;
    totalMs += (cpuTicks + reapedTicks) * 10;
  }
  return { totalMs, byName };
}

/**
 * CPU time in nanoseconds of every live thread of a process and its
 * descendants, from /proc/<pid>/task/<tid>/schedstat, as a map from
 * "pid/tid" to nanoseconds. Unlike treeCpuMs it has no 10 ms step, so a few
 * milliseconds a second can be told from nothing over a span of seconds.
 */
export function threadCpuNs(root) {
  const byThread = new Map();
  for (const pid of descendants(processTable(), root)) {
    let tids;
    try {
      tids = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const tid of tids) {
      try {
        byThread.set(`${pid}/${tid}`, Number(readFileSync(`/proc/${pid}/task/${tid}/schedstat`, 'utf8').split(' ')[0]));
      } catch {
        // the thread ended while we looked
      }
    }
  }
  return byThread;
}

/**
 * The CPU nanoseconds used between two threadCpuNs readings, by process id:
 * the growth of each thread alive at the end, counting a thread that started
 * meanwhile from zero. A thread that ended meanwhile takes its share with it.
 */
export function cpuNsByProcess(from, to) {
  const byPid = new Map();
  for (const [thread, ns] of to) {
    const pid = Number(thread.split('/')[0]);
    byPid.set(pid, (byPid.get(pid) ?? 0) + ns - (from.get(thread) ?? 0));
  }
  return byPid;
}

/**
 * CPU per second of wall time used by a process tree over the next `spanMs`,
 * in total and by process, from every thread's nanosecond counter.
 */
export async function treeCpuOver(root, spanMs) {
  const from = { at: performance.now(), cpu: threadCpuNs(root) };
  await sleep(spanMs);
  const byPid = cpuNsByProcess(from.cpu, threadCpuNs(root));
  const seconds = (performance.now() - from.at) / 1000;
  const table = processTable();
  const processes = [...byPid].map(([pid, ns]) => ({ pid, comm: table.get(pid)?.comm ?? String(pid), msPerSec: ns / 1e6 / seconds }));
  return { msPerSec: processes.reduce((sum, p) => sum + p.msPerSec, 0), processes };
}

/** "name ms/s, ..." for the processes of a treeCpuOver reading that used 0.5 ms/s or more. */
export function describeCpu(processes) {
  return processes.filter((p) => p.msPerSec >= 0.5).map((p) => `${p.comm} ${p.msPerSec.toFixed(1)}`).join(', ');
}

/** The memory fields of /proc/<pid>/smaps_rollup that we report, in KiB. */
export function readRollup(pid) {
  let text;
  try {
    text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  } catch {
    return null;
  }
  return parseRollup(text);
}

export function parseRollup(text) {
  const fields = {};
  for (const line of text.split('\n')) {
    const m = /^(Rss|Pss|Pss_Anon|Pss_File|Pss_Shmem|Private_Dirty):\s+(\d+) kB/.exec(line);
    if (m) fields[m[1]] = Number(m[2]);
  }
  return 'Pss' in fields ? fields : null;
}

/**
 * PSS of a process and all its descendants, with one entry per process so
 * that a report can say which helper holds the memory.
 */
export function treePss(root) {
  const table = processTable();
  const processes = [];
  let totalKiB = 0;
  for (const pid of descendants(table, root)) {
    const rollup = readRollup(pid);
    if (!rollup) continue;
    processes.push({ pid, comm: table.get(pid).comm, ...rollup });
    totalKiB += rollup.Pss;
  }
  return { totalKiB, processes, localKiB: treeLocalPss(processes.map((p) => p.pid)) };
}

/**
 * The tree's memory with every resident page divided only among the tree's
 * own processes that map it, in KiB. The kernel's PSS divides a page of a
 * shared library among every process on the machine that maps it, so another
 * WebKit program running meanwhile lowers the figure by tens of MiB; this one
 * is what the tree would show with nothing else running (a little higher, as
 * libc's and GLib's pages are not divided with the desktop's other programs
 * either). It reads the page frames from /proc/<pid>/pagemap, which the
 * kernel shows only to root (CAP_SYS_ADMIN): null when they are hidden.
 */
export function treeLocalPss(pids) {
  const owners = new Map();
  const framesOf = new Map();
  for (const pid of pids) {
    let maps;
    let fd;
    try {
      maps = readFileSync(`/proc/${pid}/maps`, 'utf8');
      fd = openSync(`/proc/${pid}/pagemap`, 'r');
    } catch {
      continue; // the process has ended
    }
    const frames = [];
    try {
      for (const line of maps.split('\n')) {
        const m = /^([0-9a-f]+)-([0-9a-f]+) /.exec(line);
        if (!m || line.endsWith('[vsyscall]')) continue;
        const first = parseInt(m[1], 16) / 4096;
        const count = parseInt(m[2], 16) / 4096 - first;
        const buf = Buffer.alloc(count * 8);
        try {
          readSync(fd, buf, 0, buf.length, first * 8);
        } catch {
          continue;
        }
        for (let i = 0; i < count; i++) {
          const entry = buf.readBigUInt64LE(i * 8);
          if (!(entry >> 63n)) continue; // not resident
          const frame = Number(entry & 0x7fffffffffffffn);
          if (frame === 0) continue; // hidden from this reader
          frames.push(frame);
          owners.set(frame, (owners.get(frame) ?? 0) + 1);
        }
      }
    } finally {
      closeSync(fd);
    }
    framesOf.set(pid, frames);
  }
  if (owners.size === 0) return null;
  const pageKiB = 4;
  let totalKiB = 0;
  for (const frames of framesOf.values()) for (const f of frames) totalKiB += pageKiB / owners.get(f);
  return totalKiB;
}

/**
 * Processes that are still alive in a process group. Zombies are left out:
 * they hold no memory and wait only for whoever adopted them to reap them.
 */
export function groupMembers(pgid) {
  const left = [];
  for (const [pid, info] of processTable()) if (info.pgid === pgid && info.state !== 'Z') left.push(pid);
  return left;
}

/**
 * Stops a program we started (in a process group of its own) and everything
 * it started: SIGTERM first so WebKit can tidy up, SIGKILL for whatever is
 * still there after a grace period. Its descendants' groups are signalled
 * too, because the app starts its own helpers (package managers, servers) in
 * groups of their own, and those would outlive a signal to its group alone.
 * Resolves once all of them are gone so the next launch starts on a quiet
 * machine; returns the pids that would not stop.
 */
export async function stopGroup(pgid, graceMs = 3000) {
  const groups = new Set([pgid]);
  const table = processTable();
  for (const pid of descendants(table, pgid)) groups.add(table.get(pid).pgid);
  const signal = (sig) => {
    for (const g of groups) {
      try {
        process.kill(-g, sig);
      } catch {
        // That group is already gone.
      }
    }
  };
  const left = () => [...groups].flatMap((g) => groupMembers(g));
  signal('SIGTERM');
  const deadline = performance.now() + graceMs;
  while (left().length > 0 && performance.now() < deadline) await sleep(50);
  if (left().length > 0) {
    signal('SIGKILL');
    for (let i = 0; i < 40 && left().length > 0; i++) await sleep(50);
  }
  return left();
}
