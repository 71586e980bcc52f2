"""AI help in the real app with a fake `codex` first on the app's PATH (no real CLI, no
network): Settings → AI shows the CLI connected and Test connection passes the configuration
preflight; on an episode with paired subtitles, Explain on a frequent word shows the fake's
explanation. Screenshots of both in light and dark, also at the smallest window size.

usage: xvfb-run -a python3 tests/e2e/ai_help_e2e.py <yarno binary> [artifact dir]
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from episodes import add_and_pair_episode, offer_files
from webdriver import App, app_test

HERE = os.path.dirname(os.path.abspath(__file__))
FAKE = os.path.join(HERE, "..", "data", "codex_cli", "fake_codex.py")
SUBTITLES = "1\n00:00:01,000 --> 00:00:03,500\n猫が好きです\n\n2\n00:00:05,000 --> 00:00:07,000\n猫と犬\n"
STATUS = "return document.querySelector('[role=status]')?.textContent ?? null"


def set_window(app, width, height):
    app._call("POST", "/window/rect", {"width": width, "height": height})
    app.wait_for("return window.innerWidth", width)
    time.sleep(0.5)


def shots(app, artifacts, name):
    app.script("document.documentElement.setAttribute('data-theme', 'light')")
    set_window(app, 1360, 860)
    app.screenshot(os.path.join(artifacts, f"{name}-light.png"))
    app.script("document.documentElement.setAttribute('data-theme', 'dark')")
    set_window(app, 360, 600)
    app.screenshot(os.path.join(artifacts, f"{name}-dark-small.png"))
    app.script("document.documentElement.removeAttribute('data-theme')")
    set_window(app, 1360, 860)


def focus_main_window(app):
    """Xvfb has no window manager, so nothing gives the window the keyboard focus; the AI
    commands refuse an unfocused window, so the harness focuses it as a user's click would."""
    ids = subprocess.run(["xdotool", "search", "--name", "Yarno"], capture_output=True, text=True).stdout.split()
    for wid in ids:
        subprocess.run(["xdotool", "windowfocus", "--sync", wid], capture_output=True, timeout=10)


def main():
    with tempfile.TemporaryDirectory(prefix="yarno-e2e-ai-") as root:
        bin_dir = os.path.join(root, "bin")
        os.makedirs(bin_dir)
        shutil.copy(FAKE, os.path.join(bin_dir, "codex"))
        os.chmod(os.path.join(bin_dir, "codex"), 0o755)
        with open(os.path.join(bin_dir, "scenario.json"), "w") as f:
            json.dump({"exec": {"answer": "ねこ (neko): cat. A common noun; 猫が好き means “I like cats”."}}, f)
        home = os.path.join(root, "home")
        os.makedirs(os.path.join(home, ".codex"))
        auth = os.path.join(home, ".codex", "auth.json")
        with open(auth, "w") as f:
            f.write("{}")
        os.chmod(auth, 0o600)
        os.environ["PATH"] = bin_dir + ":" + os.environ.get("PATH", "/usr/bin:/bin")
        os.environ.pop("CODEX_HOME", None)
        os.environ["HOME"] = home

        video = os.path.join(root, "[Yarno] Nichijou - 01 (720p).mkv")
        with open(video, "wb") as f:
            f.write(b"\x1a\x45\xdf\xa3 not really a video")
        offer_files(video, os.path.join(root, "[Yarno] Nichijou - 01.ja.srt"), SUBTITLES)

        with app_test(sys.argv) as (driver, binary, artifacts, data_home):
            app = App(driver, binary)
            # The app opens on Home; the library is the navigation entry after it.
            app.wait_until_started()
            app.click("a.nav-link[href='#library']")
            app.find("#library-heading")
            focus_main_window(app)

            app.script("location.hash = '#settings'")
            app.find(".settings")
            app.click("[data-tab=ai]")
            app.wait_for("return document.querySelector('.ai-status-title')?.textContent ?? null", "Connected",
                         timeout=30)
            app.click_button("Test connection")
            app.wait_for("return document.querySelector('.ai-tab p.status')?.textContent ?? null",
                         "The connection works.", timeout=30)
            shots(app, artifacts, "settings-ai")

            episode_id = add_and_pair_episode(app, data_home)
            app.wait_for("return document.querySelectorAll('.word-text').length > 0", True)
            focus_main_window(app)
            app.script("document.querySelector('.ai-explain button').click()")
            app.wait_for("return document.querySelector('.ai-answer')?.textContent ?? "
                         "document.querySelector('.ai-panel [role=alert]')?.textContent ?? null",
                         "ねこ (neko): cat. A common noun; 猫が好き means “I like cats”.", timeout=60)
            shots(app, artifacts, "episode-explanation")

            log = [json.loads(line) for line in open(os.path.join(bin_dir, "log.jsonl"))]
            exec_runs = [entry for entry in log if entry["args"] and entry["args"][0] == "exec"]
            assert len(exec_runs) == 1, log
            assert "selectedWord" in exec_runs[0]["stdin"]
            assert sorted(exec_runs[0]["env"]) == ["CODEX_HOME", "HOME", "NO_COLOR", "PATH", "TEMP", "TMP", "TMPDIR"]
            app.quit()
    print("ok:", artifacts)


if __name__ == "__main__":
    main()
