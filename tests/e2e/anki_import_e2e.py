"""Importing from Anki in the real app, with the open panel scripted: a package built the way
Anki writes it (SQLite collection, media map, numbered media entries, furigana, a sound tag,
entities, pictures) is previewed, its meaning field is mapped again, its cards are imported into
a new deck with their images, seen on the Cards page and in the list of past imports, and the
import is removed again. Screenshots in light and dark and at the smallest window.

usage: xvfb-run -a python3 tests/e2e/anki_import_e2e.py <yarno binary> [artifact dir]
"""

import json
import os
import sqlite3
import struct
import sys
import tempfile
import time
import zipfile
import zlib

from webdriver import App, app_test

CHANGE = """
const input = document.querySelector(arguments[0]);
input.value = arguments[1];
input.dispatchEvent(new Event(input.tagName === 'SELECT' ? 'change' : 'input', { bubbles: true }));
"""
SUBMIT = "document.querySelector(arguments[0]).requestSubmit()"
SAMPLES = "return [...document.querySelectorAll('.anki-sample-meaning')].map(e => e.textContent)"
ROWS = "return Array.from(document.querySelectorAll('.card-row .card-characters')).map(e => e.textContent)"
DECKS = "return Array.from(document.querySelectorAll('.deck')).map(e => e.getAttribute('data-deck'))"
IMPORTS = "return [...document.querySelectorAll('.anki-import strong')].map(e => e.textContent)"

NOTES = [
    # Expression, Reading, Meaning, Definition, Picture
    ("図書館", "としょかん", "library", "a building with books to read or borrow",
     '<img src="library.png" alt="a library">'),
    ("行く", "いく", "to go", "to move to another place &amp; leave", ""),
    ("猫", "ねこ", "cat", "a small furry animal kept as a pet", '<img src="neko.png">'),
    ("<b>本</b>", "ほん", "book", "pages bound together[sound:hon.mp3]", ""),
]


def png(width, height, rgb):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    row = b"\x00" + bytes(rgb) * width
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))


def build_package(folder):
    collection = os.path.join(folder, "collection.anki2")
    db = sqlite3.connect(collection)
    db.executescript("""
        CREATE TABLE col (id integer primary key, crt integer not null, mod integer not null, scm integer not null,
          ver integer not null, dty integer not null, usn integer not null, ls integer not null, conf text not null,
          models text not null, decks text not null, dconf text not null, tags text not null);
        CREATE TABLE notes (id integer primary key, guid text not null, mid integer not null, mod integer not null,
          usn integer not null, tags text not null, flds text not null, sfld integer not null, csum integer not null,
          flags integer not null, data text not null);
        CREATE TABLE cards (id integer primary key, nid integer not null, did integer not null, ord integer not null,
          mod integer not null, usn integer not null, type integer not null, queue integer not null,
          due integer not null, ivl integer not null, factor integer not null, reps integer not null,
          lapses integer not null, left integer not null, odue integer not null, odid integer not null,
          flags integer not null, data text not null);
    """)
    fields = ["Expression", "Reading", "Meaning", "Definition", "Picture"]
    models = {"1700000000000": {"id": 1700000000000, "name": "Japanese (recognition)",
                                "flds": [{"name": n, "ord": i} for i, n in enumerate(fields)]}}
    decks = {"1": {"id": 1, "name": "Default"}, "1700000000001": {"id": 1700000000001, "name": "日本語::Core 2k"}}
    db.execute("INSERT INTO col VALUES (1,0,0,0,11,0,0,0,'{}',?,?,'{}','{}')", (json.dumps(models), json.dumps(decks)))
    for i, note in enumerate(NOTES, start=1):
        db.execute("INSERT INTO notes VALUES (?,?,1700000000000,0,0,'',?,0,0,0,'')",
                   (i, f"g{i}", "\x1f".join(note)))
        db.execute("INSERT INTO cards VALUES (?,?,1700000000001,0,0,0,0,0,?,0,0,0,0,0,0,0,0,'')", (1000 + i, i, i))
    db.commit()
    db.close()
    path = os.path.join(folder, "Japanese Core.apkg")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.write(collection, "collection.anki2")
        z.writestr("media", json.dumps({"0": "library.png", "1": "neko.png"}))
        z.writestr("0", png(96, 64, (70, 120, 180)), compress_type=zipfile.ZIP_STORED)
        z.writestr("1", png(64, 64, (220, 150, 60)), compress_type=zipfile.ZIP_STORED)
    return path


def query(folder, sql):
    with sqlite3.connect(os.path.join(folder, "yarno.sqlite3")) as db:
        return db.execute(sql).fetchall()


def set_window(app, width, height):
    app._call("POST", "/window/rect", {"width": width, "height": height})
    app.wait_for("return window.innerWidth", width)
    time.sleep(0.5)  # one repaint at the new size before a screenshot


def shots(app, artifacts, name, focus=None):
    """Light at the full size, then dark at the smallest size the window allows, with `focus`
    scrolled into view."""
    app.script("document.documentElement.setAttribute('data-theme', 'light')")
    set_window(app, 1360, 860)
    if focus:
        app.script("document.querySelector(arguments[0]).scrollIntoView({block: 'center'})", focus)
    app.screenshot(os.path.join(artifacts, f"{name}-light.png"))
    app.script("document.documentElement.setAttribute('data-theme', 'dark')")
    set_window(app, 360, 600)
    if focus:
        app.script("document.querySelector(arguments[0]).scrollIntoView({block: 'center'})", focus)
    app.screenshot(os.path.join(artifacts, f"{name}-dark-small.png"))
    app.script("document.documentElement.removeAttribute('data-theme')")
    set_window(app, 1360, 860)


def main():
    with tempfile.TemporaryDirectory(prefix="yarno-e2e-anki-") as packages:
        package = build_package(packages)
        # The first panel is closed without a choice; the second picks the package.
        os.environ["YARNO_AUTOMATION_CHOOSER_ANSWERS"] = f"\n{package}\n"
        with app_test(sys.argv) as (driver, binary, artifacts, data_home):
            folder = os.path.join(data_home, "yarno")
            app = App(driver, binary)
            app.wait_until_started()
            app.click("a.nav-link[href='#cards']")
            app.find("#new-deck-name")
            app.script(CHANGE, "#new-deck-name", "Core 2k")
            app.script(SUBMIT, "form.new-deck")
            app.wait_for(DECKS, ["Default", "Core 2k"])

            app.click("a.page-link[href='#anki-import']")
            app.wait_for("return document.querySelector('h1')?.textContent ?? null", "Import from Anki")
            app.wait_for("return document.querySelector('.anki-imports .secondary')?.textContent ?? null",
                         "No package imported yet.")
            app.click_button("Import Anki package…")
            # The closed panel ends the attempt: the button is enabled again, and nothing is said.
            app.wait_for("return [...document.querySelectorAll('button')]"
                         ".some(b => b.textContent === 'Import Anki package…' && !b.disabled)", True)
            assert app.script("return document.querySelector('.anki-package [role=alert]')") is None, "cancel is silent"
            app.click_button("Import Anki package…")
            app.wait_for("return document.querySelector('[data-testid=anki-deck-name]')?.textContent ?? null",
                         "日本語::Core 2k")
            assert app.script("return document.querySelector('[data-testid=anki-importable]').textContent") == \
                "4 cards to import"
            assert app.script(SAMPLES) == ["library", "to go", "cat"], app.script(SAMPLES)
            badges = app.script("return [...document.querySelectorAll('.anki-sample .badge')].map(e => e.textContent)")
            assert badges == ["image on the prompt side", "image on the prompt side"], badges
            shots(app, artifacts, "anki-preview")

            app.script(CHANGE, "#anki-map-meaning", "Definition")
            app.wait_for(SAMPLES, ["a building with books to read or borrow", "to move to another place & leave",
                                   "a small furry animal kept as a pet"])
            deck = query(folder, "SELECT uid FROM native_decks WHERE name='Core 2k'")[0][0]
            app.script(CHANGE, "#anki-deck", deck)
            shots(app, artifacts, "anki-mapped", ".anki-samples")
            app.script("[...document.querySelectorAll('.anki-preview button.primary')][0].click()")
            app.wait_for("return document.querySelector('[data-testid=anki-notice]')?.textContent ?? null",
                         "Imported 4 cards.")
            app.wait_for(IMPORTS, ["日本語::Core 2k"])
            counts = app.script("return document.querySelector('.anki-import-counts').textContent")
            assert "4 cards imported · 4 active · 0 reviewed · 0 known · 2 images · 0 skipped" in counts, counts
            shots(app, artifacts, "anki-imported", ".anki-import")

            assert query(folder, "SELECT prompt, reading, answer FROM native_cards ORDER BY review_order") == [
                ("図書館", "としょかん", "a building with books to read or borrow"),
                ("行く", "いく", "to move to another place & leave"),
                ("猫", "ねこ", "a small furry animal kept as a pet"),
                ("本", "ほん", "pages bound together"),
            ]
            files = sorted(os.listdir(os.path.join(folder, "card-media")))
            assert len(files) == 2 and all(f.endswith(".png") for f in files), files

            app.click("a.page-link[href='#cards']")
            app.wait_for(ROWS, ["図書館", "本", "猫", "行く"])
            badge = app.script("return [...document.querySelectorAll('.card-row')].map(r => "
                               "r.querySelector('.badge').textContent)")
            assert badge == ["Core 2k"] * 4, badge
            app.click("[aria-label='Show the image of 猫']")
            app.wait_for("return document.querySelector('[role=dialog] img')?.naturalWidth ?? 0", 64)
            shots(app, artifacts, "anki-cards-image")
            app.script("[...document.querySelectorAll('[role=dialog] button')][0].click()")

            app.click("a.page-link[href='#anki-import']")
            app.wait_for(IMPORTS, ["日本語::Core 2k"])
            app.click("[aria-label='Remove the import of 日本語::Core 2k']")
            app.find(".anki-import .danger-button")
            shots(app, artifacts, "anki-remove", ".anki-import")
            app.click(".anki-import .danger-button")
            app.wait_for(IMPORTS, [])
            assert query(folder, "SELECT count(*) FROM native_cards WHERE archived_at IS NULL") == [(0,)]
            assert os.listdir(os.path.join(folder, "card-media")) == []
            app.quit()
    print("ok:", artifacts)


if __name__ == "__main__":
    main()
