#!/usr/bin/env python3
"""Writes the spoken requests the on-computer recogniser is measured on, as 16 kHz mono WAV files.

Every request is said by espeak-ng and changed by sox (voice, speed, pitch, tempo, noise), twice
with different settings, then twice more under harder ones (hum, fast speech, clipping, babble
under a high voice, other voices). The requests come in two parts with different sentences: "tune", which
the recogniser's settings were chosen on, and "held", which they never were. Speech that is no
request comes in the same two parts: long sentences (English, other Spanish) and plain noise as
"outside-tune" and "outside-held", short phrases of one to four words (greetings, thanks, yes and
no, courtesy, the time and the weather, one-word English commands) as "short-tune" and
"short-held". Each rendering is made under one of the conditions below (voice, speed, pitch,
noise, level, room sound after the speech), named in the listing so that results can be read
per condition. Speech that is no request gets one harder take too. The same input always gives
the same files.

usage: voice_set.py FOLDER          writes FOLDER/*.wav and FOLDER/set.tsv
                                    (name, part, text, voice, speed, pitch, noise, level;
                                    "-" where a field does not apply, as to plain noise)
"""
import os
import subprocess
import sys

TUNE = [
    "abrí mi lista", "mostrame mi cuenta", "ver alertas", "editá mi lista", "buscá bitcoin",
    "mostrame el precio de ethereum", "agregá solana a mi lista", "sacá apple de mi lista", "refrescá", "pausa",
    "reanudá", "creame una alerta", "alerta de nvidia", "avisame si bitcoin baja de sesenta mil dólares",
    "avisame si spy llega a setecientos dólares", "avisame si mi cartera cae un tres por ciento",
    "si apple baja un cinco por ciento avisame", "comprá diez acciones de apple", "vendé cinco bitcoin",
    "comprá veinte tesla a trescientos dólares", "atrás", "revisá simulación", "confirmá la simulación",
    "guardá la alerta", "mostrame movimientos", "agregá mercado libre a mi lista",
    "avisame cuando ethereum supere los cuatro mil dólares", "buscá galicia", "avisame si tesla sube un diez por ciento",
    "hola lumo mostrame mercados", "vendé tres acciones de nvidia", "avisame si bitcoin supera cien mil dólares",
    "sacá solana de la lista", "mostrame cotizaciones", "comprá quince spy", "confirmar",
    "avisame si amazon baja de ciento noventa dólares", "agregá chainlink a mi lista", "buscá microsoft",
    "quiero una alerta",
]

HELD = [
    "ver mercado", "abrí la cartera", "mostrame mis alertas", "editar la lista", "mostrame nvidia",
    "buscá el precio de solana", "sumá ripple a mi lista", "quitá tesla de mi lista", "actualizá", "dormí",
    "despertá", "poneme una alerta", "alerta para bitcoin", "avisame si ethereum sube de tres mil dólares",
    "avisame cuando apple llegue a doscientos cincuenta dólares", "avisame si solana cae un ocho por ciento",
    "si nvidia sube un cuatro por ciento avisame", "comprá cinco acciones de microsoft", "vendé dos ethereum",
    "comprá diez apple a ciento ochenta dólares", "cancelá", "revisar", "confirmo", "guardala",
    "mostrame operaciones", "agregá amazon a mi lista", "avisame cuando bitcoin supere los noventa mil dólares",
    "buscá polkadot", "avisame si microsoft baja un dos por ciento", "che lumo abrí mis alertas",
    "vendé cuatro acciones de tesla", "avisame si spy baja de seiscientos dólares", "borrá bitcoin de mi lista",
    "mostrame la cuenta", "comprá veinticinco galicia", "confirmá", "avisame cuando tesla llegue a cuatrocientos dólares",
    "agregá litecoin a la lista", "buscá mercado libre", "creame una nueva alerta",
]

OUTSIDE_TUNE = [
    ("en", "what is the weather like today"), ("en", "please turn off the lights in the kitchen"),
    ("en", "I would like a cup of coffee"), ("en", "the meeting starts at ten tomorrow"),
    ("en", "can you call my mother"), ("en", "I left my keys on the table"),
    ("es", "hoy hace mucho calor en buenos aires"), ("es", "mañana voy al cine con mis amigos"),
    ("es", "la comida está lista en la mesa"), ("es", "me gusta mucho la música de los ochenta"),
    ("es", "el colectivo llegó tarde otra vez"), ("es", "dónde dejaste las llaves del auto"),
    ("en", "send an email to the team"), ("en", "what time is it in London"),
    ("en", "I think it will rain later"), ("en", "show me the pictures from the trip"),
    ("en", "buy some apples at the market"), ("en", "the price of gas went up again"),
    ("es", "mi lista de compras está en la heladera"), ("es", "el precio del pan subió mucho"),
    ("es", "compré dos kilos de tomate"), ("es", "mañana tengo turno con el médico"),
    ("es", "no me acuerdo de su nombre"), ("es", "avisale a tu hermano que llegamos tarde"),
    ("en", "good night and sleep well"), ("en", "the train was twenty minutes late"),
    ("en", "can you help me with my homework"), ("en", "I really like this song"),
    ("en", "we are going to the beach on sunday"), ("en", "my phone battery is almost dead"),
    ("en", "please close the door when you leave"), ("en", "the football game starts at eight"),
    ("es", "el partido de fútbol empieza a las ocho"), ("es", "la abuela hizo ñoquis para todos"),
    ("es", "no encuentro el cargador del teléfono"), ("es", "el gato se subió al techo otra vez"),
    ("es", "qué lindo día para salir a caminar"), ("es", "tengo que pagar la luz y el gas"),
    ("es", "el viernes cumple años mi prima"), ("es", "cerrá la ventana que hace frío"),
]

OUTSIDE_HELD = [
    ("en", "how are you doing this morning"), ("en", "turn the music up a little"),
    ("en", "my brother lives in the city"), ("en", "we need more milk and bread"),
    ("en", "this is a very good idea"), ("en", "open the window please"),
    ("es", "el perro duerme en el sillón"), ("es", "tengo que estudiar para el examen"),
    ("es", "vamos a comer un asado el domingo"), ("es", "la película fue muy aburrida"),
    ("es", "mi hermana trabaja en un hospital"), ("es", "hace frío y está lloviendo"),
    ("en", "where did you put the remote"), ("en", "let me check my calendar first"),
    ("en", "the kids are playing outside"), ("en", "add milk to the shopping list"),
    ("en", "how much does this cost"), ("en", "stop talking and listen to me"),
    ("es", "la cuenta del restaurante fue carísima"), ("es", "mostrale las fotos a tu abuela"),
    ("es", "el dólar está carísimo este mes"), ("es", "vendí la bicicleta vieja"),
    ("es", "buscá a los chicos a la escuela"), ("es", "quiero dormir una siesta larga"),
    ("en", "turn left at the next corner"), ("en", "I forgot my umbrella at home"),
    ("en", "let us order a pizza tonight"), ("en", "the store closes at nine"),
    ("en", "do you want to watch a movie"), ("en", "he plays the guitar very well"),
    ("en", "the coffee is too hot to drink"), ("en", "remind me to call the doctor"),
    ("es", "el asado estuvo buenísimo"), ("es", "mañana llueve todo el día"),
    ("es", "me olvidé el paraguas en la oficina"), ("es", "los chicos juegan en la plaza"),
    ("es", "hay mucho tráfico en la avenida"), ("es", "compramos facturas para el mate"),
    ("es", "la reunión se pasó para el jueves"), ("es", "prendé la tele que empieza el noticiero"),
]

SHORT_TUNE = [
    ("es", "hola"), ("es", "buen día"), ("es", "gracias"), ("es", "sí"), ("es", "no"), ("es", "de nada"),
    ("es", "perdón"), ("es", "qué hora es"), ("es", "va a llover"), ("es", "chau"), ("es", "muchas gracias"),
    ("es", "buenas noches"), ("es", "por favor"), ("es", "cómo andás"),
    ("en", "hello"), ("en", "thank you"), ("en", "yes"), ("en", "no thanks"), ("en", "good morning"),
    ("en", "what time is it"), ("en", "stop"), ("en", "play"), ("en", "next"), ("en", "is it cold outside"),
]

SHORT_HELD = [
    ("es", "buenas tardes"), ("es", "sí claro"), ("es", "no gracias"), ("es", "disculpá"), ("es", "está bien"),
    ("es", "qué calor"), ("es", "cómo estás"), ("es", "hasta luego"), ("es", "qué día es hoy"), ("es", "llueve mucho"),
    ("es", "dale"), ("es", "mil gracias"), ("es", "bueno"), ("es", "nos vemos"),
    ("en", "hi there"), ("en", "thanks a lot"), ("en", "okay"), ("en", "sure"), ("en", "goodbye"),
    ("en", "how is the weather"), ("en", "help"), ("en", "open"), ("en", "close"), ("en", "sorry"),
]

# What other people say behind the speaker, mixed into the babble noise; said nowhere else.
BABBLE = [
    ("es-419", "entonces le dije que no podía ir porque tenía que trabajar hasta tarde"),
    ("en-us", "and then we drove all the way up the coast and stopped for lunch"),
    ("es+f2", "la verdad es que el barrio cambió muchísimo en estos últimos años"),
    ("en+m3", "she said the package would arrive on tuesday but it never came"),
]

NOISES = {"outside-tune": [("whitenoise", 0.05, 2.0), ("pinknoise", 0.2, 1.5), ("brownnoise", 0.3, 2.5), ("pinknoise", 0.4, 3.0),
                           ("brownnoise", 0.6, 1.2)],
          "outside-held": [("pinknoise", 0.08, 2.2), ("whitenoise", 0.15, 1.8), ("brownnoise", 0.15, 3.0), ("pinknoise", 0.3, 1.3),
                           ("brownnoise", 0.5, 2.0)]}

SPANISH_VOICES = ["es-419", "es", "es-419+m3", "es+f2", "es-419+f4", "es+m1"]
ENGLISH_VOICES = ["en-us", "en", "en-us+f3"]


class Condition:
    """How one rendering is said and heard: espeak-ng's words a minute and pitch, sox's tempo
    and pitch shift (cents), the noise mixed in (kind and amplitude, babble being the voices
    above, hum a mains hum of 50 Hz and its odd harmonics), the gain in dB after the speech was
    brought to -3 dB (+10 clips it), the seconds of quiet room sound after the speech, as a press
    held on after speaking leaves, and the seconds of digital silence before and after it all, as
    a sound server gives before a microphone's first buffer."""

    def __init__(self, speed=150, pitch=50, tempo=1.0, shift=0, noise=("", 0.0), gain=0, after=0.4, silence=0.0):
        self.speed, self.pitch, self.tempo, self.shift = speed, pitch, tempo, shift
        self.noise, self.gain, self.after, self.silence = noise, gain, after, silence

    def labels(self):
        pace = self.speed * self.tempo
        speed = "slow" if pace < 135 else "fast" if pace > 185 else "normal"
        pitch = self.pitch + self.shift / 10
        pitch = "low" if pitch < 30 else "high" if pitch > 70 else "normal"
        noise = self.noise[0] or ("room" if self.after > 1 else "none")
        level = f"{self.gain:+d} dB" if self.gain else "normal"
        return speed, pitch, noise, level


CONDITIONS = [
    Condition(),
    Condition(speed=125, pitch=45, tempo=0.92, noise=("whitenoise", 0.004)),
    Condition(speed=175, pitch=65, tempo=1.08, shift=120),
    Condition(speed=140, pitch=35, shift=-150, noise=("whitenoise", 0.012)),
    Condition(speed=165, pitch=50, tempo=1.12, shift=60, noise=("pinknoise", 0.02)),
    Condition(speed=200, pitch=50, tempo=1.1),
    Condition(speed=150, pitch=85, shift=250),
    Condition(speed=145, pitch=15, shift=-250),
    Condition(speed=150, pitch=50, noise=("babble", 0.2)),
    Condition(speed=160, pitch=55, gain=10),
    Condition(speed=140, pitch=40, gain=-20),
    Condition(speed=150, pitch=75, shift=150, noise=("babble", 0.15)),
    Condition(speed=155, pitch=50, after=6.0),
    Condition(speed=210, pitch=45, tempo=1.05, noise=("brownnoise", 0.05)),
]

# Harder renderings, a further take of every request and speech that is no request: mains hum
# (with and without digital silence around it), fast speech, clipped input, babble under a high
# voice, said by voices and variants the takes above never use, different for each part.
HARD_CONDITIONS = [
    Condition(speed=150, noise=("hum", 0.08)),
    Condition(speed=220),
    Condition(speed=155, gain=10),
    Condition(speed=150, pitch=80, shift=200, noise=("babble", 0.15)),
    Condition(speed=145, pitch=40, noise=("hum", 0.15), silence=0.3),
    Condition(speed=235, pitch=60, noise=("pinknoise", 0.01)),
    Condition(speed=150, pitch=45, gain=14),
    Condition(speed=160, pitch=75, shift=100, noise=("babble", 0.1)),
    Condition(speed=150, pitch=55, noise=("hum", 0.1), gain=6, silence=0.3),
    Condition(speed=165, pitch=50),
]
HARD_VOICES = {"tune": ["es+m2", "es-419+f3", "es+pedro", "es-419+klatt", "es+Annie"],
               "held": ["es+m4", "es-419+f1", "es+miguel", "es-419+Andrea", "es+klatt3", "es-419+m7"]}
HARD_ENGLISH_VOICES = {"tune": ["en-us+m2", "en+f3"], "held": ["en-us+m4", "en+f1", "en-us+Andrea"]}

ROOM = ("brownnoise", 0.004)  # under every long hold


def run(command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def seconds(path):
    return float(subprocess.run(["soxi", "-D", path], check=True, capture_output=True, text=True).stdout.strip())


def noise_file(path, kind, volume, length):
    run(["sox", "-R", "-q", "-n", "-r", "16000", "-c", "1", "-b", "16", "-e", "signed", path, "synth", str(length), kind,
         "vol", str(volume)])


def make_babble(folder):
    """The voices of BABBLE at once, looped to a minute, as one file."""
    voices = []
    for number, (voice, text) in enumerate(BABBLE):
        raw = os.path.join(folder, f"babble-{number}.espeak.wav")
        run(["espeak-ng", "-v", voice, "-s", "160", "-w", raw, text])
        voices.append(os.path.join(folder, f"babble-{number}.wav"))
        run(["sox", "-R", "-q", raw, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed", voices[-1], "norm", "-3",
             "pad", str(0.37 * number), "0", "repeat", "12", "trim", "0", "60"])
        os.remove(raw)
    babble = os.path.join(folder, "babble.wav")
    run(["sox", "-R", "-q", "-m"] + voices + [babble, "norm", "-3"])
    for voice in voices:
        os.remove(voice)
    return babble


def noise_for(folder, name, condition, length, variant, babble):
    path = os.path.join(folder, name + ".noise.wav")
    kind, volume = condition.noise
    if kind == "hum":
        run(["sox", "-R", "-q", "-r", "16000", "-c", "3", "-n", "-b", "16", "-e", "signed", "-c", "1", path, "synth",
             f"{length:.3f}", "sine", "50", "sine", "150", "sine", "250", "remix", "1v0.6,2v0.3,3v0.1", "vol", str(volume)])
    elif kind == "babble":
        start = (variant * 2.9) % (55 - length)
        run(["sox", "-R", "-q", babble, path, "trim", f"{start:.2f}", f"{length:.3f}", "vol", str(volume)])
    else:
        noise_file(path, kind, volume, f"{length:.3f}")
    return path


def say(folder, name, voice, text, condition, variant, babble):
    """One rendering: espeak-ng, then sox's tempo, pitch, padding, level, noise and room sound."""
    raw = os.path.join(folder, name + ".espeak.wav")
    out = os.path.join(folder, name + ".wav")
    run(["espeak-ng", "-v", voice, "-s", str(condition.speed), "-p", str(condition.pitch), "-w", raw, text])
    effects = ["rate", "16000", "tempo", str(condition.tempo)]
    if condition.shift:
        effects += ["pitch", str(condition.shift)]
    effects += ["pad", "0.3", str(condition.after), "norm", "-3"]
    if condition.gain:
        effects += ["gain", str(condition.gain)]
    shaped = os.path.join(folder, name + ".shaped.wav")
    run(["sox", "-R", "-q", raw, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed", shaped] + effects)
    os.remove(raw)
    mixed = [shaped]
    if condition.noise[0]:
        mixed.append(noise_for(folder, name, condition, seconds(shaped), variant, babble))
    if condition.after > 1:
        mixed.append(os.path.join(folder, name + ".room.wav"))
        noise_file(mixed[-1], ROOM[0], ROOM[1], f"{seconds(shaped):.3f}")
    silence = ["pad", str(condition.silence), str(condition.silence)] if condition.silence else []
    if len(mixed) == 1 and not silence:
        os.replace(shaped, out)
        return
    command = ["sox", "-R", "-q"] + (["-m"] if len(mixed) > 1 else [])
    for path in mixed:
        command += ["-v", "1", path]
    run(command + [out] + silence)
    for path in mixed:
        os.remove(path)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    babble = make_babble(folder)
    rows = []
    variant = 0

    def render(name, part, voice, said, text, condition=None):
        nonlocal variant
        condition = condition or CONDITIONS[variant % len(CONDITIONS)]
        say(folder, name, voice, said, condition, variant, babble)
        variant += 1
        rows.append((name, part, text, voice) + condition.labels())

    for part, requests in (("tune", TUNE), ("held", HELD)):
        for number, text in enumerate(requests):
            for take in range(2):
                voice = SPANISH_VOICES[(number * 2 + take + (part == "held")) % len(SPANISH_VOICES)]
                render(f"{part}-{number:02d}-{take}", part, voice, text, text)
    for part, sentences in (("outside-tune", OUTSIDE_TUNE), ("outside-held", OUTSIDE_HELD)):
        for number, (language, text) in enumerate(sentences):
            voices = ENGLISH_VOICES if language == "en" else SPANISH_VOICES
            render(f"{part}-{number:02d}", part, voices[number % len(voices)], text, "")
        for number, (kind, volume, length) in enumerate(NOISES[part]):
            name = f"{part}-noise-{number}"
            noise_file(os.path.join(folder, name + ".wav"), kind, volume, length)
            rows.append((name, part, "", "-", "-", "-", kind, "-"))
    for part, phrases in (("short-tune", SHORT_TUNE), ("short-held", SHORT_HELD)):
        for number, (language, text) in enumerate(phrases):
            voices = ENGLISH_VOICES if language == "en" else SPANISH_VOICES
            for take in range(2):
                render(f"{part}-{number:02d}-{take}", part, voices[(number + take) % len(voices)], text, "")
    hard = 0

    def render_hard(name, part, voices, said, text):
        nonlocal hard
        side = part.split("-")[-1]
        render(name, part, voices[side][hard % len(voices[side])], said, text,
               HARD_CONDITIONS[hard % len(HARD_CONDITIONS)])
        hard += 1

    for part, requests in (("tune", TUNE), ("held", HELD)):
        for number, text in enumerate(requests):
            for take in (2, 3):
                render_hard(f"{part}-{number:02d}-{take}", part, HARD_VOICES, text, text)
    for part, sentences in (("outside-tune", OUTSIDE_TUNE), ("outside-held", OUTSIDE_HELD), ("short-tune", SHORT_TUNE),
                            ("short-held", SHORT_HELD)):
        for number, (language, text) in enumerate(sentences):
            voices = HARD_ENGLISH_VOICES if language == "en" else HARD_VOICES
            render_hard(f"{part}-{number:02d}-hard", part, voices, text, "")
    os.remove(babble)
    with open(os.path.join(folder, "set.tsv.tmp"), "w", encoding="utf-8") as out:
        for row in rows:
            out.write("\t".join(row) + "\n")
    os.replace(os.path.join(folder, "set.tsv.tmp"), os.path.join(folder, "set.tsv"))


if __name__ == "__main__":
    main()
