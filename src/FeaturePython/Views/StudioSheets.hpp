#pragma once

// Python Studio's two sheets and their small parts.
//
// ConsentSheet asks before a script that needs approval runs: who wants to run what with which powers (the
// script's name, the interpreter, the mode, the time limit, a fingerprint of the exact text), warnings of
// hidden or bidirectional characters and of line separators in it, the whole text coloured with its hidden
// characters shown as markers, and what the run may do, built from the sandbox's capabilities. Cancel
// (Escape), "Always Trust This Script" and "Run Once" (Return) each answer once and close the sheet.
//
// EnvironmentSheet, "Packages & Environment", lists the chosen interpreter's installed packages with a
// filter and a badge of where each comes from, and creates, uses and removes the managed environment and
// installs one package at a time into it with pip after a confirmation that shows the exact command. pip's
// output reaches the sheet every 200 ms. Creating and installing run away from the main thread; only one
// such task runs at a time on one environment, in all windows and processes (EnvironmentTasks), and every
// sheet shows the busy state while one runs.
//
// RestrictedInfoView explains restricted mode from the same capabilities (the restricted-mode control shows
// it in a popover).
//
// Main thread only.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWidget>

#include "DiduzPython/PythonModel.hpp"
#include "FeaturePython/Consent.hpp"
#include "FeaturePython/EnvironmentTasks.hpp"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QVBoxLayout;

namespace FeaturePython::Views {

// A titled bullet list in one colour.
class FactList : public QWidget {
    Q_OBJECT
  public:
    FactList(const std::string& title, const QColor& color, const std::vector<std::string>& items, QWidget* parent = nullptr);
};

// A read-only, coloured view of a script's exact text (hidden characters as markers, no wrapping).
class HighlightedCode : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit HighlightedCode(const std::string& code, QWidget* parent = nullptr);
};

// What restricted mode enforces and what it does not, on this system.
class RestrictedInfoView : public QWidget {
    Q_OBJECT
  public:
    RestrictedInfoView(const SandboxCapabilities& capabilities, bool restrictedOn, QWidget* parent = nullptr);
};

// The request the consent sheet shows; the studio model fills it from its pending request.
struct ConsentContent {
    std::string scriptName;
    std::string code;  // the exact text that would run (UTF-8)
    PythonConsent::Reason reason = PythonConsent::Reason::arrivedWithWorkbook;
    bool restricted = true;
    std::string interpreterVersion;
    std::string interpreterPath;
    double timeout = 60;  // seconds; shown whole
    SandboxCapabilities capabilities;
};

class ConsentSheet : public QDialog {
    Q_OBJECT
  public:
    // `answer` is called exactly once: with the button pressed, or with cancel when the sheet is closed
    // any other way.
    ConsentSheet(const ConsentContent& content, std::function<void(PythonConsent::Choice)> answer,
                 QWidget* parent = nullptr);
    ~ConsentSheet() override;

    const ConsentFacts& facts() const { return facts_; }

  protected:
    void done(int result) override;

  private:
    void answerOnce(PythonConsent::Choice choice);
    ConsentFacts facts_;
    std::function<void(PythonConsent::Choice)> answer_;
};

// What the environment sheet needs of the studio.
struct EnvironmentHost {
    std::filesystem::path support;                               // the support folder
    std::function<std::optional<DiduzPython::PythonInterpreter>()> interpreter;  // the studio's chosen one
    std::function<void()> rescan;                                 // after a creation, a removal or an install
    std::function<void(const std::string& path)> addInterpreter;  // "Use This Environment"
    // A folder of wheels pip installs from instead of an index (none: the user's pip configuration).
    std::optional<std::filesystem::path> wheelhouse;
    // Asks before installing; true to go ahead. Absent: a message box with the exact command.
    std::function<bool(const std::string& title, const std::string& message)> confirm;
};

class EnvironmentSheet : public QDialog {
    Q_OBJECT
  public:
    explicit EnvironmentSheet(EnvironmentHost host, QWidget* parent = nullptr);
    ~EnvironmentSheet() override;

    // The packages shown after the filter (for tests and the count).
    std::vector<PackageInfo> shownPackages() const;
    const std::vector<PackageInfo>& packages() const { return packages_; }
    bool loading() const { return loading_; }
    bool busy() const;
    std::string log() const;
    // The typed requirement, trimmed of spaces and tabs, when it is valid.
    std::optional<std::string> requirement() const;

    QLineEdit& filterField() { return *filter_; }
    QLineEdit& packageField() { return *package_; }
    QPushButton& installButton() { return *install_; }
    QPushButton& createButton() { return *create_; }
    QPushButton& removeButton() { return *remove_; }
    QPushButton& useButton() { return *use_; }

    // The actions of the buttons.
    void load();
    void createEnvironment();
    void installPackage();  // after the confirmation
    void removeEnvironment();

  private:
    void refresh();
    void showPackages();
    void append(const std::string& text);

    EnvironmentHost host_;
    std::vector<PackageInfo> packages_;
    std::optional<std::string> loadError_;
    bool loading_ = false;
    bool venvExists_ = false;
    std::shared_ptr<InstallLog> pending_;
    QTimer pump_;
    QLabel* interpreterLine_;
    QLineEdit* filter_;
    QTableWidget* table_;
    QLabel* placeholder_;
    QLabel* count_;
    QLabel* description_;
    QLineEdit* package_;
    QPushButton *install_, *create_, *remove_, *use_;
    QLabel* busyLabel_;
    QPlainTextEdit* log_;
};

}  // namespace FeaturePython::Views
