// The C2PA reference SDK as an oracle, from the command line:
//
//   node sdk.mjs read STILL [ANCHORS.pem]
//
// prints one line of JSON: the validation state the SDK gives the still
// ("Trusted", "Valid" or "Invalid", or "error" with its message) and the
// status codes behind it, success codes and failures apart. With a PEM file
// of roots the SDK checks the chain against them. A STILL named *.c2pa is a
// sidecar's manifest store, read on its own.
import { readFileSync } from 'node:fs';
import { initSync, WasmReader } from '@contentauth/c2pa-wasm';

initSync({
  module: readFileSync(new URL('./node_modules/@contentauth/c2pa-wasm/pkg/c2pa_bg.wasm',
                               import.meta.url)),
});

function settings(anchorsPath) {
  // Only the snake_case "trust_anchors" is read; "trustAnchors" is ignored.
  const verify = { verify_trust: anchorsPath !== undefined };
  const trust = anchorsPath === undefined ? {} : { trust_anchors: readFileSync(anchorsPath, 'utf8') };
  return JSON.stringify({ verify, trust });
}

function codes(entries) {
  return (entries ?? []).map((entry) => entry.code);
}

async function read(stillPath, anchorsPath) {
  const bytes = new Uint8Array(readFileSync(stillPath));
  try {
    const format = stillPath.endsWith('.c2pa') ? 'application/c2pa' : 'image/jpeg';
    const reader = await WasmReader.fromBytes(format, bytes, settings(anchorsPath));
    const store = JSON.parse(reader.json());
    const results = store.validation_results?.activeManifest ?? {};
    return {
      state: store.validation_state,
      success: codes(results.success),
      failure: codes(results.failure),
      informational: codes(results.informational),
    };
  } catch (error) {
    return { state: 'error', message: String(error?.message ?? error) };
  }
}

const [command, ...rest] = process.argv.slice(2);
if (command === 'read' && (rest.length === 1 || rest.length === 2)) {
  console.log(JSON.stringify(await read(rest[0], rest[1])));
} else {
  console.error('usage: node sdk.mjs read STILL [ANCHORS.pem]');
  process.exit(2);
}
