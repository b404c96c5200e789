/*
 * Wraps BLAS and LAPACK routines for column-major matrices, reached through a table of function
 * pointers that may lack entries. A missing routine throws before any matrix is changed. Where
 * LAPACK needs workspace, the routine is first called with length -1 to ask for the size, then
 * again with a buffer of that size. The result is 0, LAPACK's own info code, or allocationFailed.
 */
#include "Statistics/Core/Detail/Shims.hpp"

#include <algorithm>
#include <new>
#include <vector>

#include "Platform/Lapack.hpp"
#include "Statistics/Core/StatError.hpp"

namespace Statistics::Detail {

namespace {

// Takes the length as a double so that a queried size or a product such as 8.0 * k arrives without
// integer overflow. Failure is returned, not thrown, and callers turn it into allocationFailed.
template <class T>
bool allocate(std::vector<T>& buffer, double n) {
    // Lengths are later cast to LAPACK's integer, hence the limit. Written as a negation, the test
    // also refuses NaN, which compares false with everything.
    if (!(n < 2147483647.0)) return false;
    if (!(n >= 1)) n = 1;
    try {
        buffer.assign(static_cast<std::size_t>(n), T{});
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

// Thrown where a function the computation needs is missing: the user learns which library to install, not
// that the data were singular.
[[noreturn]] void missingLibrary() { throw StatError::unavailable(Platform::lapackMissing()); }

// The workspace length from a query: the queried value truncated, or the fallback below 1.
double workLength(double query, double fallback) { return query >= 1 ? query : fallback; }

}  // namespace

std::int32_t zelk_dgemm(std::int32_t m, std::int32_t n, std::int32_t k, const double* a, const double* b,
                        double* c) {
    if (m == 0 || n == 0) return 0;
    // An inner size of zero makes the product a zero matrix, which needs no library.
    if (k == 0) {
        // The factors are widened first: 50,000 by 50,000 is 2.5 billion, too many for 32 bits.
        std::fill(c, c + static_cast<std::size_t>(m) * static_cast<std::size_t>(n), 0.0);
        return 0;
    }
    const auto& l = Platform::lapack();
    if (!l.dgemm) missingLibrary();
    // The columns are packed, so the leading dimensions are the row counts m, k and m. With a beta
    // of 0 the old contents of c are not used.
    l.dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, m, n, k, 1.0, a, m, b, k, 0.0, c, m);
    return 0;
}

std::int32_t zelk_dgemmGeneral(bool transposeA, bool transposeB, std::int32_t m, std::int32_t n,
                               std::int32_t k, double alpha, const double* a, std::int32_t lda,
                               const double* b, std::int32_t ldb, double beta, double* c, std::int32_t ldc) {
    if (m == 0 || n == 0 || k == 0) return 0;
    const auto& l = Platform::lapack();
    if (!l.dgemm) missingLibrary();
    l.dgemm(CblasColMajor, transposeA ? CblasTrans : CblasNoTrans, transposeB ? CblasTrans : CblasNoTrans, m,
            n, k, alpha, a, lda, b, ldb, beta, c, ldc);
    return 0;
}

std::int32_t zelk_dgeqrf(std::int32_t m, std::int32_t n, double* a, double* tau, std::int32_t ldaGiven) {
    const auto& l = Platform::lapack();
    if (!l.dgeqrf) missingLibrary();
    // Zero or less means packed columns. LAPACK wants at least 1 even for an empty matrix.
    const std::int32_t lda = ldaGiven > 0 ? ldaGiven : std::max(1, m);
    double query = 0;
    lapack_int info = l.dgeqrf(LAPACK_COL_MAJOR, m, n, a, lda, tau, &query, -1);
    if (info != 0) return info;
    std::vector<double> work;
    if (!allocate(work, workLength(query, std::max(1, n)))) return allocationFailed;
    // Leaves R in the upper triangle and the reflectors below it and in tau, the form zelk_dorgqr
    // takes.
    return l.dgeqrf(LAPACK_COL_MAJOR, m, n, a, lda, tau, work.data(), static_cast<lapack_int>(work.size()));
}

// Overwrites the reflectors in a with the first n columns of Q, so a caller who needs R must copy
// it out beforehand.
std::int32_t zelk_dorgqr(std::int32_t m, std::int32_t n, std::int32_t k, double* a, const double* tau) {
    const auto& l = Platform::lapack();
    if (!l.dorgqr) missingLibrary();
    const std::int32_t lda = std::max(1, m);
    double query = 0;
    lapack_int info = l.dorgqr(LAPACK_COL_MAJOR, m, n, k, a, lda, tau, &query, -1);
    if (info != 0) return info;
    std::vector<double> work;
    if (!allocate(work, workLength(query, std::max(1, n)))) return allocationFailed;
    return l.dorgqr(LAPACK_COL_MAJOR, m, n, k, a, lda, tau, work.data(), static_cast<lapack_int>(work.size()));
}

std::int32_t zelk_dgesdd(std::int32_t m, std::int32_t n, double* a, double* s, double* u, double* vt) {
    const auto& l = Platform::lapack();
    if (!l.dgesdd) missingLibrary();
    const std::int32_t k = std::min(m, n);
    std::vector<lapack_int> iwork;
    // dgesdd requires 8 * k integers whatever the query says about the other workspace.
    if (!allocate(iwork, std::max(1.0, 8.0 * k))) return allocationFailed;
    const std::int32_t lda = std::max(1, m), ldvt = std::max(1, k);
    double query = 0;
    // Asks for the first k singular vectors only: u is m by k and shares the leading dimension of
    // a, and vt is k by n. The real call destroys a.
    lapack_int info = l.dgesdd(LAPACK_COL_MAJOR, 'S', m, n, a, lda, s, u, lda, vt, ldvt, &query, -1, iwork.data());
    if (info != 0) return info;
    std::vector<double> work;
    if (!allocate(work, workLength(query, 1))) return allocationFailed;
    return l.dgesdd(LAPACK_COL_MAJOR, 'S', m, n, a, lda, s, u, lda, vt, ldvt, work.data(),
                    static_cast<lapack_int>(work.size()), iwork.data());
}

std::int32_t zelk_dsyev(std::int32_t n, double* a, double* w) {
    const auto& l = Platform::lapack();
    if (!l.dsyev) missingLibrary();
    const std::int32_t lda = std::max(1, n);
    double query = 0;
    lapack_int info = l.dsyev(LAPACK_COL_MAJOR, 'V', 'U', n, a, lda, w, &query, -1);
    if (info != 0) return info;
    std::vector<double> work;
    if (!allocate(work, workLength(query, std::max(1.0, 3.0 * n)))) return allocationFailed;
    // Reads the upper triangle of a and replaces a with the eigenvectors; the eigenvalues go to w
    // in ascending order.
    return l.dsyev(LAPACK_COL_MAJOR, 'V', 'U', n, a, lda, w, work.data(), static_cast<lapack_int>(work.size()));
}

std::int32_t zelk_dpotrf(std::int32_t n, double* a) {
    const auto& l = Platform::lapack();
    if (!l.dpotrf) missingLibrary();
    // Works on the lower triangle and leaves the part above the diagonal as it was. A positive
    // result means that a is not positive definite.
    return l.dpotrf(LAPACK_COL_MAJOR, 'L', n, a, std::max(1, n));
}

std::int32_t zelk_dgesv(std::int32_t n, std::int32_t nrhs, double* a, double* b) {
    const auto& l = Platform::lapack();
    if (!l.dgesv) missingLibrary();
    std::vector<lapack_int> pivots;
    if (!allocate(pivots, std::max(1, n))) return allocationFailed;
    const std::int32_t ld = std::max(1, n);
    // The solution replaces b and the LU factors replace a. A positive result means an exactly
    // zero pivot, and b then holds no solution.
    return l.dgesv(LAPACK_COL_MAJOR, n, nrhs, a, ld, pivots.data(), b, ld);
}

std::int32_t zelk_dgetri(std::int32_t n, double* a) {
    const auto& l = Platform::lapack();
    // Both routines are checked up front, so a missing second one cannot leave a half done,
    // holding factors in place of the inverse.
    if (!l.dgetrf || !l.dgetri) missingLibrary();
    std::vector<lapack_int> pivots;
    if (!allocate(pivots, std::max(1, n))) return allocationFailed;
    const std::int32_t lda = std::max(1, n);
    lapack_int info = l.dgetrf(LAPACK_COL_MAJOR, n, n, a, lda, pivots.data());
    // A positive value here means a singular matrix; a then holds its LU factors and not an
    // inverse.
    if (info != 0) return info;
    double query = 0;
    info = l.dgetri(LAPACK_COL_MAJOR, n, a, lda, pivots.data(), &query, -1);
    if (info != 0) return info;
    std::vector<double> work;
    if (!allocate(work, workLength(query, std::max(1, n)))) return allocationFailed;
    return l.dgetri(LAPACK_COL_MAJOR, n, a, lda, pivots.data(), work.data(), static_cast<lapack_int>(work.size()));
}

}  // namespace Statistics::Detail
