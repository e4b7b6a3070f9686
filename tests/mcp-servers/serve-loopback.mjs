// Runs one of the HTTP transports of the "everything" MCP server for the integration tests:
// bound to 127.0.0.1 on a port the system picks (the server itself would take every
// interface and a fixed port), announcing "LISTENING <port>" on standard output.
// Usage: node serve-loopback.mjs sse|streamableHttp
import net from "node:net";

const listen = net.Server.prototype.listen;
net.Server.prototype.listen = function (...args) {
  const callback = args.find((a) => typeof a === "function");
  this.once("listening", () => process.stdout.write(`LISTENING ${this.address().port}\n`));
  return listen.call(this, 0, "127.0.0.1", callback);
};
// The server logs to standard output; keep that line the only thing there.
console.log = console.error;

const mode = process.argv[2] === "sse" ? "sse" : "streamableHttp";
await import(`./node_modules/@modelcontextprotocol/server-everything/dist/transports/${mode}.js`);
