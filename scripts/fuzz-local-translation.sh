#!/usr/bin/env bash
# Fuzzes the CTranslate2 model.bin reader with libFuzzer under AddressSanitizer and UBSan for
# a bounded time, seeded with a small model written by tools/ct2-synthetic. Not part of CI.
# Usage: scripts/fuzz-local-translation.sh [seconds, default 60]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
out="${YARNO_FUZZ_DIR:-$root/build-fuzz}"
mkdir -p "$out/ct2-corpus"

sources=(
  "$root/src/integrations/local_translation/model_file.cpp"
  "$root/src/integrations/local_translation/transformer_weights.cpp"
  "$root/src/core/error.cpp"
)
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/src" "$root/fuzz/ct2_model_fuzz.cpp" "${sources[@]}" -o "$out/ct2_model_fuzz"

seed="$out/ct2-seed"
rm -rf "$seed"
"${YARNO_PYTHON:-/usr/bin/python3}" "$root/tools/ct2-synthetic/ct2_synthetic.py" write "$seed" \
  --encoder-layers 1 --decoder-layers 1 --d-model 8 --heads 2 --ffn 8 --vocab 12 --positions computed \
  --dtype int8 --no-reference-weights
cp "$seed/model.bin" "$out/ct2-corpus/seed-int8.bin"
"$out/ct2_model_fuzz" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=65536 "$out/ct2-corpus"
echo "fuzz-local-translation: no crashes or leaks in ${seconds}s"
