#!/usr/bin/env node
// Prints ONNX Runtime's outputs of the 512-number face network for raw face
// chips, so that the engine's own run of the network can be checked against
// them. Test tool only, not shipped.
//
//   node embeddings.cjs --model <fr_feature.onnx> chip1.rgb [chip2.rgb ...]
//
// A chip file holds 112*112*3 bytes: pixels row by row, red, green, blue.
// Each chip goes in as the network was trained: (value - 127) / 128, planes
// of red, green and blue (NCHW). Output on stdout: one JSON array with the
// network's raw 512 numbers per chip, unnormalised.
'use strict';

const fs = require('fs');
const ort = require('onnxruntime-node');

const kSide = 112;

function parseArguments(argv) {
  const chips = [];
  let model = null;
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--model') model = argv[++i];
    else chips.push(argv[i]);
  }
  if (!model || chips.length === 0) throw new Error('usage: embeddings.cjs --model <fr_feature.onnx> <chip file>...');
  return { model, chips };
}

function inputOf(file) {
  const rgb = fs.readFileSync(file);
  if (rgb.length !== kSide * kSide * 3) {
    throw new Error(`${file}: expected ${kSide * kSide * 3} bytes, found ${rgb.length}`);
  }
  const planes = new Float32Array(3 * kSide * kSide);
  for (let pixel = 0; pixel < kSide * kSide; pixel++) {
    for (let c = 0; c < 3; c++) planes[c * kSide * kSide + pixel] = (rgb[pixel * 3 + c] - 127) / 128;
  }
  return new ort.Tensor('float32', planes, [1, 3, kSide, kSide]);
}

async function main() {
  const { model, chips } = parseArguments(process.argv.slice(2));
  const session = await ort.InferenceSession.create(model, { intraOpNumThreads: 1, interOpNumThreads: 1 });
  const outputs = [];
  for (const chip of chips) {
    const result = await session.run({ [session.inputNames[0]]: inputOf(chip) });
    outputs.push(Array.from(result[session.outputNames[0]].data));
  }
  process.stdout.write(JSON.stringify(outputs) + '\n');
}

main().catch((error) => {
  process.stderr.write(`${error.message}\n`);
  process.exit(1);
});
