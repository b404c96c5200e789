#include "FunctionsNumeric/NumericLAPACK.hpp"

#include <dlfcn.h>
#include <lapacke.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <vector>

namespace {

// LAPACK is loaded on the first matrix function that needs it, not when the program starts: OpenBLAS starts a
// pool of worker threads as soon as it is loaded, which costs every process (the command-line tool most of
// all) time and processor even when no workbook uses a matrix function. Worksheet evaluation runs on several
// threads at once, so each LAPACK call then works on one thread and concurrent calls do not oversubscribe the
// processor.
struct Lapack {
    decltype(&LAPACKE_dgetrf_work) dgetrf = nullptr;
    decltype(&LAPACKE_dgetri_work) dgetri = nullptr;
    decltype(&LAPACKE_dgesvd_work) dgesvd = nullptr;
    bool loaded() const { return dgetrf && dgetri && dgesvd; }
};

template <class F>
void bind(void* library, const char* name, F& slot) {
    if (library) slot = reinterpret_cast<F>(::dlsym(library, name));
}

const Lapack& lapack() {
    static const Lapack functions = [] {
        Lapack l;
        void* lapacke = ::dlopen("liblapacke.so.3", RTLD_NOW | RTLD_LOCAL);
        bind(lapacke, "LAPACKE_dgetrf_work", l.dgetrf);
        bind(lapacke, "LAPACKE_dgetri_work", l.dgetri);
        bind(lapacke, "LAPACKE_dgesvd_work", l.dgesvd);
        if (void* blas = ::dlopen("libopenblas.so.0", RTLD_NOW | RTLD_LOCAL)) {
            void (*setThreads)(int) = nullptr;
            bind(blas, "openblas_set_num_threads", setThreads);
            if (setThreads) setThreads(1);
        }
        return l;
    }();
    return functions;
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
    const Lapack& l = lapack();
    if (!l.loaded()) return -1;
    std::vector<lapack_int> ipiv;
    if (!allocate(ipiv, static_cast<std::size_t>(std::max(n, 1)))) return -1;
    lapack_int info = l.dgetrf(LAPACK_COL_MAJOR, n, n, a, n, ipiv.data());
    if (n > 0)
        for (std::int32_t i = 0; i < n; ++i)
            pivots[i] = static_cast<std::int32_t>(ipiv[static_cast<std::size_t>(i)]);
    return static_cast<std::int32_t>(info);
}

std::int32_t fn_lapack_inverse(std::int32_t n, double* a) {
    const Lapack& l = lapack();
    if (!l.loaded()) return -1;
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
    const Lapack& l = lapack();
    if (!l.loaded()) return -1;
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
