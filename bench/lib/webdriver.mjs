// A minimal W3C WebDriver client over node's http module: only the handful
// of endpoints the bridge benchmark needs, each request with a time limit so
// that a hung driver fails the run instead of stalling it.
import http from 'node:http';
import net from 'node:net';

/** A TCP port that was free a moment ago on the loopback interface. */
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export class WebDriver {
  constructor(port, { timeoutMs = 60000 } = {}) {
    this.port = port;
    this.timeoutMs = timeoutMs;
    this.sessionId = null;
  }

  request(method, path, body, timeoutMs = this.timeoutMs) {
    const data = body === undefined ? undefined : JSON.stringify(body);
    return new Promise((resolve, reject) => {
      const req = http.request(
        {
          host: '127.0.0.1',
          port: this.port,
          method,
          path,
          headers: data
            ? { 'content-type': 'application/json; charset=utf-8', 'content-length': Buffer.byteLength(data) }
            : {},
        },
        (res) => {
          let text = '';
          res.setEncoding('utf8');
          res.on('data', (c) => (text += c));
          res.on('end', () => {
            let parsed = null;
            try {
              parsed = text ? JSON.parse(text) : null;
            } catch {
              reject(new Error(`${method} ${path}: the driver answered something that is not JSON: ${text.slice(0, 200)}`));
              return;
            }
            if (res.statusCode !== 200) {
              const v = parsed && parsed.value;
              reject(new Error(`${method} ${path}: HTTP ${res.statusCode} ${v ? `${v.error}: ${v.message}` : text.slice(0, 200)}`));
              return;
            }
            resolve(parsed.value);
          });
        },
      );
      // A hard deadline for the whole exchange, not only for idle sockets:
      // a long async script keeps the socket idle for its full length.
      const timer = setTimeout(() => req.destroy(new Error(`${method} ${path}: no answer within ${timeoutMs} ms`)), timeoutMs);
      req.on('close', () => clearTimeout(timer));
      req.on('error', (e) => {
        clearTimeout(timer);
        reject(e);
      });
      if (data) req.write(data);
      req.end();
    });
  }

  /** Polls /status until the driver accepts sessions. */
  async waitReady(timeoutMs = 15000) {
    const deadline = Date.now() + timeoutMs;
    let last;
    while (Date.now() < deadline) {
      try {
        const status = await this.request('GET', '/status', undefined, 2000);
        if (status && status.ready !== false) return;
      } catch (e) {
        last = e;
      }
      await new Promise((r) => setTimeout(r, 100));
    }
    throw new Error(`WebKitWebDriver did not become ready: ${last ? last.message : 'not ready'}`);
  }

  async newSession(capabilities) {
    const value = await this.request('POST', '/session', { capabilities });
    this.sessionId = value.sessionId;
    return value;
  }

  session(suffix) {
    return `/session/${this.sessionId}${suffix}`;
  }

  setTimeouts(timeouts) {
    return this.request('POST', this.session('/timeouts'), timeouts);
  }

  navigate(url) {
    return this.request('POST', this.session('/url'), { url });
  }

  executeSync(script, args = []) {
    return this.request('POST', this.session('/execute/sync'), { script, args });
  }

  /** Runs an async script; the page calls the last argument with its result. */
  executeAsync(script, args = [], timeoutMs = this.timeoutMs) {
    return this.request('POST', this.session('/execute/async'), { script, args }, timeoutMs);
  }

  async deleteSession() {
    if (!this.sessionId) return;
    const id = this.sessionId;
    this.sessionId = null;
    await this.request('DELETE', `/session/${id}`, undefined, 15000);
  }
}
