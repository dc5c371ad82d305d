#!/usr/bin/env bash
# Makes `apt-get source libjpeg-turbo` work: adds a deb-src twin of every
# binary source of this machine, so the source comes from the very suite (and
# snapshot) that the binary packages come from. Needs root; does nothing when
# the source package can be had already.
set -euo pipefail

fail() {
  echo "enable-deb-src: $*" >&2
  exit 1
}

apt-get source --print-uris -q libjpeg-turbo >/dev/null 2>&1 && exit 0
[[ $(id -u) -eq 0 ]] || fail "the codec's source package needs a deb-src entry; run as root"

out822=/etc/apt/sources.list.d/quarn-deb-src.sources
outlist=/etc/apt/sources.list.d/quarn-deb-src.list
rm -f "$out822" "$outlist"
for file in /etc/apt/sources.list.d/*.sources; do
  [[ -f $file && $file != "$out822" ]] || continue
  # Stanzas are separated by blank lines; keep those that carry deb and have
  # no deb-src of their own.
  awk '
    BEGIN { RS = ""; ORS = "\n\n" }
    /(^|\n)Types:[^\n]*(^|[ \t])deb([ \t]|\n|$)/ && !/(^|\n)Types:[^\n]*deb-src/ &&
    !/(^|\n)Enabled:[ \t]*no/ {
      sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print
    }' "$file" >>"$out822"
done
if [[ -f /etc/apt/sources.list ]]; then
  sed -n 's/^[[:space:]]*deb[[:space:]]\+/deb-src /p' /etc/apt/sources.list >"$outlist"
fi
[[ -s $out822 ]] || rm -f "$out822"
[[ -s $outlist ]] || rm -f "$outlist"
[[ -f $out822 || -f $outlist ]] || fail "found no Debian binary source to mirror as deb-src"

apt-get update -q >/dev/null 2>&1 || fail "apt-get update failed after adding deb-src"
apt-get source --print-uris -q libjpeg-turbo >/dev/null 2>&1 ||
  fail "the source package libjpeg-turbo cannot be had even with a deb-src entry"
