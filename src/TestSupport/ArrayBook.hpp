#pragma once

// A workbook as the file readers make one that another spreadsheet program wrote, holding every kind of array
// and the records that edits move around them, for the tests that edit it and take the edits back:
//   Sheet1: A1:A8 numbers (A6 bold, A2 with a note); B1:B3 a dynamic array of a function this program lacks
//   (FUTUREFN, stored 1, 2, 3) and C1 =SUM(B1#); D1:E2 a legacy array formula of a function this program
//   lacks (FOOBAR, stored "p", "q", 7, TRUE); F1 =SEQUENCE(3,1,10), computed; G1:G3 the legacy array formula
//   {=A1:A3*2}; C4 =SUM(Amounts)+COUNTA(D1:E2); C5 =SUM(Sales[Amount]); J1:K2 merged with "merged" in J1 and
//   4 kept under the merge in K1; a whole-number validation over H1:H8; row 10 styled bold.
//   Data: the table Sales over A1:B6 (Region, Amount 10 ... 50).
//   Names: Amounts = Sheet1!$A$1:$A$8; Top = Data!$B$2, local to Data.
// Nothing is calculated: open it trusting the cached values, as a file is opened.

#include <string>
#include <vector>

#include "DiduzCore/Model/Workbook.hpp"

namespace TestSupport {

DiduzCore::WorkbookPtr arrayBook();

// The differences the workbook comparison of the file module does not look at: for each formula cell of
// either workbook, whether its record keeps the value its file stored and whether it fills its area.
std::vector<std::string> keptArrayDifferences(const DiduzCore::Workbook& expected,
                                              const DiduzCore::Workbook& actual);

}  // namespace TestSupport
