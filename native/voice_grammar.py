#!/usr/bin/env python3
"""Writes the on-computer recogniser's pronunciation dictionary and grammar as a C++ source.

The words are every lower-case word of the string literals in the given sources (the words the
command parser and the instrument catalog listen for) and the recogniser's contextual phrases.
Each gets phones of the recogniser's English acoustic model that sound out its Spanish reading;
names that Spanish spelling does not sound out are listed below. A word that has neither stops
the build, so a new spoken word can never be silently unrecognisable.

usage: voice_grammar.py OUTPUT.cpp SOURCE...
"""
import re
import sys

# Always in the grammar: the app's name, its tickers and its most used phrases.
CONTEXTUAL = [
    "Lumo", "WEZ", "alerta de precio", "avisame", "creame una alerta", "CEDEAR", "ETF", "SPY", "QQQ",
    "AAPL", "NVDA", "MELI", "GGAL", "YPF", "BTC", "ETH", "SOL", "USDC", "Bitcoin", "Ethereum", "Solana",
    "Mercado Libre",
]

# Words said as they are in English, or as the name of a brand.
SPOKEN = {
    "amazon": ["AE M AH Z AA N", "AA M AA S OW N"],
    "apple": ["AE P AH L", "EH P OW L"],
    "bit": ["B IH T"],
    "bitcoin": ["B IH T K OY N"],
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
    "nvidia": ["EH N V IH D IY AH"],
    "ok": ["OW K EY"],
    "paypal": ["P EY P AE L"],
    "polkadot": ["P OW L K AH D AA T"],
    "polygon": ["P AA L IY G AA N"],
    "ripple": ["R IH P AH L"],
    "spai": ["EH S P AY"],
    "spy": ["S P AY", "EH S P AY"],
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


def spanish_phones(word):
    """The phones of a word read as Rioplatense Spanish is read, without stress."""
    phones = []
    i = 0
    n = len(word)

    def at(k):
        return word[k] if 0 <= k < n else ""

    while i < n:
        c = word[i]
        pair = word[i:i + 2]
        if c in VOWELS or (c == "y" and i == n - 1):
            if pair in FALLING and not (i + 2 < n and word[i + 2] in VOWELS):
                phones.append(FALLING[pair])
                i += 2
                continue
            if c in "iu" and at(i + 1) != "" and at(i + 1) in VOWELS and at(i + 1) != c:
                phones.append("Y" if c == "i" else "W")
            elif c == "y":
                phones.append("IY")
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
            phones.append("S" if at(i + 1) in ("e", "i") else "K")
        elif c == "g":
            phones.append("HH" if at(i + 1) in ("e", "i") else "G")
        elif c == "h":
            pass
        elif c == "j":
            phones.append("HH")
        elif c == "ñ":
            phones += ["N", "Y"]
        elif c == "v" or c == "b":
            phones.append("B")
        elif c == "x":
            phones += ["K", "S"]
        elif c == "y":
            phones.append("Y")
        elif c == "z":
            phones.append("S")
        elif c in "dfklmnprst":
            phones.append(c.upper())
        else:
            raise ValueError(f"no phone for {c!r} in {word!r}")
        i += 1
    return " ".join(phones)


def pronunciations(word):
    if word in SPOKEN:
        return SPOKEN[word]
    if word in SPELLED:
        spelled = " ".join(spanish_phones(part) for letter in word for part in LETTER_NAMES[letter].split())
        return [spelled]
    if len(word) == 1 and word not in "aeiouy":
        return [" ".join(spanish_phones(part) for part in LETTER_NAMES[word].split())]
    if looks_spanish(word):
        return [spanish_phones(word)]
    return []


def literal_words(path):
    text = re.sub(r"//[^\n]*", "", open(path, encoding="utf-8").read())
    for literal in re.findall(r'"((?:[^"\\\n]|\\.)*)"', text):
        if literal.endswith(".h"):
            continue
        for word in literal.split():
            if re.fullmatch(r"[a-zñü]+", word):
                yield word


NUMBERS = """cero uno un una dos tres cuatro cinco seis siete ocho nueve diez once doce trece catorce quince
dieciseis diecisiete dieciocho diecinueve veinte veintiuno veintidos veintitres veinticuatro veinticinco veintiseis
veintisiete veintiocho veintinueve treinta cuarenta cincuenta sesenta setenta ochenta noventa cien ciento doscientos
trescientos cuatrocientos quinientos seiscientos setecientos ochocientos novecientos mil millon millones y coma
menos""".split()

# The shapes of the requests the parser reads: the decoder hears the nearest whole request, or
# nothing, rather than any run of the words. Each rule is JSGF; <asset>, <amount> and the direction lists are filled in.
SHAPES = """
<greeting> = (ok | che | hey | hola) (lumo | lumy) | lumo;
<confirm> = (confirma | confirmo | confirmar) [[la] simulacion] | (guardala | guarda | guardar)
          | (confirma | confirmo | confirmar | guarda | guardar) [la] alerta;
<page> = [ver | abri | mostra | mostrar | mostrame] (mi lista | la lista | mercado | mercados | cotizaciones | mi cuenta
       | la cuenta | mi cartera | la cartera | cuenta | cartera | movimientos | operaciones | mis alertas | alertas | avisos);
<single> = pausa | pausar | dormi | reanuda | reanudar | desperta | refresca | refrescar | actualiza | actualizar | atras
         | cancela | cancelar | (revisa | revisar) [simulacion] | (edita | editar) [mi | la] lista;
<show> = (ver | busca | buscar | mostra | mostrar | mostrame | cotizacion) [[el] precio de] <asset>;
<list> = (suma | agrega | agregar | añadi) <asset> [a (mi | la) lista] | (saca | quita | borra | elimina) <asset> [de (mi | la) lista];
<unit> = acciones | accion | unidades | unidad;
<currency> = pesos | peso | dolares | dolar | usd | ars | verdes;
<trade> = [simula | simular] (compra | comprar | comprame | vende | vender | vendeme) [limitada | limite] [de] <amount> [<unit>] [de]
          <asset> [(a | en | por) [un precio de] <amount> [<currency>]];
<courtesy> = podes | podrias | necesito | quiero | me (podes | podrias);
<alert_verb> = avisame | avisarme | alertame | avisar | notificame | avisa me | me (avisas | alertas | notificas)
             | que me (avises | alertes | notifiques)
             | [(crea | pone | arma | creame | poneme | armame | haceme | agrega | activa | mandame) ] (una | una nueva | nueva | un) (alerta | aviso);
<subject> = [el] [precio | cotizacion | cambio | variacion | volumen | retorno | rendimiento] [de | del] [mi | el | la] <asset>;
<movement> = <rising> | <falling> | <reach> | mas (de | que) | menos (de | que) | (<reach> | esta) por (arriba | encima | debajo | abajo) de
           | (<reach> | esta) (mas | menos) (de | que) | (esta | vale | cotiza) (en | a);
<level> = [un | a | en | de | por (arriba | encima | debajo | abajo) (de | del)] <amount> [<currency> | por ciento];
<alert> = [<courtesy>] <alert_verb> [(si | cuando) <subject> <movement> <level>]
        | (si | cuando) <subject> <movement> <level> (avisame | alertame | notificame);
<request> = <confirm> | <page> | <single> | <show> | <list> | <trade> | <alert>;
"""


def rule_words(text):
    return set(re.findall(r"[a-zñü]+", re.sub(r"<[^>]*>", " ", text)))


def parser_array(sources, name):
    for source in sources:
        found = re.search(name + r"\[\] = \{(.*?)\};", open(source, encoding="utf-8").read(), re.S)
        if found:
            return re.findall(r'"([a-zñü]+)"', found.group(1))
    sys.exit(f"voice_grammar.py: the parser has no list {name}")


def grammar_of(words, sources, assets):
    rules = ["#JSGF V1.0;", "grammar voice;",
             "public <command> = [<greeting>] <request> [por favor];"]
    rules.append(SHAPES.strip())
    for name in ("rising_words", "falling_words", "reach_words"):
        rules.append(f"<{name.split('_')[0]}> = " + " | ".join(parser_array(sources, name)) + ";")
    rules.append("<asset> = " + " | ".join(sorted(assets)) + " | <letter>+;")
    rules.append("<letter> = " + " | ".join(sorted({w for w in LETTER_NAMES.values() if " " not in w} | {"i griega"})) + ";")
    rules.append("<amount> = (" + " | ".join(NUMBERS) + ")+;")
    return "\n".join(rules) + "\n"


def literal_phrases(path):
    """The literals made only of lower-case words, as phrases."""
    text = re.sub(r"//[^\n]*", "", open(path, encoding="utf-8").read())
    for literal in re.findall(r'"((?:[^"\\\n]|\\.)*)"', text):
        if re.fullmatch(r"[a-zñü]+( [a-zñü]+)*", literal):
            yield literal


def main():
    output, sources = sys.argv[1], sys.argv[2:]
    words = set()
    for source in sources:
        words.update(literal_words(source))
    for phrase in CONTEXTUAL:
        words.update(phrase.lower().split())
    # The instruments as they are said: the catalog's spoken names and the tickers.
    catalog = [source for source in sources if source.endswith("catalog.cpp")]
    assets = {" ".join(phrase.split()) for source in catalog for phrase in literal_phrases(source)}
    assets.update(phrase.lower() for phrase in CONTEXTUAL if phrase.isupper() or phrase in ("Bitcoin", "Ethereum", "Solana", "Mercado Libre"))
    unknown = (rule_words(SHAPES) | set(NUMBERS) | {w for a in assets for w in a.split()} | rule_words(" ".join(LETTER_NAMES.values()))) - words
    words |= unknown
    dictionary = []
    missing = []
    for word in sorted(words):
        found = pronunciations(word)
        if not found:
            missing.append(word)
        for number, phones in enumerate(found, 1):
            dictionary.append(f"{word}{'' if number == 1 else f'({number})'} {phones}")
    if missing:
        sys.exit(f"voice_grammar.py: no pronunciation for {', '.join(missing)}: add it to SPOKEN or SPELLED")
    grammar = grammar_of(words, sources, assets)
    with open(output + ".tmp", "w", encoding="utf-8") as out:
        out.write("// Generated by native/voice_grammar.py.\n#include \"native/command_recognizer.h\"\n\n")
        out.write("namespace native {\n\n")
        out.write("std::string_view voice_dictionary() {\n    return R\"(" + "\n".join(dictionary) + "\n)\";\n}\n\n")
        out.write("std::string_view voice_grammar() {\n    return R\"(" + grammar + ")\";\n}\n\n")
        out.write("} // namespace native\n")
    import os
    os.replace(output + ".tmp", output)


if __name__ == "__main__":
    main()
