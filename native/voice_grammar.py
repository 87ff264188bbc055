#!/usr/bin/env python3
"""Writes the on-computer recogniser's grammar and pronunciation dictionary as a C++ source.

The grammar holds the shapes of the requests the command parser reads, closed: the instruments
are the catalog's spoken names and tickers, the amounts the numbers the parser reads, and the
direction words the parser's own lists. Each of its words gets up to three readings in phones of
the recogniser's English acoustic model that sound out its Spanish reading; names that Spanish
spelling does not sound out are listed below. A word that has none stops the build, so a new
spoken word can never be silently unrecognisable.

usage: voice_grammar.py OUTPUT.cpp SPOKEN_NAMES DIRECTION_WORDS (assets/spoken_names.txt and
assets/direction_words.txt, the lists the app itself reads)
"""
import os
import re
import sys

# Words said as they are in English, or as the name of a brand.
SPOKEN = {
    "amazon": ["AE M AH Z AA N", "AA M AA S OW N"],
    "apple": ["AA P AH L", "AA B OW L", "AA P OW L", "AE P AH L"],
    "bit": ["B IH T"],
    "bitcoin": ["B IH T K OY N", "B IY T K OY N"],
    "bitcoins": ["B IH T K OY N Z", "B IH T K OY N S"],
    "cedear": ["S EH D EH AA R", "S IY D IY AA R"],
    "chainlink": ["CH EY N L IH NG K"],
    "coin": ["K OY N"],
    "coins": ["K OY N Z"],
    "ether": ["IY TH ER", "EH T EH R"],
    "ethereum": ["IH TH IH R IY AH M", "EH T EH R EH UW M"],
    "gold": ["G OW L D"],
    "hey": ["HH EY"],
    "hyperliquid": ["HH AY P ER L IH K W IH D"],
    "litecoin": ["L AY T K OY N"],
    "lumy": ["L UW M IY"],
    "meli": ["M EH L IY"],
    "microsoft": ["M AY K R OW S AO F T"],
    "nvidia": ["EH N V IH D IY AH", "EH N B IY D Y AA"],
    "ok": ["OW K EY"],
    "paypal": ["P EY P AE L"],
    "polkadot": ["P OW L K AH D AA T"],
    "polygon": ["P AA L IY G AA N"],
    "ripple": ["R IH P AH L"],
    "spai": ["EH S P AY"],
    "spy": ["S P AY", "EH S P AY", "S P IY", "EH S P IY"],
    "tether": ["T EH DH ER"],
    "tron": ["T R AA N"],
    "uniswap": ["Y UW N IY S W AA P"],
    "wez": ["W EH Z", "UW EH S"],
    "why": ["W AY"],
    "worldcoin": ["W ER L D K OY N"],
    "zksync": ["Z IY K EY S IH NG K"],
}

# Tickers and abbreviations said letter by letter.
SPELLED = {"aapl", "btc", "eth", "etf", "ggal", "nvda", "qqq", "spdr", "usd", "usdc", "ypf", "ars", "sp"}

LETTER_NAMES = {
    "a": "a", "b": "be", "c": "ce", "d": "de", "e": "e", "f": "efe", "g": "ge", "h": "hache", "i": "i",
    "j": "jota", "k": "ka", "l": "ele", "m": "eme", "n": "ene", "ñ": "eñe", "o": "o", "p": "pe", "q": "cu",
    "r": "erre", "s": "ese", "t": "te", "u": "u", "v": "ve", "w": "doble ve", "x": "equis", "y": "i griega",
    "z": "zeta",
}

VOWELS = "aeiou"
VOWEL_PHONES = {"a": "AA", "e": "EH", "i": "IY", "o": "OW", "u": "UW"}
FALLING = {"ai": "AA IY", "ay": "AA IY", "ei": "EH IY", "ey": "EH IY", "oi": "OW IY", "oy": "OW IY", "au": "AA UW"}
# The same falling pairs as the English model's own diphthongs, which they sound like.
GLIDES = {"ai": "AY", "ay": "AY", "ei": "EY", "ey": "EY", "oi": "OY", "oy": "OY", "au": "AW"}


def looks_spanish(word):
    """Spanish spelling sounds a word out only when it is spelled the Spanish way."""
    if "w" in word:
        return False
    if re.search(r"([b-df-hj-mp-tv-z])\1", word.replace("ll", "").replace("rr", "").replace("cc", "").replace("nn", "")):
        return False
    if re.match(r"s[^aeiouy]", word):
        return False
    if re.search(r"[^aeiouydlnrszjx]$", word):
        return False
    if re.search(r"(?<![cs])h(?![aeiou])|[^aeiouc]h", word[1:]):
        return False
    return True


def spanish_phones(word, e="EH", r="R", j="HH", d="D", z="S", falling=FALLING, voicing=True):
    """The phones of a word read as Rioplatense Spanish is read, without stress. The English
    model has no Spanish e, tapped r or j: `e`, `r` and `j` choose the phones that stand in;
    `d` the soft d after a vowel, `z` the c and z (a th as Spain says them), and `falling` the
    falling pairs of vowels. With `voicing`, an s before a voiced consonant is voiced, as Spanish
    says it ("tesla" as "tezla")."""
    phones = []
    i = 0
    n = len(word)

    def at(k):
        return word[k] if 0 <= k < n else ""

    while i < n:
        c = word[i]
        pair = word[i:i + 2]
        if c in VOWELS or (c == "y" and i == n - 1):
            if pair in falling and not (i + 2 < n and word[i + 2] in VOWELS):
                phones.append(falling[pair])
                i += 2
                continue
            if c in "iu" and at(i + 1) != "" and at(i + 1) in VOWELS and at(i + 1) != c:
                phones.append("Y" if c == "i" else "W")
            elif c == "y":
                phones.append("IY")
            elif c == "e":
                phones.append(e)
            else:
                phones.append(VOWEL_PHONES[c])
            i += 1
            continue
        if c == "ü":
            phones.append("W")
            i += 1
            continue
        if pair == "ch":
            phones.append("CH")
            i += 2
            continue
        if pair == "ll":
            phones.append("Y")
            i += 2
            continue
        if pair == "rr":
            phones.append("R")
            i += 2
            continue
        if pair == "qu":
            phones.append("K")
            i += 2
            continue
        if pair == "gu" and at(i + 2) in ("e", "i"):
            phones.append("G")
            i += 2
            continue
        if c == "c":
            phones.append(z if at(i + 1) in ("e", "i") else "K")
        elif c == "g":
            phones.append(j if at(i + 1) in ("e", "i") else "G")
        elif c == "h":
            pass
        elif c == "j":
            phones.append(j)
        elif c == "r" and i > 0:
            phones.append(r)
        elif c == "ñ":
            phones += ["N", "Y"]
        elif c == "v" or c == "b":
            phones.append("B")
        elif c == "x":
            phones += ["K", "S"]
        elif c == "y":
            phones.append("Y")
        elif c == "d" and i > 0 and word[i - 1] in VOWELS:
            phones.append(d)
        elif c == "w":
            phones.append("W")
        elif c == "z":
            phones.append(z)
        elif c == "s" and voicing and at(i + 1) in ("b", "d", "g", "l", "m", "n", "r", "v"):
            phones.append("Z")
        elif c == "n" and at(i + 1) in ("b", "v", "p", "f"):
            phones.append("M")  # as the lips close for what follows
        elif c in "dfklmnprst":
            if not (i > 0 and word[i - 1] == c):  # a doubled letter is one sound
                phones.append(c.upper())
        else:
            raise ValueError(f"no phone for {c!r} in {word!r}")
        i += 1
    return " ".join(merged(" ".join(phones).split()))


def merged(phones):
    """One sound for two of the same consonant in a row, as in "trescientos"."""
    kept = []
    for phone in phones:
        if not (kept and phone == kept[-1] and phone not in VOWEL_PHONES.values()):
            kept.append(phone)
    return kept


# The stand-ins tried for each word read the Spanish way, at most three readings in all. Spoken
# requests fit the Spanish e to the model's EY far more often than to its EH, so EY comes first
# and goes with the other stand-ins; the TH readings are the c and z as Spain says them. Each
# reading more is one more way to take other speech for the word: of two to five, three heard
# spoken requests best, two lost words that are said otherwise.
SOUNDS = [{"e": "EY"}, {}, {"e": "EY", "z": "TH"}, {"e": "EY", "r": "D"}, {"e": "EY", "d": "DH"},
          {"e": "EY", "j": "K"}, {"e": "EY", "falling": GLIDES}, {"e": "EY", "voicing": False}]
MOST_READINGS = 3


def spanish_readings(text, sounds=SOUNDS):
    """The readings of the words of `text`, one after the other, with each set of stand-ins."""
    found = []
    for sound in sounds:
        reading = " ".join(spanish_phones(part, **sound) for part in text.split())
        if reading not in found:
            found.append(reading)
    return found


def pronunciations(word, tickers):
    found = list(SPOKEN.get(word, []))
    if word in SPELLED or word in tickers:
        found += spanish_readings(" ".join(LETTER_NAMES[letter] for letter in word))
    elif len(word) == 1 and word not in "aeiouy":
        found += spanish_readings(LETTER_NAMES[word])
    # Brand names are also said as Spanish spelling reads them, though with an English r and no
    # th: a tapped r ("tron" as "tdon") or a th ("amazon" as "amathon") in them is taken for the
    # sounds of other words, Apple's among them.
    if word in SPOKEN:
        found += spanish_readings(word, [sound for sound in SOUNDS if "r" not in sound and "z" not in sound])
    elif looks_spanish(word):
        found += spanish_readings(word)
    unique = []
    for reading in found:
        if reading not in unique:
            unique.append(reading)
    # A name said in English keeps every reading listed for it: they are the ways it is said.
    return unique[:max(MOST_READINGS, len(SPOKEN.get(word, [])))]


# The number words the parser reads, and the shapes of the numbers it reads from them
# (speech::digits, spoken_group, amount, dictated_amount and limit_amount): a closed set, so that
# no sound is taken for a run of number words. Numbers are said as people say them ("dos mil",
# never "un mil"), above zero ("cero" only before a comma), a decimal comma follows only a
# number below a thousand, and a quantity's decimals are one or two digits said as one word. An
# article never comes before a bare "mil": "los" sounds like "dos", and "los mil quinientos"
# would take the place of "dos mil quinientos".
UNITS = "uno un una dos tres cuatro cinco seis siete ocho nueve".split()
TEENS = """diez once doce trece catorce quince dieciseis diecisiete dieciocho diecinueve veinte veintiuno veintidos
veintitres veinticuatro veinticinco veintiseis veintisiete veintiocho veintinueve""".split()
TENS = "treinta cuarenta cincuenta sesenta setenta ochenta noventa".split()
HUNDREDS = "doscientos trescientos cuatrocientos quinientos seiscientos setecientos ochocientos novecientos".split()

NUMBER_RULES = f"""
<unit> = {" | ".join(UNITS)};
<many> = {" | ".join(UNITS[3:])} | {" | ".join(TEENS)} | <tens> [y <unit>];
<tens> = {" | ".join(TENS)};
<below_hundred> = <unit> | <many>;
<hundreds> = cien | ciento <below_hundred> | ({" | ".join(HUNDREDS)}) [<below_hundred>];
<below_thousand> = <below_hundred> | <hundreds>;
<decimals> = coma (<below_hundred> | cero <unit>);
<counted> = cero <decimals> | <below_thousand> [<decimals>] | (<many> | <hundreds>) mil [uno | <many> | <hundreds>]
          | un millon | (<many> | <hundreds>) millones;
<amount> = <counted> | mil [uno | <many> | <hundreds>];
<quantity> = (cero | <below_hundred>) coma <digits> | <below_hundred> | cien | [<many> | cien] mil | un millon | (<many> | cien) millones;
<digits> = <unit> | {" | ".join(UNITS[3:])} | {" | ".join(TEENS)} | <tens> | cero <unit>;
"""

# The shapes of the requests the parser reads: the decoder hears the nearest whole request, or
# nothing, rather than any run of the words. Each rule is JSGF; <asset> and the direction
# verbs are filled in from the catalog and the parser. An alert's level goes with what it
# watches: a price in a currency, a change in per cent, the portfolio in either a number or per
# cent; a rise goes above and a fall below.
SHAPES = """
<greeting> = (ok | che | hey | hola) (lumo | lumy) | lumo;
<confirm> = (confirma | confirmo | confirmar) [[la] simulacion] | (guardala | guarda | guardar)
          | (confirma | confirmo | confirmar | guarda | guardar) [la] alerta;
<page> = [ver | abri | mostra | mostrar | mostrame] (mi lista | la lista | mercado | mercados | cotizaciones | mi cuenta
       | la cuenta | mi cartera | la cartera | cuenta | cartera | movimientos | operaciones | mis alertas | alertas | avisos);
<single> = pausa | pausar | dormi | reanuda | reanudar | desperta | refresca | refrescar | actualiza | actualizar | atras
         | cancela | cancelar | (revisa | revisar) [simulacion] | (edita | editar) [mi | la] lista;
<show> = (ver | busca | buscar | mostra | mostrar | mostrame) [[el] precio de] <asset> | cotizacion [de | del] <asset>;
<list> = (suma | agrega | agregar | añadi) <asset> [a (mi | la) lista] | (saca | quita | borra | elimina) <asset> [de (mi | la) lista];
<units> = acciones | accion | unidades;
<currency> = pesos [argentinos] | peso | dolares [americanos] | dolar | usd | ars | verdes;
<buy> = compra | comprar | vende | vender;
<trade> = [simula | simular] <buy> [de] <quantity> [<units> de] <asset>;
<order_verb> = crea | pone | arma | hace | crear | poner | armar | carga | simula | creame | poneme | armame | haceme
             | cargar | genera | simular | cargame | generame;
<marker> = a | en | [(a | con) [un]] (precio | limite) de;
<limit> = [<courtesy>] ([simula | simular] (<buy> | comprame | vendeme)
          | [<order_verb>] [una] orden [limitada | limite] (de | para) (compra | venta)) [limitada | limite] [de]
          [<amount> [<units> de]] <asset> <marker> (los <counted> | <amount>) <currency> [cada (uno | una) | por (accion | unidad)];
<courtesy> = podes | podrias | necesito | quiero | me (podes | podrias);
<alert_verb> = avisame | avisarme | alertame | avisar | notificame | avisa me | me (avisas | alertas | notificas)
             | que me (avises | alertes | notifiques);
<new_alert> = [crea | crear | crearme | pone | poner | ponerme | arma | armar | creame | poneme | armame | haceme
              | agrega | agregar | activa | mandame | configura | configurar] (una [nueva] alerta | nueva alerta | un aviso)
            | alerta;
<instrument> = [[el] precio (de | del) | [la] cotizacion (de | del)] <asset> | (mi | el | la) <asset>;
<measure> = ([el] (cambio | retorno | rendimiento) | [la] variacion) (del | de [el | la]) <asset>
          | [mi | el | la] <asset>;
<portfolio> = [mi | la] cartera | [mi | el] portafolio | [el] rendimiento de (mi | la) cartera;
<above> = <rising> [de | a | por (encima | arriba) (de | del)] | <reach> [a | de | en]
        | (esta | cotiza) (por (encima | arriba) (de | del) | mas (de | que)) | mas (de | que);
<below> = <falling> [de | a | por (debajo | abajo) (de | del)]
        | (esta | cotiza) (por (debajo | abajo) (de | del) | menos (de | que)) | menos (de | que);
<move> = <above> | <below> | (esta | vale | cotiza) (en | a);
<price> = (los <counted> | <amount>) [<currency>];
<percent> = ([un | a | de | en | los] (<below_thousand> | (<many> | <hundreds>) <decimals>)
            | [a | de | en | los] (cero | uno | una) <decimals>) por ciento;
<condition> = (si | cuando) (<instrument> <move> <price> | <portfolio> <move> (los <counted> | <amount>)
            | (<measure> | <portfolio>) (<rising> | <falling> | <reach>) <percent>);
<alert> = [<courtesy>] <alert_verb> (<condition> | (de | del | para | sobre | en) <asset>)
        | <condition> (avisame | alertame | notificame)
        | [<courtesy>] <new_alert> [<condition> | (de | del | para | sobre | en) <asset>];
<request> = <confirm> | <page> | <single> | <show> | <list> | <trade> | <limit> | <alert>;
"""

# Everyday Spanish words that no request holds, for the free run of words that speech is matched
# against besides the requests: without them, speech made of other words can only be heard as
# the grammar's words, and a short phrase fits a one-word request as well as any run of them
# ("gracias" as "atrás"). The most frequent words of written and spoken Spanish, written as the
# recogniser writes words (no accents).
OTHER_WORDS = """que los se las del con no su para es al lo como pero sus le ha me sin sobre este ya entre todo ser
son tambien fue habia era muy anos hasta desde porque solo han yo hay vez puede todos asi nos ni parte tiene donde bien
tiempo mismo ese ahora cada vida otro despues te otros aunque esa eso otra tan durante siempre dia tanto ella dijo sido
gran pais segun nada nunca algo mucho muchas muchos poco gracias hola chau bueno buenas buen dale claro perdon vale noche
noches tarde tardes manana hoy ayer casa hora tengo voy vamos puedo hacer trabajo trabajar comer calor frio lluvia amigo
gente cosa cosas bien mal hermano madre padre hijo agua luz auto calle ciudad mundo semana mes""".split()

# The parser's words of place and size, which the shapes above say with their prepositions.
PLACES = {"encima", "arriba", "debajo", "abajo", "mayor", "menor"}


def rule_words(text):
    return set(re.findall(r"[a-zñü]+", re.sub(r"<[^>]*>", " ", text)))


def word_lists(path):
    """The named lists of a word list file, as the app reads them: a name, a colon and words
    separated by commas on each line, '#' starting a comment line."""
    lists = {}
    for line in open(path, encoding="utf-8").read().split("\n"):
        name, colon, words = line.partition(":")
        if line.startswith("#") or not colon:
            continue
        lists[name.strip()] = [word.strip() for word in words.split(",")]
    if not lists:
        sys.exit(f"voice_grammar.py: {path} holds no list")
    return lists


def grammar_of(directions, assets):
    rules = ["#JSGF V1.0;", "grammar voice;",
             "public <command> = [<greeting>] <request> [por favor];"]
    rules.append(SHAPES.strip())
    rules.append(NUMBER_RULES.strip())
    for name in ("rising", "falling", "reach"):
        verbs = [word for word in directions[name] if word not in PLACES]
        rules.append(f"<{name}> = " + " | ".join(verbs) + ";")
    rules.append("<asset> = " + " | ".join(sorted(assets)) + ";")
    return "\n".join(rules) + "\n"


def spoken(name):
    """Whether the recogniser can write the name: lower-case words only."""
    return re.fullmatch(r"[a-zñü]+( [a-zñü]+)*", name) is not None


# Tickers people say that the catalog gives no spoken name: the broker lists YPF and QQQ, and
# they were among the tickers dictation was first told to expect, so requests about them are
# heard as their letters.
SAID_TICKERS = {"qqq", "ypf"}


def main():
    output, names_path, directions_path = sys.argv[1:]
    # The instruments as they are said: the catalog's spoken names and its tickers.
    catalog = word_lists(names_path)
    tickers = {ticker.lower() for ticker in catalog} | SAID_TICKERS
    assets = {name for names in catalog.values() for name in names if spoken(name)} | tickers
    grammar = grammar_of(word_lists(directions_path), assets)
    words = rule_words(grammar.replace("#JSGF V1.0;", "").replace("grammar voice;", "").replace("public", ""))
    dictionary = []
    missing = []
    for word in sorted(words):
        found = pronunciations(word, tickers)
        if not found:
            missing.append(word)
        for number, phones in enumerate(found, 1):
            dictionary.append(f"{word}{'' if number == 1 else f'({number})'} {phones}")
    for word in sorted(set(OTHER_WORDS) - words):
        for number, phones in enumerate(spanish_readings(word)[:MOST_READINGS], 1):
            dictionary.append(f"{word}{'' if number == 1 else f'({number})'} {phones}")
    if missing:
        sys.exit(f"voice_grammar.py: no pronunciation for {', '.join(missing)}: add it to SPOKEN or SPELLED")
    with open(output + ".tmp", "w", encoding="utf-8") as out:
        out.write("// Generated by native/voice_grammar.py.\n#include \"native/command_recognizer.h\"\n\n")
        out.write("namespace native {\n\n")
        out.write("std::string_view voice_dictionary() {\n    return R\"(" + "\n".join(dictionary) + "\n)\";\n}\n\n")
        out.write("std::string_view voice_grammar() {\n    return R\"(" + grammar + ")\";\n}\n\n")
        out.write("} // namespace native\n")
    os.replace(output + ".tmp", output)


if __name__ == "__main__":
    main()
