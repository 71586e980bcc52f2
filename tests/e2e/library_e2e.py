"""The library in the real app with scripted open panels: an empty library, adding a folder
of real release files (a text file beside them is left out), the list, an episode's page,
and a video that was moved and is found again through the relink panel. Screenshots of the
pages in light and dark, at the main window's size and at the smallest one.

usage: xvfb-run -a python3 tests/e2e/library_e2e.py <yarno binary> [artifact dir]
"""

import os
import sqlite3
import sys
import tempfile
import time

from webdriver import App, app_test

FRIEREN = ["[SubsPlease] Sousou no Frieren - 02 (1080p) [6A3E2B1D].mkv",
           "[SubsPlease] Sousou no Frieren - 01 (1080p) [F02B9CEE].mkv"]
ROW_TITLES = "return [...document.querySelectorAll('.episode-title')].map(e => e.textContent)"
STATUS = "return document.querySelector('[role=status]')?.textContent ?? null"
HEADING = "return document.querySelector('h1')?.textContent ?? null"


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


def main():
    with tempfile.TemporaryDirectory(prefix="yarno-e2e-videos-") as videos:
        season = os.path.join(videos, "Sousou no Frieren")
        os.makedirs(season)
        for name in FRIEREN:
            with open(os.path.join(season, name), "wb") as f:
                f.write(b"\x1a\x45\xdf\xa3 not really a video")
        with open(os.path.join(season, "release notes.txt"), "w") as f:
            f.write("notes")
        moved = os.path.join(videos, "moved", FRIEREN[1])
        # The first panel answers the folder, the second the video's new place.
        os.environ["YARNO_AUTOMATION_CHOOSER_ANSWERS"] = f"{season}\n{moved}\n"

        with app_test(sys.argv) as (driver, binary, artifacts, data_home):
            app = App(driver, binary)
            # The app opens on Home; the library is the navigation entry after it.
            app.find("#home-heading")
            app.wait_until_started()
            assert app.script("return [...document.querySelectorAll('nav a.nav-link')].map(a => a.textContent)") == \
                ["Home", "Library", "Review", "Cards", "Statistics", "Settings"]
            app.click("a.nav-link[href='#library']")
            app.find("#library-heading")
            app.wait_for("return document.querySelector('.empty-state h2')?.textContent ?? null",
                         "Your library is empty")
            shots(app, artifacts, "library-empty")

            app.click("[data-testid=add-folder]")
            app.wait_for("return (document.querySelector('[role=status]')?.textContent ?? '')"
                         ".startsWith('Added 2 episodes from the folder')", True)
            # The notice shows as soon as the folder is added; the list is read again after it.
            app.wait_for("return document.querySelector('[data-testid=library-count]')?.textContent ?? null",
                         "2 of 24 episodes")
            titles = app.script(ROW_TITLES)
            assert sorted(titles) == sorted(n[:-4] for n in FRIEREN), titles
            shots(app, artifacts, "library")

            with sqlite3.connect(os.path.join(data_home, "yarno", "yarno.sqlite3")) as db:
                stored = sorted(row[0] for row in db.execute("SELECT media_path FROM immersion_episodes"))
            assert stored == sorted(os.path.join(os.path.realpath(season), n) for n in FRIEREN), stored

            # The video moves away: the list says so, and its page finds it again.
            os.makedirs(os.path.dirname(moved))
            os.rename(os.path.join(season, FRIEREN[1]), moved)
            app.script("location.hash = '#settings'")
            app.find(".settings")
            app.script("location.hash = '#library'")
            app.wait_for("return [...document.querySelectorAll('.episode-row')]"
                         ".filter(r => r.textContent.includes('Video missing')).length", 1)
            app.script("[...document.querySelectorAll('.episode-row')]"
                       ".find(r => r.textContent.includes('Video missing')).click()")
            app.wait_for(HEADING, FRIEREN[1][:-4])
            assert app.script("return document.querySelector('.vocabulary p.secondary').textContent") \
                .startswith("This episode has no subtitles yet.")
            shots(app, artifacts, "episode-video-missing")

            app.click(".page-actions button.primary")
            app.wait_for(STATUS, "The episode now plays the chosen video.")
            assert "Video found" in app.script("return document.querySelector('.episode-badges').textContent")
            with sqlite3.connect(os.path.join(data_home, "yarno", "yarno.sqlite3")) as db:
                paths = [row[0] for row in db.execute("SELECT media_path FROM immersion_episodes")]
            assert os.path.realpath(moved) in paths, paths
            shots(app, artifacts, "episode")

            app.click(".back-link")
            app.find(".episode-list")
            app.wait_for("return document.querySelectorAll('.episode-row').length", 2)
            app.quit()
    print("ok:", artifacts)


if __name__ == "__main__":
    main()
