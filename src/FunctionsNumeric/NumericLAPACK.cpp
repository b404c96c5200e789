#include "FunctionsNumeric/NumericLAPACK.hpp"

#include "Platform/Lapack.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace {

// The shared loader (Platform/Lapack) opens LAPACK on the first matrix function that needs it and keeps
// BLAS on one thread: worksheet evaluation runs on several threads at once.
// When it is not, the process is marked, so that the program tells its user which library to install.
bool loaded(const Platform::LapackFunctions& l) {
    if (l.dgetrf && l.dgetri && l.dgesvd) return true;
    (void)Platform::lapackMissing();
    return false;
}

// A buffer of n elements, or nothing when it cannot be allocated.
template <class T>
bool allocate(std::vector<T>& buffer, std::size_t n) {
    try {
        buffer.assign(n, T{});
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

}  // namespace

extern "C" {

std::int32_t fn_lapack_lu(std::int32_t n, double* a, std::int32_t* pivots) {
    const Platform::LapackFunctions& l = Platform::lapack();
    if (!loaded(l)) return fn_lapack_missing;
    std::vector<lapack_int> ipiv;
    if (!allocate(ipiv, static_cast<std::size_t>(std::max(n, 1)))) return -1;
    lapack_int info = l.dgetrf(LAPACK_COL_MAJOR, n, n, a, n, ipiv.data());
    if (n > 0)
        for (std::int32_t i = 0; i < n; ++i)
            pivots[i] = static_cast<std::int32_t>(ipiv[static_cast<std::size_t>(i)]);
    return static_cast<std::int32_t>(info);
}

std::int32_t fn_lapack_inverse(std::int32_t n, double* a) {
    const Platform::LapackFunctions& l = Platform::lapack();
    if (!loaded(l)) return fn_lapack_missing;
    std::vector<lapack_int> ipiv;
    if (!allocate(ipiv, static_cast<std::size_t>(std::max(n, 1)))) return -1;
    lapack_int info = l.dgetrf(LAPACK_COL_MAJOR, n, n, a, n, ipiv.data());
    if (info != 0) return static_cast<std::int32_t>(info);
    double query = 0;
    info = l.dgetri(LAPACK_COL_MAJOR, n, a, n, ipiv.data(), &query, -1);
    if (info != 0) return static_cast<std::int32_t>(info);
    double size = std::max(static_cast<double>(n), query);
    std::vector<double> work;
    if (!(size < 2147483647.0) || !allocate(work, static_cast<std::size_t>(size))) return -1;
    info = l.dgetri(LAPACK_COL_MAJOR, n, a, n, ipiv.data(), work.data(), static_cast<lapack_int>(size));
    return static_cast<std::int32_t>(info);
}

std::int32_t fn_lapack_svd(std::int32_t m, std::int32_t n, double* a, double* s, double* u, double* vt) {
    const Platform::LapackFunctions& l = Platform::lapack();
    if (!loaded(l)) return fn_lapack_missing;
    const std::int32_t k = std::min(m, n);
    double query = 0;
    lapack_int info =
        l.dgesvd(LAPACK_COL_MAJOR, 'S', 'S', m, n, a, m, s, u, m, vt, std::max(k, 1), &query, -1);
    if (info != 0) return static_cast<std::int32_t>(info);
    double size = std::max(query, 1.0);
    std::vector<double> work;
    if (!(size < 2147483647.0) || !allocate(work, static_cast<std::size_t>(size))) return -1;
    info = l.dgesvd(LAPACK_COL_MAJOR, 'S', 'S', m, n, a, m, s, u, m, vt, std::max(k, 1), work.data(),
                    static_cast<lapack_int>(size));
    return static_cast<std::int32_t>(info);
}
}
