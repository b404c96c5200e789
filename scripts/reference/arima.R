# The ARIMA(1,1,1) reference: R's arima() by maximum likelihood on a seeded series of 120 values.
# Writes src/Statistics/tests/fixtures/arima111.csv (the series) and arima111.json with two fits:
# - "differenced": the exact likelihood, fitted as R fits an ARMA(1,1) without mean to diff(x); its 12-step
#   level forecast is the last value plus the running sum of predict()'s forecasts of the differences, with
#   standard errors from the psi weights of the integrated model (ARMAtoMA of the AR polynomial times 1 − B);
# - "integrated": arima(x, order = c(1, 1, 1)) as a user runs it, whose likelihood treats the unknown
#   starting level with a large but finite prior variance (kappa = 1e6) and so differs from the exact one
#   in the seventh significant digit.
# The optimizer runs to R's tightest relative tolerance, so the figures are each likelihood's optimum rather
# than where the default tolerance stops. Run from the repository's root: Rscript scripts/reference/arima.R
set.seed(20261230)
x <- 100 + cumsum(arima.sim(model = list(ar = 0.7, ma = 0.4), n = 120, sd = 1.5))
x <- round(as.numeric(x), 4)
dir <- "src/Statistics/tests/fixtures"
write.table(data.frame(y = x), file.path(dir, "arima111.csv"), sep = ",", row.names = FALSE, col.names = TRUE,
            quote = FALSE)
tight <- list(reltol = 1e-15, maxit = 10000)
num <- function(v) paste(formatC(as.numeric(v), digits = 17, format = "g"), collapse = ", ")
section <- function(name, fit, pred, se, last) {
  c(sprintf('  "%s": {', name),
    sprintf('    "ar1": %s, "ma1": %s,', num(coef(fit)["ar1"]), num(coef(fit)["ma1"])),
    sprintf('    "seAr1": %s, "seMa1": %s,', num(sqrt(fit$var.coef[1, 1])), num(sqrt(fit$var.coef[2, 2]))),
    sprintf('    "logLikelihood": %s, "sigma2": %s,', num(fit$loglik), num(fit$sigma2)),
    sprintf('    "forecast": [%s],', num(pred)),
    sprintf('    "forecastSe": [%s]', num(se)),
    sprintf('  }%s', if (last) "" else ","))
}
d <- arima(diff(x), order = c(1, 0, 1), include.mean = FALSE, method = "ML", optim.control = tight)
psi <- c(1, stats::ARMAtoMA(ar = c(1 + coef(d)["ar1"], -coef(d)["ar1"]), ma = coef(d)["ma1"], lag.max = 11))
i <- arima(x, order = c(1, 1, 1), method = "ML", optim.control = tight)
fi <- predict(i, n.ahead = 12)
lines <- c("{",
  sprintf('  "reference": "R %s: arima(diff(x), order = c(1, 0, 1), include.mean = FALSE) and arima(x, order = c(1, 1, 1)), method \\"ML\\"",',
          paste(R.version$major, R.version$minor, sep = ".")),
  section("differenced", d, x[length(x)] + cumsum(predict(d, n.ahead = 12)$pred), sqrt(d$sigma2 * cumsum(psi^2)), FALSE),
  section("integrated", i, fi$pred, fi$se, TRUE),
  "}")
writeLines(lines, file.path(dir, "arima111.json"))
