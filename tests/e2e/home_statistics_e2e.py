"""Home, Statistics and a subject's details in the real app over a seeded data folder: the app
opens on Home with the seeded counts, the Statistics page shows the seeded study time, episode
and kanji progress, and the card browser shows a WaniKani subject in full. Screenshots in light,
dark and the smallest window.

usage: xvfb-run -a python3 tests/e2e/home_statistics_e2e.py <yarno binary> [artifact dir]
"""

import datetime
import os
import sqlite3
import sys
import uuid

from webdriver import App, app_test

DEFAULT_DECK = "00000000-0000-4000-8000-000000000001"
TEXT = "return document.querySelector(arguments[0])?.textContent ?? null"
LABEL = "return document.querySelector(arguments[0])?.getAttribute('aria-label') ?? null"


def stamp(time):
    return time.astimezone(datetime.timezone.utc).isoformat(timespec="seconds")


def seed(path):
    """A learner's folder: cards due and not, WaniKani reviews waiting, answers since midnight
    UTC, an evening of Frieren and a few WaniKani subjects."""
    now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    midnight = now.replace(hour=0, minute=0, second=0)
    with sqlite3.connect(path) as db:
        def card(prompt, reading, answer, due, archived=None, phase="learning"):
            db.execute("INSERT INTO native_cards(uid,prompt,reading,answer,due_at,created_at,learning_phase,"
                       "archived_at,deck_uid) VALUES(?,?,?,?,?,?,?,?,?)",
                       (str(uuid.uuid4()), prompt, reading, answer, stamp(due), stamp(now - datetime.timedelta(days=3)),
                        phase, archived, DEFAULT_DECK))
        card("魔法", "まほう", "magic", now - datetime.timedelta(hours=1))
        card("勇者", "ゆうしゃ", "hero", now - datetime.timedelta(days=1), phase="review")
        card("魔族", "まぞく", "demon", now)
        card("僧侶", "そうりょ", "priest", now + datetime.timedelta(days=1))
        card("剣", "けん", "sword", now - datetime.timedelta(days=1), archived=stamp(now))

        for external, completed in ((5001, None), (5002, None), (5003, stamp(now))):
            db.execute("INSERT INTO wanikani_assignments(uid,external_assignment_id,source,characters,meaning,reading,"
                       "available_at,completed_locally_at,level,parts_of_speech) VALUES(?,?,'official','大','big',"
                       "'たい',?,?,3,'[\"noun\",\"suffix\"]')",
                       (str(uuid.uuid4()), external, stamp(now - datetime.timedelta(hours=2)), completed))
        subjects = ((440, 5001, "kanji", "大", '["たい","だい"]', '["Big","Large"]', 9),
                    (441, 5002, "kanji", "人", '["じん","にん"]', '["Person"]', 5),
                    (442, 5003, "kanji", "山", '["さん"]', '["Mountain"]', 2),
                    (2467, 9999, "vocabulary", "大人", '["おとな"]', '["Adult"]', 6))
        for subject, assignment, kind, characters, readings, meanings, stage in subjects:
            db.execute("INSERT INTO wanikani_subject_catalog(subject_id,assignment_id,subject_type,characters,"
                       "meanings_json,srs_stage,available_at,passed_at,burned_at,synced_at,readings_json) "
                       "VALUES(?,?,?,?,?,?,?,?,?,?,?)",
                       (subject, assignment, kind, characters, meanings, stage,
                        stamp(now + datetime.timedelta(days=4)), "2025-11-02T09:00:00+00:00",
                        "2026-03-01T09:00:00+00:00" if stage == 9 else None, stamp(now - datetime.timedelta(hours=1)),
                        readings))

        # Four answers since 00:00 UTC (one exactly at midnight) and one the day before.
        events = (("native_review", midnight, '{"rating":"good"}'),
                  ("native_review", midnight, '{"rating":"again"}'),
                  ("wanikani_review_submitted", midnight, '{"assignmentId":5001,"correct":true}'),
                  ("wanikani_review_submitted", midnight, '{"assignmentId":5002,"correct":true}'),
                  ("native_review", midnight - datetime.timedelta(seconds=1), '{"rating":"good"}'))
        for kind, at, properties in events:
            db.execute("INSERT INTO activity_events(uid,event_type,occurred_at,properties_json) VALUES(?,?,?,?)",
                       (str(uuid.uuid4()), kind, stamp(at), properties))

        # 23 min 40 s of Frieren and 12 min of own cards, both ending before now.
        series, episode = str(uuid.uuid4()), str(uuid.uuid4())
        db.execute("INSERT INTO anime_series(uid,display_title,language_code,created_at,updated_at) "
                   "VALUES(?,'Sousou no Frieren','ja',?,?)", (series, stamp(now), stamp(now)))
        db.execute("INSERT INTO anime_episodes(uid,series_uid,season_number,episode_number,episode_kind,language_code,"
                   "created_at,updated_at) VALUES(?,?,1,'10','regular','ja',?,?)",
                   (episode, series, stamp(now), stamp(now)))
        watched = str(uuid.uuid4())
        start = now - datetime.timedelta(hours=2)
        db.execute("INSERT INTO study_time_segments(uid,activity,started_at,last_active_at) VALUES(?,?,?,?)",
                   (watched, "immersion", stamp(start), stamp(start + datetime.timedelta(seconds=1420))))
        db.execute("INSERT INTO study_time_segment_anime_context(segment_uid,anime_series_uid,anime_episode_uid,"
                   "series_title,episode_title,season_number,episode_number,episode_kind,created_at) "
                   "VALUES(?,?,?,'Sousou no Frieren','[SubsPlease] Sousou no Frieren - 10 (1080p) [3B6F0A77]',1,'10',"
                   "'regular',?)", (watched, series, episode, stamp(start)))
        db.execute("INSERT INTO study_time_segments(uid,activity,started_at,last_active_at) VALUES(?,?,?,?)",
                   (str(uuid.uuid4()), "yarnoCards", stamp(now - datetime.timedelta(minutes=30)),
                    stamp(now - datetime.timedelta(minutes=18))))


def screenshots(app, artifacts, name):
    for theme in ("light", "dark"):
        app.script("document.documentElement.setAttribute('data-theme', arguments[0])", theme)
        app.screenshot(os.path.join(artifacts, f"{name}-{theme}.png"))
    app.script("document.documentElement.setAttribute('data-theme', 'light')")


def main():
    with app_test(sys.argv) as (driver, binary, artifacts, data_home):
        folder = os.path.join(data_home, "yarno")
        app = App(driver, binary)
        app.wait_for("return document.querySelector('.home-empty h2')?.textContent ?? null", "Nothing due right now")
        screenshots(app, artifacts, "home-empty")
        app.quit()
        seed(os.path.join(folder, "yarno.sqlite3"))

        app = App(driver, binary)
        app.wait_for(TEXT.replace("arguments[0]", "'[data-testid=home-native-due]'"), "3")
        assert app.script("return location.hash") in ("", "#home"), app.script("return location.hash")
        assert app.script(TEXT, "[data-testid=home-official-due]") == "2"
        assert app.script(TEXT, "[data-testid=home-reviewed-today]") == "4"
        assert app.script(TEXT, "nav a.nav-link") == "Home"
        assert app.script("return document.querySelector('nav a.nav-link.active').textContent") == "Home"
        screenshots(app, artifacts, "home")

        app.click("a.nav-link[href='#statistics']")
        app.find("[data-testid=study-time-chart]")
        app.script("document.querySelector(\"input[value='allTime']\").click()")
        app.wait_for(LABEL.replace("arguments[0]", "'[data-testid=study-time-chart] svg'"),
                     "Study time all time: Own cards 12 min, WaniKani 0 min, Watching 23 min")
        assert app.script(LABEL, "[data-testid=episodes-chart] svg") == "Sousou no Frieren · S1 E10: 23 min"
        assert app.script(LABEL, "[data-testid=kanji-chart] svg") == \
            "Kanji: Burned 1, Known 1, In progress 1, Not started 0", app.script(LABEL, "[data-testid=kanji-chart] svg")
        assert app.script(TEXT, "[data-testid=own-cards]") == "1 known of 4"
        assert app.script(TEXT, "[data-testid=answers]") == "5 · 80 % correct"
        screenshots(app, artifacts, "statistics")

        app.click("a.nav-link[href='#cards']")
        app.find("[data-id='wanikani-440'] .card-row-main")
        app.click("[data-id='wanikani-440'] .card-row-main")
        app.find("[data-testid=card-detail]")
        fields = app.script("return Object.fromEntries([...document.querySelectorAll('.detail-fields dt')]"
                            ".map(dt => [dt.textContent, dt.nextElementSibling.textContent]))")
        assert fields["SRS stage"] == "9" and fields["Level"] == "3", fields
        assert fields["Parts of speech"] == "noun, suffix" and fields["Reading"] == "たい、だい", fields
        assert fields["Knowledge"] == "Burned" and fields["Burned"] != "—", fields
        screenshots(app, artifacts, "cards-subject-detail")

        app._call("POST", "/window/rect", {"width": 360, "height": 600})
        app.wait_for("return window.innerWidth <= 400", True)
        screenshots(app, artifacts, "cards-subject-detail-small")
        app.click("a.nav-link[href='#home']")
        app.wait_for(TEXT.replace("arguments[0]", "'[data-testid=home-native-due]'"), "3")
        screenshots(app, artifacts, "home-small")
        app.click("a.nav-link[href='#statistics']")
        app.find("[data-testid=study-time-chart]")
        screenshots(app, artifacts, "statistics-small")
        app.quit()
    print("ok:", artifacts)


if __name__ == "__main__":
    main()
