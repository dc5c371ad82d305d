#!/usr/bin/env bash
# Makes the fuzz targets' seed corpora from our own output: the stills that
# make_seed_stills writes (sealed and signed ones among them), the codec's progressive, grayscale and
# arithmetic-coded re-writes of the JPEG ones with their trailers appended
# again, and the committed regression cases.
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
