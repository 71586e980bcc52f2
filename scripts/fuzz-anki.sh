#!/usr/bin/env bash
# Fuzzes the Anki readers with libFuzzer under AddressSanitizer and UBSan for a bounded time.
# Not part of CI. Usage: scripts/fuzz-anki.sh [seconds per target, default 60]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
out="${YARNO_FUZZ_DIR:-$root/build-fuzz}"
mkdir -p "$out/zip-corpus" "$out/tsv-corpus"

sources=(
  "$root"/src/integrations/anki/*.cpp
  "$root/src/core/text.cpp" "$root/src/core/json.cpp" "$root/src/core/error.cpp"
  "$root/src/database/sqlite.cpp"
)
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -I"$root/src" -DASIO_STANDALONE)
libs=(-lsqlite3 -licuuc -licudata -lz -lfmt)

for target in anki_zip anki_tsv; do
  clang++ "${flags[@]}" "$root/fuzz/${target}_fuzz.cpp" "${sources[@]}" "${libs[@]}" -o "$out/${target}_fuzz"
done

# Seeds: a small package made with Python's zipfile and sqlite3, and a small export.
python3 - "$out/zip-corpus/seed.apkg" <<'PY'
import io, json, os, sqlite3, sys, tempfile, zipfile
path = tempfile.mktemp(suffix=".anki2")
db = sqlite3.connect(path)
db.executescript("""
CREATE TABLE col (id integer primary key, models text, decks text);
CREATE TABLE notes (id integer primary key, mid integer, flds text);
CREATE TABLE cards (id integer primary key, nid integer, type integer, queue integer, due integer);
""")
models = {"1": {"flds": [{"name": "Front"}, {"name": "Back"}, {"name": "Picture"}]}}
db.execute("INSERT INTO col VALUES (1, ?, ?)", (json.dumps(models), json.dumps({"1": {"name": "Deck"}})))
db.execute("INSERT INTO notes VALUES (1, 1, ?)", ("猫\x1fcat\x1f<img src=\"cat.png\">",))
db.execute("INSERT INTO cards VALUES (1, 1, 0, 0, 1)")
db.commit(); db.close()
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.write(path, "collection.anki2")
    z.writestr("media", json.dumps({"0": "cat.png"}))
    z.writestr("0", b"\x89PNG\r\n\x1a\n")
os.remove(path)
PY
printf '# comment\n猫\tねこ\tcat\r\n犬\tいぬ\t<b>dog</b>\n' > "$out/tsv-corpus/seed.txt"

export TMPDIR="$out/tmp"
mkdir -p "$TMPDIR"
"$out/anki_zip_fuzz" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=200000 "$out/zip-corpus"
"$out/anki_tsv_fuzz" -max_total_time="$seconds" -rss_limit_mb=2048 "$out/tsv-corpus"
leftover="$(find "$TMPDIR" -type f | wc -l)"
if [ "$leftover" != "0" ]; then
  echo "fuzz-anki: $leftover temporary file(s) left behind" >&2
  exit 1
fi
echo "fuzz-anki: no crashes, leaks or leftover files in ${seconds}s per target"
