#!/usr/bin/env python3
"""Writes the client's sounds into resources/sound: short tones of our own, 16-bit mono 22.05 kHz."""
import math
import pathlib
import struct
import wave

RATE = 22050
OUT = pathlib.Path(__file__).resolve().parent.parent / "resources" / "sound"


def tone(freq, seconds, volume=0.35):
    count = int(RATE * seconds)
    fade = max(1, int(RATE * 0.01))
    samples = []
    for i in range(count):
        envelope = min(1.0, i / fade, (count - i) / fade)
        samples.append(volume * envelope * math.sin(2 * math.pi * freq * i / RATE))
    return samples


def silence(seconds):
    return [0.0] * int(RATE * seconds)


def write(name, samples):
    with wave.open(str(OUT / name), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", int(s * 32767)) for s in samples))


OUT.mkdir(parents=True, exist_ok=True)
write("Online.wav", tone(660, 0.09) + tone(880, 0.14))
write("Offline.wav", tone(880, 0.09) + tone(587, 0.14))
write("Sent.wav", tone(1046, 0.06))
write("Receive.wav", tone(784, 0.08) + tone(1046, 0.08) + tone(1318, 0.12))
write("Call.wav", (tone(880, 0.12) + tone(740, 0.12) + silence(0.1)) * 3)
write("TestSnd.wav", tone(440, 0.6))
