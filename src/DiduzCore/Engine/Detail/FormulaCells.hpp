#pragma once

// The formula cells of a large cell store, walked on several threads (building the graph, marking every
// formula dirty). The store is cut into pieces of whole blocks of rows of one column; each piece visits
// its formula cells in the order forEachFormula would, so the pieces taken in turn give that order.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "DiduzCore/Model/CellStore.hpp"
#include "DiduzCore/Model/ColumnReader.hpp"
#include "DiduzCore/Model/Formula.hpp"
#include "Platform/Dispatch/ParallelLoop.hpp"

namespace DiduzCore {

class FormulaCells {
  public:
    struct Piece {
        std::int64_t col = 0;
        std::int64_t firstRow = 0;
        std::int64_t lastRow = 0;
    };

    // Rows of one piece: a few thousand formulas at most, tens of pieces for a sheet of 100,000 rows.
    static constexpr std::int64_t kRowsPerPiece = 64 * ColumnBlocks::kBlockRows;

    // The pieces of a store in forEachFormula's order: each column that holds cells, cut every
    // kRowsPerPiece rows down to the store's last row.
    static std::vector<Piece> pieces(const CellStore& store) {
        std::vector<Piece> out;
        const std::int64_t last = store.maxRow();
        for (const std::int64_t col : store.columnIndexes())
            for (std::int64_t row = 0; row <= last; row += kRowsPerPiece)
                out.push_back(Piece{col, row, std::min(row + kRowsPerPiece, last + 1) - 1});
        return out;
    }

    // Where each piece's formulas start in a list of the store's formulas in order, and (last) how many
    // there are: one more entry than pieces. Counted on the pool's threads.
    static std::vector<std::size_t> starts(const CellStore& store, const std::vector<Piece>& pieces) {
        return starts(pieces, [&store](std::size_t) -> const CellStore& { return store; }, 8);
    }
    // As starts() for pieces of several stores, piece p being one of storeOf(p), in a list of their
    // formulas in the pieces' order; on at most `maxThreads` threads.
    template <class StoreOf>
    static std::vector<std::size_t> starts(const std::vector<Piece>& pieces, StoreOf&& storeOf,
                                           std::size_t maxThreads);

    // The pieces of several stores in turn: storeAt(k) is the k-th of `count` stores.
    struct StorePieces {
        std::vector<Piece> pieces;
        std::vector<std::size_t> storeOf;  // by piece: the index k of its store
        std::vector<std::size_t> first;    // by store: its first piece; then the number of pieces
    };
    template <class StoreAt>
    static StorePieces piecesOf(std::size_t count, StoreAt&& storeAt) {
        StorePieces out;
        for (std::size_t k = 0; k < count; ++k) {
            out.first.push_back(out.pieces.size());
            for (const Piece& piece : pieces(storeAt(k))) {
                out.pieces.push_back(piece);
                out.storeOf.push_back(k);
            }
        }
        out.first.push_back(out.pieces.size());
        return out;
    }

    // One value per formula cell of the store, in forEachFormula's order, each made by make(row, col,
    // Formula&) on the pool's threads; with their count. Each piece writes where its count puts it. The
    // array is taken on the calling thread (a pool thread's allocator would keep what is freed for that
    // thread) and left uninitialised until the pieces write it, so that its pages are first touched by the
    // threads that fill them.
    template <class T, class Make>
    static std::pair<std::unique_ptr<T[]>, std::size_t> gather(const CellStore& store, Make&& make) {
        const std::vector<Piece> parts = pieces(store);
        auto [out, at] = gather<T>(parts, [&store](std::size_t) -> const CellStore& { return store; }, make, 8);
        return {std::move(out), at.back()};
    }
    // As gather() for pieces of several stores, piece p being one of storeOf(p), on up to `maxThreads`
    // threads; with where each piece's values start (one more entry than pieces, the last the count).
    template <class T, class StoreOf, class Make>
    static std::pair<std::unique_ptr<T[]>, std::vector<std::size_t>> gather(const std::vector<Piece>& parts,
                                                                             StoreOf&& storeOf, Make&& make,
                                                                             std::size_t maxThreads) {
        std::vector<std::size_t> at = starts(parts, storeOf, maxThreads);
        auto out = std::make_unique_for_overwrite<T[]>(at.back());
        Platform::splitWork(Platform::WorkPlan::of(parts.size(), 1, maxThreads),
                            [&](std::size_t, std::size_t, std::size_t begin, std::size_t end) {
                                for (std::size_t p = begin; p < end; ++p) {
                                    T* next = out.get() + at[p];
                                    forEach(storeOf(p), parts[p], [&](std::int64_t row, std::int64_t col, Formula& f) {
                                        *next++ = make(row, col, f);
                                    });
                                }
                            });
        return {std::move(out), std::move(at)};
    }

    static constexpr int kFetchAhead = 8;

    // Calls visit(row, col, Formula&) for every formula cell of one piece, in order. `fetchAhead`: for a
    // visit that writes the records, each record is fetched a few cells before it is visited (they lie
    // wherever the loader put them, one cache miss each).
    template <bool fetchAhead = false, class Visit>
    static void forEach(const CellStore& store, const Piece& piece, Visit&& visit) {
        ColumnReader(store, piece.col)
            .forEachRun(piece.firstRow, piece.lastRow, [&](const ColumnReader::Run& run) {
                if (!run.formulas) return true;
                int slot = run.slot;
                [[maybe_unused]] const int lastSlot = run.slot + run.count;
                if constexpr (fetchAhead)
                    for (int k = slot; k < std::min(lastSlot, slot + kFetchAhead); ++k)
                        __builtin_prefetch(run.formulas[k].get(), 1);
                for (int w = run.lo >> 6; w <= (run.hi >> 6); ++w) {
                    std::uint64_t bits = run.present[w];
                    if (w == (run.lo >> 6)) bits &= ~std::uint64_t{0} << (run.lo & 63);
                    if (w == (run.hi >> 6) && (run.hi & 63) != 63)
                        bits &= (std::uint64_t{1} << ((run.hi & 63) + 1)) - 1;
                    for (; bits; bits &= bits - 1, ++slot) {
                        if constexpr (fetchAhead)
                            if (slot + kFetchAhead < lastSlot) __builtin_prefetch(run.formulas[slot + kFetchAhead].get(), 1);
                        if (Formula* f = run.formulas[slot].get())
                            visit(run.base + (w << 6) + std::countr_zero(bits), piece.col, *f);
                    }
                }
                return true;
            });
    }
};

template <class StoreOf>
std::vector<std::size_t> FormulaCells::starts(const std::vector<Piece>& pieces, StoreOf&& storeOf,
                                              std::size_t maxThreads) {
    std::vector<std::size_t> out(pieces.size() + 1, 0);
    Platform::splitWork(Platform::WorkPlan::of(pieces.size(), 1, maxThreads),
                        [&](std::size_t, std::size_t, std::size_t begin, std::size_t end) {
                            for (std::size_t p = begin; p < end; ++p) {
                                std::size_t count = 0;
                                forEach(storeOf(p), pieces[p], [&](std::int64_t, std::int64_t, Formula&) { ++count; });
                                out[p + 1] = count;
                            }
                        });
    for (std::size_t p = 0; p < pieces.size(); ++p) out[p + 1] += out[p];
    return out;
}

}  // namespace DiduzCore
