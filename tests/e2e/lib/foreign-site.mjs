// A foreign web server on 127.0.0.1 for the end-to-end tests: every GET is
// answered with one HTML page, and the page posts what it saw to /report.
// It records each request line and keeps the reports in arrival order.
import { createServer } from "node:http";

export async function startForeignSite(page) {
  const requests = []; // "METHOD /path"
  // The same requests with the headers that tell who sent them (the
  // referrer, what kind of fetch it was), for a failing test to print.
  const details = [];
  const reports = [];
  const server = createServer((req, res) => {
    requests.push(`${req.method} ${req.url}`);
    const { referer, "sec-fetch-dest": dest, "sec-fetch-mode": mode, "user-agent": agent } = req.headers;
    details.push({ at: new Date().toISOString(), request: `${req.method} ${req.url}`, referer, dest, mode, agent });
    if (req.method === "POST" && req.url === "/report") {
      let body = "";
      req.on("data", (d) => (body += d));
      req.on("end", () => {
        reports.push(JSON.parse(body));
        res.end("ok");
      });
      return;
    }
    res.setHeader("content-type", "text/html");
    res.end(page);
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    requests,
    details,
    reports,
    close: () => server.close(),
  };
}
