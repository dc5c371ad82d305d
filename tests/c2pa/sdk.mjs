// The C2PA reference SDK as an oracle, from the command line:
//
//   node sdk.mjs read STILL [ANCHORS.pem]
//
// prints one line of JSON: the validation state the SDK gives the still
// ("Trusted", "Valid" or "Invalid", or "error" with its message) and the
// status codes behind it, success codes and failures apart. With a PEM file
// of roots the SDK checks the chain against them. A STILL named *.c2pa is a
// sidecar's manifest store, read on its own.
//
//   node sdk.mjs sign STILL SIGNED CHAIN.pem KEY.pem ALG [unprotected]
//
// writes SIGNED: the JPEG STILL with a manifest that the SDK's Builder
// makes (one c2pa.created action and the data hash), signed with KEY
// (ALG ed25519, es256, es384 or ps256) and CHAIN (signer first) in x5chain,
// in the protected header or, as earlier signers wrote it, the unprotected.
import { createPrivateKey, constants, sign, X509Certificate } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { initSync, WasmBuilder, WasmReader } from '@contentauth/c2pa-wasm';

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

// Just enough CBOR for a COSE_Sign1: heads, strings, arrays and maps.
function head(major, n) {
  if (n < 24) return Buffer.from([(major << 5) | n]);
  if (n < 0x100) return Buffer.from([(major << 5) | 24, n]);
  if (n < 0x10000) return Buffer.from([(major << 5) | 25, n >> 8, n & 0xff]);
  const out = Buffer.alloc(5);
  out[0] = (major << 5) | 26;
  out.writeUInt32BE(n, 1);
  return out;
}
const cbor = {
  int: (n) => (n >= 0 ? head(0, n) : head(1, -1 - n)),
  bytes: (b) => Buffer.concat([head(2, b.length), Buffer.from(b)]),
  text: (t) => Buffer.concat([head(3, Buffer.byteLength(t)), Buffer.from(t)]),
  array: (items) => Buffer.concat([head(4, items.length), ...items]),
  map: (pairs) => Buffer.concat([head(5, pairs.length), ...pairs.flat()]),
  null: () => Buffer.from([0xf6]),
};

const kAlgorithms = {
  ed25519: { cose: -8, sign: (data, key) => sign(null, data, key) },
  es256: { cose: -7, sign: (data, key) => sign('sha256', data, { key, dsaEncoding: 'ieee-p1363' }) },
  es384: { cose: -35, sign: (data, key) => sign('sha384', data, { key, dsaEncoding: 'ieee-p1363' }) },
  ps256: {
    cose: -37,
    sign: (data, key) =>
      sign('sha256', data, { key, padding: constants.RSA_PKCS1_PSS_PADDING, saltLength: 32 }),
  },
};

function certificates(pem) {
  const blocks = pem.match(/-----BEGIN CERTIFICATE-----[^-]+-----END CERTIFICATE-----/g) ?? [];
  return blocks.map((block) => new X509Certificate(block).raw);
}

// COSE_Sign1_Tagged over the claim, its payload detached, the chain in the
// protected header; the unprotected header's pad brings it to exactly
// `size` bytes, the room the Builder reserved.
function coseSign1(claim, algorithm, chain, key, size, unprotectedChain) {
  const x5chain = chain.length === 1 ? cbor.bytes(chain[0]) : cbor.array(chain.map(cbor.bytes));
  const alg = [cbor.int(1), cbor.int(algorithm.cose)];
  const chainEntry = [cbor.int(33), x5chain];
  const protectedHeader = cbor.map(unprotectedChain ? [alg] : [alg, chainEntry]);
  const toBeSigned = cbor.array([cbor.text('Signature1'), cbor.bytes(protectedHeader),
                                 cbor.bytes(Buffer.alloc(0)), cbor.bytes(claim)]);
  const signature = algorithm.sign(toBeSigned, key);
  const build = (padBytes) => Buffer.concat([Buffer.from([0xd2]), cbor.array([
    cbor.bytes(protectedHeader),
    cbor.map([...(unprotectedChain ? [chainEntry] : []),
              [cbor.text('pad'), cbor.bytes(Buffer.alloc(padBytes))]]),
    cbor.null(), cbor.bytes(signature)])]);
  let pad = size - build(0).length;
  while (pad > 0 && build(pad).length > size) --pad;  // a longer head for the pad
  const out = build(pad);
  if (out.length !== size) throw new Error(`the signature takes ${out.length} bytes, not ${size}`);
  return new Uint8Array(out);
}

// The Builder reads its source through FileReaderSync, which Node lacks:
// blobs made here keep their bytes, and the reader hands them back.
class MemoryBlob extends Blob {
  constructor(bytes, type) {
    super([bytes], { type });
    this.bytes = bytes;
  }
  slice(start, end, type) {
    return new MemoryBlob(this.bytes.slice(start, end), type);
  }
}
globalThis.FileReaderSync = class {
  readAsArrayBuffer(blob) {
    return blob.bytes.slice().buffer;
  }
};

async function signStill(stillPath, signedPath, chainPath, keyPath, algorithmName, where) {
  const algorithm = kAlgorithms[algorithmName];
  if (algorithm === undefined) throw new Error(`unknown algorithm ${algorithmName}`);
  const chain = certificates(readFileSync(chainPath, 'utf8'));
  const key = createPrivateKey(readFileSync(keyPath, 'utf8'));
  const reserveSize = 4096 + chain.reduce((sum, der) => sum + der.length, 0);
  const builder = WasmBuilder.fromJson(JSON.stringify({
    claim_generator_info: [{ name: 'reference SDK test', version: '1.0' }],
    assertions: [{
      label: 'c2pa.actions',
      data: { actions: [{ action: 'c2pa.created', when: '2026-12-31T08:00:00Z',
                          digitalSourceType: 'http://cv.iptc.org/newscodes/digitalsourcetype/digitalCapture' }] },
    }],
  }), JSON.stringify({ verify: { verify_after_sign: false } }));  // the variants sign too
  const signer = {
    alg: algorithmName,
    reserveSize,
    sign: async (claim) => coseSign1(Buffer.from(claim), algorithm, chain, key, reserveSize,
                                     where === 'unprotected'),
  };
  const still = new Uint8Array(readFileSync(stillPath));
  const signed = await builder.sign(signer, [], 'image/jpeg', new MemoryBlob(still, 'image/jpeg'));
  writeFileSync(signedPath, signed);
}

const [command, ...rest] = process.argv.slice(2);
if (command === 'read' && (rest.length === 1 || rest.length === 2)) {
  console.log(JSON.stringify(await read(rest[0], rest[1])));
} else if (command === 'sign' && (rest.length === 5 || rest.length === 6)) {
  await signStill(...rest);
} else {
  console.error('usage: node sdk.mjs read STILL [ANCHORS.pem]\n' +
                '       node sdk.mjs sign STILL SIGNED CHAIN.pem KEY.pem ALG [unprotected]');
  process.exit(2);
}
