// The picture models' helper. Requests come on file descriptor 3 (a socket)
// and answers go back on it, each a frame: a 32-bit little-endian length,
// then that many bytes.
//   request: u32 id, u8 n, n bytes of operation name, u32 width, u32 height,
//            u8 channels, width * height * channels bytes of pixels (rows packed)
//   answer:  u32 id, u8 0, u32 count, count 32-bit floats   (done)
//            u32 id, u8 1, UTF-8 message                   (failed)
// Usage: node runner.js --models DIR [--threads N]. Ends when the socket closes.
'use strict';

const net = require('net');
const path = require('path');
const { Worker, isMainThread, parentPort, workerData } = require('worker_threads');

// Standard output and error are not the protocol, but the libraries' chatter
// goes to standard error alone.
for (const name of ['log', 'info', 'warn', 'debug']) console[name] = console.error;

function argument(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 && at + 1 < process.argv.length ? process.argv[at + 1] : fallback;
}

if (isMainThread) {
  const folder = argument('--models', '');
  const threads = Math.max(1, Math.min(16, Number(argument('--threads', '4')) || 1));
  const socket = new net.Socket({ fd: 3, readable: true, writable: true });

  const answer = (id, failed, body) => {
    const head = Buffer.alloc(9);
    head.writeUInt32LE(5 + body.length, 0);
    head.writeUInt32LE(id, 4);
    head.writeUInt8(failed ? 1 : 0, 8);
    socket.write(Buffer.concat([head, body]));
  };
  const failure = (id, message) => answer(id, true, Buffer.from(String(message), 'utf8'));
  const values = (id, floats) => {
    const body = Buffer.alloc(4 + floats.length * 4);
    body.writeUInt32LE(floats.length, 0);
    Buffer.from(Float32Array.from(floats).buffer).copy(body, 4);
    answer(id, false, body);
  };

  // Each worker takes one request at a time; requests wait in arrival order.
  // A request goes to an idle worker that has its model loaded when there is
  // one, else to the idle worker with the fewest models: each loaded model
  // costs a worker some 100 MB, so models stay in the workers that serve them
  // unless every one of those is busy.
  const { modelOf } = require(path.join(__dirname, 'operations.js'));
  const idle = [];
  const waiting = [];
  const models = new Map();  // worker -> the models it has loaded
  const dispatch = () => {
    while (idle.length && waiting.length) {
      const request = waiting.shift();
      const model = modelOf[request.op];
      let at = idle.findIndex((worker) => models.get(worker).has(model));
      if (at < 0) {
        at = 0;
        for (let i = 1; i < idle.length; ++i)
          if (models.get(idle[i]).size < models.get(idle[at]).size) at = i;
      }
      const [worker] = idle.splice(at, 1);
      if (model) models.get(worker).add(model);
      worker.postMessage(request, [request.pixels.buffer]);
    }
  };
  for (let i = 0; i < threads; ++i) {
    const worker = new Worker(__filename, { workerData: { models: folder } });
    models.set(worker, new Set());
    worker.on('message', (reply) => {
      if (reply.error !== undefined) failure(reply.id, reply.error);
      else values(reply.id, reply.values);
      idle.push(worker);
      dispatch();
    });
    // A worker that dies takes the helper with it: the program restarts it.
    worker.on('error', (error) => { console.error(error); process.exit(70); });
    worker.on('exit', (code) => process.exit(code || 70));
    idle.push(worker);
  }

  // Chunks are kept until a whole frame is there, then joined once.
  let chunks = [];
  let buffered = 0;
  let needed = 4;
  const take = (size) => {
    const all = chunks.length === 1 ? chunks[0] : Buffer.concat(chunks, buffered);
    chunks = all.length > size ? [all.subarray(size)] : [];
    buffered = all.length - size;
    return all.subarray(0, size);
  };
  socket.on('data', (chunk) => {
    chunks.push(chunk);
    buffered += chunk.length;
    while (buffered >= needed) {
      if (needed === 4) {
        needed = 4 + (chunks[0].length >= 4 ? chunks[0] : Buffer.concat(chunks)).readUInt32LE(0);
        continue;
      }
      const frame = take(needed).subarray(4);
      const length = frame.length;
      needed = 4;
      if (length < 5) process.exit(65);
      const id = frame.readUInt32LE(0);
      const nameLength = frame.readUInt8(4);
      const headLength = 5 + nameLength + 9;
      if (length < headLength) { failure(id, 'malformed request'); continue; }
      const op = frame.toString('latin1', 5, 5 + nameLength);
      const width = frame.readUInt32LE(5 + nameLength);
      const height = frame.readUInt32LE(9 + nameLength);
      const channels = frame.readUInt8(13 + nameLength);
      if (length - headLength !== width * height * channels) {
        failure(id, 'the picture has ' + (length - headLength) + ' bytes, not ' + width + ' x ' +
                    height + ' x ' + channels);
        continue;
      }
      // A copy of its own, so that the buffer can move to the worker.
      const pixels = new Uint8Array(frame.subarray(headLength));
      waiting.push({ id, op, width, height, channels, pixels });
    }
    dispatch();
  });
  socket.on('end', () => process.exit(0));
  socket.on('error', () => process.exit(0));
} else {
  const operations = require(path.join(__dirname, 'operations.js'));
  const context = operations.context(workerData.models);
  parentPort.on('message', async (request) => {
    try {
      const run = operations.table[request.op];
      if (!run) throw new Error('unknown operation ' + request.op);
      const result = await run(context, request);
      parentPort.postMessage({ id: request.id, values: result });
    } catch (error) {
      parentPort.postMessage({ id: request.id, error: (error && error.message) || String(error) });
    }
  });
}
