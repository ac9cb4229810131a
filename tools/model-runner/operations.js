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

function context(models) {
  const faceFolder = path.join(models, 'face-api');
  return {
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

const table = {
  // The picture's size and its first and last bytes: the protocol's own check.
  echo: async (_, request) => {
    const n = request.pixels.length;
    return [request.width, request.height, request.channels, n ? request.pixels[0] : 0,
            n ? request.pixels[n - 1] : 0];
  },

  // Per face: box left, top, width, height (pixels of the picture), score,
  // 68 landmarks as x, y pairs, 128 descriptor values.
  faces: async (models, request) => {
    const { tf, faceapi } = await models.faces();
    const picture = pictureTensor(tf, request);
    try {
      const options = new faceapi.TinyFaceDetectorOptions({ inputSize: 416, scoreThreshold: 0.5 });
      const found = await faceapi.detectAllFaces(picture, options).withFaceLandmarks()
          .withFaceDescriptors();
      const out = [found.length];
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
  },
};

module.exports = { context, table };
