#!/usr/bin/env bash
# Builds the model reader's tests (tests/integrations/local_translation/model_file_test.cpp:
# the refused-file table, every truncation) with the engine under AddressSanitizer and UBSan
# and runs them once. Not part of CI. Usage: scripts/asan-local-translation.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${YARNO_ASAN_DIR:-$root/build-asan}"
mkdir -p "$out"
g++ -std=c++20 -O1 -g -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer \
  -I"$root/src" -I"$root/tests" $(pkg-config --cflags openblas sentencepiece) \
  "$root/tests/integrations/local_translation/model_file_test.cpp" \
  "$root"/src/integrations/local_translation/{model_file,model_config,tensor_math,transformer,transformer_weights,beam_search,translator}.cpp \
  "$root/src/core/error.cpp" "$root/src/core/json.cpp" "$root/src/core/text.cpp" \
  $(pkg-config --libs openblas) -lgtest -lgtest_main -licuuc -licudata -lfmt -lpthread \
  -o "$out/local_translation_reader_tests"
"$out/local_translation_reader_tests"
