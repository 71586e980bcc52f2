"""Episode set-up shared by the end-to-end tests that study a clip: a clip made by ffmpeg, the
scripted open panel's answers, and adding and pairing the episode through the app's pages."""

import os
import sqlite3
import subprocess

PAGE_STATUS = "return document.querySelector('[role=status]')?.textContent ?? null"


def make_clip(video, seconds):
    """A 640x360 test picture with a 440 Hz stereo tone, `seconds` long."""
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    f"testsrc=size=640x360:rate=10:duration={seconds}", "-f", "lavfi", "-i",
                    f"sine=frequency=440:sample_rate=48000:duration={seconds}", "-c:v", "libx264",
                    "-preset", "ultrafast", "-g", "10", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2",
                    "-shortest", video],
                   check=True, timeout=120)


def offer_files(video, srt, subtitles):
    """Writes the subtitles beside the video; the open panels then answer the video, then them."""
    with open(srt, "w", encoding="utf-8") as f:
        f.write(subtitles)
    os.environ["YARNO_AUTOMATION_CHOOSER_ANSWERS"] = f"{video}\n{srt}\n"


def add_and_pair_episode(app, data_home):
    """Adds the offered video in Library, opens its episode page and pairs the offered subtitles;
    gives the episode's id."""
    app.script("location.hash = '#library'")
    app.find("#library-heading")
    app.click("[data-testid=add-video-file]")
    app.wait_for("return document.querySelectorAll('.episode-row').length", 1)
    with sqlite3.connect(os.path.join(data_home, "yarno", "yarno.sqlite3")) as db:
        episode_id = db.execute("SELECT uid FROM immersion_episodes").fetchone()[0]
    app.script(f"location.hash = '#episode/{episode_id}'")
    app.find("#episode-heading")
    app.click_button("Pair Japanese subtitles…")
    app.wait_for(PAGE_STATUS, "The subtitles are paired with this episode.")
    return episode_id
