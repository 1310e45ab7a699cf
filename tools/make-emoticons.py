#!/usr/bin/env python3
"""Writes the 60 emoticons (p00.svg .. p59.svg) and the notice icon (p60.svg) into
resources/emoticons: our own round faces, six kinds of eyes by ten kinds of mouth, 20 x 20."""
import pathlib

OUT = pathlib.Path(__file__).resolve().parent.parent / "resources" / "emoticons"
INK = "#3b2a14"

EYES = [
    '<circle cx="7" cy="8" r="1.3" fill="{ink}"/><circle cx="13" cy="8" r="1.3" fill="{ink}"/>',
    '<path d="M5.5 8.5 q1.5 -2 3 0 M11.5 8.5 q1.5 -2 3 0" stroke="{ink}" stroke-width="1.2" fill="none"/>',
    '<path d="M5.5 7.5 q1.5 2 3 0 M11.5 7.5 q1.5 2 3 0" stroke="{ink}" stroke-width="1.2" fill="none"/>',
    '<circle cx="7" cy="8" r="1.3" fill="{ink}"/><path d="M11.5 8 h3" stroke="{ink}" stroke-width="1.2"/>',
    '<circle cx="7" cy="8" r="2" fill="#ffffff" stroke="{ink}" stroke-width="0.8"/><circle cx="7" cy="8" r="0.9" fill="{ink}"/>'
    '<circle cx="13" cy="8" r="2" fill="#ffffff" stroke="{ink}" stroke-width="0.8"/><circle cx="13" cy="8" r="0.9" fill="{ink}"/>',
    '<path d="M5 6.5 l3 1.5 M15 6.5 l-3 1.5" stroke="{ink}" stroke-width="1.2"/>'
    '<circle cx="7" cy="9" r="1.1" fill="{ink}"/><circle cx="13" cy="9" r="1.1" fill="{ink}"/>',
]
MOUTHS = [
    '<path d="M6 12 q4 4 8 0" stroke="{ink}" stroke-width="1.3" fill="none"/>',
    '<path d="M6 14.5 q4 -3.5 8 0" stroke="{ink}" stroke-width="1.3" fill="none"/>',
    '<path d="M6.5 13 h7" stroke="{ink}" stroke-width="1.3"/>',
    '<ellipse cx="10" cy="13.5" rx="2" ry="2.4" fill="{ink}"/>',
    '<path d="M5.5 11.5 q4.5 6 9 0 z" fill="{ink}"/><path d="M7 12 h6" stroke="#ffffff" stroke-width="0.9"/>',
    '<path d="M6 12.5 q4 3 8 0" stroke="{ink}" stroke-width="1.3" fill="none"/><path d="M11 13.6 q1.2 2.6 2.4 0" fill="#e0566b"/>',
    '<path d="M6.5 13.5 q1.2 -1.2 2.3 0 q1.2 1.2 2.4 0 q1.2 -1.2 2.3 0" stroke="{ink}" stroke-width="1.2" fill="none"/>',
    '<path d="M8 12 q2 2 4 0" stroke="{ink}" stroke-width="1.3" fill="none"/>',
    '<circle cx="10" cy="13.5" r="1.2" fill="{ink}"/>',
    '<path d="M6.5 12.5 q3.5 2.5 7 -0.5" stroke="{ink}" stroke-width="1.3" fill="none"/>',
]
FACES = ["#ffd43b", "#ffc93c", "#ffb84d", "#ffe066", "#ffcf57", "#ffd966"]


def emoticon(index):
    eyes, mouth = divmod(index, len(MOUTHS))
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20" viewBox="0 0 20 20">'
            f'<circle cx="10" cy="10" r="8.8" fill="{FACES[eyes]}" stroke="#c98a1a" stroke-width="0.8"/>'
            f'{EYES[eyes].format(ink=INK)}{MOUTHS[mouth].format(ink=INK)}</svg>\n')


NOTICE = ('<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20" viewBox="0 0 20 20">'
          '<circle cx="10" cy="10" r="8.8" fill="#2f6fbf"/><circle cx="10" cy="5.8" r="1.4" fill="#ffffff"/>'
          '<path d="M10 8.8 v6" stroke="#ffffff" stroke-width="2.2" stroke-linecap="round"/></svg>\n')

OUT.mkdir(parents=True, exist_ok=True)
for n in range(60):
    (OUT / f"p{n:02d}.svg").write_text(emoticon(n))
(OUT / "p60.svg").write_text(NOTICE)
