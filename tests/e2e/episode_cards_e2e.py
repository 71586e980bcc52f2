"""Cards from an episode in the real app with the real mpv under Xvfb: a clip made by ffmpeg
with a tone and the subtitle line 図書館に行く is added, paired and studied; at the auto-pause
the companion window's word 図書館 becomes a card with the line's audio, which Review then
plays; on the episode page another word is marked for a card and made into one. Screenshots
of the companion and the main window in light and dark, also at the smallest size.

usage: xvfb-run -a python3 tests/e2e/episode_cards_e2e.py <yarno binary> [artifact dir]
"""

import os
import sqlite3
import sys
import tempfile
import time

from episodes import add_and_pair_episode, make_clip, offer_files
from webdriver import App, app_test, skip_without_full_dictionary

SUBTITLES = """1
00:00:01,000 --> 00:00:03,000
図書館に行く

2
00:00:05,000 --> 00:00:07,000
明日また会いましょう
"""
STATUS = "return document.querySelector('[role=status]')?.textContent ?? null"
# The companion's word of the line with this surface, as a script expression.
LINE_WORD = ("[...document.querySelectorAll('.line-word')]"
             ".find(w => w.querySelector('.line-word-surface')?.textContent === '図書館')")
# Records each sound the page plays: its type, its length and that it reached its end.
WATCH_AUDIO = """
window.__played = [];
const play = HTMLMediaElement.prototype.play;
HTMLMediaElement.prototype.play = function () {
  const entry = { src: this.src, duration: null, ended: false, error: null };
  window.__played.push(entry);
  this.addEventListener('loadedmetadata', () => { entry.duration = this.duration; });
  this.addEventListener('ended', () => { entry.ended = true; });
  this.addEventListener('error', () => { entry.error = String(this.error?.code); });
  return play.call(this);
};
"""


def query(data_home, sql):
    with sqlite3.connect(os.path.join(data_home, "yarno", "yarno.sqlite3")) as db:
        return db.execute(sql).fetchall()


def set_window(app, width, height):
    app._call("POST", "/window/rect", {"width": width, "height": height})
    app.wait_for("return window.innerWidth", width)
    time.sleep(0.5)


def shots(app, artifacts, name, resize=True, focus=None):
    """Light and dark; with `resize` also at the smallest window size; `focus` is scrolled into
    view at each size."""
    def show():
        if focus:
            app.script("document.querySelector(arguments[0])?.scrollIntoView({ block: 'center' })", focus)
            time.sleep(0.3)

    for theme in ("light", "dark"):
        app.script(f"document.documentElement.setAttribute('data-theme', '{theme}')")
        show()
        app.screenshot(os.path.join(artifacts, f"{name}-{theme}.png"))
        if resize:
            set_window(app, 360, 600)
            show()
            app.screenshot(os.path.join(artifacts, f"{name}-{theme}-small.png"))
            set_window(app, 1360, 860)
    app.script("document.documentElement.setAttribute('data-theme', 'light')")


def switch_to(app, handle):
    app._call("POST", "/window", {"handle": handle})


def main():
    skip_without_full_dictionary(sys.argv)
    with tempfile.TemporaryDirectory(prefix="yarno-e2e-cards-") as media:
        video = os.path.join(media, "[Yarno] Toshokan - 01 (720p).mkv")
        make_clip(video, 30)
        offer_files(video, os.path.join(media, "[Yarno] Toshokan - 01.ja.srt"), SUBTITLES)

        with app_test(sys.argv) as (driver, binary, artifacts, data_home):
            app = App(driver, binary)
            app.wait_until_started()
            episode_id = add_and_pair_episode(app, data_home)
            app.wait_for("return document.querySelectorAll('.word-text').length > 0", True)

            # Study: auto-pause (on by default) stops at the end of 図書館に行く.
            main_handle = app._call("GET", "/window")
            app.click_button("Study")
            app.wait_for("return (document.querySelector('[role=status]')?.textContent ?? '')"
                         ".startsWith('Studying in mpv.')", True, timeout=30)
            deadline = time.time() + 30
            while time.time() < deadline and '"paused":true' not in app.invoke("get_mpv_playback", {}):
                time.sleep(0.25)
            playback = app.invoke("get_mpv_playback", {})
            assert '"currentCue":"図書館に行く"' in playback and '"paused":true' in playback, playback

            # The companion window: tap 図書館, make the card with the line's audio.
            deadline = time.time() + 15
            handles = []
            while time.time() < deadline and len(handles) < 2:
                handles = app._call("GET", "/window/handles")
                time.sleep(0.2)
            companion = [h for h in handles if h != main_handle]
            assert companion, f"no companion window among {handles}"
            switch_to(app, companion[0])
            app.wait_for(f"return !!{LINE_WORD}", True, timeout=20)
            assert "state-unknown" in app.script(f"return {LINE_WORD}.className")
            app.script(f"{LINE_WORD}.click()")
            app.wait_for("return document.querySelector('.word-panel .word-lemma')?.textContent ?? null", "図書館")
            app.click_button("Make a card")
            app.find("form.card-form")
            app.wait_for("return document.querySelector('#card-deck')?.disabled ?? null", False)
            assert app.script("return document.querySelector('#card-expression').value") == "図書館"
            assert app.script("return document.querySelector('#card-reading').value") == "としょかん"
            assert app.script("return document.querySelector('.card-form input[type=checkbox]').checked") is True
            shots(app, artifacts, "companion-card-form", resize=False)
            app.script("document.querySelector('form.card-form').requestSubmit()")
            app.wait_for("return document.querySelector('.card-added')?.textContent?.trim() ?? null", "Card added",
                         timeout=30)
            # The line is analysed again: the word is no longer new.
            app.wait_for(f"return ({LINE_WORD}?.className ?? '').includes('state-unknown')", False, timeout=15)
            shots(app, artifacts, "companion-card-added", resize=False)

            cards = query(data_home, "SELECT c.prompt, c.reading, c.context_sentence, a.file_path, a.content_type "
                                     "FROM native_cards c JOIN native_card_media_attachments a ON a.card_uid = c.uid")
            assert len(cards) == 1 and cards[0][:3] == ("図書館", "としょかん", "図書館に行く"), cards
            wav = cards[0][3]
            assert cards[0][4] == "audio/wav" and os.path.dirname(wav).endswith("card-media"), cards
            with open(wav, "rb") as f:
                head = f.read(12)
            assert head[:4] == b"RIFF" and head[8:12] == b"WAVE", head
            assert os.path.getsize(wav) > 48_000 * 4, os.path.getsize(wav)  # over a second of stereo s16

            # Leave the study from the main window.
            switch_to(app, main_handle)
            assert app.invoke("exit_study_layout", {}) == '{"ok":true}'
            app.wait_for(STATUS, "The study session has ended.", timeout=30)

            # The episode page: mark 明日, then make its card.
            word = "明日"
            app.wait_for("return document.querySelectorAll('.word-card-actions button').length > 0", True)
            row = f"[...document.querySelectorAll('li.word')].find(r => r.querySelector('.word-text').textContent === {word!r})"
            app.script(f"[...{row}.querySelectorAll('button')].find(b => b.textContent.trim() === 'Mark for a card').click()")
            app.wait_for(f"return [...{row}.querySelectorAll('button')].some(b => b.textContent.trim() === 'Make card')",
                         True)
            assert query(data_home, "SELECT expression, status FROM immersion_card_intents") == [(word, "pending")]
            app.script(f"[...{row}.querySelectorAll('button')].find(b => b.textContent.trim() === 'Make card').click()")
            app.find("li.word form.card-form")
            app.wait_for("return document.querySelector('li.word form.card-form select')?.disabled ?? null", False)
            app.script("const input = document.querySelector('li.word form.card-form input');"
                       "input.value = arguments[0]; input.dispatchEvent(new Event('input', { bubbles: true }));",
                       "あした")
            assert app.script("return document.querySelectorAll('li.word form.card-form input')[1].value") == "tomorrow"
            shots(app, artifacts, "episode-word-card-form", focus="li.word form.card-form")
            app.script("document.querySelector('li.word form.card-form').requestSubmit()")
            app.wait_for("return document.querySelector('li.word form.card-form') === null", True)
            app.wait_for(f"return {row}.querySelector('.word-card-actions') === null", True)
            assert query(data_home, "SELECT status FROM immersion_card_intents") == [("created",)]
            assert sorted(query(data_home, "SELECT prompt, reading, answer FROM native_cards")) == \
                sorted([("図書館", "としょかん", "library"), ("明日", "あした", "tomorrow")])
            shots(app, artifacts, "episode-word-carded", focus="ol.word-list")

            # Review: the subtitle card comes first and plays its line audio.
            app.click("a.nav-link[href='#review']")
            app.wait_for("return document.querySelector('[data-testid=review-characters]')?.textContent ?? null",
                         "図書館")
            app.script(WATCH_AUDIO)
            app.click("button.play-audio")
            app.wait_for("return window.__played.length", 1)
            app.wait_for("return window.__played[0].ended || window.__played[0].error !== null", True, timeout=15)
            played = app.script("return window.__played[0]")
            assert played["error"] is None and played["src"].startswith("blob:"), played
            assert 2.4 < played["duration"] < 2.6, played  # the 2 s line and 250 ms on each side
            assert app.script("return document.querySelector('.review-audio [role=alert]')") is None
            shots(app, artifacts, "review-card-audio")
            app.quit()
    print("ok:", artifacts)


if __name__ == "__main__":
    main()
