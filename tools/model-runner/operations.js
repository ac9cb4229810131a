// The helper's operations, each on one picture of raw 8-bit pixels, each
// giving a list of numbers. Runtimes and models load on first use, once per
// worker; a model that cannot be loaded fails every request that needs it.
'use strict';

const fs = require('fs');
const path = require('path');

let runtime;
function tensorflow() {
  if (!runtime) {
    const tf = require('@tensorflow/tfjs');
    require('@tensorflow/tfjs-backend-wasm');
    runtime = tf.setBackend('wasm').then(() => tf.ready()).then(() => tf);
  }
  return runtime;
}

function once(load) {
  let loading;
  return () => {
    if (!loading) loading = load();
    return loading;
  };
}

function needFiles(folder, names) {
  for (const name of names) {
    const file = path.join(folder, name);
    if (!fs.existsSync(file)) throw new Error('model file missing: ' + file);
  }
}

// A layers model of the content classifier's package form: its topology and
// weights as CommonJS modules (the weights in base64).
async function bundledLayersModel(tf, folder, topology, weights) {
  needFiles(folder, [topology, weights]);
  let model;
  try {
    const json = require(path.join(folder, topology));
    const bytes = Buffer.from(require(path.join(folder, weights)), 'base64');
    model = await tf.loadLayersModel(tf.io.fromMemory({
      modelTopology: json.modelTopology,
      weightSpecs: json.weightsManifest.flatMap((group) => group.weights),
      weightData: bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length),
    }));
  } catch (error) {
    throw new Error('model ' + topology + ' in ' + folder + ' cannot be loaded: ' + error.message);
  }
  return model;
}

// A graph model stored as its JSON and binary weight files in `folder`.
async function graphModel(tf, folder, name) {
  needFiles(folder, [name + '.json']);
  try {
    const json = JSON.parse(fs.readFileSync(path.join(folder, name + '.json'), 'utf8'));
    const paths = json.weightsManifest.flatMap((group) => group.paths);
    needFiles(folder, paths);
    const weights = Buffer.concat(paths.map((file) => fs.readFileSync(path.join(folder, file))));
    return await tf.loadGraphModel(tf.io.fromMemory({
      modelTopology: json.modelTopology,
      format: json.format,
      signature: json.signature,
      userDefinedMetadata: json.userDefinedMetadata,
      weightSpecs: json.weightsManifest.flatMap((group) => group.weights),
      weightData: weights.buffer.slice(weights.byteOffset, weights.byteOffset + weights.length),
    }));
  } catch (error) {
    if (/model file missing/.test(error.message)) throw error;
    throw new Error('model ' + name + ' in ' + folder + ' cannot be loaded: ' + error.message);
  }
}

function context(models) {
  const faceFolder = path.join(models, 'face-api');
  return {
    objects: once(async () => {
      const tf = await tensorflow();
      const model = await graphModel(tf, path.join(models, 'centernet'), 'centernet');
      const size = Number(model.modelSignature.inputs['tower_0/images'].tensorShape.dim[1].size);
      return { tf, model, size };
    }),
    // One network, two answers: the classes and the pooled features before them.
    content: once(async () => {
      const tf = await tensorflow();
      const model = await bundledLayersModel(tf, path.join(models, 'nsfw'), 'model.min.js',
                                             'group1-shard1of1.min.js');
      const pooled = model.layers.find((layer) => layer.name === 'flatten_1');
      if (!pooled) throw new Error('the content model has no pooled layer');
      const both = tf.model({ inputs: model.inputs, outputs: [pooled.output, model.outputs[0]] });
      return { tf, model: both, size: model.inputs[0].shape[1] };
    }),
    faces: once(async () => {
      const tf = await tensorflow();
      const faceapi = require('@vladmandic/face-api/dist/face-api.node-wasm.js');
      const nets = [
        [faceapi.nets.tinyFaceDetector, 'tiny_face_detector_model'],
        [faceapi.nets.faceLandmark68Net, 'face_landmark_68_model'],
        [faceapi.nets.faceRecognitionNet, 'face_recognition_model'],
      ];
      for (const [net, name] of nets) {
        needFiles(faceFolder, [name + '-weights_manifest.json', name + '.bin']);
        try {
          await net.loadFromDisk(faceFolder);
        } catch (error) {
          throw new Error('model ' + name + ' cannot be loaded: ' + error.message);
        }
      }
      return { tf, faceapi };
    }),
  };
}

function pictureTensor(tf, request) {
  if (request.channels !== 3) throw new Error('pictures must have 3 channels');
  if (request.width < 1 || request.height < 1) throw new Error('empty picture');
  return tf.tensor3d(request.pixels, [request.height, request.width, 3], 'int32');
}

async function faces(models, request, described) {
  const { tf, faceapi } = await models.faces();
  const picture = pictureTensor(tf, request);
  try {
    const options = new faceapi.TinyFaceDetectorOptions({ inputSize: 416, scoreThreshold: 0.5 });
    const out = [];
    if (!described) {
      const found = await faceapi.detectAllFaces(picture, options);
      out.push(found.length);
      for (const face of found) out.push(face.box.x, face.box.y, face.box.width, face.box.height, face.score);
      return out;
    }
    const found = await faceapi.detectAllFaces(picture, options).withFaceLandmarks()
        .withFaceDescriptors();
    out.push(found.length);
    for (const face of found) {
      const box = face.detection.box;
      out.push(box.x, box.y, box.width, box.height, face.detection.score);
      for (const point of face.landmarks.positions) out.push(point.x, point.y);
      for (const value of face.descriptor) out.push(value);
    }
    return out;
  } finally {
    picture.dispose();
  }
}

async function content(models, request, output) {
  const { tf, model, size } = await models.content();
  const picture = pictureTensor(tf, request);
  try {
    const result = tf.tidy(() => {
      const scaled = tf.image.resizeBilinear(picture.toFloat().div(255), [size, size], true);
      return model.predict(scaled.reshape([1, size, size, 3]))[output];
    });
    const values = Array.from(await result.data());
    result.dispose();
    return values;
  } finally {
    picture.dispose();
  }
}

// The picture scaled to fit a square of `size` with its shape kept, centred
// on black: stretched to the square, shapes change their class (a cat drawn
// wider reads as a dog, abstract patterns as people).
function letterboxed(tf, picture, size) {
  const [height, width] = picture.shape;
  const scale = size / Math.max(height, width);
  const h = Math.max(1, Math.min(size, Math.round(height * scale)));
  const w = Math.max(1, Math.min(size, Math.round(width * scale)));
  const top = Math.floor((size - h) / 2);
  const left = Math.floor((size - w) / 2);
  const scaled = tf.image.resizeBilinear(picture.toFloat(), [h, w]);
  return tf.pad(scaled, [[top, size - h - top], [left, size - w - left], [0, 0]]);
}

// Per COCO class found (0 = person … 79 = toothbrush): the class and its best
// score, best first.
async function objects(models, request) {
  const { tf, model, size } = await models.objects();
  const picture = pictureTensor(tf, request);
  let detections;
  try {
    const input = tf.tidy(() => letterboxed(tf, picture, size).expandDims(0));
    detections = model.execute(input, ['tower_0/detections']);
    input.dispose();
    const rows = (await detections.array())[0];
    const best = new Map();
    for (const [, , , , score, kind] of rows) {
      if (!Number.isFinite(kind) || !(score > 0.01)) continue;
      if (!best.has(kind) || best.get(kind) < score) best.set(kind, score);
    }
    return [...best.entries()].sort((a, b) => b[1] - a[1]).flat();
  } finally {
    picture.dispose();
    if (detections) detections.dispose();
  }
}

const table = {
  // The picture's size and its first and last bytes: the protocol's own check.
  echo: async (_, request) => {
    const n = request.pixels.length;
    return [request.width, request.height, request.channels, n ? request.pixels[0] : 0,
            n ? request.pixels[n - 1] : 0];
  },

  // Per face: box left, top, width, height (pixels of the picture), score,
  // 68 landmarks as x, y pairs, 128 descriptor values.
  faces: (models, request) => faces(models, request, true),
  // Per face: the box and its score alone.
  'face-boxes': (models, request) => faces(models, request, false),
  // The explicit-content classes: drawing, hentai, neutral, porn, sexy.
  content: (models, request) => content(models, request, 1),
  // The COCO classes found: class, score pairs.
  objects,
  // The 1280 pooled features of the same network.
  print: (models, request) => content(models, request, 0),
};

// The model each operation loads, for the helper's choice of worker.
const modelOf = { faces: 'faces', 'face-boxes': 'faces', content: 'content', print: 'content',
                  objects: 'objects' };

module.exports = { context, table, modelOf };
