#pragma once

// The content of the welcome window: a sidebar of categories, a gallery of template cards with the
// blank workbook first, and Cancel and Create. The chooser makes no documents: it hands a built workbook
// and its title (or nothing, for a blank workbook) to `choose`, and asks `openExisting` for the open
// panel. Previews are drawn one template at a time on a worker thread while the window is shown; the
// worker stops when the window closes or the chooser goes, and a result that arrives after that is
// dropped. Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include <QImage>
#include <QWidget>

#include <unicode/locid.h>

#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzTemplates/TemplateLibrary.hpp"

class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace ZelkVedur {

class TemplateChooser : public QWidget {
  public:
    using Choose = std::function<void(DiduzCore::WorkbookPtr, std::optional<std::string>)>;
    using Thumbnailer = std::function<std::optional<QImage>(const DiduzTemplates::WorkbookTemplate&, const icu::Locale&)>;

    // `thumbnailer` draws one preview off the main thread; without one the cards keep their symbols.
    TemplateChooser(Choose choose, std::function<void()> openExisting, icu::Locale locale,
                    Thumbnailer thumbnailer = {}, QWidget* parent = nullptr);
    ~TemplateChooser() override;

    // The sidebar filter (none: all templates) and the selected card ("blank" for the blank one).
    void setCategory(std::optional<DiduzTemplates::TemplateCategory> category);
    std::optional<DiduzTemplates::TemplateCategory> category() const { return category_; }
    void select(const std::string& id);
    std::string selected() const { return selected_; }
    // The ids of the cards shown, in order.
    std::vector<std::string> cardIDs() const;
    // Builds the card's workbook and hands it to `choose`; "blank" hands nothing; an id the library
    // does not have does nothing and answers false.
    bool create(const std::string& id);
    // The previews drawn so far, by template id.
    const std::map<std::string, QImage>& thumbnails() const { return thumbnails_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void fillCards();
    void loadThumbnails();
    void stopThumbnails();
    QListWidgetItem* cardItem(const std::string& id, const QString& title, const QString& summary,
                              const std::string& systemImage);

    Choose choose_;
    std::function<void()> openExisting_;
    icu::Locale locale_;
    Thumbnailer thumbnailer_;
    std::optional<DiduzTemplates::TemplateCategory> category_;
    std::string selected_ = "blank";
    std::map<std::string, QImage> thumbnails_;
    std::vector<QPushButton*> rows_;
    QListWidget* grid_ = nullptr;
    std::jthread worker_;
};

// The welcome provider of the template library: the chooser for the welcome window and a template's
// workbook by id for the launch option, both in the user's current locale.
void installTemplateWelcome();

}  // namespace ZelkVedur
