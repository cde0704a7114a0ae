// A local RFC 3161 time-stamp server for the signing test: each POSTed query
// is answered by `openssl ts -reply` with the configuration given.
//   node tsa_server.mjs OPENSSL_TS_CONFIG   (prints its port, then serves)
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';

const [config] = process.argv.slice(2);

const server = createServer((request, response) => {
  const chunks = [];
  request.on('data', (chunk) => chunks.push(chunk));
  request.on('end', () => {
    const dir = mkdtempSync(path.join(tmpdir(), 'tsa-'));
    try {
      const query = path.join(dir, 'query.tsq');
      const reply = path.join(dir, 'reply.tsr');
      writeFileSync(query, Buffer.concat(chunks));
      execFileSync('openssl', ['ts', '-reply', '-config', config, '-queryfile', query, '-out', reply],
        { stdio: 'ignore' });
      response.writeHead(200, { 'Content-Type': 'application/timestamp-reply' });
      response.end(readFileSync(reply));
    } catch {
      response.writeHead(400);
      response.end();
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
