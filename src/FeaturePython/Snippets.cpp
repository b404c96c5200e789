/*
 * Holds the Python source of the example scripts and of the starter text as C++ string literals.
 * Both functions build their value on the first call, in a function-local static, and hand out a
 * const reference to that one object afterwards. Nothing here runs Python: the text is only data
 * for a caller to show or insert.
 */
#include "FeaturePython/Snippets.hpp"

namespace FeaturePython::PythonSnippets {

// The returned reference stays valid until the program ends its statics, so a caller may keep it
// without copying.
const std::string& starter() {
    static const std::string text = "import zelk\n"
                                    "\n"
                                    "sheet = zelk.active_sheet()\n"
                                    "print(\"Active sheet:\", sheet.name, \"\u00B7 selection:\", zelk.selection().address)\n";
    return text;
}

// The entries fill Snippet by position: id, title, systemImage, code. All four are strings, so a
// reordered struct would still compile and put texts in the wrong fields.
const std::vector<Snippet>& all() {
    // Adjacent literals join into one script with nothing between them, so each Python line needs
    // its own \n. In "regression", numeric columns A, B, C give y = C and X = constant, A, B. The
    // last line of "group" is commented out, so that script only shows its result, while "write"
    // does change cells from H1.
    static const std::vector<Snippet> table = {
        {"read", "Read selection as DataFrame", "tablecells",
         "import zelk\n\n# The first row of the selection becomes the column names.\ndf = zelk.selection().to_dataframe()\n"
         "print(df.dtypes)\nzelk.show(df)\n"},
        {"group", "Group and summarise", "rectangle.3.group",
         "import zelk\n\ndf = zelk.selection().to_dataframe()\n"
         "key = df.columns[0]                                   # group by the first column\n"
         "summary = df.groupby(key).sum(numeric_only=True)\nzelk.show(summary, name=\"Totals by \" + str(key))\n\n"
         "# Write the result next to the data (one undoable step, applied when the script succeeds):\n"
         "# zelk.active_sheet().range(\"H1\").write(summary)\n"},
        {"describe", "Describe statistics", "sum",
         "import zelk\n\ndf = zelk.selection().to_dataframe()\nstats = df.describe().round(3)\nprint(stats)\n"
         "zelk.show(stats, name=\"Descriptive statistics\")\n"},
        {"regression", "Linear regression with statsmodels", "chart.line.uptrend.xyaxis",
         "import zelk\nimport statsmodels.api as sm\n\ndf = zelk.selection().to_dataframe()\n"
         "numeric = df.select_dtypes(\"number\").dropna()\n"
         "y = numeric.iloc[:, -1]                               # last numeric column = dependent variable\n"
         "X = sm.add_constant(numeric.iloc[:, :-1])             # the other numeric columns explain it\n"
         "model = sm.OLS(y, X).fit()\nprint(model.summary())\n"
         "zelk.show(model.params.to_frame(\"coefficient\"), name=\"Coefficients\")\n"},
        {"histogram", "Plot a histogram", "chart.bar",
         "import zelk\nimport matplotlib.pyplot as plt\n\ndf = zelk.selection().to_dataframe()\n"
         "column = df.select_dtypes(\"number\").columns[0]        # first numeric column\n"
         "fig, ax = plt.subplots(figsize=(7, 4))\n"
         "ax.hist(df[column].dropna(), bins=20, color=\"#0891B2\", edgecolor=\"white\")\n"
         "ax.set_title(f\"Distribution of {column}\")\nax.set_xlabel(str(column))\nax.set_ylabel(\"Count\")\n"
         "# Figures that are still open when the script ends appear in the Plots tab.\n"},
        {"write", "Write a DataFrame", "square.and.arrow.down",
         "import zelk\nimport pandas as pd\n\n"
         "df = pd.DataFrame({\"Month\": [\"Jan\", \"Feb\", \"Mar\"], \"Revenue\": [1200.0, 1350.5, 990.25]})\n\n"
         "# The DataFrame is written from the given cell (change \"H1\" to the cell you want).\n"
         "# Writes are applied together, as one undoable step, only if the script finishes without an error.\n"
         "zelk.active_sheet().range(\"H1\").write(df)\n"},
    };
    return table;
}

}  // namespace FeaturePython::PythonSnippets
