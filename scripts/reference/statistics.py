#!/usr/bin/python3
"""Reference values for the tests of src/Statistics, from independent implementations.

Writes small JSON fixtures under src/Statistics/tests/fixtures/ that the C++ tests compare against, so that
`make test` needs none of the Python packages. Each case names the function that produced it ("reference").

A developer tool only, not part of setup. It needs Debian's packages:

    apt-get install python3-scipy python3-statsmodels python3-numpy python3-mpmath

Run from the repository root with the system interpreter:

    /usr/bin/python3 scripts/reference/statistics.py
"""

import json
import math
import os
import sys

try:
    import mpmath
    import numpy as np
    from scipy import special, stats
    import statsmodels.api as sm
    from statsmodels.formula.api import ols
    from statsmodels.stats import proportion
    import pandas as pd
except ImportError as error:
    sys.exit(f"{error}\nInstall the reference packages first:\n"
             "    apt-get install python3-scipy python3-statsmodels python3-numpy python3-mpmath")

OUT = os.path.join(os.path.dirname(__file__), "..", "..", "src", "Statistics", "tests", "fixtures")
mpmath.mp.dps = 40


def num(x):
    x = float(x)
    if math.isnan(x):
        return "nan"
    if math.isinf(x):
        return "inf" if x > 0 else "-inf"
    return x


def sample(seed, n, loc=0.0, scale=1.0, digits=4):
    rng = np.random.default_rng(seed)
    return [round(float(v), digits) for v in rng.normal(loc, scale, n)]


def write(name, cases):
    path = os.path.join(OUT, name)
    # One case per line: small files whose diffs show which cases changed.
    lines = [json.dumps(c, ensure_ascii=False, separators=(",", ":")) for c in cases]
    with open(path, "w", encoding="utf-8") as f:
        f.write('{"generator":"scripts/reference/statistics.py","cases":[\n' + ",\n".join(lines) + "\n]}\n")
    print(f"wrote {os.path.normpath(path)} ({len(cases)} cases)")


def special_cases():
    cases = []
    for a, x in [(0.5, 0.2), (1, 3), (2.5, 1), (10, 12), (30, 25), (150, 160), (1e4, 1.01e4), (5, 40)]:
        p = mpmath.gammainc(a, 0, x, regularized=True)
        cases.append({"reference": "mpmath.gammainc(regularized=True)", "function": "gammaPQ", "a": a, "x": x,
                      "p": num(p), "q": num(1 - p)})
    for a, b, x in [(0.5, 0.5, 0.3), (2, 3, 0.4), (10, 20, 0.3), (50, 60, 0.5), (1.5, 400, 0.001),
                    (0.1, 5, 0.9), (200, 300, 0.41)]:
        cases.append({"reference": "mpmath.betainc(regularized=True)", "function": "betaI", "a": a, "b": b,
                      "x": x, "value": num(mpmath.betainc(a, b, 0, x, regularized=True))})
    for a, b in [(0.5, 0.5), (3, 4), (9.5, 10.5), (12, 1e3), (1e5, 2e5)]:
        cases.append({"reference": "mpmath.log(mpmath.beta)", "function": "logBeta", "a": a, "b": b,
                      "value": num(mpmath.log(mpmath.beta(a, b)))})
    for p in [1e-300, 1e-20, 1e-8, 0.001, 0.02425, 0.3, 0.5, 0.7, 0.975, 0.999999]:
        cases.append({"reference": "scipy.special.ndtri", "function": "normalQuantile", "p": p,
                      "value": num(special.ndtri(p))})
    return cases


def mp_law(kind, params):
    """cdf, sf and pdf in 40-digit arithmetic (mpmath), independent of scipy's own kernels."""
    inc = lambda a, b, lo, hi: mpmath.betainc(a, b, lo, hi, regularized=True)
    if kind == "t":
        v = mpmath.mpf(params["df"])

        def lower(t):
            return inc(v / 2, mpmath.mpf(1) / 2, 0, v / (v + t * t)) / 2
        cdf = lambda t: lower(t) if t < 0 else 1 - lower(t)
        sf = lambda t: 1 - lower(t) if t < 0 else lower(t)
        pdf = lambda t: mpmath.gamma((v + 1) / 2) / (mpmath.sqrt(v * mpmath.pi) * mpmath.gamma(v / 2)) * \
            (1 + t * t / v) ** (-(v + 1) / 2)
        return cdf, sf, pdf
    if kind == "chi2":
        k = mpmath.mpf(params["df"]) / 2
        return (lambda x: mpmath.gammainc(k, 0, x / 2, regularized=True),
                lambda x: mpmath.gammainc(k, x / 2, mpmath.inf, regularized=True),
                lambda x: mpmath.exp((k - 1) * mpmath.log(x / 2) - x / 2 - mpmath.loggamma(k)) / 2)
    if kind == "f":
        d1, d2 = mpmath.mpf(params["d1"]), mpmath.mpf(params["d2"])
        u = lambda x: d1 * x / (d1 * x + d2)
        return (lambda x: inc(d1 / 2, d2 / 2, 0, u(x)), lambda x: inc(d1 / 2, d2 / 2, u(x), 1),
                lambda x: mpmath.sqrt((d1 * x) ** d1 * d2 ** d2 / (d1 * x + d2) ** (d1 + d2)) /
                (x * mpmath.beta(d1 / 2, d2 / 2)))
    a, b = mpmath.mpf(params["a"]), mpmath.mpf(params["b"])
    return (lambda x: inc(a, b, 0, x), lambda x: inc(a, b, x, 1),
            lambda x: x ** (a - 1) * (1 - x) ** (b - 1) / mpmath.beta(a, b))


def mp_invert(f, target, start, kind):
    """The x with f(x) = target, by mpmath's root finder on log x (or on t for Student's t)."""
    target = mpmath.mpf(target)
    if kind == "t":
        return float(mpmath.findroot(lambda t: mpmath.log(f(t)) - mpmath.log(target), start))
    g = lambda u: mpmath.log(f(mpmath.exp(u))) - mpmath.log(target)
    return float(mpmath.exp(mpmath.findroot(g, mpmath.log(start))))


def distribution_cases():
    cases = []
    laws = [
        ("t", {"df": 1}, stats.t(1)), ("t", {"df": 3.5}, stats.t(3.5)), ("t", {"df": 30}, stats.t(30)),
        ("t", {"df": 1e6}, stats.t(1e6)),
        ("chi2", {"df": 0.5}, stats.chi2(0.5)), ("chi2", {"df": 4}, stats.chi2(4)),
        ("chi2", {"df": 250}, stats.chi2(250)),
        ("f", {"d1": 3, "d2": 7}, stats.f(3, 7)), ("f", {"d1": 1, "d2": 1}, stats.f(1, 1)),
        ("f", {"d1": 40, "d2": 120}, stats.f(40, 120)),
        ("beta", {"a": 0.5, "b": 2}, stats.beta(0.5, 2)), ("beta", {"a": 20, "b": 30}, stats.beta(20, 30)),
    ]
    for kind, params, law in laws:
        cdf, sf, pdf = mp_law(kind, params)
        for p in (0.001, 0.2, 0.5, 0.9, 0.9999):
            x = float(law.ppf(p))
            xm = mpmath.mpf(x)
            cases.append({"reference": f"mpmath incomplete beta/gamma for {kind}", "law": kind, "params": params,
                          "x": x, "cdf": num(cdf(xm)), "sf": num(sf(xm)), "pdf": num(pdf(xm))})
        for p in (1e-10, 0.01, 0.3, 0.95, 0.999999):
            # scipy's ppf starts the search; mpmath refines it (scipy's own t quantiles are off by ~1e-9).
            cases.append({"reference": f"mpmath.findroot on the {kind} distribution function", "law": kind,
                          "params": params, "p": p,
                          "quantile": num(mp_invert(cdf, p, law.ppf(p), kind)),
                          "isf": num(mp_invert(sf, p, law.isf(p), kind))})
    for k, df in [(2, 5), (3, 10), (4, 20), (5, 30), (10, 12), (3, 1e3)]:
        law = stats.studentized_range(k, df)
        for q in (1.0, 3.0, 4.5):
            cases.append({"reference": "scipy.stats.studentized_range.cdf", "law": "studentizedRange",
                          "params": {"k": k, "df": df}, "x": q, "cdf": num(law.cdf(q))})
        for p in (0.95, 0.99):
            cases.append({"reference": "scipy.stats.studentized_range.ppf", "law": "studentizedRange",
                          "params": {"k": k, "df": df}, "p": p, "quantile": num(law.ppf(p))})
    return cases


QUANTILE_METHODS = ["inverted_cdf", "averaged_inverted_cdf", "interpolated_inverted_cdf", "hazen", "weibull",
                    "linear", "median_unbiased", "normal_unbiased"]
CAMEL = ["invertedCDF", "averagedInvertedCDF", "interpolatedInvertedCDF", "hazen", "weibull", "linear",
         "medianUnbiased", "normalUnbiased"]


def descriptive_cases():
    cases = []
    x = sample(1, 23, 5, 2)
    y = [round(0.6 * a + b, 4) for a, b in zip(x, sample(2, 23))]
    ties_x = [float(v) for v in np.random.default_rng(3).integers(0, 5, 40)]
    ties_y = [float(v) for v in np.random.default_rng(4).integers(0, 4, 40)]
    for method, camel in zip(QUANTILE_METHODS, CAMEL):
        for p in (0.0, 0.1, 0.25, 0.5, 0.9, 1.0):
            cases.append({"reference": f"numpy.quantile(method='{method}')", "function": "quantile",
                          "x": x, "method": camel, "p": p, "value": num(np.quantile(x, p, method=method))})
    cases += [
        {"reference": "scipy.stats.skew(bias=False)", "function": "skewnessSample", "x": x,
         "value": num(stats.skew(x, bias=False))},
        {"reference": "scipy.stats.kurtosis(bias=False)", "function": "kurtosisSample", "x": x,
         "value": num(stats.kurtosis(x, bias=False))},
        {"reference": "scipy.stats.skew", "function": "skewnessPopulation", "x": x, "value": num(stats.skew(x))},
        {"reference": "scipy.stats.kurtosis", "function": "kurtosisPopulation", "x": x,
         "value": num(stats.kurtosis(x))},
        {"reference": "numpy.var(ddof=1)", "function": "variance", "x": x, "value": num(np.var(x, ddof=1))},
        {"reference": "scipy.stats.gmean", "function": "geometricMean", "x": x, "value": num(stats.gmean(x))},
        {"reference": "scipy.stats.hmean", "function": "harmonicMean", "x": x, "value": num(stats.hmean(x))},
        {"reference": "scipy.stats.trim_mean(0.1)", "function": "trimmedMean", "x": x, "proportion": 0.1,
         "value": num(stats.trim_mean(x, 0.1))},
        {"reference": "scipy.stats.sem", "function": "standardError", "x": x, "value": num(stats.sem(x))},
        {"reference": "scipy.stats.pearsonr", "function": "pearson", "x": x, "y": y,
         "value": num(stats.pearsonr(x, y)[0])},
        {"reference": "scipy.stats.spearmanr", "function": "spearman", "x": ties_x, "y": ties_y,
         "value": num(stats.spearmanr(ties_x, ties_y)[0])},
        {"reference": "scipy.stats.kendalltau(variant='b')", "function": "kendall", "x": ties_x, "y": ties_y,
         "value": num(stats.kendalltau(ties_x, ties_y)[0])},
        {"reference": "scipy.stats.kendalltau(variant='b')", "function": "kendall", "x": x, "y": y,
         "value": num(stats.kendalltau(x, y)[0])},
        {"reference": "scipy.stats.rankdata", "function": "ranks", "x": ties_x,
         "values": [num(v) for v in stats.rankdata(ties_x)]},
        {"reference": "numpy.cov(ddof=1)", "function": "covariance", "x": x, "y": y,
         "value": num(np.cov(x, y, ddof=1)[0][1])},
    ]
    return cases


def test_record(reference, function, args, statistic, p, **extra):
    case = {"reference": reference, "function": function, "args": args, "statistic": num(statistic),
            "pValue": num(p)}
    case.update({k: (num(v) if isinstance(v, (float, np.floating, int)) and not isinstance(v, bool) else v)
                 for k, v in extra.items()})
    return case


def inference_cases():
    a = sample(11, 15, 10, 2)
    b = sample(12, 19, 11.2, 3)
    c = sample(13, 12, 9.5, 2.5)
    pa = sample(14, 15, 10.4, 2)
    cases = []
    for alt, name in (("two-sided", "twoSided"), ("less", "less"), ("greater", "greater")):
        r = stats.ttest_1samp(a, 9.3, alternative=alt)
        cases.append(test_record("scipy.stats.ttest_1samp", "tTest", {"x": a, "mu": 9.3, "alternative": name},
                                 r.statistic, r.pvalue))
        for equal in (True, False):
            r = stats.ttest_ind(a, b, equal_var=equal, alternative=alt)
            cases.append(test_record("scipy.stats.ttest_ind", "tTest2",
                                     {"x": a, "y": b, "equalVariances": equal, "alternative": name},
                                     r.statistic, r.pvalue))
        r = stats.ttest_rel(a, pa, alternative=alt)
        cases.append(test_record("scipy.stats.ttest_rel", "pairedTTest", {"x": a, "y": pa, "alternative": name},
                                 r.statistic, r.pvalue))
        for cc in (True, False):
            r = stats.mannwhitneyu(a, b, use_continuity=cc, alternative=alt, method="asymptotic")
            cases.append(test_record("scipy.stats.mannwhitneyu(method='asymptotic')", "mannWhitneyU",
                                     {"x": a, "y": b, "alternative": name, "continuity": cc},
                                     r.statistic, r.pvalue))
            r = stats.wilcoxon(a, pa, correction=cc, alternative=alt, method="approx")
            cases.append(test_record("scipy.stats.wilcoxon(method='approx')", "wilcoxon",
                                     {"x": a, "y": pa, "alternative": name, "continuity": cc},
                                     r.statistic, r.pvalue))
        for method in ("pearson", "spearman", "kendall"):
            fn = {"pearson": stats.pearsonr, "spearman": stats.spearmanr, "kendall": stats.kendalltau}[method]
            r = fn(a, pa, alternative=alt) if method != "kendall" else stats.kendalltau(a, pa, alternative=alt,
                                                                                        method="asymptotic")
            cases.append(test_record(f"scipy.stats.{fn.__name__}", "correlationTest",
                                     {"x": a, "y": pa, "method": method, "alternative": name},
                                     math.nan, r.pvalue, estimate=r[0]))
        r = stats.f.cdf(np.var(a, ddof=1) / np.var(b, ddof=1), len(a) - 1, len(b) - 1)
        p = {"twoSided": min(1.0, 2 * min(r, 1 - r)), "less": r, "greater": 1 - r}[name]
        cases.append(test_record("scipy.stats.f.cdf of var(x)/var(y)", "varianceFTest",
                                 {"x": a, "y": b, "alternative": name},
                                 np.var(a, ddof=1) / np.var(b, ddof=1), p))
        z, p = sm.stats.ztest(a, value=9.3, alternative={"twoSided": "two-sided", "less": "smaller",
                                                          "greater": "larger"}[name])
        cases.append(test_record("statsmodels.stats.weightstats.ztest", "zTest",
                                 {"x": a, "mu": 9.3, "alternative": name}, z, p))
        z, p = proportion.proportions_ztest(37, 80, value=0.35, prop_var=0.35,
                                            alternative={"twoSided": "two-sided", "less": "smaller",
                                                         "greater": "larger"}[name])
        cases.append(test_record("statsmodels proportions_ztest(prop_var=p0)", "proportionZTest",
                                 {"successes": 37, "trials": 80, "p0": 0.35, "alternative": name}, z, p))
        z, p = proportion.proportions_ztest([37, 22], [80, 70],
                                            alternative={"twoSided": "two-sided", "less": "smaller",
                                                         "greater": "larger"}[name])
        cases.append(test_record("statsmodels proportions_ztest (two samples, pooled)", "proportionZTest2",
                                 {"s1": 37, "n1": 80, "s2": 22, "n2": 70, "alternative": name}, z, p))
    r = stats.pearsonr(a, pa)
    ci = r.confidence_interval(0.9)
    cases.append(test_record("scipy.stats.pearsonr(...).confidence_interval(0.9)", "pearsonInterval",
                             {"x": a, "y": pa, "level": 0.9}, math.nan, r.pvalue, lower=ci.low, upper=ci.high))
    r = stats.kruskal(a, b, c)
    cases.append(test_record("scipy.stats.kruskal", "kruskalWallis", {"groups": [a, b, c]}, r.statistic, r.pvalue))
    tied = [[1, 2, 2, 3, 3, 3], [2, 3, 3, 4, 4], [1, 1, 2, 5, 5, 5, 5]]
    r = stats.kruskal(*tied)
    cases.append(test_record("scipy.stats.kruskal", "kruskalWallis", {"groups": tied}, r.statistic, r.pvalue))
    r = stats.jarque_bera(b)
    cases.append(test_record("scipy.stats.jarque_bera", "jarqueBera", {"x": b}, r.statistic, r.pvalue))
    for n, seed in ((3, 21), (4, 22), (5, 23), (6, 24), (11, 25), (12, 26), (40, 27), (600, 28)):
        x = sample(seed, n, 0, 1)
        x = [v * v for v in x] if n == 40 else x
        w, p = stats.shapiro(x)
        cases.append(test_record("scipy.stats.shapiro", "shapiroWilk", {"x": x}, w, p))
    obs = [18.0, 22.0, 31.0, 29.0]
    r = stats.chisquare(obs)
    cases.append(test_record("scipy.stats.chisquare", "goodnessOfFit", {"observed": obs}, r.statistic, r.pvalue))
    exp = [20.0, 20.0, 30.0, 30.0]
    r = stats.chisquare(obs, exp, ddof=1)
    cases.append(test_record("scipy.stats.chisquare(ddof=1)", "goodnessOfFit",
                             {"observed": obs, "expected": exp, "estimatedParameters": 1}, r.statistic, r.pvalue))
    for table, yates in (([[10, 20], [30, 40]], True), ([[10, 20], [30, 40]], False),
                         ([[12, 5, 9], [7, 14, 11], [3, 8, 16]], False)):
        chi2, p, dof, expected = stats.chi2_contingency(table, correction=yates)
        cases.append(test_record("scipy.stats.chi2_contingency", "independence", {"table": table, "yates": yates},
                                 chi2, p, expected=[[num(v) for v in row] for row in expected],
                                 cramersV=num(stats.contingency.association(table, method="cramer"))))
    r = stats.f_oneway(a, b, c)
    cases.append(test_record("scipy.stats.f_oneway", "oneWayANOVA", {"groups": [a, b, c]}, r.statistic, r.pvalue))
    t = stats.tukey_hsd(a, b, c)
    ci = t.confidence_interval(0.95)
    cases.append({"reference": "scipy.stats.tukey_hsd", "function": "tukeyHSD", "args": {"groups": [a, b, c]},
                  "pValues": [[num(v) for v in row] for row in t.pvalue],
                  "lower": [[num(v) for v in row] for row in ci.low],
                  "upper": [[num(v) for v in row] for row in ci.high]})
    for center in ("mean", "median"):
        r = stats.levene(a, b, c, center=center)
        cases.append(test_record(f"scipy.stats.levene(center='{center}')", "levene",
                                 {"groups": [a, b, c], "center": center}, r.statistic, r.pvalue))
    r = stats.bartlett(a, b, c)
    cases.append(test_record("scipy.stats.bartlett", "bartlett", {"groups": [a, b, c]}, r.statistic, r.pvalue))
    layout = [[sample(31, 3, 5), sample(32, 3, 6), sample(33, 3, 5.5)],
              [sample(34, 3, 7), sample(35, 3, 6.5), sample(36, 3, 9)]]
    rows = [(i, j, v) for i, level in enumerate(layout) for j, cell in enumerate(level) for v in cell]
    frame = pd.DataFrame(rows, columns=["r", "c", "y"])
    table = sm.stats.anova_lm(ols("y ~ C(r) * C(c)", frame).fit(), typ=2)
    cases.append({"reference": "statsmodels anova_lm(ols('y ~ C(r) * C(c)'), typ=2)", "function": "twoWayReplicated",
                  "args": {"layout": layout},
                  "F": [num(v) for v in table["F"][:3]], "pValues": [num(v) for v in table["PR(>F)"][:3]],
                  "sumOfSquares": [num(v) for v in table["sum_sq"]]})
    plain = [[4.1, 5.3, 6.0], [3.9, 6.2, 6.8], [5.0, 6.1, 8.3], [4.4, 5.0, 7.1]]
    rows = [(i, j, v) for i, row in enumerate(plain) for j, v in enumerate(row)]
    frame = pd.DataFrame(rows, columns=["r", "c", "y"])
    table = sm.stats.anova_lm(ols("y ~ C(r) + C(c)", frame).fit(), typ=2)
    cases.append({"reference": "statsmodels anova_lm(ols('y ~ C(r) + C(c)'), typ=2)", "function": "twoWay",
                  "args": {"table": plain},
                  "F": [num(v) for v in table["F"][:2]], "pValues": [num(v) for v in table["PR(>F)"][:2]]})
    for method, sm_method in (("wilson", "wilson"), ("wald", "normal"), ("clopperPearson", "beta")):
        for s, n in ((0, 10), (7, 23), (23, 23)):
            lo, hi = proportion.proportion_confint(s, n, alpha=0.05, method=sm_method)
            cases.append({"reference": f"statsmodels proportion_confint(method='{sm_method}')",
                          "function": "proportionInterval", "args": {"successes": s, "trials": n, "method": method},
                          "lower": num(lo), "upper": num(hi)})
    lo, hi = stats.t.interval(0.9, len(a) - 1, loc=np.mean(a), scale=stats.sem(a))
    cases.append({"reference": "scipy.stats.t.interval", "function": "meanInterval", "args": {"x": a, "level": 0.9},
                  "lower": num(lo), "upper": num(hi)})
    df = len(b) - 1
    v = np.var(b, ddof=1)
    cases.append({"reference": "scipy.stats.chi2.ppf", "function": "varianceInterval", "args": {"x": b, "level": 0.95},
                  "lower": num(df * v / stats.chi2.isf(0.025, df)), "upper": num(df * v / stats.chi2.ppf(0.025, df))})
    return cases


def input_distribution_cases():
    cases = []
    laws = [
        ({"normal": {"mean": 100, "sd": 15}}, lambda p: stats.norm.ppf(p, 100, 15), "scipy.stats.norm.ppf"),
        ({"lognormal": {"mu": 0.3, "sigma": 0.8}}, lambda p: stats.lognorm.ppf(p, 0.8, scale=math.exp(0.3)),
         "scipy.stats.lognorm.ppf"),
        ({"triangular": {"min": 2, "mode": 3, "max": 7}}, lambda p: stats.triang.ppf(p, 0.2, loc=2, scale=5),
         "scipy.stats.triang.ppf"),
        ({"pert": {"min": 10, "mode": 14, "max": 30, "lambda": 4}},
         lambda p: 10 + 20 * stats.beta.ppf(p, 1 + 4 * 4 / 20, 1 + 4 * 16 / 20), "scipy.stats.beta.ppf"),
    ]
    moments = {"normal": stats.norm(100, 15), "lognormal": stats.lognorm(0.8, scale=math.exp(0.3)),
               "triangular": stats.triang(0.2, loc=2, scale=5),
               "pert": stats.beta(1 + 4 * 4 / 20, 1 + 4 * 16 / 20, loc=10, scale=20)}
    for law, ppf, ref in laws:
        ps = [1e-6, 0.025, 0.3, 0.5, 0.77, 0.999]
        name = next(iter(law))
        cases.append({"reference": ref, "function": "inputQuantile", "law": law, "p": ps,
                      "values": [num(ppf(p)) for p in ps], "mean": num(moments[name].mean()),
                      "variance": num(moments[name].var())})
    return cases


def regression_data():
    rng = np.random.default_rng(4301)
    n = 40
    x1 = np.round(rng.normal(0, 1, n), 4)
    x2 = np.round(rng.normal(2, 1.5, n), 4)
    noise = rng.normal(0, 1, n) * (0.5 + np.abs(x1))
    y = np.round(1 + 2 * x1 - 0.7 * x2 + 0.3 * x1 * x1 + noise, 4)
    w = np.round(1 / (0.5 + np.abs(x1)) ** 2, 4)
    groups = [i % 6 for i in range(n)]
    return n, x1, x2, y, w, groups


def ols_record(res, reference, args):
    out = {"reference": reference, "function": "linearFit", "args": args,
           "coefficients": [num(v) for v in res.params], "standardErrors": [num(v) for v in res.bse],
           "statistics": [num(v) for v in res.tvalues], "pValues": [num(v) for v in res.pvalues],
           "ciLower": [num(v) for v in res.conf_int(0.05)[:, 0]], "ciUpper": [num(v) for v in res.conf_int(0.05)[:, 1]],
           "rSquared": num(res.rsquared), "adjustedRSquared": num(res.rsquared_adj),
           "logLikelihood": num(res.llf), "aic": num(res.aic), "bic": num(res.bic),
           "fStatistic": num(np.squeeze(res.fvalue)), "fPValue": num(np.squeeze(res.f_pvalue))}
    return out


def regression_cases():
    from statsmodels.stats.outliers_influence import variance_inflation_factor, OLSInfluence
    from statsmodels.stats import diagnostic
    from statsmodels.stats.stattools import durbin_watson, jarque_bera
    n, x1, x2, y, w, groups = regression_data()
    X = sm.add_constant(np.column_stack([x1, x2]))
    data = {"y": [float(v) for v in y], "x1": [float(v) for v in x1], "x2": [float(v) for v in x2],
            "weights": [float(v) for v in w], "groups": groups}
    cases = [{"function": "regressionData", "reference": "numpy.random.default_rng(4301)", "data": data}]
    variants = [("nonrobust", {}, {}), ("hc0", {}, {"cov_type": "HC0"}), ("hc1", {}, {"cov_type": "HC1"}),
                ("hc2", {}, {"cov_type": "HC2"}), ("hc3", {}, {"cov_type": "HC3"}),
                ("hac", {"maxLags": 3, "smallSample": False},
                 {"cov_type": "HAC", "cov_kwds": {"maxlags": 3, "use_correction": False}}),
                ("hac", {"maxLags": 2, "smallSample": True},
                 {"cov_type": "HAC", "cov_kwds": {"maxlags": 2, "use_correction": True}}),
                ("cluster", {"groups": groups, "smallSample": True},
                 {"cov_type": "cluster", "cov_kwds": {"groups": np.array(groups), "use_correction": True},
                  "use_t": True})]
    for name, payload, kwargs in variants:
        res = sm.OLS(y, X).fit(**kwargs)
        label = kwargs.get("cov_type", "nonrobust")
        case = ols_record(res, f"statsmodels OLS(...).fit(cov_type='{label}')",
                          {"covariance": {name: payload}, "weighted": False, "useT": kwargs.get("use_t")})
        cases.append(case)
    res = sm.WLS(y, X, weights=w).fit()
    cases.append(ols_record(res, "statsmodels WLS(weights).fit()", {"covariance": {"nonrobust": {}}, "weighted": True,
                                                                     "useT": None}))
    res = sm.WLS(y, X, weights=w).fit(cov_type="HC3")
    cases.append(ols_record(res, "statsmodels WLS(weights).fit(cov_type='HC3')",
                            {"covariance": {"hc3": {}}, "weighted": True, "useT": None}))
    res = sm.OLS(y, X).fit()
    infl = OLSInfluence(res)
    cases.append({"reference": "statsmodels variance_inflation_factor, OLSInfluence, numpy.linalg.cond",
                  "function": "linearExtras",
                  "vif": [num(variance_inflation_factor(X, j)) for j in (1, 2)],
                  "conditionNumber": num(np.linalg.cond(X)),
                  "leverage": [num(v) for v in infl.hat_matrix_diag[:5]],
                  "studentized": [num(v) for v in infl.resid_studentized_internal[:5]],
                  "cooks": [num(v) for v in infl.cooks_distance[0][:5]]})
    e = res.resid
    lm, lmp, f, fp = diagnostic.het_breuschpagan(e, X, robust=True)
    cases.append({"reference": "statsmodels het_breuschpagan(robust=True)", "function": "breuschPagan",
                  "studentized": True, "statistic": num(lm), "pValue": num(lmp), "f": num(f), "fPValue": num(fp)})
    lm, lmp, f, fp = diagnostic.het_breuschpagan(e, X, robust=False)
    cases.append({"reference": "statsmodels het_breuschpagan(robust=False)", "function": "breuschPagan",
                  "studentized": False, "statistic": num(lm), "pValue": num(lmp), "f": num(f), "fPValue": num(fp)})
    lm, lmp, f, fp = diagnostic.het_white(e, X)
    cases.append({"reference": "statsmodels het_white", "function": "white", "statistic": num(lm), "pValue": num(lmp),
                  "f": num(f), "fPValue": num(fp)})
    lm, lmp, f, fp = diagnostic.acorr_breusch_godfrey(res, nlags=3)
    cases.append({"reference": "statsmodels acorr_breusch_godfrey(nlags=3)", "function": "breuschGodfrey", "lags": 3,
                  "statistic": num(lm), "pValue": num(lmp), "f": num(f), "fPValue": num(fp)})
    lb = diagnostic.acorr_ljungbox(e, lags=[5], boxpierce=True, model_df=1)
    cases.append({"reference": "statsmodels acorr_ljungbox(lags=[5], model_df=1, boxpierce=True)",
                  "function": "ljungBox", "lags": 5, "modelDF": 1,
                  "statistic": num(lb["lb_stat"].iloc[0]), "pValue": num(lb["lb_pvalue"].iloc[0]),
                  "bpStatistic": num(lb["bp_stat"].iloc[0]), "bpPValue": num(lb["bp_pvalue"].iloc[0])})
    jb, jbp, skew, kurt = jarque_bera(e)
    cases.append({"reference": "statsmodels jarque_bera, durbin_watson", "function": "jarqueBera",
                  "statistic": num(jb), "pValue": num(jbp), "skewness": num(skew), "kurtosis": num(kurt),
                  "durbinWatson": num(durbin_watson(e))})
    r = diagnostic.linear_reset(res, power=3, use_f=True)
    cases.append({"reference": "statsmodels linear_reset(power=3, use_f=True)", "function": "reset", "power": 3,
                  "statistic": num(r.fvalue), "pValue": num(r.pvalue)})
    return cases


def least_squares_cases():
    from scipy import optimize
    rng = np.random.default_rng(4306)
    x = np.round(np.linspace(0, 4, 25), 4)
    y = np.round(2.5 * np.exp(-1.3 * x) + 0.4 + rng.normal(0, 0.03, x.size), 5)
    w = np.round(1 + 0.5 * np.cos(x), 4)

    def model(t, a, b, c):
        return a * np.exp(-b * t) + c

    cases = []
    for weighted in (False, True):
        # curve_fit weights residuals by 1/sigma: sigma = 1/w multiplies each residual by w.
        sigma = 1 / w if weighted else None
        popt, pcov = optimize.curve_fit(model, x, y, p0=[1, 1, 0], sigma=sigma, absolute_sigma=False,
                                        xtol=1e-14, ftol=1e-14, gtol=1e-14)
        cases.append({"reference": "scipy.optimize.curve_fit(absolute_sigma=False)", "function": "curveFit",
                      "x": [float(v) for v in x], "y": [float(v) for v in y],
                      "weights": [float(v) for v in w] if weighted else None,
                      "parameters": [num(v) for v in popt], "standardErrors": [num(v) for v in np.sqrt(np.diag(pcov))]})
    return cases


def clustering_cases():
    from scipy.cluster import hierarchy
    rng = np.random.default_rng(4302)
    pts = np.round(np.vstack([rng.normal(0, 1, (9, 2)), rng.normal(4, 1, (8, 2)), rng.normal([0, 5], 1, (8, 2))]), 4)
    cases = []
    for method in ("single", "complete", "average", "ward"):
        z = hierarchy.linkage(pts, method=method)
        cases.append({"reference": f"scipy.cluster.hierarchy.linkage(method='{method}')", "function": "linkage",
                      "method": method, "points": pts.tolist(),
                      "merges": [[int(a), int(b), num(d), int(c)] for a, b, d, c in z],
                      "labels3": [int(v) for v in hierarchy.fcluster(z, 3, criterion="maxclust")]})
    return cases


def multivariate_cases():
    from scipy.cluster import vq
    rng = np.random.default_rng(4303)
    pts = np.round(np.vstack([rng.normal(0, 1, (15, 2)), rng.normal(5, 1, (15, 2)), rng.normal([0, 6], 1, (15, 2))]), 4)
    init = np.array([[1.0, 1.0], [4.0, 4.0], [1.0, 5.0]])
    centroids, labels = vq.kmeans2(pts, init, iter=100, minit="matrix")
    # Silhouette from scipy's distance matrix, written out (a - b over max) so no clustering library is needed.
    from scipy.spatial.distance import cdist
    d = cdist(pts, pts)
    samples = []
    for i in range(len(pts)):
        own = labels == labels[i]
        a = d[i, own].sum() / (own.sum() - 1)
        b = min(d[i, labels == c].mean() for c in set(labels) if c != labels[i])
        samples.append((b - a) / max(a, b))
    cases = [{"reference": "scipy.cluster.vq.kmeans2(minit='matrix'), scipy.spatial.distance.cdist",
              "function": "kmeans", "points": pts.tolist(), "initial": init.tolist(),
              "centroids": centroids.tolist(), "labels": [int(v) for v in labels],
              "silhouette": num(np.mean(samples))}]
    data = np.round(rng.normal(0, 1, (12, 4)) @ np.array([[2, 0.5, 0, 0], [0, 1, 0.3, 0], [0, 0, 0.5, 0.2],
                                                            [0.1, 0, 0, 0.2]]), 4)
    for standardize in (False, True):
        z = (data - data.mean(0)) / (data.std(0, ddof=1) if standardize else 1)
        values, vectors = np.linalg.eigh(np.cov(z, rowvar=False))
        order = np.argsort(values)[::-1]
        values, vectors = values[order], vectors[:, order]
        for i in range(vectors.shape[1]):
            top = np.argmax(np.abs(vectors[:, i]))
            if vectors[top, i] < 0:
                vectors[:, i] = -vectors[:, i]
        cases.append({"reference": "numpy.linalg.eigh(numpy.cov)", "function": "pca", "standardize": standardize,
                      "data": data.tolist(), "variances": [num(v) for v in values],
                      "components": vectors.T.tolist(), "scores": (z @ vectors[:, :2]).tolist()})
    return cases


def smoothing_cases():
    from statsmodels.tsa.holtwinters import ExponentialSmoothing
    rng = np.random.default_rng(4408)
    t = np.arange(24)
    y = np.round(20 + 0.5 * t + 3 * np.sin(2 * np.pi * t / 4) + rng.normal(0, 0.5, t.size), 3)
    cases = []
    configs = [("none", "none", None, {"smoothing_level": 0.4}, {"alpha": 0.4}, None),
               ("additive", "none", None, {"smoothing_level": 0.5, "smoothing_trend": 0.2},
                {"alpha": 0.5, "beta": 0.2}, None),
               ("dampedAdditive", "none", None, {"smoothing_level": 0.5, "smoothing_trend": 0.2, "damping_trend": 0.9},
                {"alpha": 0.5, "beta": 0.2, "phi": 0.9}, None),
               ("additive", "additive", 4, {"smoothing_level": 0.3, "smoothing_trend": 0.1, "smoothing_seasonal": 0.2},
                {"alpha": 0.3, "beta": 0.1, "gamma": 0.2}, [2.0, 0.5, -2.5, -0.5]),
               ("additive", "multiplicative", 4,
                {"smoothing_level": 0.3, "smoothing_trend": 0.1, "smoothing_seasonal": 0.2},
                {"alpha": 0.3, "beta": 0.1, "gamma": 0.2}, [1.1, 1.02, 0.9, 0.98])]
    for trend, seasonal, m, sm_params, params, s0 in configs:
        kwargs = {"trend": None if trend == "none" else "add", "damped_trend": trend == "dampedAdditive",
                  "seasonal": None if seasonal == "none" else ("add" if seasonal == "additive" else "mul"),
                  "seasonal_periods": m, "initialization_method": "known", "initial_level": 19.5}
        if trend != "none":
            kwargs["initial_trend"] = 0.4
        if s0 is not None:
            kwargs["initial_seasonal"] = s0
        model = ExponentialSmoothing(y, **kwargs).fit(optimized=False, **sm_params)
        cases.append({"reference": "statsmodels holtwinters.ExponentialSmoothing(initialization_method='known')",
                      "function": "smoothing", "y": [float(v) for v in y], "trend": trend, "seasonal": seasonal,
                      "period": m or 1, "parameters": params,
                      "initialization": {"known": {"level": 19.5, "trend": 0.4, "seasonal": s0 or []}},
                      "fitted": [num(v) for v in model.fittedvalues], "sse": num(model.sse),
                      "forecast": [num(v) for v in model.forecast(6)]})
    return cases


def estimated_smoothing_cases():
    """Holt-Winters with the initial states estimated with the parameters; a first season far off the
    pattern makes states derived from it a poor start."""
    from statsmodels.tsa.holtwinters import ExponentialSmoothing
    rng = np.random.default_rng(44108)
    t = np.arange(96)
    y = 120 + 1.2 * t + 15 * np.sin(2 * np.pi * t / 12) + rng.normal(0, 2.0, t.size)
    y[:12] += rng.normal(0, 8.0, 12)
    y = np.round(y, 2)
    cases = []
    for seasonal in ("additive", "multiplicative"):
        model = ExponentialSmoothing(y, trend="add", seasonal="add" if seasonal == "additive" else "mul",
                                     seasonal_periods=12, initialization_method="estimated").fit()
        cases.append({"reference": "statsmodels holtwinters.ExponentialSmoothing(initialization_method='estimated').fit()",
                      "function": "estimatedSmoothing", "y": [float(v) for v in y], "trend": "additive",
                      "seasonal": seasonal, "period": 12, "sse": num(model.sse)})
    return cases


def bootstrap_cases():
    from scipy.stats import _resampling
    rng = np.random.default_rng(4401)
    x = np.round(rng.gamma(2.0, 1.5, 15), 4)
    sets = rng.integers(0, x.size, (40, x.size))
    cases = []
    for name, stat in (("mean", np.mean), ("std", np.std)):
        reps = np.array([stat(x[idx]) for idx in sets])
        a1, a2, accel = _resampling._bca_interval((x,), lambda v, axis: stat(v, axis=axis), -1, 0.05, reps, None)
        cases.append({"reference": "scipy.stats._resampling._bca_interval (scipy.stats.bootstrap's BCa)",
                      "function": "bootstrapBCa", "statistic": name, "x": [float(v) for v in x],
                      "indexSets": sets.tolist(), "replicates": [num(v) for v in reps],
                      "percentile": [num(np.percentile(reps, 5)), num(np.percentile(reps, 95))],
                      "bca": [num(np.percentile(reps, 100 * float(a1))), num(np.percentile(reps, 100 * float(a2)))],
                      "standardError": num(np.std(reps, ddof=1)), "acceleration": num(accel)})
    return cases


def logistic_cases():
    rng = np.random.default_rng(4322)
    n = 60
    x1 = np.round(rng.normal(0, 1, n), 4)
    x2 = np.round(rng.normal(1, 2, n), 4)
    eta = -0.4 + 1.2 * x1 - 0.5 * x2
    y = (rng.random(n) < 1 / (1 + np.exp(-eta))).astype(float)
    res = sm.Logit(y, sm.add_constant(np.column_stack([x1, x2]))).fit(disp=0, method="newton", tol=1e-12)
    ci = res.conf_int(0.05)
    return [{"reference": "statsmodels Logit(...).fit(method='newton')", "function": "logistic",
             "y": [float(v) for v in y], "x1": [float(v) for v in x1], "x2": [float(v) for v in x2],
             "coefficients": [num(v) for v in res.params], "standardErrors": [num(v) for v in res.bse],
             "pValues": [num(v) for v in res.pvalues], "ciLower": [num(v) for v in ci[:, 0]],
             "ciUpper": [num(v) for v in ci[:, 1]], "logLikelihood": num(res.llf), "nullLogLikelihood": num(res.llnull),
             "pseudoRSquared": num(res.prsquared), "lrStatistic": num(res.llr), "lrPValue": num(res.llr_pvalue),
             "aic": num(res.aic), "bic": num(res.bic)}]


def autocorrelation_cases():
    from statsmodels.tsa.stattools import acf, pacf
    rng = np.random.default_rng(4405)
    e = rng.normal(0, 1, 80)
    x = np.zeros(80)
    for t in range(80):
        x[t] = e[t] + (0.6 * x[t - 1] if t else 0) - (0.2 * x[t - 2] if t > 1 else 0)
    x = np.round(x, 4)
    values, confint = acf(x, nlags=12, alpha=0.05, fft=False)
    partial = pacf(x, nlags=12, method="ldb")
    return [{"reference": "statsmodels.tsa.stattools.acf(alpha=0.05), pacf(method='ldb')", "function": "acf",
             "x": [float(v) for v in x], "acf": [num(v) for v in values],
             "lower": [num(v) for v in confint[:, 0]], "upper": [num(v) for v in confint[:, 1]],
             "pacf": [num(v) for v in partial]}]


def arima_cases():
    from statsmodels.tsa.arima.model import ARIMA
    rng = np.random.default_rng(4406)
    e = rng.normal(0, 1, 220)
    w = np.zeros(220)
    for t in range(220):
        w[t] = 0.3 + e[t] + (0.5 * w[t - 1] if t else 0) + (0.4 * e[t - 1] if t else 0)
    y = np.round(np.cumsum(w[20:]) + 10, 4)
    cases = []
    for order, trend in (((1, 1, 1), "n"), ((1, 1, 1), "t"), ((2, 0, 1), "c")):
        series = y if order[1] else np.round(w[20:], 4)
        params = {"n": [0.45, 0.35, 1.1], "t": [0.3, 0.45, 0.35, 1.1], "c": [0.6, 0.4, 0.1, 0.35, 1.1]}[trend]
        model = ARIMA(series, order=order, trend=trend)
        # The exact likelihood of the differenced series: an ARMA on the differences (mean form), without
        # the approximate diffuse start that statsmodels' state-space differencing uses.
        exact = ARIMA(np.diff(series, order[1]), order=(order[0], 0, order[2]), trend="n" if trend == "n" else "c")
        ll = exact.loglike(np.array(params))
        res = exact.fit()
        fc = res.get_forecast(5)
        cases.append({"reference": f"statsmodels ARIMA(order={order}, trend='{trend}') loglike, fit and get_forecast",
                      "function": "arima", "y": [float(v) for v in series], "order": list(order), "trend": trend,
                      "params": params, "loglike": num(ll), "fitLogLikelihood": num(res.llf),
                      "forecastFixed": [num(v) for v in model.filter(np.array(params)).get_forecast(5).predicted_mean],
                      "forecastFixedSe": [num(v) for v in model.filter(np.array(params)).get_forecast(5).se_mean]})
    return cases


def adf_cases():
    from statsmodels.tsa.stattools import adfuller
    rng = np.random.default_rng(4410)
    walk = np.round(np.cumsum(rng.normal(0.1, 1, 150)), 4)
    ar = np.zeros(150)
    e = rng.normal(0, 1, 150)
    for t in range(1, 150):
        ar[t] = 0.6 * ar[t - 1] + e[t]
    ar = np.round(ar, 4)
    cases = [{"reference": "numpy.random.default_rng(4410)", "function": "adfSeries",
              "series": {"walk": [float(v) for v in walk], "ar": [float(v) for v in ar]}}]
    for name, series in (("walk", walk), ("ar", ar)):
        for regression in ("n", "c", "ct"):
            for autolag, lag in ((None, 3), ("AIC", None), ("BIC", 6)):
                r = adfuller(series, maxlag=lag, regression=regression, autolag=autolag)
                case = {"reference": f"statsmodels adfuller(regression='{regression}', autolag={autolag!r})",
                        "function": "adf", "series": name, "regression": regression,
                        "autolag": autolag, "maxlag": lag, "statistic": num(r[0]), "pValue": num(r[1]),
                        "usedLag": int(r[2]), "nobs": int(r[3]),
                        "critical": [num(r[4]["1%"]), num(r[4]["5%"]), num(r[4]["10%"])]}
                if autolag:
                    case["icbest"] = num(r[5])
                cases.append(case)
    return cases


def panel_cases():
    rng = np.random.default_rng(4304)
    entities, periods = 5, 6
    ent = np.repeat(np.arange(entities), periods)
    tim = np.tile(np.arange(2018, 2018 + periods), entities)
    x1 = np.round(rng.normal(0, 1, ent.size), 4)
    x2 = np.round(rng.normal(2, 1, ent.size), 4)
    y = np.round(1.5 * x1 - 0.8 * x2 + ent * 0.7 + (tim - 2018) * 0.2 + rng.normal(0, 0.5 + 0.3 * np.abs(x1)), 4)
    cases = []
    for time_effects in (False, True):
        cols = [x1, x2] + [(ent == g).astype(float) for g in range(entities)]
        if time_effects:
            cols += [(tim == t).astype(float) for t in range(2019, 2018 + periods)]
        lsdv = np.column_stack(cols)
        fits = {"unadjusted": sm.OLS(y, lsdv).fit(), "robust": sm.OLS(y, lsdv).fit(cov_type="HC1"),
                "lsdv": sm.OLS(y, lsdv).fit(cov_type="cluster", cov_kwds={"groups": ent, "use_correction": True})}
        for kind, res in fits.items():
            cases.append({"reference": f"statsmodels OLS with entity{' and time' if time_effects else ''} dummies "
                                       f"({'nonrobust' if kind == 'unadjusted' else 'HC1' if kind == 'robust' else 'cluster'})",
                          "function": "panel", "timeEffects": time_effects, "covariance": kind,
                          "y": [float(v) for v in y], "x1": [float(v) for v in x1], "x2": [float(v) for v in x2],
                          "entity": [f"e{g}" for g in ent], "time": [float(t) for t in tim],
                          "coefficients": [num(v) for v in res.params[:2]], "standardErrors": [num(v) for v in res.bse[:2]]})
    return cases


def mp_moments(x):
    """Mean and central moments 2..4 of the doubles x, exactly (40 digits)."""
    xs = [mpmath.mpf(v) for v in x]
    n = len(xs)
    m = mpmath.fsum(xs) / n
    return m, [mpmath.fsum((v - m) ** k for v in xs) / n for k in (2, 3, 4)]


def scale_cases():
    """Data far from 1, where sums of powers leave the range of doubles. The references are exact (mpmath on
    the very doubles of the case) or, for Shapiro-Wilk, scipy on the data brought back near 1 by the scale,
    which W does not depend on."""
    cases = []
    base = [1, 2, 3, 4, 5, 6]
    for factor in (1e-100, 1e100):
        x = [v * factor for v in base]
        _, (m2, m3, m4) = mp_moments(x)
        s, k = m3 / m2 ** 1.5, m4 / m2 ** 2 - 3
        jb = len(x) / mpmath.mpf(6) * (s * s + k * k / 4)
        cases.append(test_record("mpmath (exact moments)", "jarqueBera", {"x": x}, jb, mpmath.exp(-jb / 2)))
    w_sample = sample(17, 20, 0, 1, 3)
    for factor in (1e-200, 1e200):
        x = [v * factor for v in w_sample]
        w, p = stats.shapiro([v / factor for v in x])
        cases.append(test_record("scipy.stats.shapiro (at scale 1)", "shapiroWilk", {"x": x}, w, p))
    a = [v * 1e308 for v in [1.7, -1.2, 0.4, 1.1, -1.6, 0.9]]
    b = [v * 1e308 for v in [-0.3, 0.8, -1.7, 1.5, -0.9]]
    ma, (va, _, _) = mp_moments(a)
    mb, (vb, _, _) = mp_moments(b)
    va, vb = va * len(a) / (len(a) - 1), vb * len(b) / (len(b) - 1)
    qa, qb = va / len(a), vb / len(b)
    t = (ma - mb) / mpmath.sqrt(qa + qb)
    df = (qa + qb) ** 2 / (qa ** 2 / (len(a) - 1) + qb ** 2 / (len(b) - 1))
    p = 2 * stats.t.sf(abs(float(t)), float(df))
    cases.append(test_record("mpmath (exact Welch t and df)", "welch", {"x": a, "y": b}, t, p, df=float(df)))
    x = [v * 1e-200 for v in [2.1, 2.5, 1.9, 2.8, 2.2]]
    m, (v2, _, _) = mp_moments(x)
    sd = mpmath.sqrt(v2 * len(x) / (len(x) - 1))
    t = m / (sd / mpmath.sqrt(len(x)))
    cases.append(test_record("mpmath (exact t)", "tTest1", {"x": x, "mu": 0}, t,
                             2 * stats.t.sf(abs(float(t)), len(x) - 1)))
    for values in ([1e308] * 6, [1.5e308, 1.7e308, -0.2e308, 1.6e308]):
        cases.append({"reference": "mpmath.fsum", "function": "mean", "x": values,
                      "mean": num(mpmath.fsum(mpmath.mpf(v) for v in values) / len(values))})
    return cases


def main():
    os.makedirs(OUT, exist_ok=True)
    write("models.json", input_distribution_cases() + regression_cases() + least_squares_cases() + clustering_cases() + multivariate_cases() + smoothing_cases() + bootstrap_cases() + logistic_cases() + autocorrelation_cases() + arima_cases() + adf_cases() + panel_cases())
    write("special.json", special_cases())
    write("distributions.json", distribution_cases())
    write("descriptive.json", descriptive_cases())
    write("inference.json", inference_cases())
    write("scale.json", scale_cases())
    write("smoothing.json", estimated_smoothing_cases())


if __name__ == "__main__":
    main()
