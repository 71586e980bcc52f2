"""The anime import in the real app against a fake AniList on 127.0.0.1 with scripted open
panels: a folder of real release files is matched, the learner corrects a row and confirms,
the first imported episode's page opens and the series' characters arrive in the background;
then a preview while AniList is down shows the offline notice. Screenshots of the dialog and
the episode page in light and dark, at the main window's size and at the smallest one.

usage: xvfb-run -a python3 tests/e2e/anime_import_e2e.py <yarno binary> [artifact dir]
"""

import os
import sqlite3
import sys
import tempfile
import time

from fake_anilist import FakeAniList, media
from webdriver import App, app_test

FRIEREN = ["[SubsPlease] Sousou no Frieren - 01 (1080p) [F02B9CEE].mkv",
           "[SubsPlease] Sousou no Frieren - 02 (1080p) [6A3E2B1D].mkv",
           "[SubsPlease] Sousou no Frieren - 05v2 (1080p) [0D5C7E21].mkv"]
SEARCH = [media(154587, "Sousou no Frieren", "Frieren: Beyond Journey's End", "TV", 28),
          media(182255, "Sousou no Frieren 2nd Season", None, "TV", 10),
          media(170068, "Sousou no Frieren: Mini Anime", None, "ONA", 10)]
CHARACTERS = {154587: [(176754, "Frieren", "フリーレン", "MAIN"), (182248, "Fern", "フェルン", "MAIN"),
                       (182249, "Stark", "シュタルク", "SUPPORTING"), (176755, "Himmel", "ヒンメル", "SUPPORTING")]}
PROPOSAL_TITLES = "return [...document.querySelectorAll('.proposal-title')].map(e => e.textContent)"
TYPE = """
const input = document.querySelector(arguments[0]);
input.value = arguments[1];
input.dispatchEvent(new Event('input', { bubbles: true }));
"""


def set_window(app, width, height):
    app._call("POST", "/window/rect", {"width": width, "height": height})
    app.wait_for("return window.innerWidth", width)
    time.sleep(0.5)  # one repaint at the new size before a screenshot


def shots(app, artifacts, name):
    """Light at the full size, then dark at the smallest size the window allows."""
    app.script("document.documentElement.setAttribute('data-theme', 'light')")
    set_window(app, 1360, 860)
    app.screenshot(os.path.join(artifacts, f"{name}-light.png"))
    app.script("document.documentElement.setAttribute('data-theme', 'dark')")
    set_window(app, 360, 600)
    app.screenshot(os.path.join(artifacts, f"{name}-dark-small.png"))
    app.script("document.documentElement.removeAttribute('data-theme')")
    set_window(app, 1360, 860)


def rows(data_home, sql):
    with sqlite3.connect(os.path.join(data_home, "yarno", "yarno.sqlite3")) as db:
        return [tuple(r) for r in db.execute(sql)]


def main():
    with tempfile.TemporaryDirectory(prefix="yarno-e2e-anilist-") as certs, \
            tempfile.TemporaryDirectory(prefix="yarno-e2e-videos-") as videos:
        anilist = FakeAniList(certs, SEARCH, CHARACTERS)
        try:
            season = os.path.join(videos, "Sousou no Frieren")
            os.makedirs(season)
            for name in FRIEREN:
                with open(os.path.join(season, name), "wb") as f:
                    f.write(b"\x1a\x45\xdf\xa3 not really a video")
            single = os.path.join(videos, "Bocchi the Rock!", "[SubsPlease] Bocchi the Rock! - 01 (1080p) [3A4B5C6D].mkv")
            os.makedirs(os.path.dirname(single))
            with open(single, "wb") as f:
                f.write(b"\x1a\x45\xdf\xa3 not really a video")
            os.environ["YARNO_AUTOMATION_CHOOSER_ANSWERS"] = f"{season}\n{single}\n"

            with app_test(sys.argv) as (driver, binary, artifacts, data_home):
                anilist.use_with(driver)
                app = App(driver, binary)
                app.wait_until_started()
                app.click("a.nav-link[href='#library']")
                app.find("#library-heading")
                app.click("[data-testid=import-anime-folder]")
                app.find(".anime-import")
                app.wait_for("return document.querySelectorAll('[data-testid=import-item]').length", 3)
                titles = app.script(PROPOSAL_TITLES)
                assert titles and titles[0] == "Frieren: Beyond Journey's End", titles
                assert anilist.operations() == ["YarnoAnimeSearch"], anilist.operations()
                assert app.script("return document.querySelector('#import-row-2-episode').value") == "5"
                shots(app, artifacts, "anime-import")

                # The v2 file is really episode 6; then import with the first proposal.
                app.script(TYPE, "#import-row-2-episode", "6")
                app.click("[data-testid=import-confirm]")
                app.wait_for("return location.hash.startsWith('#episode/')", True, timeout=30)
                app.wait_for("return document.querySelector('h1')?.textContent ?? null", "Sousou no Frieren")
                app.wait_for("return document.querySelector('.anime-card h2')?.textContent ?? null",
                             "Frieren: Beyond Journey's End")
                assert rows(data_home, "SELECT display_title FROM anime_series") == \
                    [("Frieren: Beyond Journey's End",)]
                assert rows(data_home, "SELECT episode_number FROM anime_episodes ORDER BY episode_number") == \
                    [("1",), ("2",), ("6",)]
                deadline = time.time() + 20
                while time.time() < deadline and rows(data_home, "SELECT count(*) FROM anime_characters") != [(4,)]:
                    time.sleep(0.2)
                assert rows(data_home, "SELECT count(*) FROM anime_characters") == [(4,)]
                assert anilist.operations() == ["YarnoAnimeSearch", "YarnoAnimeCharacters"], anilist.operations()
                # The page shows the characters once it is read again.
                app.script("location.hash = '#library'")
                app.find(".episode-list")
                app.wait_for("return document.querySelectorAll('.episode-row').length", 3)
                app.wait_for("return document.querySelector('.episode-characters')?.textContent.includes('Frieren')"
                             " ?? false", True)
                shots(app, artifacts, "anime-import-library")
                app.script("document.querySelector('.episode-row').click()")
                app.find(".anime-card")
                shots(app, artifacts, "anime-import-episode")

                # AniList down: the preview of one file is offline and can be cancelled.
                anilist.failing = True
                app.script("location.hash = '#library'")
                app.click("[data-testid=import-anime-file]")
                app.find("[data-testid=import-offline]")
                assert app.script("return document.querySelectorAll('[data-testid=import-proposal]').length") == 0
                shots(app, artifacts, "anime-import-offline")
                app.click(".anime-import .secondary-button")
                app.wait_for("return document.querySelector('.anime-import') === null", True)
                app.quit()
        finally:
            anilist.close()
    print("ok:", artifacts)


if __name__ == "__main__":
    main()
