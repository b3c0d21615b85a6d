// Checks of the benchmark helpers whose faults would silently skew a figure:
// the statistics, the reading of /proc, and the matching of headless answers.
// Run with: node --test bench/lib/
import assert from 'node:assert/strict';
import { chmodSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, it, after } from 'node:test';

import { HeadlessClient, headlessPipelined, headlessSequential } from './headless.mjs';
import { spawn, spawnSync } from 'node:child_process';

import { descendants, parseRollup, parseStat, processTable, readRollup, sleep, stopGroup, treeCpuMs, treeLocalPss, treePss } from './procs.mjs';
import { staticPage } from './page_scripts.mjs';
import { belowWithClockStep, durationsFromStamps, mean, median, percentile } from './stats.mjs';

describe('statistics', () => {
  it('takes percentiles by nearest rank, whatever the input order', () => {
    const values = Array.from({ length: 100 }, (_, i) => 100 - i); // 100..1, reversed on purpose
    assert.equal(percentile(values, 50), 50);
    assert.equal(percentile(values, 99), 99);
    assert.equal(percentile(values, 100), 100);
    assert.equal(percentile(values, 0), 1);
    // Nearest rank never reports a value between two samples.
    assert.equal(percentile([0, 0, 1, 1], 50), 0);
    assert.equal(percentile([7], 99), 7);
    // The caller's array is left as it was.
    assert.equal(values[0], 100);
  });

  it('refuses nonsense and reports an empty list as NaN', () => {
    assert.ok(Number.isNaN(percentile([], 50)));
    assert.ok(Number.isNaN(median([])));
    assert.ok(Number.isNaN(mean([])));
    assert.throws(() => percentile([1], 101), RangeError);
    assert.throws(() => percentile([1], -1), RangeError);
  });

  it('takes the median as the middle value or the mean of the two middle values', () => {
    assert.equal(median([5, 1, 3]), 3);
    assert.equal(median([4, 1, 3, 2]), 2.5);
    assert.equal(mean([1, 2, 3, 6]), 3);
  });

  it('turns timestamps into call durations and window means', () => {
    const stamps = [10, 11, 11, 14, 14, 20];
    assert.deepEqual(durationsFromStamps(stamps, 1), [1, 0, 3, 0, 6]);
    // Windows of two calls span stamps 0 to 2 and 2 to 4; the fifth call
    // does not fill a window and is left out.
    assert.deepEqual(durationsFromStamps(stamps, 2), [0.5, 1.5]);
    assert.deepEqual(durationsFromStamps([5], 1), []);
    assert.throws(() => durationsFromStamps(stamps, 0), RangeError);
  });

  it('judges a coarse clock reading against a limit only when a full step clear of it', () => {
    // A 0 ms reading on a 1 ms clock means the call took under 1 ms.
    assert.equal(belowWithClockStep(0, 1, 1), true);
    // A 1 ms reading could be anything from just over 0 to just under 2 ms.
    assert.equal(belowWithClockStep(1, 1, 1), null);
    assert.equal(belowWithClockStep(2, 1, 1), false);
    // A fine clock decides close to the limit.
    assert.equal(belowWithClockStep(0.9, 0.001, 1), true);
    assert.equal(belowWithClockStep(1.1, 0.001, 1), false);
  });
});

describe('reading /proc', () => {
  it('parses stat lines whose command name holds spaces and parentheses', () => {
    const stat = '4242 (Web Content (x)) S 17 4242 4242 0 -1 4194560 10 0 0 0 250 37 5 6 20 0 12 0 999 0 0';
    assert.deepEqual(parseStat(stat), {
      comm: 'Web Content (x)',
      state: 'S',
      cpuTicks: 287,
      reapedTicks: 11,
      ppid: 17,
      pgid: 4242,
      sid: 4242,
    });
    assert.equal(parseStat('garbage'), null);
  });

  it('collects a process and all its descendants but nothing else', () => {
    const table = new Map([
      [1, { ppid: 0 }],
      [10, { ppid: 1 }], // the root
      [11, { ppid: 10 }],
      [12, { ppid: 10 }],
      [13, { ppid: 12 }], // a grandchild, as WebKit's helpers of helpers are
      [20, { ppid: 1 }], // a sibling of the root: not ours
      [21, { ppid: 20 }],
    ]);
    assert.deepEqual(descendants(table, 10).sort((a, b) => a - b), [10, 11, 12, 13]);
    assert.deepEqual(descendants(table, 99), []);
  });

  it('reads the PSS fields of smaps_rollup in KiB', () => {
    const text = [
      '55d0c0000000-7ffd00000000 ---p 00000000 00:00 0                          [rollup]',
      'Rss:              120044 kB',
      'Pss:               90210 kB',
      'Pss_Dirty:         30000 kB',
      'Pss_Anon:          40000 kB',
      'Pss_File:          45000 kB',
      'Pss_Shmem:          5210 kB',
      'Private_Dirty:     31000 kB',
    ].join('\n');
    assert.deepEqual(parseRollup(text), {
      Rss: 120044,
      Pss: 90210,
      Pss_Anon: 40000,
      Pss_File: 45000,
      Pss_Shmem: 5210,
      Private_Dirty: 31000,
    });
    assert.equal(parseRollup('Rss: 1 kB'), null);
  });

  it('measures this very process from the live /proc', () => {
    const table = processTable();
    assert.equal(table.get(process.pid).ppid, process.ppid);
    const mem = treePss(process.pid);
    assert.equal(mem.processes[0].pid, process.pid);
    assert.ok(mem.totalKiB > 1000, `a node process has more than 1 MiB of PSS, got ${mem.totalKiB} KiB`);
  });

  it('divides a page only among the tree\'s processes that map it', async (t) => {
    if (treeLocalPss([process.pid]) === null) return t.skip('page frames are shown to root only');
    // A second node shares this one's binary and libraries.
    const child = spawn(process.execPath, ['-e', 'setTimeout(() => {}, 30000)'], { stdio: 'ignore' });
    try {
      await sleep(300);
      const own = readRollup(process.pid);
      const theirs = readRollup(child.pid);
      const alone = treeLocalPss([process.pid]);
      const both = treeLocalPss([process.pid, child.pid]);
      // Alone, every resident page counts once, as in Rss.
      assert.ok(Math.abs(alone - own.Rss) < own.Rss * 0.05, `${alone} against Rss ${own.Rss}`);
      // Together the shared pages are halved, so less than the two Rss, but
      // never less than the kernel's PSS, which divides them among every
      // process on the machine that maps them.
      assert.ok(both < own.Rss + theirs.Rss - 1000, `${both} against ${own.Rss} + ${theirs.Rss}`);
      assert.ok(both >= own.Pss + theirs.Pss - 100, `${both} against PSS ${own.Pss} + ${theirs.Pss}`);
    } finally {
      child.kill();
    }
  });

  it('counts the CPU of children that have already exited', () => {
    const before = treeCpuMs(process.pid).byName['(exited children)'] ?? 0;
    // A child that spins for 400 ms of CPU and exits; spawnSync waits for it,
    // so its time moves into this process's count of reaped children.
    const child = spawnSync(process.execPath, ['-e', 'const t = process.cpuUsage(); while (process.cpuUsage(t).user < 400000);']);
    assert.equal(child.status, 0);
    const after = treeCpuMs(process.pid);
    assert.ok(after.byName['(exited children)'] - before >= 300, JSON.stringify(after.byName));
    assert.ok(after.totalMs >= after.byName['(exited children)']);
  });
});

describe('stopping a program', () => {
  it('also stops helpers that it started in process groups of their own', { timeout: 20000 }, async () => {
    // The program starts a helper in a new session, as the app starts its
    // package manager, then prints the helper's pid and waits.
    const program = spawn(
      process.execPath,
      [
        '-e',
        `const { spawn } = require('node:child_process');
         const h = spawn(process.execPath, ['-e', 'setInterval(() => {}, 1000)'], { detached: true, stdio: 'ignore' });
         console.log(h.pid);
         setInterval(() => {}, 1000);`,
      ],
      { detached: true, stdio: ['ignore', 'pipe', 'ignore'] },
    );
    const helper = Number(await new Promise((resolve) => program.stdout.once('data', (d) => resolve(String(d).trim()))));
    const alive = (pid) => processTable().get(pid)?.state !== undefined && processTable().get(pid).state !== 'Z';
    assert.ok(alive(helper));
    assert.notEqual(processTable().get(helper).pgid, program.pid, 'the helper has a group of its own');
    try {
      assert.deepEqual(await stopGroup(program.pid, 2000), []);
      assert.ok(!alive(helper), 'the helper was stopped with the program');
    } finally {
      // Whatever a failed check left running goes now.
      for (const pid of [helper, program.pid]) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {}
      }
    }
  });
});

describe('headless client', () => {
  const dir = mkdtempSync(join(tmpdir(), 'corvane-bench-test-'));
  const clients = [];
  // A lost answer leaves its call waiting for ever; the time limits on the
  // cases turn that into a failure, and this stops the stand-in servers.
  after(() => {
    for (const c of clients) c.child.kill();
    rmSync(dir, { recursive: true, force: true });
  });
  const start = (server) => {
    const client = new HeadlessClient(server, process.env);
    clients.push(client);
    return client;
  };

  // A stand-in for `corvane --headless` written in node. It holds requests
  // back and answers them in reverse order, and writes each batch of answers
  // in two pieces split inside a line, to check that the client matches by id
  // and reassembles lines that arrive in parts.
  function fakeServer(name, answer) {
    const file = join(dir, name);
    writeFileSync(
      file,
      `#!${process.execPath}
let buf = '';
let held = [];
let splitting = false;
const answer = ${answer};
// One batch at a time: a batch is written in two pieces, and a second batch
// must not land between them or the stand-in would garble its own lines.
const flush = () => {
  if (splitting) return void setTimeout(flush, 1);
  if (!held.length) return;
  const text = held.reverse().map((r) => JSON.stringify(answer(r)) + '\\n').join('');
  held = [];
  const cut = Math.floor(text.length / 2);
  splitting = true;
  process.stdout.write(text.slice(0, cut));
  setTimeout(() => {
    process.stdout.write(text.slice(cut));
    splitting = false;
  }, 1);
};
process.stdin.setEncoding('utf8');
process.stdin.on('data', (c) => {
  buf += c;
  let nl;
  while ((nl = buf.indexOf('\\n')) >= 0) { held.push(JSON.parse(buf.slice(0, nl))); buf = buf.slice(nl + 1); }
  setTimeout(flush, 2);
});
const leave = () => (held.length || splitting ? (flush(), setTimeout(leave, 5)) : process.exit(0));
process.stdin.on('end', leave);
`,
    );
    chmodSync(file, 0o755);
    return file;
  }

  it('matches out-of-order answers to their calls, one at a time and pipelined', { timeout: 15000 }, async () => {
    const server = fakeServer('good', '(r) => ({ id: r.id, ok: true, value: [] })');
    const client = start(server);
    const seq = await headlessSequential(client, 3, 20);
    assert.equal(seq.durations.length, 20);
    assert.ok(seq.durations.every((d) => d >= 0));
    const pipe = await headlessPipelined(client, 500, 32);
    assert.equal(pipe.total, 500);
    assert.equal(client.waiters.size, 0, 'every call was answered');
    assert.equal(client.bad, 0);
    assert.equal((await client.finish()).code, 0);
  });

  it('counts answers that are not an empty list as bad', { timeout: 15000 }, async () => {
    const server = fakeServer('bad', "(r) => r.id % 2 ? { id: r.id, ok: false, error: 'nope' } : { id: r.id, ok: true, value: [] }");
    const client = start(server);
    await headlessSequential(client, 0, 10);
    assert.equal(client.bad, 5);
    assert.match(client.firstBad, /nope/);
    await client.finish();
  });

  it('counts an answer to a call that was never made as bad', { timeout: 15000 }, async () => {
    // Every fifth answer carries a stranger's id; its own call then goes
    // unanswered, so the run is cut short by sending no further calls.
    const server = fakeServer('stranger', '(r) => ({ id: r.id % 5 ? r.id : r.id + 100000, ok: true, value: [] })');
    const client = start(server);
    for (let i = 0; i < 4; i++) await client.call();
    client.send(1, () => assert.fail('a call with a stranger answer must stay unanswered'));
    while (client.bad === 0) await new Promise((r) => setTimeout(r, 5));
    assert.match(client.firstBad, /unknown id/);
    assert.equal(client.waiters.size, 1);
    await client.finish();
  });
});

describe('static copy of a page', () => {
  it('puts the rules in the head, and a rule cannot end the style element', () => {
    const page = staticPage({
      html: '<html lang="en"><head><title>t</title></head><body><p>x</p></body></html>',
      css: 'p { color: red; }\nq::before { content: "</style><script>1</script>"; }\n',
    });
    assert.match(page, /^<!doctype html>\n<html lang="en"><head><title>t<\/title><style>\n/);
    assert.equal(page.split('</style>').length, 2, 'exactly one end of the style element');
    assert.ok(page.indexOf('</style>') < page.indexOf('</head>'));
    assert.ok(page.endsWith('<body><p>x</p></body></html>'));
  });

  it('refuses a snapshot without a head', () => {
    assert.throws(() => staticPage({ html: '<body></body>', css: '' }), /no head/);
  });
});
