#!/usr/bin/env bash
# Makes a signer's chain with Debian's openssl command, independently of the
# library and of `quarnmark keygen`, in one of the certificate variants that
# C2PA verifiers tell apart.
#
#   tests/c2pa/make-chain.sh KEY VARIANT FOLDER
#
# KEY is ed25519, es256, es384 or ps256 (RSA keys, for the reference SDK's
# PS256 signatures). VARIANT is
#   good          the profile: v3, CA:FALSE, digitalSignature, AKI, EKU
#                 emailProtection
#   document      as good, EKU documentSigning
#   c2pa-eku      as good, EKU the C2PA signing purpose
#   no-eku        no extended key usage
#   any-eku       EKU anyExtendedKeyUsage
#   server-auth   EKU serverAuth alone
#   ca-true       CA:TRUE
#   no-aki        no authority key identifier
#   expired       valid until yesterday
#   short-lived   valid for six seconds from now
#   large         as good, with a 70 kB comment: a manifest over several
#                 APP11 segments
# FOLDER gets root.pem (the anchor), chain.pem (signer, then an
# intermediate) and signer.key. Nothing is printed but errors.
set -euo pipefail
[[ $# -eq 3 ]] || { echo "usage: $0 ed25519|es256|es384|ps256 VARIANT FOLDER" >&2; exit 2; }
key=$1 variant=$2 out=$3
case $key in
  ed25519) genkey=(-algorithm ed25519) ;;
  es256) genkey=(-algorithm EC -pkeyopt ec_paramgen_curve:P-256) ;;
  es384) genkey=(-algorithm EC -pkeyopt ec_paramgen_curve:P-384) ;;
  ps256) genkey=(-algorithm RSA -pkeyopt rsa_keygen_bits:2048) ;;
  *) echo "make-chain: unknown key $key" >&2; exit 2 ;;
esac
mkdir -p "$out"
cd "$out"
quiet() { "$@" 2>openssl.log || { cat openssl.log >&2; exit 1; }; }

ca_ext=$'basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\nsubjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid:always'
quiet openssl genpkey "${genkey[@]}" -out root.key
quiet openssl req -x509 -new -key root.key -subj "/CN=Test Root/O=QuarnWatermark tests" -days 30 \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -addext "subjectKeyIdentifier=hash" -out root.pem
quiet openssl genpkey "${genkey[@]}" -out intermediate.key
quiet openssl req -new -key intermediate.key -subj "/CN=Test Intermediate/O=QuarnWatermark tests" -out intermediate.csr
printf '%s\n' "$ca_ext" >intermediate.ext
quiet openssl x509 -req -in intermediate.csr -CA root.pem -CAkey root.key -CAcreateserial -days 20 \
  -extfile intermediate.ext -out intermediate.pem

constraints="basicConstraints=critical,CA:FALSE"
usage="extendedKeyUsage=emailProtection"
aki="authorityKeyIdentifier=keyid:always"
validity=(-days 10)
extra=""
case $variant in
  good) ;;
  document) usage="extendedKeyUsage=1.3.6.1.5.5.7.3.36" ;;
  c2pa-eku) usage="extendedKeyUsage=1.3.6.1.4.1.62558.2.1" ;;
  no-eku) usage="" ;;
  any-eku) usage="extendedKeyUsage=anyExtendedKeyUsage" ;;
  server-auth) usage="extendedKeyUsage=serverAuth" ;;
  ca-true) constraints="basicConstraints=critical,CA:TRUE" ;;
  no-aki) aki="authorityKeyIdentifier=none" ;;  # else openssl adds one
  expired|short-lived) ;;
  large) extra="nsComment=$(head -c 70000 /dev/zero | tr '\0' x)" ;;
  *) echo "make-chain: unknown variant $variant" >&2; exit 2 ;;
esac
{
  echo "$constraints"
  echo "keyUsage=critical,digitalSignature"
  echo "subjectKeyIdentifier=hash"
  [[ -z $usage ]] || echo "$usage"
  [[ -z $aki ]] || echo "$aki"
  [[ -z $extra ]] || echo "$extra"
} >signer.ext
quiet openssl genpkey "${genkey[@]}" -out signer.key
quiet openssl req -new -key signer.key -subj "/CN=Test Signer/O=QuarnWatermark tests" -out signer.csr
if [[ $variant == expired || $variant == short-lived ]]; then
  enddate=$(date -u -d yesterday +%Y%m%d%H%M%SZ)
  # valid for a few seconds from now: a check can see it expire
  [[ $variant == expired ]] || enddate=$(date -u -d '+6 seconds' +%Y%m%d%H%M%SZ)
  # x509 -req has no start date of its own; the ca command sets both ends.
  mkdir -p ca && : >ca/index.txt && echo 01 >ca/serial
  printf '[ca]\ndefault_ca=test\n[test]\ndir=ca\ndatabase=ca/index.txt\nserial=ca/serial\nnew_certs_dir=ca\ndefault_md=sha256\npolicy=any\n[any]\ncommonName=supplied\n' >ca.cnf
  quiet openssl ca -batch -config ca.cnf -cert intermediate.pem -keyfile intermediate.key \
    -in signer.csr -extfile signer.ext -startdate 20200101000000Z \
    -enddate "$enddate" -notext -out signer.pem
else
  quiet openssl x509 -req -in signer.csr -CA intermediate.pem -CAkey intermediate.key -CAcreateserial \
    "${validity[@]}" -extfile signer.ext -out signer.pem
fi
cat signer.pem intermediate.pem >chain.pem
rm -rf ./*.csr ./*.srl openssl.log ca ca.cnf
