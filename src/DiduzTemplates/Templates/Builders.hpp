#pragma once

// The content builders of the built-in templates, one source each under Templates/.

namespace DiduzTemplates {
class Book;
namespace Templates {
void gradebook(Book& book);
void mortgage(Book& book);
void investmentAnalysis(Book& book);
void dcfValuation(Book& book);
void businessBudget(Book& book);
void dashboard(Book& book);
void projectPlan(Book& book);
void cashFlowForecast(Book& book);
void statisticalAnalysis(Book& book);
void personalBudget(Book& book);
void researchDataset(Book& book);
void regressionReport(Book& book);
void inventory(Book& book);
void salesTracking(Book& book);
void financialStatements(Book& book);
}  // namespace Templates
}  // namespace DiduzTemplates
