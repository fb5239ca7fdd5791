#!/usr/bin/env python3
"""Generates the demo account's built-in price text (core/demo/demo_price_text.cpp).

The text has three kinds of line, one word list each, words separated by blanks:

  L <first tier> <prices, comma-separated>            a price ladder
  T <territory> <currency> <in-app ladder> <subscription ladder>
  E <kind> <United States tier> <territory:tier,...>  Apple's equalized tiers for one US tier

Ladders 0..42 are the in-app ladders (first tier 10000, the free price 0 first), ladders 43..85
the subscription ladders (first tier 10001: the in-app ladder without its 0). Ladder k and 43+k
serve the k-th currency of CURRENCIES.

What is fixed here: the currencies with their ladder sizes, lowest and highest prices, the
territories of each currency, the United States ladder rule, the equalization lines and the
prices a few territories must get (PINS). Every other price is made up: a smooth curve between
the fixed points, rounded to amounts a store would show.

    scripts/demo_prices.py                 writes core/demo/demo_price_text.cpp
    scripts/demo_prices.py --check FILE    exits 1 when FILE differs from what would be written
    scripts/demo_prices.py --text          prints the bare price text
"""

import math
import os
import sys

# (currency, in-app prices including the free 0, lowest price above 0, highest price).
# The order is the ladder order: currency k uses in-app ladder k and subscription ladder 43+k.
CURRENCIES = [
    ("USD", 479, "0.29", "100"),
    ("AED", 456, "0.99", "364.99"),
    ("AUD", 572, "0.39", "139.99"),
    ("EUR", 446, "0.29", "89"),
    ("BRL", 490, "0.9", "529.9"),
    ("CAD", 523, "0.29", "139.99"),
    ("CHF", 365, "0.3", "82"),
    ("CLP", 475, "190", "97990"),
    ("CNY", 476, "1", "668"),
    ("COP", 414, "900", "309900"),
    ("CZK", 418, "9", "2150"),
    ("DKK", 254, "3", "670"),
    ("EGP", 651, "2.99", "5599.99"),
    ("GBP", 404, "0.29", "75"),
    ("HKD", 344, "2", "780"),
    ("HUF", 452, "99", "32900"),
    ("IDR", 560, "3000", "1809000"),
    ("INR", 480, "9", "9500"),
    ("ILS", 447, "0.9", "304.9"),
    ("JPY", 493, "50", "15400"),
    ("KZT", 521, "69", "45490"),
    ("KRW", 483, "400", "132000"),
    ("MXN", 564, "5", "1860"),
    ("MYR", 460, "0.9", "408"),
    ("NGN", 617, "100", "135000"),
    ("NOK", 309, "3", "930"),
    ("NZD", 582, "0.39", "174.99"),
    ("PKR", 588, "30", "27500"),
    ("PEN", 466, "0.9", "339.9"),
    ("PHP", 489, "9", "6400"),
    ("PLN", 471, "0.99", "394.99"),
    ("QAR", 455, "0.99", "359.99"),
    ("RON", 507, "0.99", "479.99"),
    ("RUB", 513, "15", "8000"),
    ("SAR", 459, "0.99", "374.99"),
    ("SGD", 527, "0.48", "127.98"),
    ("SEK", 322, "3", "995"),
    ("THB", 394, "9", "3350"),
    ("TRY", 641, "2.99", "4949.99"),
    ("TWD", 374, "10", "3200"),
    ("TZS", 506, "500", "259900"),
    ("VND", 477, "5000", "2549000"),
    ("ZAR", 498, "3.99", "1659.99"),
]

# Currencies whose prices are whole units.
WHOLE_UNITS = {"CLP", "CNY", "COP", "CZK", "DKK", "HKD", "HUF", "IDR", "INR", "JPY", "KZT", "KRW",
               "MXN", "NGN", "NOK", "PKR", "PHP", "RUB", "SEK", "THB", "TWD", "TZS", "VND"}

# Local currency units for one US dollar, rounded: the equalized tier of a territory is the one
# whose price comes nearest to the US price times this rate.
RATES = {
    "USD": 1, "AED": 4.0, "AUD": 1.55, "EUR": 1.1, "BRL": 5.5, "CAD": 1.4, "CHF": 0.9, "CLP": 950,
    "CNY": 7.2, "COP": 4100, "CZK": 23, "DKK": 6.9, "EGP": 49, "GBP": 1, "HKD": 7.8, "HUF": 360,
    "IDR": 16000, "INR": 85, "ILS": 3.7, "JPY": 155, "KZT": 500, "KRW": 1400, "MXN": 18,
    "MYR": 4.5, "NGN": 1500, "NOK": 10.8, "NZD": 1.7, "PKR": 280, "PEN": 3.7, "PHP": 57,
    "PLN": 4.0, "QAR": 3.64, "RON": 4.6, "RUB": 90, "SAR": 3.75, "SGD": 1.35, "SEK": 10.5,
    "THB": 35, "TRY": 34, "TWD": 32, "TZS": 2600, "VND": 25000, "ZAR": 18.5,
}

# Territories of the currencies that more than one territory uses; every other currency has the
# one territory named in SINGLE_TERRITORY.
EURO_TERRITORIES = ("AUT BEL BGR BIH CYP DEU ESP EST FIN FRA GRC HRV IRL ITA LTU LUX LVA MLT MNE NLD "
                    "PRT SRB SVK SVN XKS").split()
DOLLAR_TERRITORIES = (
    "AFG AGO AIA ALB ARG ARM ATG AZE BEN BFA BHR BHS BLR BLZ BMU BOL BRB BRN BTN BWA CIV CMR COD "
    "COG CPV CRI CYM DMA DOM DZA ECU FJI FSM GAB GEO GHA GMB GNB GRD GTM GUY HND IRQ ISL JAM JOR "
    "KEN KGZ KHM KNA KWT LAO LBN LBR LBY LCA LKA MAC MAR MDA MDG MDV MKD MLI MMR MNG MOZ MRT MSR "
    "MUS MWI NAM NER NIC NPL NRU OMN PAN PLW PNG PRY RWA SEN SLB SLE SLV STP SUR SWZ SYC TCA TCD "
    "TJK TKM TON TTO TUN UGA UKR URY USA UZB VCT VEN VGB VUT YEM ZMB ZWE").split()
SINGLE_TERRITORY = {
    "AED": "ARE", "AUD": "AUS", "BRL": "BRA", "CAD": "CAN", "CHF": "CHE", "CLP": "CHL", "CNY": "CHN",
    "COP": "COL", "CZK": "CZE", "DKK": "DNK", "EGP": "EGY", "GBP": "GBR", "HKD": "HKG", "HUF": "HUN",
    "IDR": "IDN", "INR": "IND", "ILS": "ISR", "JPY": "JPN", "KZT": "KAZ", "KRW": "KOR", "MXN": "MEX",
    "MYR": "MYS", "NGN": "NGA", "NOK": "NOR", "NZD": "NZL", "PKR": "PAK", "PEN": "PER", "PHP": "PHL",
    "PLN": "POL", "QAR": "QAT", "RON": "ROU", "RUB": "RUS", "SAR": "SAU", "SGD": "SGP", "SEK": "SWE",
    "THB": "THA", "TRY": "TUR", "TWD": "TWN", "TZS": "TZA", "VND": "VNM", "ZAR": "ZAF",
}

# The United States tiers that have equalization lines, per kind, in the order written.
EQUALIZED_TIERS = {
    "iap": [10010, 10023, 10177, 10036, 10227, 10049, 10062, 10327, 10127],
    "subscription": [10177, 10036, 10227, 10049, 10277, 10062],
}

# Fixed equalizations: United States tier -> {currency: (local tier, local price)}. The price
# is fixed on the currency's ladder too. Every euro territory shares the euro's tiers.
PINS = {
    10010: {"JPY": (10011, "150"), "GBP": (10010, "0.99"), "EUR": (10010, "0.99"), "AED": (10008, "2.99")},
    10023: {"JPY": (10026, "300"), "GBP": (10023, "1.99"), "EUR": (10023, "1.99"), "AED": (10025, "7.99")},
    10062: {"JPY": (10076, "800"), "GBP": (10062, "4.99"), "EUR": (10075, "5.99"), "AED": (10066, "19.99")},
    10127: {"JPY": (10146, "1500"), "GBP": (10127, "9.99"), "EUR": (10127, "9.99"), "AED": (10134, "39.99")},
    10327: {"JPY": (10376, "8000"), "GBP": (10327, "49.99"), "EUR": (10357, "59.99"), "AED": (10401, "199.99")},
    10277: {"JPY": (10316, "6000"), "GBP": (10277, "39.99"), "EUR": (10302, "44.99"), "AED": (10344, "149.99")},
}

FIRST_TIER = 10000


def us_ladder():
    """The United States prices in cents, tier 10000 first."""
    cents = [0, 29, 39, 49, 59, 69, 79, 89, 90, 95, 99]
    for d in range(1, 10):
        cents += [d * 100 + c for c in (0, 9, 19, 29, 39, 49, 59, 69, 79, 89, 90, 95, 99)]
    for d in range(10, 50):
        cents += [d * 100 + c for c in (0, 49, 90, 95, 99)]
    for d in range(50, 100):
        cents += [d * 100 + c for c in (0, 90, 99)]
    cents.append(10000)
    assert len(cents) == 479
    return cents


def to_cents(text):
    """A price text in hundredths of the currency unit."""
    return round(float(text) * 100)


def nice_step(target, unit):
    """The largest of 1, 2 and 5 times a power of ten (in cents), at least `unit`, that is at most
    `target`."""
    step = unit
    for power in range(0, 12):
        for m in (1, 2, 5):
            s = m * 10 ** power
            if s >= unit and s <= target:
                step = max(step, s)
    return step


def fill_segment(low, high, steps, unit, decimal):
    """`steps` - 1 prices strictly between `low` and `high` (cents), on a smooth geometric curve."""
    ratio = (high / low) ** (1.0 / steps)
    values = []
    for i in range(1, steps):
        exact = low * ratio ** i
        step = nice_step(exact * (ratio - 1) * 0.5, unit)
        rounded = round(exact / step) * step
        if decimal and step >= 10 and rounded > 100:
            rounded -= 1  # amounts such as 2.49 and 19.99
        values.append(rounded)
    # Strictly between the two ends, strictly ascending.
    previous = low
    for i, v in enumerate(values):
        if v <= previous:
            v = previous + unit
        values[i] = v
        previous = v
    following = high
    for i in range(len(values) - 1, -1, -1):
        if values[i] >= following:
            values[i] = following - unit
        following = values[i]
    assert all(a < b for a, b in zip([low] + values, values + [high])), (low, high, steps)
    return values


def make_ladder(currency, count, lowest, highest, us):
    """The in-app ladder of a currency in cents: 0, then count - 1 ascending prices."""
    if currency == "USD":
        return list(us)
    if currency in ("EUR", "GBP"):
        ladder = us[:count]
        assert ladder[1] == to_cents(lowest) and ladder[-1] == to_cents(highest), currency
        return ladder
    unit = 100 if currency in WHOLE_UNITS else 1
    anchors = {FIRST_TIER + 1: to_cents(lowest), FIRST_TIER + count - 1: to_cents(highest)}
    for pins in PINS.values():
        if currency in pins:
            tier, price = pins[currency]
            anchors[tier] = to_cents(price)
    tiers = sorted(anchors)
    ladder = [0, anchors[tiers[0]]]
    for a, b in zip(tiers, tiers[1:]):
        ladder += fill_segment(anchors[a], anchors[b], b - a, unit, unit == 1)
        ladder.append(anchors[b])
    assert len(ladder) == count, (currency, len(ladder), count)
    return ladder


def price_word(cents):
    """A price as the text writes it: "%g", or more digits when "%g" would not read back."""
    value = cents / 100
    text = "%g" % value
    if round(float(text) * 100) != cents:
        text = "%.10g" % value
    return text


def equalized_tier(ladder, us_cents, rate):
    """The tier of `ladder` (cents, 0 first) nearest to the US price times `rate`, by ratio."""
    target = us_cents * rate
    best = None
    for index, cents in enumerate(ladder):
        if cents == 0:
            continue
        distance = abs(math.log(cents / target))
        if best is None or distance < best[0]:
            best = (distance, index)
    return FIRST_TIER + best[1]


def build_text():
    us = us_ladder()
    ladders = {}
    lines = []
    for currency, count, lowest, highest in CURRENCIES:
        ladders[currency] = make_ladder(currency, count, lowest, highest, us)
    for currency, _, _, _ in CURRENCIES:
        lines.append("L %d %s" % (FIRST_TIER, ",".join(price_word(c) for c in ladders[currency])))
    for currency, _, _, _ in CURRENCIES:
        lines.append("L %d %s" % (FIRST_TIER + 1, ",".join(price_word(c) for c in ladders[currency][1:])))

    territory_currency = {code: "USD" for code in DOLLAR_TERRITORIES}
    territory_currency.update({code: "EUR" for code in EURO_TERRITORIES})
    territory_currency.update({code: currency for currency, code in SINGLE_TERRITORY.items()})
    assert len(territory_currency) == 175
    index = {currency: k for k, (currency, _, _, _) in enumerate(CURRENCIES)}
    codes = sorted(territory_currency)
    for code in codes:
        k = index[territory_currency[code]]
        lines.append("T %s %s %d %d" % (code, territory_currency[code], k, k + len(CURRENCIES)))

    pairs_by_tier = {}
    for us_tier in sorted(set(EQUALIZED_TIERS["iap"]) | set(EQUALIZED_TIERS["subscription"])):
        us_cents = us[us_tier - FIRST_TIER]
        pairs = []
        for code in codes:
            if code == "USA":
                continue
            currency = territory_currency[code]
            pin = PINS.get(us_tier, {}).get(currency)
            if pin:
                tier = pin[0]
            elif currency == "USD":
                tier = us_tier
            else:
                tier = equalized_tier(ladders[currency], us_cents, RATES[currency])
            assert FIRST_TIER < tier < FIRST_TIER + len(ladders[currency]), (code, us_tier, tier)
            pairs.append("%s:%d" % (code, tier))
        pairs_by_tier[us_tier] = ",".join(pairs)
    for kind in ("iap", "subscription"):
        for us_tier in EQUALIZED_TIERS[kind]:
            lines.append("E %s %d %s" % (kind, us_tier, pairs_by_tier[us_tier]))
    return "\n".join(lines)


def cpp_source(text):
    out = [
        "// Generated by scripts/demo_prices.py: the demo account's price ladders, territories and",
        "// equalized tiers. Do not edit; change the script and run it again.",
        "",
        '#include "core/demo/demo_prices_internal.h"',
        "",
        "namespace cvn::demo::DemoPrices {",
        "",
        "const std::string_view priceText =",
    ]
    lines = text.split("\n")
    for i, line in enumerate(lines):
        end = "\\n" if i + 1 < len(lines) else ""
        out.append('    "%s%s"%s' % (line, end, ";" if i + 1 == len(lines) else ""))
    out += ["", "}  // namespace cvn::demo::DemoPrices", ""]
    return "\n".join(out)


def main(argv):
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    target = os.path.join(root, "core", "demo", "demo_price_text.cpp")
    text = build_text()
    if len(argv) > 1 and argv[1] == "--text":
        sys.stdout.write(text)
        return 0
    source = cpp_source(text)
    if len(argv) > 2 and argv[1] == "--check":
        with open(argv[2], encoding="ascii") as f:
            if f.read() != source:
                sys.stderr.write("%s is not what scripts/demo_prices.py writes; run the script\n" % argv[2])
                return 1
        return 0
    with open(target + ".tmp", "w", encoding="ascii") as f:
        f.write(source)
    os.replace(target + ".tmp", target)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
