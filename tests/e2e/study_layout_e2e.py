"""Watching and studying an episode in the real app with the real mpv under Xvfb: a short clip
made by ffmpeg and a Japanese SRT are added and paired through scripted open panels; Watch
plays the episode with the learning overlay drawn by mpv; Study places mpv and the companion
window side by side, auto-pause stops at the end of the first line and the companion shows
that line's words; leaving the study answers the page with the episode opened. Screenshots
of the whole display (mpv and the companion window) and of the main window in light and dark,
also at its smallest size.

usage: xvfb-run -a python3 tests/e2e/study_layout_e2e.py <yarno binary> [artifact dir]
"""

import os
import subprocess
import sys
import tempfile
import time

from episodes import add_and_pair_episode, make_clip, offer_files
from webdriver import App, app_test

SUBTITLES = """1
00:00:01,000 --> 00:00:03,500
俺はもう帰りたくない

2
00:00:05,000 --> 00:00:07,000
猫が好きです

3
00:00:08,000 --> 00:00:10,000
明日また会いましょう
"""
STATUS = "return document.querySelector('[role=status]')?.textContent ?? null"


def display_shot(path):
    """The whole Xvfb display, mpv and the companion window included."""
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "x11grab", "-i", os.environ["DISPLAY"],
                    "-frames:v", "1", path], check=True, timeout=30)


def mpv_running(data_home):
    """The mpv processes playing an overlay of this run's data folder (other runs may play too)."""
    folder = os.path.join(data_home, "yarno", "yarno-learning-overlay-")
    out = subprocess.run(["pgrep", "-f", folder], capture_output=True, text=True)
    return out.stdout.split()


def set_window(app, width, height):
    app._call("POST", "/window/rect", {"width": width, "height": height})
    app.wait_for("return window.innerWidth", width)
    time.sleep(0.5)


def main():
    with tempfile.TemporaryDirectory(prefix="yarno-e2e-study-") as media:
        video = os.path.join(media, "[Yarno] Nichijou - 01 (720p).mkv")
        make_clip(video, 30)
        offer_files(video, os.path.join(media, "[Yarno] Nichijou - 01.ja.srt"), SUBTITLES)

        with app_test(sys.argv) as (driver, binary, artifacts, data_home):
            app = App(driver, binary)
            # The app opens on Home; the library is the navigation entry after it.
            app.wait_until_started()
            episode_id = add_and_pair_episode(app, data_home)
            app.wait_for("return document.querySelectorAll('.word-text').length > 0", True)

            # Watch: mpv draws the learning overlay over the clip.
            app.click_button("Watch")
            app.wait_for(STATUS, "The episode is playing in mpv.", timeout=30)
            assert mpv_running(data_home), "mpv is not running"
            time.sleep(6)  # auto-pause holds the first line on screen
            display_shot(os.path.join(artifacts, "watch-overlay.png"))

            # Study: the watch's player is replaced; auto-pause (on by default) stops on line 1.
            app.click_button("Study")
            app.wait_for("return (document.querySelector('[role=status]')?.textContent ?? '')"
                         ".startsWith('Studying in mpv.')", True, timeout=30)
            deadline = time.time() + 30
            while time.time() < deadline and "paused\":true" not in app.invoke("get_mpv_playback", {}).replace(" ", ""):
                time.sleep(0.25)
            playback = app.invoke("get_mpv_playback", {})
            assert '"currentCue":"俺はもう帰りたくない"' in playback.replace(" ", ""), playback
            time.sleep(2)  # the companion's poll and its breakdown
            app.script("document.documentElement.setAttribute('data-theme', 'light')")
            time.sleep(0.5)
            display_shot(os.path.join(artifacts, "study-layout-light.png"))
            app.script("document.documentElement.setAttribute('data-theme', 'dark')")
            time.sleep(0.5)
            display_shot(os.path.join(artifacts, "study-layout-dark.png"))
            app.screenshot(os.path.join(artifacts, "episode-studying-dark.png"))
            set_window(app, 360, 600)
            app.screenshot(os.path.join(artifacts, "episode-studying-dark-small.png"))
            app.script("document.documentElement.setAttribute('data-theme', 'light')")
            set_window(app, 360, 600)
            app.screenshot(os.path.join(artifacts, "episode-studying-light-small.png"))
            set_window(app, 1360, 860)

            # A new colour for new words restyles the running overlay.
            saved = app.invoke("save_subtitle_overlay_style", {"style": {
                "knownColor": "#3fbf9b", "reviewColor": "#f5b940", "unknownColor": "#40a0ff",
                "furiganaColor": "#ffe08a"}})
            assert '"unknownColor":"#40a0ff"' in saved, saved
            time.sleep(1.5)
            display_shot(os.path.join(artifacts, "study-restyled.png"))

            # A second study while one runs is refused; leaving it ends mpv and answers the page.
            assert app.invoke("watch_episode_in_study_layout", {"episodeId": episode_id, "autoPause": False}) == \
                '{"err":"Yarno could not complete that local action."}'
            assert app.invoke("exit_study_layout", {}) == '{"ok":true}'
            app.wait_for(STATUS, "The study session has ended.", timeout=30)
            assert "Opened" in app.script("return document.querySelector('.episode-opened').textContent")
            deadline = time.time() + 10
            while time.time() < deadline and mpv_running(data_home):
                time.sleep(0.2)
            assert not mpv_running(data_home), "mpv still runs after the study ended"
            display_shot(os.path.join(artifacts, "study-ended.png"))

            # The overlay colours in Settings, light and dark, also at the smallest size.
            app.script("location.hash = '#settings'")
            app.find(".settings")
            app.script("[...document.querySelectorAll('[role=tab]')].find(t => t.textContent === "
                       "'Subtitle overlay').click()")
            app.wait_for("return document.querySelector('#overlay-unknownColor')?.value ?? null", "#40a0ff")
            for theme in ("light", "dark"):
                app.script(f"document.documentElement.setAttribute('data-theme', '{theme}')")
                set_window(app, 1360, 860)
                app.screenshot(os.path.join(artifacts, f"overlay-style-{theme}.png"))
                set_window(app, 360, 600)
                app.screenshot(os.path.join(artifacts, f"overlay-style-{theme}-small.png"))
            app.quit()
    print("ok:", artifacts)


if __name__ == "__main__":
    main()
