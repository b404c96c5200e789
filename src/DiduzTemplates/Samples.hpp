#pragma once

// The seeded example data of the templates: every sample table comes from a small linear congruential
// generator started from a fixed seed, so a template writes the same figures on every build, machine and
// language. A generator lives in the local variable of the code that computes one table.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace DiduzTemplates::Sample {

// Knuth's MMIX multiplier and increment, in wrapping 64-bit arithmetic; the seed is the first state.
struct LCG {
    std::uint64_t state;

    explicit constexpr LCG(std::uint64_t seed) : state(seed) {}
    // One uniform draw in [0, 1): the top 53 bits of the new state.
    double next();
    // One uniform integer of lower...upper (a non-empty range); one step.
    std::int64_t integer(std::int64_t lower, std::int64_t upper);
    // The sum of twelve uniform draws minus 6, added left to right: about standard normal, in [-6, 6).
    double normal();
};

namespace Gradebook {
struct Assessment {
    std::string en, fr;
    double maximum, weight;
};
// A mark in points, an exemption ("EX") or missing work (an empty cell).
struct Exempt {};
struct Missing {};
using Entry = std::variant<double, Exempt, Missing>;

const std::vector<Assessment>& assessments();
const std::vector<std::string>& students();
const std::vector<double>& lateDays();
const std::vector<std::pair<double, std::string>>& scale();
// 20 students by six assessments, computed once.
const std::vector<std::vector<Entry>>& scores();
}  // namespace Gradebook

namespace Investment {
const std::vector<double>& flows();
const std::vector<std::array<int, 3>>& dates();  // year, month, day
const std::vector<double>& sensitivity();
}  // namespace Investment

namespace BusinessBudget {
struct Department {
    std::string en, fr;
    double base;
};
const std::vector<Department>& departments();
// Six departments by twelve months.
const std::vector<std::vector<double>>& budget();
const std::vector<std::vector<double>>& actual();
}  // namespace BusinessBudget

namespace Inventory {
struct Item {
    std::string sku, en, fr;
    int cat, sup;
    double cost, opening, point, qty;
};
struct Movement {
    int day, item;
    bool incoming;
    double qty;
};
// Four (English, French) category names, four supplier names, sixteen items.
const std::vector<std::pair<std::string, std::string>>& categories();
const std::vector<std::string>& suppliers();
const std::vector<Item>& items();
// The example log of 34 receipts and issues, generated once from the opening stocks.
const std::vector<Movement>& movements();
}  // namespace Inventory

namespace Sales {
struct Rep {
    std::string name, en, fr;  // the name and the region in each language
};
struct Product {
    std::string en, fr;
    double price;
};
struct Sale {
    int month, day, rep, product;
    double units;
};
const std::vector<Rep>& reps();
const std::vector<Product>& products();
// The example sales of 2026, generated once and sorted by date.
const std::vector<Sale>& rows();
}  // namespace Sales

namespace Dashboard {
struct Row {
    std::string key;  // yyyy-mm
    double revenue, cost, orders, fresh, active, score;
};
// January 2025 to December 2026.
const std::vector<Row>& rows();
}  // namespace Dashboard

namespace PersonalBudget {
struct Line {
    std::string en, fr;
    std::vector<double> monthly;
};
struct Plan {
    std::string en, fr;
    double plan;
};
const std::vector<Line>& income();
const std::vector<Plan>& expensePlan();
// One row per expense category, twelve months.
const std::vector<std::vector<double>>& expenses();
}  // namespace PersonalBudget

namespace Research {
struct Row {
    std::string id;
    int group = 0, sex = 0, site = 0;
    std::optional<double> age, pre, post;  // absent: a missing value
};
const std::vector<std::string>& sexes();
const std::vector<std::string>& sites();
// 48 participants.
const std::vector<Row>& rows();
}  // namespace Research

namespace Regression {
// 36 rows of advertising, price and stores, and the sales they explain.
const std::vector<std::array<double, 3>>& x();
const std::vector<double>& y();
}  // namespace Regression

namespace Stats {
const std::vector<double>& a();      // Method A, 24 values
const std::vector<double>& b();      // Method B, 24 values
const std::vector<double>& hours();  // 30 values
const std::vector<double>& score();  // one per hours value
const std::vector<double>& bins();   // eight class limits
}  // namespace Stats

}  // namespace DiduzTemplates::Sample
