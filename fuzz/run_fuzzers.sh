#!/usr/bin/env bash
# Runs each libFuzzer target for a while over its seed corpus (fuzz/corpus/NAME), one
# after the other on one core; stops at the first finding.
#   fuzz/run_fuzzers.sh BUILD_DIR SECONDS [NAME...]
# New inputs go to a scratch folder, so the committed corpus stays as it is; a finding is
# written to BUILD_DIR/fuzz-findings as crash-*, leak-* or timeout-*, and its path is printed.
set -euo pipefail
build=$1 seconds=$2; shift 2
here=$(cd "$(dirname "$0")" && pwd)
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(reply_head_fuzz chunked_fuzz base64_fuzz ini_fuzz variant_fuzz
                                 http_connect_fuzz socks4_fuzz socks5_fuzz ntlm_challenge_fuzz
                                 ssl_record_fuzz ssl_handshake_fuzz)
# The parsers log every input they refuse to Errors.txt beside the program, as they do in
# the component; a fuzzer refuses millions, so that log goes nowhere.
ln -sf /dev/null "$build/fuzz/Errors.txt"
findings=$build/fuzz-findings
mkdir -p "$findings"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for name in "${names[@]}"; do
  mkdir -p "$scratch/$name"
  if ! "$build/fuzz/$name" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$findings/" "$scratch/$name" "$here/corpus/$name" \
       2> "$scratch/$name.log"; then
    tail -n 40 "$scratch/$name.log" >&2
    echo "$name: finding, see the artifact named above" >&2
    exit 1
  fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$scratch/$name.log" | grep -o '[0-9]*$')
  echo "$name: ${runs:-?} executions in ${seconds} s, no finding"
done
