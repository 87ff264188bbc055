#!/usr/bin/env python3
"""Writes the spoken requests the on-computer recogniser is measured on, as 16 kHz mono WAV files.

Every request is said by espeak-ng and changed by sox (voice, speed, pitch, tempo, noise), twice
with different settings. The requests come in two parts with different sentences: "tune", which
the recogniser's settings were chosen on, and "held", which they never were. Speech that is no
request (English, other Spanish) and plain noise come in the same two parts, as "outside-tune"
and "outside-held". The same input always gives the same files.

usage: voice_set.py FOLDER          writes FOLDER/*.wav and FOLDER/set.tsv (name, part, text)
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

NOISES = {"outside-tune": [("whitenoise", 0.05, 2.0), ("pinknoise", 0.2, 1.5), ("brownnoise", 0.3, 2.5), ("pinknoise", 0.4, 3.0),
                           ("brownnoise", 0.6, 1.2)],
          "outside-held": [("pinknoise", 0.08, 2.2), ("whitenoise", 0.15, 1.8), ("brownnoise", 0.15, 3.0), ("pinknoise", 0.3, 1.3),
                           ("brownnoise", 0.5, 2.0)]}

SPANISH_VOICES = ["es-419", "es", "es-419+m3", "es+f2", "es-419+f4", "es+m1"]
ENGLISH_VOICES = ["en-us", "en", "en-us+f3"]
SPEEDS = [150, 125, 175, 140, 165]
PITCHES = [50, 35, 65, 45]
TEMPOS = [1.0, 0.92, 1.08, 1.0, 1.12]
SHIFTS = [0, -150, 120, 0, 60, -80, 0]  # cents
NOISE = [0.0, 0.004, 0.0, 0.012, 0.002, 0.0, 0.008]  # white noise amplitude


def run(command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def say(folder, name, voice, text, variant):
    """One rendering: espeak-ng, then sox's tempo, pitch, padding and noise."""
    raw = os.path.join(folder, name + ".espeak.wav")
    out = os.path.join(folder, name + ".wav")
    run(["espeak-ng", "-v", voice, "-s", str(SPEEDS[variant % len(SPEEDS)]), "-p", str(PITCHES[variant % len(PITCHES)]),
         "-w", raw, text])
    effects = ["rate", "16000", "tempo", str(TEMPOS[variant % len(TEMPOS)])]
    if SHIFTS[variant % len(SHIFTS)]:
        effects += ["pitch", str(SHIFTS[variant % len(SHIFTS)])]
    effects += ["pad", "0.3", "0.4", "norm", "-3"]
    shaped = os.path.join(folder, name + ".shaped.wav")
    run(["sox", "-R", "-q", raw, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed", shaped] + effects)
    os.remove(raw)
    noise = NOISE[variant % len(NOISE)]
    if not noise:
        os.replace(shaped, out)
        return
    hiss = os.path.join(folder, name + ".hiss.wav")
    noise_file(folder, name + ".hiss", "whitenoise", noise, seconds(shaped))
    run(["sox", "-R", "-q", "-m", "-v", "1", shaped, "-v", "1", hiss, out])
    os.remove(shaped)
    os.remove(hiss)


def seconds(path):
    return subprocess.run(["soxi", "-D", path], check=True, capture_output=True, text=True).stdout.strip()


def noise_file(folder, name, kind, volume, length):
    run(["sox", "-R", "-q", "-n", "-r", "16000", "-c", "1", "-b", "16", "-e", "signed", os.path.join(folder, name + ".wav"),
         "synth", str(length), kind, "vol", str(volume)])


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    rows = []
    variant = 0
    for part, requests in (("tune", TUNE), ("held", HELD)):
        for number, text in enumerate(requests):
            for take in range(2):
                name = f"{part}-{number:02d}-{take}"
                voice = SPANISH_VOICES[(number * 2 + take + (part == "held")) % len(SPANISH_VOICES)]
                say(folder, name, voice, text, variant)
                variant += 1
                rows.append((name, part, text))
    for part, sentences in (("outside-tune", OUTSIDE_TUNE), ("outside-held", OUTSIDE_HELD)):
        for number, (language, text) in enumerate(sentences):
            name = f"{part}-{number:02d}"
            voices = ENGLISH_VOICES if language == "en" else SPANISH_VOICES
            say(folder, name, voices[number % len(voices)], text, variant)
            variant += 1
            rows.append((name, part, ""))
        for number, (kind, volume, length) in enumerate(NOISES[part]):
            name = f"{part}-noise-{number}"
            noise_file(folder, name, kind, volume, length)
            rows.append((name, part, ""))
    with open(os.path.join(folder, "set.tsv.tmp"), "w", encoding="utf-8") as out:
        for row in rows:
            out.write("\t".join(row) + "\n")
    os.replace(os.path.join(folder, "set.tsv.tmp"), os.path.join(folder, "set.tsv"))


if __name__ == "__main__":
    main()
