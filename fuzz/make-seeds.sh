#!/usr/bin/env bash
# Makes the fuzz targets' seed corpora from our own output: the stills that
# make_seed_stills writes (sealed and signed ones among them), the codec's progressive, grayscale and
# arithmetic-coded re-writes of the JPEG ones with their trailers appended
# again, and the committed regression cases; for the manifest check, stills
# that the C2PA reference SDK signs too (when scripts/install-sdk.sh has
# installed it), and OUT_DIR/anchors.pem, the roots of every signer.
#
#   fuzz/make-seeds.sh BUILD_DIR OUT_DIR
#
# OUT_DIR/<target> receives the seeds of each target in BUILD_DIR/fuzz.
set -euo pipefail
[[ $# -eq 2 ]] || { echo "usage: $0 BUILD_DIR OUT_DIR" >&2; exit 2; }
build=$1
out=$2
repo=$(cd "$(dirname "$0")/.." && pwd)

rm -rf "$out"
mkdir -p "$out"/{jpeg,bmp,embed}
# A signer's chain that openssl makes, for the signed stills.
bash "$repo/tests/c2pa/make-chain.sh" ed25519 good "$out/signer"
"$build/fuzz/make_seed_stills" "$out" "$out/signer/chain.pem" "$out/signer/signer.key"

# jpegtran works on the stream; the trailer is the last 24 bytes.
for still in "$out"/jpeg/*.jpg; do
  stream=$(mktemp)
  head -c -24 "$still" >"$stream"
  for form in progressive grayscale arithmetic; do
    { jpegtran "-$form" "$stream"; tail -c 24 "$still"; } >"${still%.jpg}-$form.jpg"
  done
  rm -f "$stream"
done

# The reference SDK signs one still with chains of each of its algorithms,
# one of them long enough for the manifest to span several segments.
sdk=$repo/tests/c2pa
mkdir -p "$out/manifest_check_fuzzer"
cp "$out"/jpeg/*-signed.jpg "$out/manifest_check_fuzzer/"
cat "$out/signer/root.pem" >"$out/anchors.pem"
if [[ -d $sdk/node_modules ]]; then
  source_still=$(ls "$out"/jpeg/*-q90.jpg | head -n 1)
  for chain in "ed25519 good" "es256 good" "ps256 good" "es256 large"; do
    read -r key variant <<<"$chain"
    bash "$sdk/make-chain.sh" "$key" "$variant" "$out/sdk-signer"
    node "$sdk/sdk.mjs" sign "$source_still" "$out/manifest_check_fuzzer/sdk-$key-$variant.jpg" \
      "$out/sdk-signer/chain.pem" "$out/sdk-signer/signer.key" "$key"
    cat "$out/sdk-signer/root.pem" >>"$out/anchors.pem"
    rm -rf "$out/sdk-signer"
  done
fi

regressions=$repo/tests/data/regressions
cp "$regressions"/*.jpg "$repo"/tests/data/golden.jpg "$out/jpeg/"
cp "$regressions"/*.bmp "$repo"/tests/data/golden.bmp "$out/bmp/"

# The targets and the seeds each starts from.
mkdir -p "$out"/{jpeg_extract_fuzzer,frame_header_fuzzer,bmp_extract_fuzzer,embed_extract_fuzzer,verdict_fuzzer}
cp "$out"/jpeg/* "$out/jpeg_extract_fuzzer/"
cp "$out"/jpeg/* "$out/frame_header_fuzzer/"
cp "$out"/bmp/* "$out/bmp_extract_fuzzer/"
cp "$out"/embed/* "$out/embed_extract_fuzzer/"
cp "$out"/jpeg/* "$out"/bmp/* "$out/verdict_fuzzer/"
rm -rf "$out"/{jpeg,bmp,embed,signer}
