// The command round trip through `corvane --headless`: JSON lines written to
// its stdin, answers read from its stdout.
import { spawn } from 'node:child_process';
import { performance } from 'node:perf_hooks';

const request = (id) => `{"id":${id},"cmd":"get_conversation","args":{"projectId":"bench"}}\n`;

/**
 * Owns one headless process. Answers are matched to requests by id because
 * the core answers concurrent calls in whatever order they finish.
 */
export class HeadlessClient {
  constructor(binary, env) {
    this.child = spawn(binary, ['--headless'], { env, stdio: ['pipe', 'pipe', 'pipe'], detached: true });
    this.pid = this.child.pid;
    this.nextId = 1;
    this.waiters = new Map();
    this.bad = 0;
    this.firstBad = null;
    this.stderr = '';
    this.onChunkDone = null;
    this.exited = new Promise((resolve) => this.child.on('exit', (code, signal) => resolve({ code, signal })));
    this.child.stderr.setEncoding('utf8');
    this.child.stderr.on('data', (c) => {
      if (this.stderr.length < 10000) this.stderr += c;
    });
    this.child.stdin.on('error', () => {}); // reported through the exit status instead
    let buffered = '';
    this.child.stdout.setEncoding('utf8');
    this.child.stdout.on('data', (chunk) => {
      const at = performance.now();
      buffered += chunk;
      let start = 0;
      let nl;
      while ((nl = buffered.indexOf('\n', start)) >= 0) {
        this.handleLine(buffered.slice(start, nl), at);
        start = nl + 1;
      }
      buffered = buffered.slice(start);
      if (this.onChunkDone) this.onChunkDone();
    });
  }

  handleLine(line, at) {
    let msg;
    try {
      msg = JSON.parse(line);
    } catch {
      this.noteBad(line);
      return;
    }
    if (!('id' in msg)) return; // an event, not an answer
    if (!(msg.ok === true && Array.isArray(msg.value) && msg.value.length === 0)) this.noteBad(line);
    const waiter = this.waiters.get(msg.id);
    if (waiter) {
      this.waiters.delete(msg.id);
      waiter(at);
    } else {
      this.noteBad(`answer to an unknown id: ${line}`);
    }
  }

  noteBad(what) {
    this.bad++;
    if (this.firstBad === null) this.firstBad = String(what).slice(0, 200);
  }

  /** Sends `count` calls in one write; `onAnswer(at)` runs for each answer. */
  send(count, onAnswer) {
    let text = '';
    for (let i = 0; i < count; i++) {
      const id = this.nextId++;
      this.waiters.set(id, onAnswer);
      text += request(id);
    }
    this.child.stdin.write(text);
  }

  /** One call; resolves with the time its answer was read. */
  call() {
    return new Promise((resolve) => this.send(1, resolve));
  }

  /** Closes stdin; the process answers what is left and exits. */
  async finish() {
    this.child.stdin.end();
    return this.exited;
  }
}

/** Sequential calls, one in flight; returns each call's duration in ms. */
export async function headlessSequential(client, warmup, n) {
  for (let i = 0; i < warmup; i++) await client.call();
  const durations = new Array(n);
  const t0 = performance.now();
  for (let i = 0; i < n; i++) {
    const start = performance.now();
    const at = await client.call();
    durations[i] = at - start;
  }
  return { durations, totalMs: performance.now() - t0 };
}

/**
 * Keeps `inFlight` calls outstanding until `total` have been answered.
 * Replacements for answered calls go out in one write per chunk read, the
 * way a client that reads a pipe in blocks would send them.
 */
export function headlessPipelined(client, total, inFlight) {
  return new Promise((resolve) => {
    let sent = 0;
    let answered = 0;
    const t0 = performance.now();
    const onAnswer = () => {
      answered++;
    };
    const topUp = () => {
      if (answered === total) {
        client.onChunkDone = null;
        resolve({ totalMs: performance.now() - t0, total });
        return;
      }
      const want = Math.min(inFlight - (sent - answered), total - sent);
      if (want > 0) {
        sent += want;
        client.send(want, onAnswer);
      }
    };
    client.onChunkDone = topUp;
    topUp();
  });
}
