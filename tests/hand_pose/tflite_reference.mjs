// Runs an original hand-pose model in TFLite's own runtime (its WebAssembly build, as published
// for browsers) under node, so that tests can hold the converted ONNX models against it.
//
//   node tflite_reference.mjs RUNTIME_TREE MODELS_FOLDER palm|landmark INPUT.f32 OUTPUT.json
//
// RUNTIME_TREE is the npm tree of this folder's package.json, MODELS_FOLDER the @mediapipe/hands
// package; INPUT.f32 holds the input tensor, float32 in
// NHWC order; OUTPUT.json receives every output tensor by name, as arrays of numbers.
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { createRequire } from 'node:module';

const [tree, models, which, input, output] = process.argv.slice(2);
const require = createRequire(path.join(path.resolve(tree), 'package.json'));
const wasm = path.join(path.dirname(require.resolve('@tensorflow/tfjs-tflite/package.json')), 'wasm') + '/';

// The runtime takes node for a web worker: it is given the little of one it reads, a single
// thread (no shared memory is offered), and local files where it would fetch.
globalThis.self = globalThis;
self.location = { origin: 'file://', href: `file://${wasm}worker.js` };
globalThis.importScripts = (url) => vm.runInThisContext(fs.readFileSync(url.replace(/^file:\/\//, ''), 'utf8'), { filename: url });
globalThis.MessageChannel = class {
    constructor() { this.port1 = { postMessage() { throw new Error('single-threaded'); } }; }
};
globalThis.fetch = async (url) => new Response(fs.readFileSync(String(url).replace(/^file:\/\//, '')),
    { headers: { 'content-type': 'application/wasm' } });

require('@tensorflow/tfjs-backend-cpu');
const tf = require('@tensorflow/tfjs-core');
const tflite = require('@tensorflow/tfjs-tflite');
tflite.setWasmPath(wasm);

// The palm detector is bytes 11 to 2341291 of the packed assets file.
const bytes = which === 'palm'
    ? fs.readFileSync(path.join(models, 'hands_solution_packed_assets.data')).subarray(11, 2341291)
    : fs.readFileSync(path.join(models, 'hand_landmark_full.tflite'));
const model = await tflite.loadTFLiteModel(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength),
    { numThreads: 1 });
const side = which === 'palm' ? 192 : 224;
const raw = fs.readFileSync(input);
const values = new Float32Array(raw.buffer.slice(raw.byteOffset, raw.byteOffset + raw.byteLength));
const result = model.predict(tf.tensor(values, [1, side, side, 3]));
const named = {};
for (const [name, tensor] of Object.entries(result)) named[name] = Array.from(tensor.dataSync());
fs.writeFileSync(output, JSON.stringify(named));
