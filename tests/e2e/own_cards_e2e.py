"""Own cards in the real app: a deck is created and two cards are added on the Cards page, one
is reviewed on the Review page (Space, then a grade key), the other is moved into the new deck,
and removing the deck archives both. Screenshots in light, dark and the smallest window.

usage: xvfb-run -a python3 tests/e2e/own_cards_e2e.py <yarno binary> [artifact dir]
"""

import os
import sqlite3
import sys

from webdriver import App, app_test

TYPE = """
const input = document.querySelector(arguments[0]);
input.value = arguments[1];
input.dispatchEvent(new Event(input.tagName === 'SELECT' ? 'change' : 'input', { bubbles: true }));
"""
KEY = "window.dispatchEvent(new KeyboardEvent('keydown', { key: arguments[0], bubbles: true }))"
SUBMIT = "document.querySelector(arguments[0]).requestSubmit()"
ROWS = "return Array.from(document.querySelectorAll('.card-row .card-characters')).map(e => e.textContent)"
DECKS = "return Array.from(document.querySelectorAll('.deck')).map(e => e.getAttribute('data-deck'))"
BADGE = ("return Array.from(document.querySelectorAll('.card-row')).find(r => "
         "r.querySelector('.card-characters').textContent === arguments[0])?.querySelector('.badge')?.textContent ?? null")


def query(folder, sql):
    with sqlite3.connect(os.path.join(folder, "yarno.sqlite3")) as db:
        return db.execute(sql).fetchall()


def add_card(app, prompt, reading, answer, deck_name):
    app.click(".page-heading .primary")
    app.find("#card-prompt")
    app.script(TYPE, "#card-prompt", prompt)
    app.script(TYPE, "#card-reading", reading)
    app.script(TYPE, "#card-answer", answer)
    deck = app.script("return Array.from(document.querySelectorAll('#card-deck option'))"
                      ".find(o => o.textContent === arguments[0]).value", deck_name)
    app.script(TYPE, "#card-deck", deck)
    app.script(SUBMIT, "form.card-editor")
    app.wait_for("return document.querySelector('form.card-editor') === null", True)


def screenshots(app, artifacts, name):
    app.script("document.documentElement.setAttribute('data-theme', 'light')")
    app.screenshot(os.path.join(artifacts, f"{name}-light.png"))
    app.script("document.documentElement.setAttribute('data-theme', 'dark')")
    app.screenshot(os.path.join(artifacts, f"{name}-dark.png"))
    app.script("document.documentElement.setAttribute('data-theme', 'light')")


def main():
    with app_test(sys.argv) as (driver, binary, artifacts, data_home):
        folder = os.path.join(data_home, "yarno")
        app = App(driver, binary)
        app.wait_until_started()
        app.click("a.nav-link[href='#cards']")
        app.wait_for("return document.querySelector('[data-testid=cards-summary]')?.textContent ?? null",
                     "0 cards · 0 known")

        app.script(TYPE, "#new-deck-name", "Frieren")
        app.script(SUBMIT, "form.new-deck")
        app.wait_for(DECKS, ["Default", "Frieren"])
        add_card(app, "魔法", "まほう", "magic", "Frieren")
        add_card(app, "勇者", "ゆうしゃ", "hero", "Default")
        app.wait_for(ROWS, ["勇者", "魔法"])
        assert app.script(BADGE, "魔法") == "Frieren"
        screenshots(app, artifacts, "cards")

        app.click("a.nav-link[href='#review']")
        app.wait_for("return document.querySelector('[data-testid=review-remaining]')?.textContent ?? null", "2 due")
        first = app.script("return document.querySelector('[data-testid=review-characters]').textContent")
        assert first == "魔法", first
        app.script(KEY, " ")
        app.wait_for("return document.querySelector('[data-testid=review-answer]')?.textContent ?? null", "magic")
        screenshots(app, artifacts, "review")
        app.script(KEY, "3")
        app.wait_for("return document.querySelector('[data-testid=review-characters]')?.textContent ?? null", "勇者")
        assert query(folder, "SELECT rating FROM native_review_events") == [("good",)]

        app.click("a.nav-link[href='#cards']")
        app.wait_for(ROWS, ["勇者", "魔法"])
        app.click("[aria-label='Edit 勇者']")
        app.find("#card-deck")
        frieren = query(folder, "SELECT uid FROM native_decks WHERE name='Frieren'")[0][0]
        app.script(TYPE, "#card-deck", frieren)
        screenshots(app, artifacts, "cards-edit")
        app.script(SUBMIT, "form.card-editor")
        app.wait_for(BADGE.replace("arguments[0]", "'勇者'"), "Frieren")
        assert query(folder, "SELECT count(*) FROM native_cards WHERE deck_uid=(SELECT uid FROM native_decks "
                             "WHERE name='Frieren')") == [(2,)]

        app.click("[aria-label='Remove deck Frieren']")
        app.wait_for("return document.querySelector('.deck-confirm p')?.textContent ?? null",
                     "Remove “Frieren” and its 2 cards? Their media files are deleted too.")
        screenshots(app, artifacts, "cards-remove-deck")
        app.click("[data-testid=confirm-remove-deck]")
        app.wait_for(DECKS, ["Default"])
        app.wait_for(ROWS, [])
        assert query(folder, "SELECT count(*) FROM native_cards WHERE archived_at IS NULL") == [(0,)]
        assert query(folder, "SELECT count(*) FROM activity_events WHERE event_type='native_deck_archived'") == [(1,)]

        # The smallest window the app allows.
        add_card(app, "魔族", "まぞく", "demon", "Default")
        app._call("POST", "/window/rect", {"width": 360, "height": 600})
        app.wait_for("return window.innerWidth <= 400", True)
        screenshots(app, artifacts, "cards-small")
        app.click("a.nav-link[href='#review']")
        app.find("[data-testid=review-characters]")
        screenshots(app, artifacts, "review-small")
        app.quit()
    print("ok:", artifacts)


if __name__ == "__main__":
    main()
